// Temporary storage: bump allocation from fixed areas with marks.
#include "source/matrixop.h"

#include <cstdarg>

#include "source/runtime.h"

double      Realbuffer[realBufferSize];
int         Integerbuffer[integerBufferSize];
int         Sizebuffer[sizeBufferSize];
const char* Stringbuffer[stringBufferSize];
char        simplestring[simpleStringSize];

int* const         EndSizebuffer   = Sizebuffer + sizeBufferSize;
const char** const EndStringbuffer = Stringbuffer + stringBufferSize;
char* const        Endsimplestring = simplestring + simpleStringSize;

const StorageMark initialMark = {{Realbuffer, Integerbuffer, Sizebuffer, Stringbuffer},
                                 {Realbuffer, Integerbuffer, Sizebuffer, Stringbuffer}};
StorageMark currentMark = initialMark;
char*       stringmark  = simplestring;

namespace {

// Refuses a negative count before any place moves; a negative count lies
// outside the data model and must never move a place backwards.
void refuseNegative(long value, const char* conditionText, const char* message) {
  modelAssert(value >= 0, conditionText, message);
}

// The place after reserving count elements. An allocation that does not fit
// leaves the place at the end of its buffer (not beyond it), so that every later
// allocation from that buffer fails the same way until the storage is reset.
template <typename T>
T* advancedPlace(T* place, T* end, long count) {
  return count < end - place ? place + count : end;
}

}  // namespace

StorageMark takeMark() {
  StorageMark mark = currentMark;
  currentMark.start = currentMark.place;
  return mark;
}

void releaseMark(StorageMark mark) { currentMark = mark; }

int linearIndex(int ndims, const int* dims, const int* indices) {
  int offset = 0;
  for (int k = 0; k < ndims; ++k) {
    int j = indices[k];
    int dim = dims[k];
    modelAssert(j >= 1 && j <= dim, "(j>=1)&&(j<=dim)", "Index out of bounds");
    offset = offset * dim + j - 1;
  }
  return offset;
}

StringArray allocDims(int ndims, const int* dims) {
  refuseNegative(ndims, "ndims>=0", "Negative number of array dimensions");
  int* place = currentMark.place.Sizebuffer;
  currentMark.place.Sizebuffer = advancedPlace(place, EndSizebuffer, ndims);
  modelAssert(currentMark.place.Sizebuffer < EndSizebuffer,
              "currentMark.place.Sizebuffer<EndSizebuffer",
              "Out of memory for array dimensions\nIt could due to too many matrices, infinite "
              "recursion, or uninitialized variables.\nYou can increase the size of "
              "'Sizebuffer' in quorvane/source/matrixop.");
  for (int k = 0; k < ndims; ++k) place[k] = dims[k];
  StringArray result;
  result.ndims = ndims;
  result.dims = place;
  result.data = nullptr;
  return result;
}

StringArray allocStringArray(int ndims, const int* dims) {
  // Sizes are checked before anything is reserved.
  refuseNegative(ndims, "ndims>=0", "Negative number of array dimensions");
  long count = 1;
  for (int k = 0; k < ndims; ++k) {
    refuseNegative(dims[k], "dim>=0", "Negative array dimension");
    count *= dims[k];
    if (count > stringBufferSize) count = stringBufferSize;  // cannot fit anyway
  }
  StringArray result = allocDims(ndims, dims);
  const char** place = currentMark.place.Stringbuffer;
  currentMark.place.Stringbuffer = advancedPlace(place, EndStringbuffer, count);
  modelAssert(currentMark.place.Stringbuffer < EndStringbuffer,
              "currentMark.place.Stringbuffer<EndStringbuffer",
              "Out of memory for strings\nIt could due to too large matrices, infinite "
              "recursion, or uninitialized variables.\nYou can increase the size of "
              "'Stringbuffer' in quorvane/source/matrixop.");
  result.data = place;
  return result;
}

StringArray allocStringArrayDims(int ndims, ...) {
  refuseNegative(ndims, "ndims>=0", "Negative number of array dimensions");
  // The sizes are gathered in a small local array; more dimensions than it holds
  // cannot fit into Sizebuffer usefully and are refused as an overflow.
  constexpr int maxDims = 32;
  int dims[maxDims];
  int n = ndims < maxDims ? ndims : maxDims;
  va_list args;
  va_start(args, ndims);
  for (int k = 0; k < n; ++k) dims[k] = va_arg(args, int);
  va_end(args);
  modelAssert(ndims <= maxDims, "ndims<=32", "Too many array dimensions");
  return allocStringArray(ndims, dims);
}

StringArray fillStringArray(int ndims, int* dims, const char** data, const char* text) {
  long count = 1;
  for (int k = 0; k < ndims; ++k) count *= dims[k] > 0 ? dims[k] : 0;
  for (long k = 0; k < count; ++k) data[k] = text;
  StringArray result;
  result.ndims = ndims;
  result.dims = dims;
  result.data = data;
  return result;
}

char* allocSimpleString(size_t len) {
  size_t room = static_cast<size_t>(Endsimplestring - stringmark);  // at least 1
  modelAssert(len < room - 1, "stringmark+len+1<Endsimplestring", "Room to allocate string");
  char* result = stringmark;
  stringmark += len + 1;
  return result;
}

void resetMarks() {
  currentMark = initialMark;
  stringmark = simplestring;
}

void resetTemporaries() {
  resetMarks();
  functionStack = nullptr;
}
