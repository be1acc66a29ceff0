// Temporary storage: bump allocation from fixed areas with marks.
#include "source/matrixop.h"

#include <cstdarg>
#include <climits>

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

const char sizeOverflowMessage[] =
    "Out of memory for array dimensions\nIt could due to too many matrices, infinite "
    "recursion, or uninitialized variables.\nYou can increase the size of "
    "'Sizebuffer' in quorvane/source/matrixop.";
const char stringOverflowMessage[] =
    "Out of memory for strings\nIt could due to too large matrices, infinite "
    "recursion, or uninitialized variables.\nYou can increase the size of "
    "'Stringbuffer' in quorvane/source/matrixop.";

// A negative count lies outside the data model and must never move a place
// backwards; it is refused before any place moves.
void refuseNegativeDims(int ndims) {
  modelAssert(ndims >= 0, "ndims>=0", "Negative number of array dimensions");
}

void refuseNegativeSize(int size) {
  modelAssert(size >= 0, "dim>=0", "Negative array dimension");
}

// The place after reserving count elements. An allocation that does not fit
// leaves the place at the end of its buffer (not beyond it), so that every later
// allocation from that buffer fails the same way until the storage is reset.
template <typename T>
T* advancedPlace(T* place, T* end, long count) {
  return count < end - place ? place + count : end;
}

// Reserves room for ndims sizes in Sizebuffer; the room must end before the end.
int* reserveSizes(int ndims) {
  int* place = currentMark.place.Sizebuffer;
  currentMark.place.Sizebuffer = advancedPlace(place, EndSizebuffer, ndims);
  modelAssert(currentMark.place.Sizebuffer < EndSizebuffer,
              "currentMark.place.Sizebuffer<EndSizebuffer", sizeOverflowMessage);
  return place;
}

// Product of non-negative sizes, 1 for no dimensions. Capped at the size of
// Stringbuffer, which no larger array can fit anyway, so it cannot overflow.
long elementCount(int ndims, const int* dims) {
  long count = 1;
  for (int k = 0; k < ndims; ++k) {
    count *= dims[k];
    if (count > stringBufferSize) count = stringBufferSize;
  }
  return count;
}

// Reserves count element pointers in Stringbuffer.
const char** reserveElements(long count) {
  const char** place = currentMark.place.Stringbuffer;
  currentMark.place.Stringbuffer = advancedPlace(place, EndStringbuffer, count);
  modelAssert(currentMark.place.Stringbuffer < EndStringbuffer,
              "currentMark.place.Stringbuffer<EndStringbuffer", stringOverflowMessage);
  return place;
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
  refuseNegativeDims(ndims);
  for (int k = 0; k < ndims; ++k) refuseNegativeSize(dims[k]);
  int* place = reserveSizes(ndims);
  for (int k = 0; k < ndims; ++k) place[k] = dims[k];
  StringArray result;
  result.ndims = ndims;
  result.dims = place;
  result.data = nullptr;
  return result;
}

StringArray allocStringArray(int ndims, const int* dims) {
  StringArray result = allocDims(ndims, dims);
  result.data = reserveElements(elementCount(ndims, result.dims));
  return result;
}

// The sizes are read twice from the argument list: once to refuse a negative
// size before any place moves, once to copy them into Sizebuffer.
StringArray allocStringArrayDims(int ndims, ...) {
  refuseNegativeDims(ndims);
  va_list args;
  va_start(args, ndims);
  int smallest = 0;
  for (int k = 0; k < ndims; ++k) {
    int size = va_arg(args, int);
    if (size < smallest) smallest = size;
  }
  va_end(args);
  refuseNegativeSize(smallest);

  int* place = reserveSizes(ndims);
  va_start(args, ndims);
  for (int k = 0; k < ndims; ++k) place[k] = va_arg(args, int);
  va_end(args);

  StringArray result;
  result.ndims = ndims;
  result.dims = place;
  result.data = reserveElements(elementCount(ndims, place));
  return result;
}

// The element count is the product of the sizes, a negative size counting as 0.
// It saturates instead of overflowing: a size of 0 after sizes whose product
// exceeds a long still gives 0, and a larger product describes no array anyway.
StringArray fillStringArray(int ndims, int* dims, const char** data, const char* text) {
  long count = 1;
  for (int k = 0; k < ndims; ++k) {
    const long size = dims[k] > 0 ? dims[k] : 0;
    count = size != 0 && count > LONG_MAX / size ? LONG_MAX : count * size;
  }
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
