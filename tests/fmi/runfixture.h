// Host-level tests of a run: the built library loaded through the host layer in
// a fresh working directory, with the value references of the model and small
// readers of the result file's size and last row.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fmi/fmi.h"
#include "host/fmihost.h"
#include "model/references.h"
#include "support/hostfixture.h"
#include "support/roundingmode.h"

// Bytes of one row of "data_2": time, u, x1, der(x1), x2, der(x2) as floats.
constexpr long rowBytes = 24;

inline long fileSize(const char* path) {
  struct stat s;
  return stat(path, &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

// The last row of "data_2" in the file (its last 24 bytes).
inline std::vector<float> lastRow(const char* path = "dsres.mat") {
  std::vector<float> row(6, -12345.0f);
  FILE* f = std::fopen(path, "rb");
  if (!f) return row;
  if (std::fseek(f, -rowBytes, SEEK_END) == 0) {
    if (std::fread(row.data(), sizeof(float), 6, f) != 6) row.assign(6, -12345.0f);
  }
  std::fclose(f);
  return row;
}

class RunTest : public FmiHostTest {
 protected:
  void TearDown() override {
    if (c_) fmi.fmiFreeModelInstance(c_);
    c_ = nullptr;
    FmiHostTest::TearDown();
  }

  // Creates the instance of the test (freed at its end unless the test frees it).
  fmiComponent create(fmiBoolean loggingOn = fmiTrue) {
    c_ = instantiate("run", loggingOn);
    EXPECT_NE(c_, nullptr);
    return c_;
  }
  void forget() { c_ = nullptr; }

  fmiStatus initialize(double time = 0.0, fmiBoolean tolerance = fmiFalse) {
    fmi.fmiSetTime(c_, time);
    return fmi.fmiInitialize(c_, tolerance, 1e-6, &eventInfo);
  }
  fmiStatus step(double time) {
    fmi.fmiSetTime(c_, time);
    fmiBoolean callEventUpdate = 7;
    const fmiStatus status = fmi.fmiCompletedIntegratorStep(c_, &callEventUpdate);
    EXPECT_EQ(callEventUpdate, fmiFalse);
    return status;
  }
  double get(fmiValueReference vr) {
    fmiReal value = -999.0;
    EXPECT_EQ(fmi.fmiGetReal(c_, &vr, 1, &value), fmiOK) << vr;
    return value;
  }
  fmiStatus set(fmiValueReference vr, double value) { return fmi.fmiSetReal(c_, &vr, 1, &value); }

  ModelInstance* record() const { return static_cast<ModelInstance*>(c_); }
  static const std::vector<HostMessage>& messages() { return hostMessages(); }
  static std::string lastText() { return messages().empty() ? "" : messages().back().text; }

  fmiComponent c_ = nullptr;
  fmiEventInfo eventInfo{};
};

// A run in the rounding mode of the test's parameter, set before the instance
// is created and put back after it is freed.
class RunTestInMode : public RunTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    if (HasFatalFailure()) return;
    mode_.enter(GetParam().mode);
  }
  void TearDown() override {
    mode_.leave();
    RunTest::TearDown();
  }
  RoundingMode mode_;
};
