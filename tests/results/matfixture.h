// Shared by the result-file tests: a fresh temporary working directory per test,
// expected MAT records assembled byte by byte, and an independent reader (libmatio).
#pragma once

#include <gtest/gtest.h>
#include <matio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "results/results.h"
#include "support/inuse.h"
#include "support/scratchdir.h"

// Each test runs in a temporary directory of its own, removed afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("wendrel-results");
    ASSERT_TRUE(scratch_->ok());
    resultAllocationCountdown = 0;
  }
  void TearDown() override {
    resultAllocationCountdown = 0;
    scratch_.reset();
  }
  std::optional<ScratchDirectory> scratch_;
};

using Bytes = std::vector<unsigned char>;

// The whole of a regular file, in one read.
inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes;
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0) return bytes;
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline std::string readText(const std::string& path) {
  Bytes b = readBytes(path);
  return std::string(b.begin(), b.end());
}

// Expected file contents, little-endian.
struct ByteBuilder {
  Bytes bytes;
  template <class T>
  ByteBuilder& put(T value) {
    unsigned char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
    return *this;
  }
  ByteBuilder& i32(int32_t v) { return put(v); }
  ByteBuilder& f32(float v) { return put(v); }
  ByteBuilder& f64(double v) { return put(v); }
  ByteBuilder& raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // A record header (type flag, mrows, ncols, imagf 0, namlen) and the name.
  ByteBuilder& header(int type, int mrows, int ncols, const std::string& name) {
    i32(type).i32(mrows).i32(ncols).i32(0).i32(static_cast<int32_t>(name.size() + 1));
    raw(name);
    bytes.push_back(0);
    return *this;
  }
};

// One matrix as libmatio reads it back.
struct MatData {
  int                 rows = 0;
  int                 cols = 0;
  int                 classType = 0;    // matio_classes
  std::vector<double> values;           // column-major
  // For text matrices: column j as a text, trailing blanks and zeros removed.
  std::vector<std::string> columnTexts() const {
    std::vector<std::string> texts;
    for (int c = 0; c < cols; ++c) {
      std::string t;
      for (int r = 0; r < rows; ++r) t.push_back(static_cast<char>(values[c * rows + r]));
      while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      texts.push_back(t);
    }
    return texts;
  }
  double at(int r, int c) const { return values[static_cast<size_t>(c) * rows + r]; }
};

struct MatFile {
  bool                           opened = false;
  std::vector<std::string>       order;
  std::map<std::string, MatData> matrices;
};

inline MatFile readWithMatio(const std::string& path) {
  MatFile result;
  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!mat) return result;
  result.opened = Mat_GetVersion(mat) == MAT_FT_MAT4;
  while (matvar_t* var = Mat_VarReadNext(mat)) {
    MatData d;
    d.rows = var->rank >= 1 ? static_cast<int>(var->dims[0]) : 0;
    d.cols = var->rank >= 2 ? static_cast<int>(var->dims[1]) : 0;
    d.classType = var->class_type;
    size_t n = static_cast<size_t>(d.rows) * static_cast<size_t>(d.cols);
    for (size_t i = 0; i < n && var->data; ++i) {
      switch (var->data_type) {
        case MAT_T_DOUBLE: d.values.push_back(static_cast<const double*>(var->data)[i]); break;
        case MAT_T_SINGLE: d.values.push_back(static_cast<const float*>(var->data)[i]); break;
        case MAT_T_INT32: d.values.push_back(static_cast<const int32_t*>(var->data)[i]); break;
        case MAT_T_UINT8: d.values.push_back(static_cast<const uint8_t*>(var->data)[i]); break;
        case MAT_T_UINT16: d.values.push_back(static_cast<const uint16_t*>(var->data)[i]); break;
        default: ADD_FAILURE() << "unexpected matio data type " << var->data_type; i = n; break;
      }
    }
    result.order.push_back(var->name ? var->name : "");
    result.matrices[var->name ? var->name : ""] = d;
    Mat_VarFree(var);
  }
  Mat_Close(mat);
  return result;
}

// An open AmatFile on a named file, closed when the test ends.
struct OpenedFile {
  AmatFile file{};
  ~OpenedFile() { amatPutClose(&file); }
};
