// Text form of matrix files (format 0): not built yet; every writer refuses.
#include "results/results.h"
#include "source/runtime.h"

namespace {
int refuse(const AmatFile* file, const char* name, int nrow, int ncol) {
  sprintfC(amatError, sizeof amatError,
           "Error when writing matrix \"%s(%ld,%ld)\" to file \"%s\":\nThe text form of matrix "
           "files is not available.\n",
           name, static_cast<long>(nrow), static_cast<long>(ncol),
           file->fileName ? file->fileName : "stdout");
  return 1;
}
}  // namespace

int amatPutAsciiInt(AmatFile* file, const char* name, int nrow, int ncol, const int*,
                    const char*, const char* const*, int) {
  return refuse(file, name, nrow, ncol);
}
int amatPutAsciiFloat(AmatFile* file, const char* name, int nrow, int ncol, const float*,
                      const char*, const char* const*, int) {
  return refuse(file, name, nrow, ncol);
}
int amatPutAsciiDouble(AmatFile* file, const char* name, int nrow, int ncol, const double*,
                       const char*, const char* const*, int) {
  return refuse(file, name, nrow, ncol);
}
int amatPutAsciiDoubleRows(AmatFile* file, const char* name, int nrow, int ncol, AmatMatrix,
                           const char*, const char* const*, int) {
  return refuse(file, name, nrow, ncol);
}
int amatPutAsciiChar(AmatFile* file, const char* name, int nrow, int ncol, const char* const*,
                     const char*) {
  return refuse(file, name, nrow, ncol);
}
