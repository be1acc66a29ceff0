// An instance of the driver tests' model (tests/model/testmodel.*), created
// through the internal fmiInstantiateModel with the host layer's callbacks: the
// model has outputs, auxiliary variables and event indicators, counts its
// passes, and fails or asks to terminate in a chosen pass. The result file
// stays off, as for every instance not created through the export.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi/fmi.h"
#include "host/fmihost.h"
#include "model/model.h"
#include "model/testmodel.h"

// Value references of the test model: kind in bits 24-27, level in 28-31.
constexpr fmiValueReference testReference(unsigned int kind, unsigned int index,
                                          unsigned int level = 0) {
  return (level << 28) | (kind << 24) | index;
}

// How the next evaluation of the model ends.
enum class PassOutcome { success, modelError, terminate, silentTerminate };

class TestModelInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    hostResetServices();
    resetTestModel();
    m = static_cast<ModelInstance*>(
        fmiInstantiateModel("test", modelGuid, hostCallbacks(), fmiTrue));
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    fmiFreeModelInstance(m);
    EXPECT_EQ(currentInstance, nullptr);
    EXPECT_EQ(hostLiveBlocks(), 0);
  }

  void initialize() {
    fmiEventInfo info{};
    ASSERT_EQ(fmiInitialize(m, fmiFalse, 0.0, &info), fmiOK);
    hostClearMessages();
  }

  // The next pass of the model ends as told.
  void nextPass(PassOutcome outcome) {
    const int pass = testModel.passes + 1;
    switch (outcome) {
      case PassOutcome::success: break;
      case PassOutcome::modelError: testModel.errorAtPass = pass; break;
      case PassOutcome::terminate: testModel.terminateAtPass = pass; break;
      case PassOutcome::silentTerminate: testModel.silentTerminateAtPass = pass; break;
    }
  }

  int passes() const { return testModel.passes; }

  static const std::vector<HostMessage>& messages() { return hostMessages(); }
  // The last message, or an empty text.
  static std::string lastText() { return messages().empty() ? "" : messages().back().text; }
  static fmiStatus lastStatus() { return messages().empty() ? fmiOK : messages().back().status; }

  ModelInstance* m = nullptr;
};
