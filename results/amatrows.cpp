// Row-wise writing of one growing matrix: every row is appended at the end of
// the file, the stream is flushed, and the matrix's dimensions at the start of
// its record are rewritten in place, so that the file on disk is complete after
// every row.
//
// The dimensions are rewritten with one positioned write (pwrite) on the
// stream's descriptor after the flush: the stream's buffer is empty then and its
// position stays at the end, which saves the seeks to the header and back.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "results/amatinternal.h"
#include "source/runtime.h"

namespace {

bool growing(const AmatFile* file) {
  return file->rowType == realMatrix || file->rowType == doubleMatrix;
}

int refuseClosed(const char* name) {
  char subject[amatErrorSize];
  sprintfC(subject, sizeof subject, "matrix \"%s\" row-wise", name);
  return amatRefuseClosed(subject);
}

int rowwiseFailed(const AmatFile* file, const char* name) {
  sprintfC(amatError, sizeof amatError,
           "Error when writing matrix \"%s\" row-wise to file \"%s\":\n%s\n", name,
           amatShownName(file), amatSystemErrorText());
  return 1;
}

int rowFailed(const AmatFile* file, long row, const char* reason) {
  sprintfC(amatError, sizeof amatError,
           "Error when writing row %ld of matrix \"%s\" row-wise\nto file \"%s\": %s\n", row,
           file->rowName, amatShownName(file), reason);
  return 1;
}

// The row count is a 32-bit int in both forms (the ncols field of the binary
// header, rowsWritten in text form); a row past the largest count is refused
// before anything is written, so that the header never wraps.
int refuseFull(const AmatFile* file, long rows) {
  char reason[64];
  sprintfC(reason, sizeof reason, "the matrix is full (%ld rows)", static_cast<long>(INT_MAX));
  return rowFailed(file, rows + 1, reason);
}

// An argument of amatPutRinit that cannot start a growing matrix.
int wrongArgument(const AmatFile* file, const char* name, const char* argument, long value,
                  const char* requirement) {
  sprintfC(amatError, sizeof amatError,
           "Wrong argument \"%s\" (= %ld) in function amatPutRinit,\nwhen initializing writing "
           "of matrix \"%s\" to file \"%s\".\n(%s required).\n",
           argument, value, name, amatShownName(file), requirement);
  return 1;
}

int wrongFormat(const AmatFile* file, const char* name) {
  sprintfC(amatError, sizeof amatError,
           "Error should never occur when writing matrix \"%s\" to\nfile \"%s\" (file.format = "
           "%ld)\n",
           name, amatShownName(file), static_cast<long>(file->format));
  return 1;
}

// Writes the current dimensions of the growing matrix where they stand in the
// file: the record header (binary form) or "(rows,columns) " (text form). The
// stream must have been flushed, so that its buffer holds nothing that would
// later overwrite them.
bool rewriteDimensions(const AmatFile* file) {
  char text[64];
  const void* bytes = file->rowHeader;
  size_t size = sizeof file->rowHeader;
  if (file->format == 0) {
    size = static_cast<size_t>(sprintfC(text, sizeof text, "(%ld,%ld) ",
                                        static_cast<long>(file->rowsWritten),
                                        static_cast<long>(file->rowLength)));
    bytes = text;
  }
  ssize_t written = pwrite(fileno(file->stream), bytes, size, static_cast<off_t>(file->rowHeaderPos));
  if (written == static_cast<ssize_t>(size)) return true;
  if (written >= 0) errno = EIO;
  return false;
}

// After a failed row the stream goes back to the end of the last complete row
// and the file is cut there: whatever part of this row reached the file would
// otherwise follow the rows that the header counts, and readers refuse a file
// that is not a sequence of whole records. The next row takes the same place.
// A stream that is not a regular file cannot be cut; the row fails all the same.
void discardRow(AmatFile* file, long end) {
  if (std::fseek(file->stream, end, SEEK_SET) == 0) {
    [[maybe_unused]] int cut = ftruncate(fileno(file->stream), static_cast<off_t>(end));
  }
  std::clearerr(file->stream);
}

// A row of floats under a header that announces doubles is written widened.
bool putWidened(FILE* stream, const float* row, int n) {
  double chunk[128];
  for (int i = 0; i < n;) {
    int k = n - i < 128 ? n - i : 128;
    for (int j = 0; j < k; ++j) chunk[j] = row[i + j];
    if (std::fwrite(chunk, sizeof(double), static_cast<size_t>(k), stream) !=
        static_cast<size_t>(k))
      return false;
    i += k;
  }
  return true;
}

}  // namespace

