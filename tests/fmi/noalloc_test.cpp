// No heap allocation after fmiInitialize returns: a run with rows, setters,
// getters, events and the state vector takes nothing from the C allocator
// (counted by replacing it in this program) nor from the host's allocator.
#include <vector>

#include "model/malloccount.h"
#include "runfixture.h"

namespace {

TEST_F(RunTest, NothingIsAllocatedAfterInitialize) {
  create(fmiFalse);
  const std::size_t beforeInitialize = allocationCount();
  ASSERT_EQ(initialize(), fmiOK);
  const std::size_t afterInitialize = allocationCount();
  const int hostCalls = hostAllocationCalls();
  EXPECT_GT(afterInitialize, beforeInitialize) << "the counter sees the library's allocations";

  const double h = 1e-4;
  fmiReal x[2] = {0.0, 0.0};
  fmiReal dx[2], values[4], nominal[2], z[1];
  fmiInteger integers[4];
  fmiBoolean booleans[4], callEventUpdate;
  fmiValueReference stateRefs[2];
  const fmiValueReference refs[4] = {vrDerX1, vrY, vrW, vrU};
  fmiEventInfo info{};
  int status = fmiOK;
  for (int k = 1; k <= 20000; ++k) {
    const fmiReal u = (k / 1000) % 2 ? 1.0 : 0.5;
    status |= fmi.fmiSetReal(c_, &vrU, 1, &u);
    status |= fmi.fmiGetDerivatives(c_, dx, 2);
    x[0] += h * dx[0];
    x[1] += h * dx[1];
    status |= fmi.fmiSetTime(c_, k * h);
    status |= fmi.fmiSetContinuousStates(c_, x, 2);
    status |= fmi.fmiGetReal(c_, refs, 4, values);
    status |= fmi.fmiGetInteger(c_, refs, 4, integers);
    status |= fmi.fmiGetBoolean(c_, refs, 4, booleans);
    status |= fmi.fmiGetEventIndicators(c_, z, 0);
    if (k % 100 == 0) status |= fmi.fmiEventUpdate(c_, fmiFalse, &info);
    status |= fmi.fmiGetContinuousStates(c_, x, 2);
    status |= fmi.fmiGetNominalContinuousStates(c_, nominal, 2);
    status |= fmi.fmiGetStateValueReferences(c_, stateRefs, 2);
    status |= fmi.fmiCompletedIntegratorStep(c_, &callEventUpdate);
  }
  // A warning with logging off formats nothing and allocates nothing.
  const fmiStatus clipped = fmi.fmiGetContinuousStates(c_, x, 1);
  const std::size_t afterRun = allocationCount();

  EXPECT_EQ(status, fmiOK);
  EXPECT_EQ(clipped, fmiWarning);
  EXPECT_EQ(afterRun, afterInitialize) << "allocations during the run";
  EXPECT_EQ(hostAllocationCalls(), hostCalls);
  EXPECT_EQ(lastRow()[0], 2.0f) << "rows were written";
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
}

}  // namespace
