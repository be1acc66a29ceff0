// Matrix file writer: streams, the class matrix "Aclass", the dispatch on the
// file's form and the matrix's type, and the records of the binary form
// (MATLAB version 4, little-endian IEEE, one record per matrix).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "results/amatinternal.h"
#include "source/runtime.h"

// Binary records carry their numbers as they lie in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are written little-endian");
// Every number goes out through fwrite with sizeof of its C++ type, so these sizes are the field
// sizes in the file; a record header of five ints takes 20 bytes.
static_assert(sizeof(int) == 4 && sizeof(float) == 4 && sizeof(double) == 8,
              "records hold 32-bit integers and IEEE floats of 4 and 8 bytes");

// One buffer shared by all files. A function that fails replaces its text, but success does not
// clear it, so the return value tells whether the text is current.
char amatError[amatErrorSize] = "No message.";

int amatRefuseClosed(const char* subject) {
  sprintfC(amatError, sizeof amatError, "Error when writing %s:\nThe matrix file is not open.\n",
           subject);
  return 1;
}

int amatWriteFailed(const AmatFile* file, const char* name, long nrow, long ncol,
                    const char* errorText) {
  // The error number has to be that of the failing call here, so callers do their clean-up
  // afterwards. It is turned into text before sprintfC gets a chance to change it.
  if (!errorText) errorText = amatSystemErrorText();
  sprintfC(amatError, sizeof amatError,
           "Error when writing matrix \"%s(%ld,%ld)\" to file \"%s\":\n%s\n", name, nrow, ncol,
           amatShownName(file), errorText);
  return 1;
}

// The name must not be null. Its stored length includes the zero byte: "Aclass" gives namlen 7,
// and the data start 27 bytes into the record. The fields stay in the file record, where
// amatPutRfloat counts rows in rowHeader[2] and uses rowHeader[4] to find the end of the data. No
// other matrix may therefore be written to the same file between amatPutRinit and amatPutRclose.
bool amatPutRecordHeader(AmatFile* file, int typeFlag, int mrows, int ncols, const char* name) {
  size_t namlen = std::strlen(name) + 1;
  file->rowHeader[0] = typeFlag;
  file->rowHeader[1] = mrows;
  file->rowHeader[2] = ncols;
  // The imagf field: 0 marks a real matrix, with no imaginary part behind the data.
  file->rowHeader[3] = 0;
  file->rowHeader[4] = static_cast<int>(namlen);
  return std::fwrite(file->rowHeader, sizeof(int), 5, file->stream) == 5 &&
         std::fwrite(name, 1, namlen, file->stream) == namlen;
}

