// The fixture of the utility-function tests: every test starts and ends with
// temporary storage, the open-file cache and the error state as at load, so
// that the tests run in one process in any order.
#pragma once

#include <gtest/gtest.h>

#include "support/runtimestate.h"

class ModelicaStateTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    resetTemporaryState();
    resetReadCache();
  }
};
