// Result files made byte by byte for the reader of the row count and for the
// stand-in unit, which writes none of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "results/matfixture.h"

// A record: header and as many zero bytes as its header promises (or fewer).
inline ByteBuilder& record(ByteBuilder& b, int type, int mrows, int ncols, const std::string& name,
                           long long dataBytes) {
  b.header(type, mrows, ncols, name);
  b.bytes.resize(b.bytes.size() + static_cast<size_t>(dataBytes), 0);
  return b;
}

// A small well-formed file: a text record, then "data_2" with 3 rows of 6 floats.
inline Bytes wellFormed() {
  ByteBuilder b;
  record(b, 51, 4, 2, "name", 8);
  record(b, 10, 6, 3, "data_2", 72);
  return b.bytes;
}

// The well-formed file with one word of a header changed.
inline Bytes withHeaderWord(int word, int32_t value, size_t recordOffset = 0) {
  Bytes bytes = wellFormed();
  std::memcpy(bytes.data() + recordOffset + 4 * word, &value, 4);
  return bytes;
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
