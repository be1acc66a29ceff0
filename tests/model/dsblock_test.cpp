// The driver on the generated model: request levels and lazy evaluation, the
// initialisation request, the equations, and the model's other routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "model/model.h"
#include "support/drivercall.h"
#include "support/guard.h"
#include "support/logcapture.h"
#include "support/runtimestate.h"

namespace {

// Runs the driver on arrays that a test can read and change between calls. The parameters start as
// w = 1, z = 0.3 and zero start values for the two states. Module state is reset before and after
// each test, because the flags, event times and storage marks are globals that would otherwise
// carry over into the next test.
class Wendrel : public ::testing::Test, protected DriverCall<4, 1> {
 protected:
  Wendrel() : DriverCall({1.0, 0.3, 0.0, 0.0}) {}
  void SetUp() override { resetDriverModuleState(); }
  void TearDown() override { resetDriverModuleState(); }
};

// The initial states 0.5 and -1 come from parameters 2 and 3. With u = 0 the derivatives are then
// -1 - 2 * 0.3 * 1 * 0.5 = -1.3 and 1 * (0 - 0.5) = -0.5.
TEST_F(Wendrel, WorkedExampleOfOneSimulationStep) {
  parameters[2] = 0.5;
  parameters[3] = -1.0;
  // A level left over from earlier work must not survive the initialisation request, which has to
  // end at level 0.
  computed = 3;
  EXPECT_EQ(call(0, 0.5), 0);
  EXPECT_EQ(computed, 0) << "every section ran, but the request was 0";
  EXPECT_EQ(states[0], 0.5);
  EXPECT_EQ(states[1], -1.0);
  EXPECT_DOUBLE_EQ(derivatives[0], -1.3);
  EXPECT_DOUBLE_EQ(derivatives[1], -0.5);
  EXPECT_EQ(startTime, 0.5);
  EXPECT_EQ(maxEventIterations, 25);
  EXPECT_EQ(nextTimeEvent, 1e100);
  EXPECT_EQ(machineEpsilon, std::numeric_limits<double>::epsilon());
  EXPECT_EQ(largestReal, std::numeric_limits<double>::max());
  EXPECT_EQ(firstEntryCounter, 0) << "the first completed call resets the entry counters";
  EXPECT_EQ(firstEventFlag, 0);
  EXPECT_EQ(initialFlag, 1);
  EXPECT_EQ(newInitFlag, 1);

  // The equations do not give 99 for these states, so its replacement proves that the derivatives
  // were computed again.
  derivatives[0] = derivatives[1] = 99.0;
  EXPECT_EQ(call(2, 0.5), 0);
  EXPECT_EQ(computed, 2);
  EXPECT_DOUBLE_EQ(derivatives[0], -1.3) << "request 0 left level 0, so the pass runs again";
  EXPECT_EQ(initialFlag, 0);
  EXPECT_EQ(newInitFlag, 0);

  EXPECT_EQ(call(4, 0.5), 0);
  EXPECT_EQ(computed, 4);

  // Both values are stale on purpose: the event request has to clear the flag and replace the
  // event time 2 by 1e100.
  callEventUpdate = 1;
  nextTimeEvent = 2.0;
  EXPECT_EQ(call(5, 0.5), 0);
  EXPECT_EQ(computed, 5);
  EXPECT_EQ(callEventUpdate, 0);
  EXPECT_EQ(nextTimeEvent, 1e100) << "no time event is registered";
  EXPECT_EQ(states[0], 0.5) << "only the initialisation request sets the states";
}

TEST_F(Wendrel, SuccessfulCallsLogNothing) {
  LogCapture log;
  for (int level : {0, 2, 4, 5, 1, 3, 6, 7, 8}) EXPECT_EQ(call(level), 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Wendrel, RequestLevelsAndLazyEvaluation) {
  struct Case {
    int  level;
    int  computedBefore;
    bool derivativesComputed;
  };
  // Level 2 at computed level 1 runs the derivative section, while level 3 at computed level 2
  // keeps the derivatives already there. Levels 4 and 5 compute them again even when the level
  // before was the same.
  const Case cases[] = {
      {1, 0, false}, {2, 0, true},  {2, 1, true},  {2, 2, false}, {3, 0, true},
      {3, 2, false}, {4, 3, true},  {4, 4, true},  {5, 5, true},  {7, 0, true},
      {6, 0, true},  {6, 2, false}, {8, 0, true},  {8, 3, false}, {12, 2, false},
  };
  ASSERT_EQ(call(0), 0);
  states[0] = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "request " << c.level << " at computed level "
                                      << c.computedBefore);
    computed = c.computedBefore;
    // With x1 = 1 and x2 = 0 the first derivative is 0 - 2 * 0.3 * 1 * 1 = -0.6, so a 99 that
    // remains means the section was skipped.
    derivatives[0] = derivatives[1] = 99.0;
    EXPECT_EQ(call(c.level), 0);
    EXPECT_EQ(computed, c.level);
    EXPECT_EQ(derivatives[0] != 99.0, c.derivativesComputed);
    EXPECT_EQ(eventFlag, c.level == 5 || c.level == 7 ? 1 : 0);
  }
}

