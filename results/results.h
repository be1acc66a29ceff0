// Result file: the matrix descriptor, the matrix file writer (MATLAB version 4
// binary records and a text form, with row-wise writing of one growing matrix),
// the trajectory object on top of it, and the writer of "dsres.mat".
#pragma once

#include <cstdio>

// ---------------------------------------------------------------------------
// Matrix descriptor

enum AmatType : int {
  voidMatrix      = 0,
  integerMatrix   = 1,
  realMatrix      = 2,
  doubleMatrix    = 3,
  charMatrix      = 4,
  doubleRowMatrix = 5
};

struct AmatMatrix {
  const char* name;
  int         nrow;
  int         ncol;   // for charMatrix: declared text width, 0 = longest row
  AmatType    type;
  void*       data;   // column-major elements, or row pointers (charMatrix, doubleRowMatrix)
  int         reserved1;
  int         reserved2;
};

AmatMatrix* amatSet(const char* name, int nrow, int ncol, AmatType type, void* data,
                    AmatMatrix* m);
AmatMatrix* amatClear(AmatMatrix* m);
void amatDel(AmatMatrix* m);

// Every record and buffer of the result file (path and name copies, trajectory
// descriptors, the result writer's tables) comes from these: zero-filled memory
// of the standard allocator, released with free. Null (errno ENOMEM) when the
// memory is exhausted, and for the allocation that resultAllocationCountdown
// points at: when it is n > 0, the n-th allocation from now fails (a test seam;
// 0 never fails).
extern int resultAllocationCountdown;
void* resultAllocate(size_t count, size_t size);
char* resultCopyText(const char* text);

// ---------------------------------------------------------------------------
// Matrix file writer

enum { binNormal = 0, binTrans = 1 };

struct AmatFile {
  char* fileName;       // heap copy of the path; null for the standard output
  FILE* stream;         // null while closed
  int   format;         // 0 text, 1 binary
  int   bstruct;        // binNormal or binTrans
  int   isFile;         // 1 for a named file
  int   rowHeader[5];   // type flag, mrows, ncols, imagf, namlen
  char* rowName;        // heap copy of the growing matrix's name
  long  rowHeaderPos;   // where the growing matrix's header (or dimensions) stands
  int   rowType;        // realMatrix or doubleMatrix while a matrix grows, else 0
  int   rowLength;
  int   rowsWritten;
};

constexpr int amatErrorSize = 1500;
extern char amatError[amatErrorSize];  // text of the last failure; "No message." at load

int amatPutOpen(const char* path, int format, int bstruct, const char* className,
                const char* version, const char* description, AmatFile* file);
void amatPutClose(AmatFile* file);
int amatPutMatrixFull(AmatFile* file, AmatMatrix matrix, const char* comment,
                      const char* const* rowComments, int commentColumn, char fill);
int amatPutMatrixCommented(AmatFile* file, AmatMatrix matrix, const char* comment,
                           const char* const* rowComments, int commentColumn);
int amatPutMatrix(AmatFile* file, AmatMatrix matrix);

int amatPutBinInt(AmatFile* file, const char* name, int nrow, int ncol, const int* data);
int amatPutBinFloat(AmatFile* file, const char* name, int nrow, int ncol, const float* data);
int amatPutBinDouble(AmatFile* file, const char* name, int nrow, int ncol, const double* data);
int amatPutBinDoubleRows(AmatFile* file, const char* name, int nrow, int ncol, AmatMatrix matrix);
int amatPutBinChar(AmatFile* file, const char* name, int nrow, int ncol,
                   const char* const* rows, char fill);

// Text form (format 0)
int amatPutAsciiInt(AmatFile* file, const char* name, int nrow, int ncol, const int* data,
                    const char* comment, const char* const* rowComments, int commentColumn);
int amatPutAsciiFloat(AmatFile* file, const char* name, int nrow, int ncol, const float* data,
                      const char* comment, const char* const* rowComments, int commentColumn);
int amatPutAsciiDouble(AmatFile* file, const char* name, int nrow, int ncol,
                       const double* data, const char* comment, const char* const* rowComments,
                       int commentColumn);
int amatPutAsciiDoubleRows(AmatFile* file, const char* name, int nrow, int ncol,
                           AmatMatrix matrix, const char* comment,
                           const char* const* rowComments, int commentColumn);
int amatPutAsciiChar(AmatFile* file, const char* name, int nrow, int ncol,
                     const char* const* rows, const char* comment);

// Row-wise writing of one growing matrix
int amatPutRinit(AmatFile* file, const char* name, int rowLength, AmatType type);
int amatPutRfloat(AmatFile* file, const float* row);
int amatPutRclose(AmatFile* file);

// ---------------------------------------------------------------------------
// Trajectory object

