// Trajectory object: the matrices of a trajectory file of class "Atrajectory"
// (names, descriptions, data-info table, data matrices "data_1" ...), written
// through the matrix file writer with at most one data matrix growing row by row.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "results/amatinternal.h"
#include "source/runtime.h"

// Written by atrajPutOpen ahead of the "dataInfo" matrix, so the wording and the line breaks are
// part of the output.
const char atrajDataInfoComment[] =
    "\n"
    "# Matrix with 4 columns defining the data of the signals:\n"
    "#\n"
    "# dataInfo(i,1)=    j: name i data is stored in matrix \"data_j\".\n"
    "#                      (1,1)=0, means that name(1) is used as abscissa\n"
    "#                      for ALL data matrices!\n"
    "#\n"
    "# dataInfo(i,2)=    k: name i data is stored in column abs(k) of matrix\n"
    "#                      data_j with sign(k) used as sign.\n"
    "#\n"
    "# dataInfo(i,3)=    0: Linear interpolation of the column data\n"
    "#              = 1..4: Piecewise convex hermite spline interpolation\n"
    "#                      of the column data. Curve is differentiable upto\n"
    "#                      order 1..4. The spline is defined by a polygon.\n"
    "#                      It touches the polygon in the middle of every segment\n"
    "#                      and at the beginning and final point. Between such\n"
    "#                      points the spline is convex. The polygon is also the\n"
    "#                      convex envelope of the spline.\n"
    "#\n"
    "# dataInfo(i,4)=   -1: name i is not defined outside of the defined time range\n"
    "#              =    0: Keep first/last value outside of time range\n"
    "#              =    1: Linear interpolation through first/last two points outside\n"
    "#                      of time range.\n"
    "#";
// sizeof also counts the terminating zero, hence 1202 for 1201 characters. An edit of the text
// that changes its length stops the build here.
static_assert(sizeof atrajDataInfoComment == 1202, "the data-info comment has 1201 characters");

namespace {

// Indexed by precision, so 1 gives doubleMatrix. atrajResize checks the range 0 to 2 before it
// reads the table.
const AmatType precisionTypes[3] = {realMatrix, doubleMatrix, doubleRowMatrix};

// Reads errno before anything else, since formatting the message could change it. The constant
// result 1 lets callers return the call directly.
int allocationFailed() {
  int error = errno;
  sprintfC(amatError, sizeof amatError,
           "Not possible to allocate enough storage for a trajectory:\n%.400s\n",
           std::strerror(error));
  return 1;
}

int negativeArgument(const char* argument, int value, const char* function) {
  sprintfC(amatError, sizeof amatError,
           "Input argument %.400s=%ld of function %.400s must be >= 0.\n", argument,
           static_cast<long>(value), function);
  return 1;
}

// A named descriptor of the given type with a copy of the name; false when the
// copy cannot be allocated.
bool nameDescriptor(AmatMatrix* m, const char* name, AmatType type, int ncol) {
  // The descriptor is filled in even when the copy fails, with a null name and no data, so the
  // caller can still hand the whole trajectory to atrajDel.
  char* copy = resultCopyText(name);
  amatSet(copy, 0, ncol, type, nullptr, m);
  return copy != nullptr;
}

// Matrices written since the last flush reach the file only when it is closed;
// a failure there is reported for the last of them rather than passing unnoticed.
int closeAfter(AmatFile* file, const AmatMatrix* last) {
  // A null last means no matrix needs checking, and the flush is skipped. Otherwise the flush
  // forces buffered output out while its failure can still be reported. The file is closed on both
  // paths.
  if (last && std::fflush(file->stream) != 0) {
    amatWriteFailed(file, last->name ? last->name : "", last->nrow, last->ncol);
    amatPutClose(file);
    return 1;
  }
  amatPutClose(file);
  return 0;
}

}  // namespace

// A null trajectory counts as success. Otherwise every field gets a defined value before the first
// check, because the failure paths below call atrajDel, which reads them all.
int atrajInit(AtrajObject* traj, int nData, int precision) {
  if (!traj) return 0;
  traj->descriptionText = nullptr;
  traj->nData = 0;
  traj->data = nullptr;
  traj->eval = nullptr;
  traj->evalParameter = 201;
  amatClear(&traj->name);
  amatClear(&traj->description);
  amatClear(&traj->info);
  if (nData < 0) return negativeArgument("nData", nData, "atrajInit");

  if (!nameDescriptor(&traj->name, "name", charMatrix, 0) ||
      !nameDescriptor(&traj->description, "description", charMatrix, 0) ||
      !nameDescriptor(&traj->info, "dataInfo", integerMatrix, 4)) {
    // The message comes first: releasing memory could change the errno it reports.
    allocationFailed();
    atrajDel(traj);
    return 1;
  }
  if (atrajResize(traj, nData, precision) != 0) {
    atrajDel(traj);
    return 1;
  }
  return 0;
}