TEST_F(Wendrel, Equations) {
  struct Case {
    double w, z, x1, x2, u;
    double derX1, derX2;
  };
  // The expected values fit der(x1) = x2 - 2 z w x1 and der(x2) = w * w * (u - x1). In the first
  // row that is 3 - 2 * 0.5 * 2 * 1 = 1 and 4 * (4 - 1) = 12.
  const Case cases[] = {
      {2.0, 0.5, 1.0, 3.0, 4.0, 1.0, 12.0},
      {1.0, 0.3, 0.0, 0.0, 0.0, 0.0, 0.0},
      {1.0, 0.3, 0.5, -1.0, 0.0, -1.0 - 0.3, -0.5},
      {3.0, -0.25, -2.0, 0.5, 1.0, 0.5 - 3.0, 9.0 + 18.0},
  };
  ASSERT_EQ(call(0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "w=" << c.w << " z=" << c.z << " x1=" << c.x1
                                      << " x2=" << c.x2 << " u=" << c.u);
    parameters[0] = c.w;
    parameters[1] = c.z;
    states[0] = c.x1;
    states[1] = c.x2;
    inputs[0] = c.u;
    // Without this the second row would find level 2 already computed, and its request would
    // return the derivatives of the first row.
    computed = 0;
    EXPECT_EQ(call(2), 0);
    EXPECT_DOUBLE_EQ(derivatives[0], c.derX1);
    EXPECT_DOUBLE_EQ(derivatives[1], c.derX2);
  }
}

TEST_F(Wendrel, InitialisationReplacesTheStatesByTheirStartParameters) {
  ASSERT_EQ(call(0), 0);
  parameters[2] = 1.5;
  parameters[3] = 2.5;
  states[0] = 7.0;
  states[1] = 8.0;
  // An ordinary request works on the states it is given, although the start parameters now differ
  // from them.
  ASSERT_EQ(call(2), 0);
  EXPECT_EQ(states[0], 7.0);
  EXPECT_EQ(states[1], 8.0);
  ASSERT_EQ(call(0), 0);
  EXPECT_EQ(states[0], 1.5);
  EXPECT_EQ(states[1], 2.5);
  // A second initialisation request starts afresh.
  states[0] = 7.0;
  // The high level left here must not make the driver skip the initialisation.
  computed = 5;
  ASSERT_EQ(call(0, 1.0), 0);
  EXPECT_EQ(states[0], 1.5);
  EXPECT_EQ(startTime, 1.0);
  EXPECT_EQ(initCount, 3);
}