namespace {

const char* textOr(const char* text, const char* none) { return text ? text : none; }

int refuseClosed(const char* name, int nrow, int ncol) {
  // A buffer of its own, because amatRefuseClosed formats the subject into amatError and source
  // and target must not overlap.
  char subject[amatErrorSize];
  sprintfC(subject, sizeof subject, "matrix \"%s(%ld,%ld)\"", textOr(name, ""),
           static_cast<long>(nrow), static_cast<long>(ncol));
  return amatRefuseClosed(subject);
}

// Gathers scattered elements (transposed layouts, filled text rows) into a fixed
// buffer so that they take few writes and no allocation.
struct Chunk {
  explicit Chunk(FILE* s) : stream(s), used(0), ok(true) {}
  FILE*         stream;
  // Bytes waiting in the buffer, never more than its size.
  size_t        used;
  // Turns false at the first short write and stays so; everything put in later is dropped.
  bool          ok;
  unsigned char bytes[4096];
};

// Must be called once more after the last chunkPut, since nothing else writes the remainder. The
// buffer is emptied even after a failure, so chunkPut always finds room.
void chunkFlush(Chunk& chunk) {
  if (chunk.ok && chunk.used > 0)
    chunk.ok = std::fwrite(chunk.bytes, 1, chunk.used, chunk.stream) == chunk.used;
  chunk.used = 0;
}

template <class T>
void chunkPut(Chunk& chunk, T value) {
  // Flushes before a value that would not fit. 512 doubles fill the 4096 bytes, so the 513th
  // triggers the write.
  if (chunk.used + sizeof value > sizeof chunk.bytes) chunkFlush(chunk);
  std::memcpy(chunk.bytes + chunk.used, &value, sizeof value);
  chunk.used += sizeof value;
}

// Any value other than binTrans counts as the normal, column-major layout.
bool transposed(const AmatFile* file) { return file->bstruct == binTrans; }

// The three numeric writers: column-major data, stored as they are (binNormal)
// or row by row (binTrans).
template <class T>
int putBinNumeric(AmatFile* file, const char* name, int nrow, int ncol, const T* data,
                  int typeFlag) {
  if (!amatIsOpen(file)) return refuseClosed(name, nrow, ncol);
  name = textOr(name, "");
  bool trans = transposed(file);
  // With binTrans the header announces the sizes swapped: a 2 x 3 matrix is recorded as 3 x 2,
  // with its elements row by row. Error messages keep the caller's sizes.
  if (!amatPutRecordHeader(file, typeFlag, trans ? ncol : nrow, trans ? nrow : ncol, name))
    return amatWriteFailed(file, name, nrow, ncol);
  // An empty matrix consists of its header alone; data is not touched and may be null.
  if (nrow <= 0 || ncol <= 0) return 0;
  // Multiplied as size_t, because 50000 x 50000 elements would already overflow an int.
  size_t count = static_cast<size_t>(nrow) * static_cast<size_t>(ncol);
  if (!trans) {
    if (std::fwrite(data, sizeof(T), count, file->stream) != count)
      return amatWriteFailed(file, name, nrow, ncol);
    return 0;
  }
  Chunk chunk(file->stream);
  // Steps through column-major data by nrow to collect one row at a time: for 2 x 3 the indices
  // are 0, 2, 4 and then 1, 3, 5.
  for (size_t r = 0; r < static_cast<size_t>(nrow); ++r)
    for (size_t i = r; i < count; i += static_cast<size_t>(nrow)) chunkPut(chunk, data[i]);
  chunkFlush(chunk);
  return chunk.ok ? 0 : amatWriteFailed(file, name, nrow, ncol);
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing

int amatPutOpen(const char* path, int format, int bstruct, const char* className,
                const char* version, const char* description, AmatFile* file) {
  // All fields are set before anything can fail. After a failed open the stream is null, so
  // amatIsOpen says no and amatPutClose does nothing.
  file->fileName = nullptr;
  file->stream = nullptr;
  file->format = format;
  file->bstruct = binNormal;  // the class matrix is always stored untransposed
  file->isFile = 0;
  std::memset(file->rowHeader, 0, sizeof file->rowHeader);
  file->rowName = nullptr;
  file->rowHeaderPos = 0;
  file->rowType = 0;
  file->rowLength = 0;
  file->rowsWritten = 0;

  // A null or empty path selects the standard output, for which isFile stays 0 and amatPutRinit
  // refuses row-wise writing.
  bool named = path && *path;
  FILE* stream = stdout;
  if (named) {
    stream = std::fopen(path, format == 1 ? "wb" : "w");
    if (!stream) {
      int error = errno;
      sprintfC(amatError, sizeof amatError, "Error opening file \"%s\": %s\n", path,
               std::strerror(error));
      return 1;
    }
    file->isFile = 1;
    file->fileName = resultCopyText(path);
    if (!file->fileName) {
      // Saved first, because fclose may change errno. The stream is not in the file record yet, so
      // it is closed here directly.
      int error = errno;
      std::fclose(stream);
      sprintfC(amatError, sizeof amatError,
               "Not possible to allocate enough storage in order to open\nfile \"%s\" for "
               "writing of matrices:\n%s\n",
               path, std::strerror(error));
      return 1;
    }
  }
  file->stream = stream;

  bool ok = true;
  if (format == 0) ok = fprintfC(stream, "#1\n") >= 0;
  if (ok && className && *className) {
    // Missing texts become a single space. The fourth row, naming the storage order, is written
    // only in the binary form; the text form takes the first three.
    const char* rows[4] = {className, textOr(version, " "), textOr(description, " "),
                           bstruct == binTrans ? "binTrans" : "binNormal"};
    AmatMatrix aclass;
    // The column count 0 makes the text writer measure the longest row; the binary writer always
    // does so. The descriptor only points at the local rows, which is enough for the call below.
    amatSet("Aclass", format == 0 ? 3 : 4, 0, charMatrix, rows, &aclass);
    ok = amatPutMatrixFull(file, aclass, nullptr, nullptr, 0, ' ') == 0;
  }
  if (!ok) {
    int error = errno;
    sprintfC(amatError, sizeof amatError,
             "Error writing class description of class \"%s\" to\nfile \"%s\":\n%s\n",
             textOr(className, ""), amatShownName(file), std::strerror(error));
    // Closed only after the message is made, since closing releases the file name shown in it.
    amatPutClose(file);
    return 1;
  }
  // The caller's layout applies from the first matrix after the class matrix.
  file->bstruct = bstruct;
  return 0;
}

// Calling it again is harmless, because the first call clears the stream. It does not finish a
// growing matrix: amatPutRclose has to come first, as it writes the empty line that ends the text
// form.
void amatPutClose(AmatFile* file) {
  if (!amatIsOpen(file)) return;
  // The standard output belongs to the whole process, so it is flushed and left open.
  if (file->isFile)
    std::fclose(file->stream);
  else
    std::fflush(file->stream);
  std::free(file->fileName);
  std::free(file->rowName);
  file->stream = nullptr;
  file->fileName = nullptr;
  file->rowName = nullptr;
  file->rowType = 0;
}

// ---------------------------------------------------------------------------
// Dispatch on form and type

int amatPutMatrixFull(AmatFile* file, AmatMatrix matrix, const char* comment,
                      const char* const* rowComments, int commentColumn, char fill) {
  // Checked before file->format is read, as file may be null.
  if (!amatIsOpen(file)) return refuseClosed(matrix.name, matrix.nrow, matrix.ncol);
  const char* name = textOr(matrix.name, "");
  const int nrow = matrix.nrow;
  const int ncol = matrix.ncol;
  const bool text = file->format == 0;
  // Switching on the number lets a type field that holds no known type reach the default branch.
  switch (static_cast<int>(matrix.type)) {
    // This is the type amatClear leaves, so a cleared descriptor is refused before anything is
    // written.
    case voidMatrix:
      sprintfC(amatError, sizeof amatError,
               "Error when writing matrix \"%s(%ld,%ld)\" to file \"%s\":\nThe datatype of the "
               "matrix is not specified (matrix.type = voidMatrix).\n",
               name, static_cast<long>(nrow), static_cast<long>(ncol), amatShownName(file));
      return 1;
    case integerMatrix: {
      const int* data = static_cast<const int*>(matrix.data);
      // The comments exist only in the text form; the binary record has no place for them.
      return text ? amatPutAsciiInt(file, name, nrow, ncol, data, comment, rowComments,
                                    commentColumn)
                  : amatPutBinInt(file, name, nrow, ncol, data);
    }
    case realMatrix: {
      const float* data = static_cast<const float*>(matrix.data);
      return text ? amatPutAsciiFloat(file, name, nrow, ncol, data, comment, rowComments,
                                      commentColumn)
                  : amatPutBinFloat(file, name, nrow, ncol, data);
    }
    case doubleMatrix: {
      const double* data = static_cast<const double*>(matrix.data);
      return text ? amatPutAsciiDouble(file, name, nrow, ncol, data, comment, rowComments,
                                       commentColumn)
                  : amatPutBinDouble(file, name, nrow, ncol, data);
    }
    case charMatrix: {
      const char* const* rows = static_cast<const char* const*>(matrix.data);
      // The fill character matters only in the binary form, where rows are brought to one width.
      // Row comments are not used for text matrices.
      return text ? amatPutAsciiChar(file, name, nrow, ncol, rows, comment)
                  : amatPutBinChar(file, name, nrow, ncol, rows, fill);
    }
    case doubleRowMatrix:
      return text ? amatPutAsciiDoubleRows(file, name, nrow, ncol, matrix, comment,
                                           rowComments, commentColumn)
                  : amatPutBinDoubleRows(file, name, nrow, ncol, matrix);
    default:
      sprintfC(amatError, sizeof amatError,
               "Error should never occur when writing matrix \"%s(%ld,%ld)\" to\nfile \"%s\" "
               "(matrix.type = %ld)\n",
               name, static_cast<long>(nrow), static_cast<long>(ncol), amatShownName(file),
               static_cast<long>(matrix.type));
      return 1;
  }
}

int amatPutMatrixCommented(AmatFile* file, AmatMatrix matrix, const char* comment,
                           const char* const* rowComments, int commentColumn) {
  return amatPutMatrixFull(file, matrix, comment, rowComments, commentColumn, ' ');
}

int amatPutMatrix(AmatFile* file, AmatMatrix matrix) {
  return amatPutMatrixFull(file, matrix, nullptr, nullptr, 0, ' ');
}

// ---------------------------------------------------------------------------
// Binary writers

int amatPutBinInt(AmatFile* file, const char* name, int nrow, int ncol, const int* data) {
  // The flag is what tells a reader the element type, so it must match the type of data.
  return putBinNumeric(file, name, nrow, ncol, data, amatTypeFlagInt);
}

int amatPutBinFloat(AmatFile* file, const char* name, int nrow, int ncol, const float* data) {
  return putBinNumeric(file, name, nrow, ncol, data, amatTypeFlagFloat);
}

int amatPutBinDouble(AmatFile* file, const char* name, int nrow, int ncol, const double* data) {
  return putBinNumeric(file, name, nrow, ncol, data, amatTypeFlagDouble);
}

// Doubles given as row pointers (doubleRowMatrix) or column-major (any other type).
int amatPutBinDoubleRows(AmatFile* file, const char* name, int nrow, int ncol,
                         AmatMatrix matrix) {
  if (matrix.type != doubleRowMatrix)
    return amatPutBinDouble(file, name, nrow, ncol, static_cast<const double*>(matrix.data));
  if (!amatIsOpen(file)) return refuseClosed(name, nrow, ncol);
  name = textOr(name, "");
  bool trans = transposed(file);
  if (!amatPutRecordHeader(file, amatTypeFlagDouble, trans ? ncol : nrow, trans ? nrow : ncol,
                           name))
    return amatWriteFailed(file, name, nrow, ncol);
  if (nrow <= 0 || ncol <= 0) return 0;
  const double* const* rows = static_cast<const double* const*>(matrix.data);
  // Each row already lies contiguously in memory, so it is written directly, without the chunk.
  if (trans) {
    for (int r = 0; r < nrow; ++r)
      if (std::fwrite(rows[r], sizeof(double), static_cast<size_t>(ncol), file->stream) !=
          static_cast<size_t>(ncol))
        return amatWriteFailed(file, name, nrow, ncol);
    return 0;
  }
  Chunk chunk(file->stream);
  // Columns form the outer loop, which turns the row pointers into column-major order.
  for (int c = 0; c < ncol; ++c)
    for (int r = 0; r < nrow; ++r) chunkPut(chunk, rows[r][c]);
  chunkFlush(chunk);
  return chunk.ok ? 0 : amatWriteFailed(file, name, nrow, ncol);
}

// Text rows stored with the width of the longest row. binNormal stores them
// character position by position, a shorter row ended by one zero byte and then
// filled; binTrans stores each row contiguously, filled up to the width.
// binNormal visits every row at every position, so it takes each row's length
// once, into a table on the stack for a few rows (the class matrix) and from the
// result allocator for more.
int amatPutBinChar(AmatFile* file, const char* name, int nrow, int ncol,
                   const char* const* rows, char fill) {
  // ncol serves only the messages; the stored width comes from the rows themselves.
  const int shownColumns = nrow == 0 ? 0 : ncol;
  if (!amatIsOpen(file)) return refuseClosed(name, nrow, shownColumns);
  name = textOr(name, "");
  // A null table or a null row counts as an empty text.
  auto rowText = [rows](int r) { return rows && rows[r] ? rows[r] : ""; };
  bool trans = transposed(file);
  constexpr int stackRows = 64;
  size_t stackLengths[stackRows];
  // Stays null for binTrans, which measures each row again when writing it.
  size_t* lengths = nullptr;
  if (!trans && nrow > 0) {
    lengths = nrow <= stackRows ? stackLengths
                                : static_cast<size_t*>(
                                      resultAllocate(static_cast<size_t>(nrow), sizeof(size_t)));
    // The table is obtained before the header, so running out of memory leaves the file unchanged.
    if (!lengths) return amatWriteFailed(file, name, nrow, shownColumns, "not enough memory\n");
  }
  size_t width = 0;
  for (int r = 0; r < nrow; ++r) {
    size_t length = std::strlen(rowText(r));
    if (lengths) lengths[r] = length;
    if (length > width) width = length;
  }
  int widthField = static_cast<int>(width);
  bool ok = amatPutRecordHeader(file, amatTypeFlagText, trans ? widthField : nrow,
                                trans ? nrow : widthField, name);
  if (ok) {
    Chunk chunk(file->stream);
    if (trans) {
      for (int r = 0; r < nrow && chunk.ok; ++r) {
        const char* text = rowText(r);
        size_t length = std::strlen(text);
        for (size_t p = 0; p < length; ++p) chunkPut(chunk, text[p]);
        for (size_t p = length; p < width; ++p) chunkPut(chunk, fill);
      }
    } else {
      // Rows "a" and "bcd" with a blank as fill give 'a' 'b', then zero 'c', then blank 'd'.
      // Testing p against the length also keeps the access from running past a shorter row's end.
      for (size_t p = 0; p < width && chunk.ok; ++p) {
        for (int r = 0; r < nrow; ++r) {
          const size_t length = lengths[r];
          chunkPut(chunk, p < length ? rowText(r)[p] : p == length ? '\0' : fill);
        }
      }
    }
    chunkFlush(chunk);
    ok = chunk.ok;
  }
  // The message takes the system's text before the table is released.
  const int result = ok ? 0 : amatWriteFailed(file, name, nrow, shownColumns);
  // The stack table must not be freed; a null pointer may be.
  if (lengths != stackLengths) std::free(lengths);
  return result;
}
