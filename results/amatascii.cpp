// Matrix file writer: text form (format 0). Each matrix is an optional comment
// line, a header line "<type> name(nrow,ncol)", its rows and an empty line.
// Numbers stand in fixed-width fields so that columns line up; whole numbers
// are written as integers. All output goes through fprintfC, so the host's
// locale does not change the decimal point.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "results/amatinternal.h"
#include "source/runtime.h"

namespace {

// A record without an open stream cannot be written; it fails like a write on
// a closed descriptor, before anything is written.
bool hasStream(const AmatFile* file) {
  if (amatIsOpen(file)) return true;
  errno = EBADF;
  return false;
}

// The comment line before a matrix, when a non-empty comment is given.
bool putComment(FILE* stream, const char* comment) {
  if (!comment || comment[0] == '\0') return true;
  return fprintfC(stream, "%s\n", comment) >= 0;
}

// The comment behind a row: at the comment column behind "# ", or directly
// behind the numbers for a column of 0 or less. A missing text counts as empty.
bool putRowComment(FILE* stream, const char* const* rowComments, long row, int commentColumn) {
  if (!rowComments) return true;
  const char* text = rowComments[row] ? rowComments[row] : "";
  if (commentColumn > 0) return fprintfC(stream, "%*s# %s", commentColumn - 1, "", text) >= 0;
  return fprintfC(stream, "%s", text) >= 0;
}

// Whole number within +-100000: such values are written through their integer
// value. NaN and infinities fail the range test.
bool isSmallWhole(double v) { return v >= -100000.0 && v <= 100000.0 && std::floor(v) == v; }

// Number of decimal digits of a non-negative value (1 for 0 to 9).
int decimalDigits(unsigned long long v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

// Where the values of a double matrix lie: column-major, or one pointer per row.
struct DoubleValues {
  const double*        columns;
  const double* const* rows;
  long                 nrow;
  double at(long r, long c) const { return rows ? rows[r][c] : columns[r + c * nrow]; }
};

// Width of an integer column: the largest number of digits of its values, or 0
// when a value is not whole or has eight digits or more (then it is no integer
// column). NaN and infinities are not whole.
int integerColumnWidth(const DoubleValues& values, long nrow, long c) {
  int width = 0;
  for (long r = 0; r < nrow; ++r) {
    double v = values.at(r, c);
    if (!(std::floor(v) == v)) return 0;  // fractional part, NaN or infinity
    double a = std::fabs(v);
    if (a >= 1e7) return 0;
    int d = decimalDigits(static_cast<unsigned long long>(a));
    if (d > width) width = d;
  }
  return width;
}

// Breaks a row of integers or floats after every perLine values on a line,
// unless the value just written is the row's last.
bool breakLine(FILE* stream, int* onLine, int perLine, bool lastInRow) {
  if (++*onLine < perLine || lastInRow) return true;
  *onLine = 0;
  return fprintfC(stream, "\n    ") >= 0;
}

// The row's end: its comment, if any, and the newline.
bool endRow(FILE* stream, const char* const* rowComments, long row, int commentColumn) {
  return putRowComment(stream, rowComments, row, commentColumn) && fprintfC(stream, "\n") >= 0;
}

// Rows of an integer matrix.
bool putRows(FILE* stream, long nrow, long ncol, const int* data, const char* const* rowComments,
             int commentColumn) {
  // One width for the whole matrix: digits of the largest magnitude, plus one
  // for a sign when any value is negative. Magnitudes are taken in 64 bits so
  // that the most negative int has one.
  unsigned long long largest = 0;
  bool negative = false;
  for (long c = 0; c < ncol; ++c) {
    for (long r = 0; r < nrow; ++r) {
      long long v = data[r + c * nrow];
      unsigned long long a = static_cast<unsigned long long>(v < 0 ? -v : v);
      if (a > largest) largest = a;
      if (v < 0) negative = true;
    }
  }
  const int width = decimalDigits(largest) + (negative ? 1 : 0);

  for (long r = 0; r < nrow; ++r) {
    int onLine = 0;
    for (long c = 0; c < ncol; ++c) {
      if (fprintfC(stream, " %*ld", width, static_cast<long>(data[r + c * nrow])) < 0 ||
          !breakLine(stream, &onLine, 7, c + 1 == ncol)) {
        return false;
      }
    }
    if (!endRow(stream, rowComments, r, commentColumn)) return false;
  }
  return fprintfC(stream, "\n") >= 0;
}

// Rows of a float matrix.
bool putRows(FILE* stream, long nrow, long ncol, const float* data, const char* const* rowComments,
             int commentColumn) {
  for (long r = 0; r < nrow; ++r) {
    int onLine = 0;
    for (long c = 0; c < ncol; ++c) {
      double v = data[r + c * nrow];
      int n = isSmallWhole(v) ? fprintfC(stream, " %7ld       ", static_cast<long>(v))
                              : fprintfC(stream, " %14.7E", v);
      if (n < 0 || !breakLine(stream, &onLine, 5, c + 1 == ncol)) return false;
    }
    if (!endRow(stream, rowComments, r, commentColumn)) return false;
  }
  return fprintfC(stream, "\n") >= 0;
}

// Rows of a double matrix, given the width of each integer column (0 for the
// others). A line is broken once it holds more than 70 characters.
bool putDoubleRows(FILE* stream, long nrow, long ncol, const DoubleValues& values,
                   const int* widths, const char* const* rowComments, int commentColumn) {
  for (long r = 0; r < nrow; ++r) {
    int count = 0;  // characters on the current line
    for (long c = 0; c < ncol; ++c) {
      double v = values.at(r, c);
      int w = widths[c];
      int n;
      if (w > 0) {
        n = fprintfC(stream, " %*ld", w + 1, static_cast<long>(v));
        count += w + 2;
      } else {
        n = isSmallWhole(v) ? fprintfC(stream, " %7ld                ", static_cast<long>(v))
                            : fprintfC(stream, " %23.15E", v);
        count += 24;
      }
      if (n < 0) return false;
      if (count > 70 && c + 1 < ncol) {
        if (fprintfC(stream, "\n") < 0) return false;
        count = 0;
      }
    }
    if (!endRow(stream, rowComments, r, commentColumn)) return false;
  }
  return fprintfC(stream, "\n") >= 0;
}

// The comment line and the header line "<type> name(nrow,ncol)".
bool putHeaderLine(FILE* stream, const char* comment, const char* typeWord, const char* name,
                   long nrow, long ncol) {
  return putComment(stream, comment) &&
         fprintfC(stream, "%s %s(%ld,%ld)\n", typeWord, name, nrow, ncol) >= 0;
}

// The integer and float writers: header line, rows, empty line.
template <class T>
int putNumeric(AmatFile* file, const char* typeWord, const char* name, int nrow, int ncol,
               const T* data, const char* comment, const char* const* rowComments,
               int commentColumn) {
  if (!hasStream(file) || !putHeaderLine(file->stream, comment, typeWord, name, nrow, ncol) ||
      !putRows(file->stream, nrow, ncol, data, rowComments, commentColumn)) {
    return amatWriteFailed(file, name, nrow, ncol);
  }
  return 0;
}

int putDouble(AmatFile* file, const char* name, int nrowIn, int ncolIn, const DoubleValues& values,
              const char* comment, const char* const* rowComments, int commentColumn) {
  const long nrow = nrowIn;
  const long ncol = ncolIn;
  if (!hasStream(file) || !putHeaderLine(file->stream, comment, "double", name, nrow, ncol)) {
    return amatWriteFailed(file, name, nrow, ncol);
  }
  const long columns = ncol > 0 ? ncol : 0;
  int* widths = static_cast<int*>(resultAllocate(static_cast<size_t>(columns), sizeof(int)));
  if (!widths) return amatWriteFailed(file, name, nrow, ncol, "not enough memory\n");
  for (long c = 0; c < columns; ++c) widths[c] = integerColumnWidth(values, nrow, c);

  bool ok = putDoubleRows(file->stream, nrow, columns, values, widths, rowComments, commentColumn);
  const char* errorText = ok ? nullptr : amatSystemErrorText();
  std::free(widths);
  return ok ? 0 : amatWriteFailed(file, name, nrow, ncol, errorText);
}

}  // namespace

int amatPutAsciiInt(AmatFile* file, const char* name, int nrow, int ncol, const int* data,
                    const char* comment, const char* const* rowComments, int commentColumn) {
  return putNumeric(file, "int", name, nrow, ncol, data, comment, rowComments, commentColumn);
}

int amatPutAsciiFloat(AmatFile* file, const char* name, int nrow, int ncol, const float* data,
                      const char* comment, const char* const* rowComments, int commentColumn) {
  return putNumeric(file, "float", name, nrow, ncol, data, comment, rowComments, commentColumn);
}

int amatPutAsciiDouble(AmatFile* file, const char* name, int nrow, int ncol, const double* data,
                       const char* comment, const char* const* rowComments, int commentColumn) {
  DoubleValues values{data, nullptr, nrow};
  return putDouble(file, name, nrow, ncol, values, comment, rowComments, commentColumn);
}

int amatPutAsciiDoubleRows(AmatFile* file, const char* name, int nrow, int ncol,
                           AmatMatrix matrix, const char* comment,
                           const char* const* rowComments, int commentColumn) {
  DoubleValues values{nullptr, nullptr, nrow};
  if (matrix.type == doubleRowMatrix) {
    values.rows = static_cast<const double* const*>(matrix.data);
  } else {
    values.columns = static_cast<const double*>(matrix.data);
  }
  return putDouble(file, name, nrow, ncol, values, comment, rowComments, commentColumn);
}

int amatPutAsciiChar(AmatFile* file, const char* name, int nrowIn, int ncolIn,
                     const char* const* rows, const char* comment) {
  const long nrow = nrowIn;
  // The width shown is ncol when both sizes are given, else the longest row.
  long width = ncolIn;
  if (nrow == 0 || ncolIn == 0) {
    width = 0;
    for (long r = 0; rows && r < nrow; ++r) {
      long length = rows[r] ? static_cast<long>(std::strlen(rows[r])) : 0;
      if (length > width) width = length;
    }
  }
  if (!hasStream(file) || !putHeaderLine(file->stream, comment, "char", name, nrow, width)) {
    return amatWriteFailed(file, name, nrow, width);
  }
  for (long r = 0; rows && r < nrow; ++r) {
    if (fprintfC(file->stream, "%s\n", rows[r] ? rows[r] : "") < 0) {
      return amatWriteFailed(file, name, nrow, width);
    }
  }
  if (fprintfC(file->stream, "\n") < 0) {
    return amatWriteFailed(file, name, nrow, width);
  }
  return 0;
}