// Calls the equations directly, without the driver, to see what the pass itself writes. The pass
// still computes up to the requested level, and the pending code replaces the 1 in QiErr.
TEST_F(Wendrel, PendingTerminationReachesQiErrAtTheEndOfThePass) {
  // The pass hands on a termination code whatever QiErr held.
  int level = 2;
  int computedLevel = 0;
  double t = 0.0;
  int code = 1;
  terminateCode = -999;
  EXPECT_FALSE(guarded([&] {
    modelEquations(&level, &computedLevel, &t, states, nullptr, inputs, parameters, nullptr,
                   nullptr, derivatives, outputs, auxiliaries, indicators, nullptr, nullptr,
                   nullptr, &code);
  }));
  EXPECT_EQ(code, -999);
  EXPECT_EQ(computedLevel, 2);
}

TEST_F(Wendrel, PassReleasesTemporaryStorage) {
  ASSERT_EQ(call(0), 0);
  ASSERT_FALSE(guarded([] {
    allocSimpleString(100);
    int dims[1] = {5};
    allocStringArray(1, dims);
  }));
  // The initialisation left level 0, so this request really runs a pass, and the pass has to bring
  // the marks back to their initial places.
  ASSERT_EQ(call(2), 0);
  EXPECT_EQ(stringmark, simplestring);
  EXPECT_EQ(currentMark.place.Sizebuffer, initialMark.place.Sizebuffer);
  EXPECT_EQ(currentMark.place.Stringbuffer, initialMark.place.Stringbuffer);
}

// The preset values show what code 2 leaves alone: Q[3] stays 42, P[0] stays 77 and T[0] stays 9.
TEST_F(Wendrel, StructureInformation) {
  int q[8] = {9, 9, 9, 42, 9, 9, 9, 9};
  int r[16];
  int t[4] = {9, 9, 9, 9};
  int p[1] = {77};
  int code = 2;
  int err = 0;
  modelStructureInfo(&code, p, q, r, nullptr, states, nullptr, parameters, nullptr, nullptr,
                     nullptr, t, nullptr, &err);
  const int expectQ[8] = {2, 1, 0, 42, 0, 4, 1, 1};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(q[k], expectQ[k]) << "Q[" << k << "]";
  // Entries 9, 10 and 14 are compared with themselves, which leaves them out of the check.
  const int expectR[16] = {2, 1, 0, 0, 0, 4, 0, 0, 2, r[9], r[10], 2, 0, 0, r[14], 0};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r[k], expectR[k]) << "R[" << k << "]";
  EXPECT_EQ(p[0], 77);
  EXPECT_EQ(t[0], 9);
  EXPECT_EQ(err, 0);

  // Code 3 fills T and applies the start values while the result writer is idle.
  code = 3;
  // Both values are moved away from their start values, so that 0.3 and 0 afterwards can only come
  // from the call.
  parameters[1] = 5.0;
  states[0] = 5.0;
  terminateCode = -998;
  modelStructureInfo(&code, p, q, r, nullptr, states, nullptr, parameters, nullptr, nullptr,
                     nullptr, t, nullptr, &err);
  EXPECT_EQ(t[0], 2);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(parameters[1], 0.3);
  EXPECT_EQ(states[0], 0.0);
  EXPECT_EQ(err, -998);
  terminateCode = 0;
}

TEST_F(Wendrel, ClearModelMemoryZeroesTheWorkArrays) {
  relationEvaluated[0] = relationState[0] = relationPredictable[0] = 1;
  savedIndicators[0] = indicatorHistory[0] = 1.0;
  sampleCounter[0] = sampleNextCounter[0] = 3.0;
  sampleInitialized[0] = sampleActive[0] = 1;
  // Index 0 as the last one means that one entry table is in use. After the clearing, -1 stands
  // for none.
  firstTableLast = 0;
  firstEntryTable[0].block = std::malloc(16);
  clearModelMemory();
  // Each entry was set to 1 before, so a single one left uncleared makes its sum non-zero.
  EXPECT_EQ(relationEvaluated[0] + relationState[0] + relationPredictable[0], 0);
  EXPECT_EQ(savedIndicators[0] + indicatorHistory[0], 0.0);
  EXPECT_EQ(sampleCounter[0] + sampleNextCounter[0], 0.0);
  EXPECT_EQ(sampleInitialized[0] + sampleActive[0], 0);
  EXPECT_EQ(firstTableLast, -1);
}

}  // namespace