struct AtrajObject {
  char*       descriptionText;  // third row of "Aclass"; null is written as " "
  int         nData;
  AmatMatrix  name;
  AmatMatrix  description;
  AmatMatrix  info;
  AmatMatrix* data;             // nData descriptors "data_1", ...
  void*       eval;
  int         evalParameter;
};

extern const char atrajDataInfoComment[];  // the 1201-character comment before "dataInfo"

int atrajInit(AtrajObject* traj, int nData, int precision);
int atrajResize(AtrajObject* traj, int nDataNew, int precision);
int atrajPutOpen(const char* path, AtrajObject* traj, int rowIndex, int format, AmatFile* file);
int atrajPutRow(AmatFile* file, const float* row);
int atrajPutClose(AmatFile* file, AtrajObject* traj, int rowIndex);
void atrajDel(AtrajObject* traj);

// ---------------------------------------------------------------------------
// Result writer for "dsres.mat"

struct ResultFileState {
  AtrajObject  traj;
  const char** names;
  const char** descriptions;
  int*         dataInfo;         // 4 x nRows, column-major
  float*       data1;            // 2 x (nData1Signals + 1), column-major
  float*       data2Row;         // nData2Signals + 1, element 0 the time
  int          nRows;
  int*         columnArrays[7];  // per kind 1..6; entry 0 null
  AmatFile     file;
  int          fileOpen;
  int          headerAllocated;
  double       openTime;
  int          rowCycle;
};

// Text of the last failure of resultPrepare or resultStart ("Out of memory",
// "Internal error", "Failed to open result dsres.mat"); null before any.
extern const char* resultFailureText;

// resultPrepare and resultStart return 0, or 1 after a failure: the text has
// been written to the standard error stream, everything the writer allocated is
// released and the writer is idle. resultAppendRow and resultClose return 0, or
// 1 with the matrix writer's text in amatError; resultClose always ends idle.
// resultWriterStep returns the append status in phase 8, the close status in
// phase 9, 1 after such a failure in phases 1 to 6, and 0 otherwise.
int resultPrepare(ResultFileState* state);
int resultStart(ResultFileState* state, double time, double secondTime, const double* parameters,
                const double* states, const double* derivatives, const double* outputs,
                const double* inputs, const double* auxiliaries);
int resultAppendRow(ResultFileState* state, double time, double secondTime,
                    const double* parameters, const double* states, const double* derivatives,
                    const double* outputs, const double* inputs, const double* auxiliaries);
int resultClose(ResultFileState* state);
// Returns a writer that still holds a file or buffers to idle, as resultClose
// does, so that zero-filling or releasing its state leaks nothing; an idle
// writer is left alone.
void resultRelease(ResultFileState* state);

// The 32-bit float nearest to a value (ties to even), for the result file, in
// whatever rounding mode the host has set; values from the midpoint between the
// largest float and 2^128 on become infinities (a plain conversion of them is
// undefined), NaN stays NaN.
//
// The conversion in the current mode gives one neighbour of the value, with the
// value's sign (a zero too). The other lies one step of the bit pattern further
// from zero, or nearer to it when the conversion rounded outward; an exact
// conversion takes the outer one, which never wins. The two distances compare
// correctly in any mode: a neighbour 0 is the value itself away; nonzero
// neighbours lie within a factor of two of the value, so the difference is exact
// (Sterbenz); the one exception, the smallest subnormal against a value below
// half of it, rounds monotonically to at least that half, still farther than 0.
static_assert(sizeof(unsigned int) == sizeof(float), "a float's bit pattern is an unsigned int");
inline float nearestFloat(double value) {
  const double magnitude = __builtin_fabs(value);
  if (!(magnitude < 0x1.ffffffp127)) {  // beyond the range, or NaN
    if (value > 0) return __builtin_huge_valf();
    if (value < 0) return -__builtin_huge_valf();
    return static_cast<float>(value);
  }
  const float rounded = static_cast<float>(value);
  const double roundedValue = rounded;
  unsigned int bits;
  __builtin_memcpy(&bits, &rounded, sizeof bits);
  const unsigned int otherBits = magnitude >= __builtin_fabs(roundedValue) ? bits + 1 : bits - 1;
  float other;
  __builtin_memcpy(&other, &otherBits, sizeof other);
  const double roundedDistance = __builtin_fabs(value - roundedValue);
  const double otherDistance = __builtin_fabs(value - static_cast<double>(other));
  const bool takeOther =
      otherDistance < roundedDistance || (otherDistance == roundedDistance && !(otherBits & 1u));
  return takeOther ? other : rounded;
}
int resultWriterStep(int phase, ResultFileState* state, double time, double secondTime,
                     const double* parameters, const double* states, const double* derivatives,
                     const double* outputs, const double* inputs, const double* auxiliaries);
