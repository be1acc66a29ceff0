// The driver allocates nothing on its other paths either: the event iteration
// and its failure, the model-error trap, local event detection and the
// prediction, run with the test model and no instance (runtime lines dropped).
#include <gtest/gtest.h>

#include <cstdlib>

#include "malloccount.h"
#include "model/model.h"
#include "support/drivercall.h"
#include "testmodel.h"

namespace {

struct Path {
  const char* name;
  void (*prepare)();
  int level;
  int QiErr;
};

const Path paths[] = {
    {"initialisation with relations", [] {}, 0, 0},
    {"never-settling iteration", [] { testModel.crossingPasses = 1000; }, 5, 1},
    {"repeated passes", [] { testModel.redoPasses = 5; }, 2, 0},
    {"model error",
     [] {
       testModel.storageAtPass = 1;
       testModel.errorAtPass = 1;
     },
     4, 1},
    {"termination", [] { testModel.terminateAtPass = 1; }, 2, -999},
    {"local event detection",
     [] {
       localEventDetection = 1;
       testModel.localEventDetection = 1;
       testModel.evaluateMask = 3;
       testModel.indicators[0] = -1.0;
     },
     5, 0},
    {"prediction",
     [] {
       stepPredictionEnabled = 1;
       testModel.stepPrediction = 1;
       testModel.timeEvent = 1e-3;
     },
     2, 0},
};

TEST(DriverAllocation, NoPathAllocates) {
  DriverCall<2, 2 * testRelations> driver({0.25, -0.5});
  for (const Path& path : paths) {
    resetTestModel();
    path.prepare();
    driver.computed = 0;
    const double t = driver.time + 1e-3;
    const std::size_t before = allocationCount();
    const int QiErr = driver.call(path.level, t);
    const std::size_t after = allocationCount();
    EXPECT_EQ(after, before) << path.name;
    EXPECT_EQ(QiErr, path.QiErr) << path.name;
  }
}

}  // namespace
