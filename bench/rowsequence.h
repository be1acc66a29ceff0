// The plain sequence of stream calls that appends one row to the growing last
// matrix of a binary matrix file and keeps the file complete after it: write
// the row, tell where it ends, seek to the matrix's record header, write the
// header with one more column, seek back, flush. The row benchmarks measure
// the library's row against it, on a stream opened for writing only, as the
// library opens its file.
#pragma once

#include <cstddef>
#include <cstdio>

// header: the 20-byte record header as the file holds it (type flag, mrows,
// ncols, imagf, namlen), at headerPos; its ncols is raised by one.
inline bool appendRowBare(FILE* stream, const float* row, size_t n, int header[5],
                          long headerPos) {
  const bool written = std::fwrite(row, sizeof(float), n, stream) == n;
  header[2] += 1;
  const long end = std::ftell(stream);
  return written && end >= 0 && std::fseek(stream, headerPos, SEEK_SET) == 0 &&
         std::fwrite(header, sizeof(int), 5, stream) == 5 &&
         std::fseek(stream, end, SEEK_SET) == 0 && std::fflush(stream) == 0;
}