int amatPutRinit(AmatFile* file, const char* name, int rowLength, AmatType type) {
  if (!name) name = "";
  if (!amatIsOpen(file)) return refuseClosed(name);
  if (!file->isFile) {
    sprintfC(amatError, sizeof amatError,
             "Not possible to use functions amatPutRxxx, in order to write\nmatrix \"%s\" "
             "row-wise, because output stream is no file, but stdout.\n",
             name);
    return 1;
  }
  int rowType = type == doubleRowMatrix ? doubleMatrix : type;
  if (rowType != realMatrix && rowType != doubleMatrix)
    return wrongArgument(file, name, "type", type, "type = realMatrix or doubleMatrix");
  if (file->bstruct != binTrans) {
    sprintfC(amatError, sizeof amatError,
             "In order to write matrix \"%s\" row-wise to file \"%s\",\nthe file has to be "
             "opened with \"bstruct = binTrans\" and not\nwith \"bstruct = binNormal\" "
             "(function amatPutOpen).\n",
             name, amatShownName(file));
    return 1;
  }
  // Rows are written with rowLength values each; a negative length has no rows.
  if (rowLength < 0) return wrongArgument(file, name, "rowLength", rowLength, "rowLength >= 0");
  char* copy = resultCopyText(name);
  if (!copy) {
    sprintfC(amatError, sizeof amatError,
             "Not possible to allocate enough storage in order to open\nfile \"%s\" for "
             "writing of matrix \"%s\":\n%s\n",
             amatShownName(file), name, amatSystemErrorText());
    return 1;
  }
  std::free(file->rowName);
  file->rowName = copy;
  file->rowLength = rowLength;
  file->rowType = rowType;
  file->rowsWritten = 0;

  FILE* stream = file->stream;
  bool ok;
  if (file->format == 1) {
    long position = std::ftell(stream);
    ok = position >= 0;
    if (ok) {
      file->rowHeaderPos = position;
      const int typeFlag = rowType == realMatrix ? amatTypeFlagFloat : amatTypeFlagDouble;
      ok = amatPutRecordHeader(file, typeFlag, rowLength, 0, name);
    }
  } else if (file->format == 0) {
    ok = fprintfC(stream, "%s", rowType == doubleMatrix ? "double " : "float ") >= 0 &&
         fprintfC(stream, "%s", name) >= 0;
    long position = ok ? std::ftell(stream) : -1;
    ok = ok && position >= 0;
    if (ok) {
      file->rowHeaderPos = position;
      ok = fprintfC(stream, " (0,%ld)                             \n",
                    static_cast<long>(rowLength)) >= 0;
    }
  } else {
    file->rowType = 0;
    return wrongFormat(file, name);
  }
  // The flush makes a failed write of everything before the first row known now
  // rather than at the first row.
  ok = ok && std::fflush(stream) == 0;
  if (!ok) {
    file->rowType = 0;
    return rowwiseFailed(file, name);
  }
  return 0;
}

int amatPutRfloat(AmatFile* file, const float* row) {
  if (!amatIsOpen(file)) return amatRefuseClosed("a row row-wise");
  if (!growing(file)) {
    sprintfC(amatError, sizeof amatError,
             "Not possible to write a row to file \"%s\":\nno matrix is written row-wise "
             "(function amatPutRinit).\n",
             amatShownName(file));
    return 1;
  }
  FILE* stream = file->stream;
  const int n = file->rowLength;

  if (file->format == 1) {
    const long rows = file->rowHeader[2];
    if (rows == INT_MAX) return refuseFull(file, rows);
    bool ok = file->rowType == realMatrix
                  ? std::fwrite(row, sizeof(float), static_cast<size_t>(n), stream) ==
                        static_cast<size_t>(n)
                  : putWidened(stream, row, n);
    ok = ok && std::fflush(stream) == 0;
    if (!ok) {
      int error = errno;
      const long valueBytes = file->rowType == realMatrix ? sizeof(float) : sizeof(double);
      discardRow(file, file->rowHeaderPos + amatRecordHeaderBytes + file->rowHeader[4] +
                           rows * n * valueBytes);
      return rowFailed(file, rows + 1, std::strerror(error));
    }
    file->rowHeader[2] += 1;
    if (!rewriteDimensions(file)) rowwiseFailed(file, file->rowName);  // the row counts
    return 0;
  }

  if (file->format == 0) {
    if (file->rowsWritten == INT_MAX) return refuseFull(file, file->rowsWritten);
    long start = std::ftell(stream);
    bool ok = start >= 0;
    for (int i = 0; i < n && ok; ++i) {
      ok = fprintfC(stream, " %14.7E", static_cast<double>(row[i])) >= 0;
      if (ok && (i + 1) % 5 == 0 && i + 1 < n) ok = fprintfC(stream, "\n    ") >= 0;
    }
    ok = ok && fprintfC(stream, "\n") >= 0 && std::fflush(stream) == 0;
    if (!ok) {
      int error = errno;
      if (start >= 0) discardRow(file, start);
      return rowFailed(file, static_cast<long>(file->rowsWritten) + 1, std::strerror(error));
    }
    file->rowsWritten += 1;
    if (!rewriteDimensions(file)) rowwiseFailed(file, file->rowName);  // the row counts
    return 0;
  }

  return wrongFormat(file, file->rowName);
}

int amatPutRclose(AmatFile* file) {
  if (!amatIsOpen(file) || !growing(file)) return 0;
  int result = 0;
  if (file->format == 1) {
    if (std::fflush(file->stream) != 0 || !rewriteDimensions(file))
      result = rowwiseFailed(file, file->rowName);
  } else if (file->format == 0) {
    if (fprintfC(file->stream, "\n") < 0 || std::fflush(file->stream) != 0 ||
        !rewriteDimensions(file))
      result = rowwiseFailed(file, file->rowName);
  } else {
    result = wrongFormat(file, file->rowName);
  }
  std::free(file->rowName);
  file->rowName = nullptr;
  file->rowType = 0;
  return result;
}