// A precision outside 0 to 2 is refused like a negative count.
int atrajResize(AtrajObject* traj, int nDataNew, int precision) {
  // A count of 0 succeeds at once, without looking at precision or at matrices already present.
  if (!traj || nDataNew == 0) return 0;
  if (nDataNew < 0) return negativeArgument("nDataNew", nDataNew, "atrajResize");
  // An existing array would be lost when traj->data is overwritten below, so only an empty
  // trajectory can be given matrices.
  if (traj->nData != 0) {
    sprintfC(amatError, sizeof amatError,
             "traj->nData (=%ld) of function %.400s must be zero.\n",
             static_cast<long>(traj->nData), "atrajResize");
    return 1;
  }
  if (precision < 0 || precision > 2) {
    sprintfC(amatError, sizeof amatError,
             "Input argument %.400s=%ld of function %.400s must be 0, 1 or 2.\n", "precision",
             static_cast<long>(precision), "atrajResize");
    return 1;
  }
  AmatType type = precisionTypes[precision];

  auto* data = static_cast<AmatMatrix*>(resultAllocate(static_cast<size_t>(nDataNew),
                                                       sizeof(AmatMatrix)));
  if (!data) return allocationFailed();
  // Attached to the trajectory before any name is allocated, so that atrajDel can find the array
  // if naming fails halfway.
  traj->data = data;
  traj->nData = nDataNew;
  // A separate first pass gives every descriptor a null name and null data. If the name for, say,
  // the third of five fails, the remaining ones are still valid for atrajDel. This function
  // releases nothing itself; atrajInit does so on failure.
  for (int i = 0; i < nDataNew; ++i) amatSet(nullptr, 0, 0, type, nullptr, &data[i]);
  for (int i = 0; i < nDataNew; ++i) {
    char name[32];
    sprintfC(name, sizeof name, "data_%d", i + 1);
    if (!nameDescriptor(&data[i], name, type, 0)) return allocationFailed();
  }
  return 0;
}

// rowIndex names the data matrix that grows row by row (binTrans layout); a
// negative one writes every data matrix and closes the file. A rowIndex beyond
// the data matrices is refused before the file is created.
int atrajPutOpen(const char* path, AtrajObject* traj, int rowIndex, int format,
                 AmatFile* file) {
  // With two data matrices the largest accepted rowIndex is 1.
  if (rowIndex >= traj->nData) {
    sprintfC(amatError, sizeof amatError,
             "Input argument %.400s=%ld of function %.400s must be below traj->nData "
             "(=%ld).\n",
             "rowIndex", static_cast<long>(rowIndex), "atrajPutOpen",
             static_cast<long>(traj->nData));
    return 1;
  }
  if (amatPutOpen(path, format, rowIndex >= 0 ? binTrans : binNormal, "Atrajectory", "1.1",
                  traj->descriptionText, file) != 0)
    return 1;

  // The rows of a charMatrix are text pointers, so the signal names can be passed on as the row
  // comments of the data-info table.
  const char* const* signalNames = static_cast<const char* const*>(traj->name.data);
  if (amatPutMatrix(file, traj->name) != 0 || amatPutMatrix(file, traj->description) != 0 ||
      amatPutMatrixCommented(file, traj->info, atrajDataInfoComment, signalNames, 4) != 0) {
    amatPutClose(file);
    return 1;
  }
  // Matrices before the growing one are written now, those after it by atrajPutClose. For rowIndex
  // 1 of 2, "data_1" is written whole here and "data_2" is started below.
  const int count = rowIndex < 0 ? traj->nData : rowIndex;
  for (int i = 0; i < count; ++i) {
    if (amatPutMatrix(file, traj->data[i]) != 0) {
      amatPutClose(file);
      return 1;
    }
  }
  // Without data matrices the data-info table was the last one written, so a flush failure is
  // reported for it.
  if (rowIndex < 0) return closeAfter(file, count > 0 ? &traj->data[count - 1] : &traj->info);

  // Only the name, column count and type are used here; the contents arrive through atrajPutRow.
  // On success the file stays open.
  const AmatMatrix& grow = traj->data[rowIndex];
  if (amatPutRinit(file, grow.name, grow.ncol, grow.type) != 0) {
    amatPutClose(file);
    return 1;
  }
  return 0;
}

int atrajPutRow(AmatFile* file, const float* row) { return amatPutRfloat(file, row); }

// Expects the rowIndex given to atrajPutOpen. The growing matrix must be finished before another
// one can follow it in the file.
int atrajPutClose(AmatFile* file, AtrajObject* traj, int rowIndex) {
  if (amatPutRclose(file) != 0) {
    amatPutClose(file);
    return 1;
  }
  const AmatMatrix* last = nullptr;
  // For rowIndex 0 of 3 this writes "data_2" and "data_3"; for rowIndex 1 of 2 it writes nothing
  // and last stays null.
  for (int i = rowIndex < 0 ? 0 : rowIndex + 1; i < traj->nData; ++i) {
    if (amatPutMatrix(file, traj->data[i]) != 0) {
      amatPutClose(file);
      return 1;
    }
    last = &traj->data[i];
  }
  // fflush on a null stream would flush every open output stream of the process, so a file already
  // closed ends here.
  if (!file->stream) return 0;
  return closeAfter(file, last);
}

// Memory the trajectory does not own must be detached from the descriptors beforehand, as
// releaseWriter does through disown. Pointers are reset after release, so a repeated call frees
// nothing twice.
void atrajDel(AtrajObject* traj) {
  if (!traj) return;
  std::free(traj->descriptionText);
  traj->descriptionText = nullptr;
  amatDel(&traj->name);
  amatDel(&traj->description);
  amatDel(&traj->info);
  std::free(traj->eval);
  traj->eval = nullptr;
  // The descriptors' own memory goes before the array that holds them.
  for (int i = 0; traj->data && i < traj->nData; ++i) amatDel(&traj->data[i]);
  std::free(traj->data);
  traj->nData = 0;
  traj->data = nullptr;
}
