// The block driver's machinery, exercised with the test model: the event
// iteration and its limit, the result codes, the evaluated flags, resting
// values, local event detection, the two-stage initialisation, the error trap
// and the iteration messages.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "model/model.h"
#include "support/drivercall.h"
#include "support/freshprocess.h"
#include "support/logcapture.h"
#include "support/runtimestate.h"
#include "testmodel.h"

namespace {

using Lines = std::vector<std::string>;

// Private state lives in globals, not in this object: gtest builds a new fixture for each test,
// but the driver's module variables and testModel carry over. The protected base lets a test use
// call(), request, computed, indicators and derivatives as if they were its own members.
class Driver : public ::testing::Test, protected DriverCall<2, 2 * testRelations> {
 protected:
  Driver() : DriverCall({0.25, -0.5}) {}
  // Both resets are needed: one puts back the driver's module variables, the other the test
  // model's controls and its record of passes. Without them a test would start from whatever the
  // last one left, such as a pending error or a half-finished initialisation.
  void SetUp() override {
    resetDriverModuleState();
    resetTestModel();
  }
  // Resetting again afterwards matters for tests that run later in the same process without this
  // fixture.
  void TearDown() override {
    resetDriverModuleState();
    resetTestModel();
  }

  // The initialisation request, after which pass counting starts afresh.
  void initialise(double t = 0.0) {
    // The assertion leaves this helper alone, not the calling test, so a failed initialisation is
    // reported and the test goes on, with passes not set back to 0. The controls that name a pass,
    // such as errorAtPass, are matched against passes, so after a good initialisation pass 1 is
    // the first pass of the next call.
    ASSERT_EQ(call(0, t), 0);
    testModel.passes = 0;
  }
};

// ---------------------------------------------------------------------------
// Event iteration

TEST_F(Driver, IterationThatNeverSettlesStopsAfter26PassesWithItsMessages) {
  struct Case {
    const char* name;
    int         printFlags;
    Lines       lines;
    // Expected value of bit 2 of printFlags in the 26th pass: 2 when the final-iteration lines are
    // logged, 0 when 0x400 silences them.
    int         finalIterationFlagAtLastPass;
  };
  const std::string failure = "ERROR: Finding consistent restart conditions failed at time:  1.5";
  const Case cases[] = {
      {"messages on", 0,
       {"", "On the final iteration for restart conditions we get:", "", failure, ""}, 2},
      {"final-iteration messages silenced", 0x400, {"", failure, ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetTestModel();
    LogCapture log;
    initialise();
    log.clear();
    // Set after initialise(), because an initialisation request sets printFlags to 0 and would
    // wipe the case's value.
    printFlags = c.printFlags;
    // Far above the limit, so every pass reports a crossing and the limit alone can end the
    // iteration.
    testModel.crossingPasses = 1000;

    EXPECT_EQ(call(5, 1.5), 1);
    // An initialisation sets maxEventIterations to 25: the first pass and 25 repetitions make 26.
    EXPECT_EQ(testModel.passes, 26);
    EXPECT_EQ(terminateCode, 1);
    EXPECT_EQ(computed, 3) << "the last repetition ran every section";
    EXPECT_EQ(log.lines(), c.lines);
    // The final-iteration lines come before the 26th pass and switch on bit 2.
    EXPECT_EQ(testModel.printFlagsSeen[24] & 2, 0);
    // The record counts from 0, so index 24 is the 25th pass and index 25 the 26th.
    EXPECT_EQ(testModel.printFlagsSeen[25] & 2, c.finalIterationFlagAtLastPass);
  }
}

TEST_F(Driver, IterationThatSettlesRepeatsAsEventPasses) {
  initialise();
  // Passes 1 to 3 each ask for a repetition and pass 4 does not, which gives 4 passes. Request 2
  // is no event request, so the first pass sees eventFlag 0 and the three repetitions see 1.
  testModel.crossingPasses = 3;
  EXPECT_EQ(call(2, 1.0), 0);
  EXPECT_EQ(testModel.passes, 4);
  EXPECT_EQ(testModel.eventFlagSeen[0], 0);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(testModel.eventFlagSeen[p], 1) << "pass " << p + 1;
  EXPECT_EQ(computed, 2);
}

TEST_F(Driver, RepeatedPassesCountAgainstTheLimit) {
  initialise();
  testModel.redoPasses = 3;
  EXPECT_EQ(call(2, 1.0), 0);
  EXPECT_EQ(testModel.passes, 4);

  // A model that asks for a repetition in every pass is stopped like an
  // iteration that never settles.
  LogCapture log;
  // The first call left passes at 4. Counting from 0 again makes the 26 below the passes of the
  // second call alone; otherwise the total would be 30.
  testModel.passes = 0;
  testModel.redoPasses = 1000;
  EXPECT_EQ(call(2, 1.0), 1);
  EXPECT_EQ(testModel.passes, 26);
  // Repetitions asked for through redoPasses end in the failure line without the "On the final
  // iteration" lines, although printFlags is 0 here. An iteration kept going by crossings or by
  // initPhase logs both.
  EXPECT_EQ(log.lines(),
            (Lines{"", "ERROR: Finding consistent restart conditions failed at time:  1", ""}));
}

// A model that keeps initPhase non-zero is stopped at the iteration limit like
// any iteration that does not settle, with the final-iteration lines before
// the 26th pass.
TEST_F(Driver, ModelThatKeepsItsInitialisationPhaseEndsAtTheLimit) {
  struct Case {
    const char* name;
    int         level;
    int         initPhase;
    double      t;
  };
  const Case cases[] = {
      {"initialisation that stays in its first stage", 0, 1, 0.0},
      {"event call that stays in the second stage", 5, 2, 1.5},
      {"derivative call that stays in the second stage", 2, 2, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ended in a failure with initPhase still set, so the module state is reset
    // here as well as the model.
    resetDriverModuleState();
    resetTestModel();
    // The level 0 case is itself the initialisation. The other two need a finished one first, and
    // keepInitPhase is set after it so that this initialisation can settle.
    if (c.level != 0) initialise();
    LogCapture log;
    testModel.keepInitPhase = c.initPhase;
    EXPECT_EQ(call(c.level, c.t), 1);
    EXPECT_EQ(testModel.passes, 26);
    EXPECT_EQ(terminateCode, 1);
    EXPECT_EQ(computed, 3) << "the last repetition ran every section";
    const std::string failure =
        std::string("ERROR: Finding consistent restart conditions failed at time:  ") +
        (c.t == 0.0 ? "0" : "1.5");
    EXPECT_EQ(log.lines(),
              (Lines{"", "On the final iteration for restart conditions we get:", "", failure,
                     ""}));
  }
}

TEST_F(Driver, EvaluatedFlagsAreClearedAtEventStartAndBeforeThe11thAnd22ndPass) {
  initialise();
  // Mask 1 makes the model evaluate relation 0 in each pass. evaluatedSeen holds the flag as the
  // pass found it, so a 0 means that the driver cleared it just before that pass.
  testModel.evaluateMask = 1;
  testModel.crossingPasses = 1000;
  EXPECT_EQ(call(5, 1.0), 1);
  // An assertion, not an expectation, since the loop below reads the records of all 26 passes and
  // means nothing if fewer ran.
  ASSERT_EQ(testModel.passes, 26);
  for (int p = 1; p <= 26; ++p) {
    int expected = (p == 1 || p == 11 || p == 22) ? 0 : 1;
    EXPECT_EQ(testModel.evaluatedSeen[p - 1], expected) << "pass " << p;
  }
}

TEST_F(Driver, EvaluatedFlagsAreKeptByOutputRequestsAndClearedByIndicatorRequests) {
  initialise();
  testModel.evaluateMask = 1;
  // Each of these three calls takes one pass, so indices 0, 1 and 2 of the record belong to them
  // in turn. The flag set in the first call is still 1 when the second request 2 begins, and
  // request 4 clears it before its pass.
  call(2, 1.0);
  call(2, 1.5);
  call(4, 1.5);
  EXPECT_EQ(testModel.evaluatedSeen[1], 1);
  EXPECT_EQ(testModel.evaluatedSeen[2], 0);
}

TEST_F(Driver, TwoStageInitialisationRunsItsSecondStageAndThenAPlainPass) {
  // A plain initialisation of a model with relations repeats once.
  EXPECT_EQ(call(0, 0.0), 0);
  EXPECT_EQ(testModel.passes, 2);
  EXPECT_EQ(testModel.initialFlagSeen[1], 0);

  // This resets the model's controls and its pass count, not the driver's module state: the second
  // request 0 has to start over from a driver that is already initialised.
  resetTestModel();
  testModel.startTwoStageInit = 1;
  EXPECT_EQ(call(0, 0.0), 0);
  ASSERT_EQ(testModel.passes, 3);
  // The first pass starts with initPhase 0 and asks for the two-stage start, the second runs with
  // 2, and the third is the plain pass with 0. initialFlag is 1 in the first two passes and 0 in
  // the third.
  const int phaseSeen[3] = {0, 2, 0};
  const int initialSeen[3] = {1, 1, 0};
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(testModel.initPhaseSeen[p], phaseSeen[p]) << "pass " << p + 1;
    EXPECT_EQ(testModel.initialFlagSeen[p], initialSeen[p]) << "pass " << p + 1;
    EXPECT_EQ(testModel.eventFlagSeen[p], 1) << "pass " << p + 1;
  }
  EXPECT_EQ(initPhase, 0);
  EXPECT_EQ(computed, 0);
  EXPECT_EQ(initialFlag, 1) << "the first successful call after the request";
}

// ---------------------------------------------------------------------------
// Result codes

TEST_F(Driver, ResultCodes) {
  struct Case {
    const char* name;
    int         level;
    // Pass numbers count from 1, so 0 means that the event does not occur. With crossingPasses at
    // 1000 the iteration would run to 26 passes, hence a smaller expected count shows that the
    // error or termination cut it short.
    int         crossingPasses, terminateAt, silentTerminateAt, errorAt;
    // The rows fix which result wins: an error gives 1 even after a termination request in the
    // same pass, and a termination without message gives -998 even after a request that alone
    // would give -999.
    int         QiErr, passes, computed;
  };
  const Case cases[] = {
      {"model error", 2, 0, 0, 0, 1, 1, 1, 2},
      {"model error after a termination request", 2, 0, 1, 0, 1, 1, 1, 2},
      {"model error in a later repetition", 5, 1000, 0, 0, 3, 1, 3, 3},
      {"termination request", 2, 0, 1, 0, 0, -999, 1, 2},
      {"termination without message", 2, 0, 0, 1, 0, -998, 1, 2},
      {"termination without message after a request", 2, 0, 1, 1, 0, -998, 1, 2},
      {"termination ends the iteration", 5, 1000, 1, 0, 0, -999, 1, 3},
      {"termination in a later repetition", 5, 1000, 4, 0, 0, -999, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The driver's module state is not reset between cases, so initialise() must also succeed
    // right after a call that ended with an error or a termination.
    resetTestModel();
    initialise();
    // These are set after initialise(), which puts passes back to 0. Set earlier, they would
    // strike during the initialisation: errorAtPass 1 would fail its first pass.
    testModel.crossingPasses = c.crossingPasses;
    testModel.terminateAtPass = c.terminateAt;
    testModel.silentTerminateAtPass = c.silentTerminateAt;
    testModel.errorAtPass = c.errorAt;
    EXPECT_EQ(call(c.level, 1.0), c.QiErr);
    EXPECT_EQ(testModel.passes, c.passes);
    EXPECT_EQ(computed, c.computed);
  }
}

TEST_F(Driver, ModelErrorIsReportedAndTheNextCallStartsClean) {
  initialise();
  LogCapture log;
  testModel.errorAtPass = 1;
  EXPECT_EQ(call(2, 0.25), 1);
  EXPECT_EQ(log.lines(),
            (Lines{"The following error was detected at time: 0.25", "test model fails"}));

  log.clear();
  // No reset of the model is needed: the failed call left passes at 1, so this call runs pass 2
  // and errorAtPass 1 no longer matches.
  EXPECT_EQ(call(2, 0.5), 0);
  EXPECT_EQ(terminateCode, 0);
  EXPECT_EQ(computed, 2);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Driver, TerminationMessageIsLoggedOnce) {
  initialise();
  LogCapture log;
  testModel.terminateAtPass = 1;
  EXPECT_EQ(call(2, 1.0), -999);
  EXPECT_EQ(log.lines(), (Lines{"Simulation successfully terminated", "test model asks to stop"}));
}

TEST_F(Driver, ModelErrorLeavesTemporaryStorageTakenUntilTheNextCompletedPass) {
  initialise();
  // Storage is taken in the same pass that then fails. The error leaves the pass before its end,
  // so the release that follows a completed pass does not happen and the marks stay moved.
  testModel.storageAtPass = 1;
  testModel.errorAtPass = 1;
  EXPECT_EQ(call(2, 1.0), 1);
  EXPECT_NE(stringmark, simplestring);
  EXPECT_NE(currentMark.place.Sizebuffer, initialMark.place.Sizebuffer);
  EXPECT_NE(currentMark.place.Stringbuffer, initialMark.place.Stringbuffer);

  // The model alone is reset, to stop it failing again. Resetting the module state here would put
  // the marks back by itself and the checks below would prove nothing about the next call.
  resetTestModel();
  EXPECT_EQ(call(2, 1.0), 0);
  EXPECT_EQ(stringmark, simplestring);
  EXPECT_EQ(currentMark.place.Sizebuffer, initialMark.place.Sizebuffer);
  EXPECT_EQ(currentMark.place.Stringbuffer, initialMark.place.Stringbuffer);
}

// firstEventFlag survives a failed initialisation, so the next successful
// call is the first after it: initialFlag at its end, the entry counters
// reset, the prediction's initial branch and the "during event" line.
TEST_F(Driver, FailedInitialisationLeavesTheNextSuccessfulCallTheFirstAfterIt) {
  testModel.errorAtPass = 1;
  testModel.stepPrediction = 2;  // bookkeeping only, no scaling
  EXPECT_EQ(call(0, 0.0), 1);
  EXPECT_EQ(firstEventFlag, 1);
  EXPECT_EQ(initialFlag, 1);

  LogCapture log;
  printFlags = 2;
  // The 5s and the step of 0.5 are markers. A call that is the first after an initialisation sets
  // them to 0, while an ordinary call leaves them as they are, which the second half of the test
  // checks.
  firstEntryCounter = 5;
  secondEntryCounter = 5;
  stepSize = 0.5;  // a measured step, which the prediction's initial branch forgets
  EXPECT_EQ(call(2, 0.25), 0);
  EXPECT_EQ(initialFlag, 1) << "the first successful call after the initialisation request";
  EXPECT_EQ(firstEventFlag, 0);
  EXPECT_EQ(firstEntryCounter, 0);
  EXPECT_EQ(secondEntryCounter, 0);
  EXPECT_EQ(stepSize, 0.0);
  EXPECT_EQ(stepStartTime, 0.25);
  EXPECT_EQ(log.lines(), (Lines{"      during event at Time :  0.25"}));

  // The call after it is an ordinary one.
  log.clear();
  firstEntryCounter = 5;
  stepSize = 0.5;
  EXPECT_EQ(call(2, 0.5), 0);
  EXPECT_EQ(initialFlag, 0);
  EXPECT_EQ(firstEntryCounter, 5);
  EXPECT_EQ(stepSize, 0.5);
  EXPECT_TRUE(log.lines().empty());
}

// ---------------------------------------------------------------------------
// Resting values

TEST_F(Driver, RelationsNotEvaluatedInAnEventCallGetRestingValues) {
  initialise();
  // Bit k of the mask stands for relation k, and relation k owns indicators 2k and 2k + 1. Mask 2
  // therefore lets the model write indicators 2 and 3, while 0 and 1 show what the driver itself
  // does.
  testModel.evaluateMask = 2;  // only relation 1
  testModel.indicators[2] = -0.5;
  testModel.indicators[3] = 0.25;

  struct Case {
    const char* name;
    int         level;
    double      first, second;  // relation 0's indicators before the call
    int         state0, state1;
    double      expectFirst, expectSecond;
    int         expectState0, expectState1;
  };
  // In the three event rows the 4 is taken off each state that holds it: 5 becomes 1, 7 becomes 3
  // and 4 becomes 0. The 2 in relation 0's state asks for the resting value 0.1 and is gone
  // afterwards. The row at level 4 changes nothing.
  const Case cases[] = {
      {"second indicator exactly 0", 5, 0.7, 0.0, 5, 7, 0.1, 0.1, 1, 3},
      {"resting values asked for", 5, 0.7, 0.6, 2, 0, 0.1, 0.1, 0, 0},
      {"neither", 5, 0.7, 0.6, 4, 4, 0.7, 0.6, 0, 0},
      {"not an event call", 4, 0.7, 0.0, 7, 7, 0.7, 0.0, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One initialisation serves all the rows, so each row must set both indicators and both
    // states, or it would inherit the results of the row before.
    indicators[0] = c.first;
    indicators[1] = c.second;
    relationState[0] = c.state0;
    relationState[1] = c.state1;
    EXPECT_EQ(call(c.level, 1.0), 0);
    EXPECT_EQ(indicators[0], c.expectFirst);
    EXPECT_EQ(indicators[1], c.expectSecond);
    EXPECT_EQ(indicators[2], -0.5) << "an evaluated relation keeps its indicators";
    EXPECT_EQ(indicators[3], 0.25);
    EXPECT_EQ(relationState[0], c.expectState0);
    EXPECT_EQ(relationState[1], c.expectState1);
  }
}

TEST_F(Driver, InitialisationStartsEveryIndicatorAt1) {
  // A value the initialisation does not produce, so that an indicator it failed to set would show
  // up as -3.
  for (double& z : indicators) z = -3.0;
  initialise();
  for (double z : indicators) EXPECT_EQ(z, 1.0);
  for (int j = 0; j < 2 * testRelations; ++j) EXPECT_EQ(savedIndicators[j], 1.0);
}

// ---------------------------------------------------------------------------
// Local event detection

TEST_F(Driver, LocalEventDetection) {
  struct Case {
    const char* name;
    int         level;
    double      timeEvent;        // registered by every event pass
    int         callEventUpdate;  // set before the call
    double      firstIndicator;   // relation 0's first indicator in the call
    int         expectLevel, passes;
    int         firstPassEvent;
  };
  const Case cases[] = {
      {"event request served as indicators", 5, 0.0, 0, 0.5, 4, 1, 0},
      {"sign change upgrades to a full event", 5, 0.0, 0, -0.5, 5, 2, 0},
      {"time event due", 5, 1.0, 0, 0.5, 5, 1, 1},
      {"event update pending", 5, 0.0, 1, 0.5, 5, 1, 1},
      {"request 7 is not served as indicators", 7, 0.0, 0, 0.5, 7, 1, 1},
      {"indicator request without sign change", 4, 0.0, 0, 0.5, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetTestModel();
    // Set before initialise(), unlike in most tests here, because its event call must save the
    // indicators. Those saved values of 0.5 are what a first indicator of -0.5 later differs from
    // in sign.
    testModel.localEventDetection = 1;
    testModel.evaluateMask = 3;
    for (double& z : testModel.indicators) z = 0.5;
    // The time event at 1.0 is due exactly at the call's time. A value of 0.0 registers none:
    // after the upgraded call, which starts its event afresh, nextTimeEvent stays at 1e100.
    testModel.timeEvent = c.timeEvent;
    initialise();
    for (int j = 0; j < 2 * testRelations; ++j) {
      EXPECT_EQ(savedIndicators[j], 0.5) << "kept at the end of the event call";
    }

    callEventUpdate = c.callEventUpdate;
    testModel.indicators[0] = c.firstIndicator;
    EXPECT_EQ(call(c.level, 1.0), 0);
    // The driver writes the level it really served back into request. A 5 comes back as 4 when an
    // indicator pass was enough, and as 5 when a full event ran.
    EXPECT_EQ(request, c.expectLevel);
    EXPECT_EQ(computed, c.expectLevel);
    EXPECT_EQ(testModel.passes, c.passes);
    EXPECT_EQ(testModel.eventFlagSeen[0], c.firstPassEvent);
    EXPECT_EQ(callEventUpdate, c.callEventUpdate) << "left alone while detection is on";
    if (c.passes == 2) {
      EXPECT_EQ(testModel.requestSeen[0], 4);
      EXPECT_EQ(testModel.requestSeen[1], 5);
      EXPECT_EQ(testModel.eventFlagSeen[1], 1);
      EXPECT_EQ(nextTimeEvent, 1e100) << "the upgraded call starts its event afresh";
    }
  }
}

TEST_F(Driver, IndicatorRequestIsUpgradedAtItsSecondPass) {
  testModel.localEventDetection = 1;
  testModel.evaluateMask = 3;
  for (double& z : testModel.indicators) z = 0.5;
  initialise();
  testModel.indicators[1] = -0.5;
  // One of the three passes is the repetition asked for here and one is the full event that the
  // sign change adds. With the sign change alone, as in the cases above, two passes are enough.
  testModel.crossingPasses = 1;  // the first pass asks for another one
  EXPECT_EQ(call(4, 1.0), 0);
  EXPECT_EQ(testModel.passes, 3);
  EXPECT_EQ(request, 5);
  EXPECT_EQ(computed, 5);
}

TEST_F(Driver, EventCallWithoutDetectionClearsThePendingEventUpdate) {
  initialise();
  // Set after initialise() so that the two calls below decide its fate: request 2 leaves it at 1
  // and the event request takes it back to 0.
  callEventUpdate = 1;
  call(2, 1.0);
  EXPECT_EQ(callEventUpdate, 1);
  call(5, 1.0);
  EXPECT_EQ(callEventUpdate, 0);
}

// ---------------------------------------------------------------------------
// Iteration messages

TEST_F(Driver, IterationDetailsAreLoggedWithBit2) {
  initialise();
  LogCapture log;
  printFlags = 2;
  // Passes 1 and 2 ask for a repetition, so the "Iterating" line appears twice for three passes,
  // and the "during event" line follows once at the end.
  testModel.crossingPasses = 2;
  EXPECT_EQ(call(5, 2.0), 0);
  EXPECT_EQ(testModel.passes, 3);
  EXPECT_EQ(log.lines(), (Lines{"Iterating to find consistent restart conditions.",
                                "Iterating to find consistent restart conditions.",
                                "      during event at Time :  2"}));

  // A call of one pass has nothing to report.
  log.clear();
  resetTestModel();
  EXPECT_EQ(call(5, 3.0), 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Driver, InitialisationClearsThePrintFlags) {
  printFlags = 0x402;
  initialise();
  EXPECT_EQ(printFlags, 0);
  // The limit of 26 passes in the tests above rests on this value.
  EXPECT_EQ(maxEventIterations, 25);
}

// ---------------------------------------------------------------------------
// Event-step prediction

TEST_F(Driver, PredictionScalesTheDerivativesOnlyWhenSwitchedOnWith1) {
  struct Case {
    const char* name;
    int         switchValue;
    double      factor;
  };
  const Case cases[] = {{"scaling", 1, 0.5}, {"bookkeeping only", 2, 1.0}, {"off", 0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetTestModel();
    testModel.stepPrediction = c.switchValue;
    // The step from 0 to 0.25 is measured as 0.25, so the next one would reach 0.5. The event at
    // 0.375 lies (0.375 - 0.25) / 0.25 = 0.5 of a step ahead, which is the factor expected. These
    // numbers are exact in binary, so plain equality holds.
    testModel.timeEvent = 0.375;  // half a step after the second call
    initialise(0.0);
    EXPECT_EQ(nextTimeEvent, 0.375);
    EXPECT_EQ(call(2, 0.25), 0);
    EXPECT_EQ(derivatives[0], -0.5 * c.factor);
    EXPECT_EQ(derivatives[1], -0.25 * c.factor);
    if (c.switchValue != 0) {
      EXPECT_EQ(stepSize, 0.25);
      EXPECT_EQ(firstStepScale, 0.5);
    }
  }
}

// ---------------------------------------------------------------------------
// Module state

// Every module-level value that driver calls change, by name.
struct StateValue {
  const char* name;
  // Flags and counters are stored as double too. A 32-bit int fits without loss, so one exact
  // comparison serves all of them.
  double      value;
};

// The order is fixed, so entry i means the same variable in any two snapshots, and callers compare
// by index. The two marks are stored as offsets from the start of their areas. A module variable
// added to the driver is covered by the reset test and the seeded sweep once it is listed here or
// in outcomeOf.
std::vector<StateValue> driverModuleState() {
  return {
      {"currentTime", currentTime}, {"startTime", startTime},
      {"initialFlag", double(initialFlag)}, {"eventFlag", double(eventFlag)},
      {"terminateCode", double(terminateCode)}, {"printFlags", double(printFlags)},
      {"maxEventIterations", double(maxEventIterations)},
      {"eventIteration", double(eventIteration)}, {"firstEventFlag", double(firstEventFlag)},
      {"initCount", double(initCount)}, {"lastInitCount", double(lastInitCount)},
      {"newInitFlag", double(newInitFlag)}, {"crossingChanged", double(crossingChanged)},
      {"redoPass", double(redoPass)}, {"initPhase", double(initPhase)},
      {"localEventDetection", double(localEventDetection)},
      {"stepPredictionEnabled", double(stepPredictionEnabled)},
      {"callEventUpdate", double(callEventUpdate)}, {"driverNx", double(driverNx)},
      {"nrelPredict", double(nrelPredict)}, {"nrel", double(nrel)},
      {"stepSize", stepSize}, {"lastEventCallTime", lastEventCallTime},
      {"lastCallTime", lastCallTime}, {"stepStartTime", stepStartTime},
      {"stepFraction", stepFraction}, {"previousStepFraction", previousStepFraction},
      {"firstWindowEnd", firstWindowEnd}, {"secondWindowEnd", secondWindowEnd},
      {"firstStepScale", firstStepScale}, {"secondStepScale", secondStepScale},
      {"nextTimeEvent", nextTimeEvent}, {"earliestTimeEvent", earliestTimeEvent},
      {"timeScale", timeScale},
      {"relationEvaluated[0]", double(relationEvaluated[0])},
      {"relationState[0]", double(relationState[0])},
      {"savedIndicators[0]", savedIndicators[0]}, {"indicatorHistory[0]", indicatorHistory[0]},
      {"stringmark offset", double(stringmark - simplestring)},
      {"Sizebuffer offset", double(currentMark.place.Sizebuffer - Sizebuffer)},
  };
}

// The fixtures' reset puts back what loading left, after calls that change
// nearly all of it. Compared in a fresh process, where the state is at load.
TEST(DriverModuleState, ResetPutsBackTheValuesAtLoad) {
  expectInFreshProcess([] {
    const std::vector<StateValue> atLoad = driverModuleState();

    resetTestModel();
    testModel.localEventDetection = 1;
    testModel.stepPrediction = 1;
    testModel.evaluateMask = 1;
    testModel.indicators[0] = 0.5;
    testModel.timeEvent = 0.75;
    testModel.keepInitPhase = 2;
    // passes runs on across the calls: the first uses 1 to 26, so 30 falls in the fourth pass of
    // the second call. A different iteration limit would move that point.
    testModel.storageAtPass = 30;
    testModel.errorAtPass = 30;
    DriverCall<2, 2 * testRelations> driver({0.25, -0.5});
    driver.call(0, 0.25);   // stays in its second stage: 26 passes, then the failure
    testModel.keepInitPhase = 0;
    driver.call(2, 0.5);    // pass 30 takes storage and fails
    driver.call(4, 0.625);
    // Set last, because the initialisation request above clears printFlags.
    printFlags = 0x402;

    const std::vector<StateValue> changed = driverModuleState();
    int differing = 0;
    for (size_t i = 0; i < atLoad.size(); ++i) differing += changed[i].value != atLoad[i].value;
    // Guards the check below: if the calls changed little, a reset that does nothing would pass
    // too. The list holds 40 values, so at least half must differ.
    EXPECT_GE(differing, 20) << "the calls should change most of the state";

    resetDriverModuleState();
    const std::vector<StateValue> reset = driverModuleState();
    for (size_t i = 0; i < atLoad.size(); ++i) {
      EXPECT_EQ(reset[i].value, atLoad[i].value) << atLoad[i].name;
    }
  });
}

// ---------------------------------------------------------------------------
// The common call against the full call

// What a driver call leaves: its results, the arrays, the module state, the
// logged lines and what the test model's passes saw.
struct CallOutcome {
  // values and names run in parallel: names[i] labels values[i] when a difference is reported.
  std::vector<double>      values;
  std::vector<std::string> names;
  Lines                    lines;
};

// Reads the globals as they stand, so it must run after the driver call and before the next
// prepareFromSeed, which resets them. It adds the same entries in the same order for any call,
// which lets outcomes be compared by index.
CallOutcome outcomeOf(int result, const DriverCall<2, 2 * testRelations>& d, const Lines& lines) {
  CallOutcome o;
  auto add = [&o](const char* name, double value) {
    o.names.push_back(name);
    o.values.push_back(value);
  };
  add("result", result);
  add("QiErr", d.QiErr);
  add("request", d.request);
  add("computed", d.computed);
  for (double v : d.states) add("states", v);
  for (double v : d.derivatives) add("derivatives", v);
  add("outputs", d.outputs[0]);
  add("auxiliaries", d.auxiliaries[0]);
  for (double v : d.indicators) add("indicators", v);
  for (const StateValue& v : driverModuleState()) add(v.name, v.value);
  for (int k = 0; k < testRelations; ++k) {
    add("relationEvaluated", relationEvaluated[k]);
    add("relationState", relationState[k]);
  }
  for (int j = 0; j < 2 * testRelations; ++j) add("savedIndicators", savedIndicators[j]);
  add("sampleActive", sampleActive[0]);
  add("passes", testModel.passes);
  add("derivativeSections", testModel.derivativeSections);
  for (int p = 0; p < testPassRecord; ++p) {
    add("evaluatedSeen", testModel.evaluatedSeen[p]);
    add("initialFlagSeen", testModel.initialFlagSeen[p]);
    add("initPhaseSeen", testModel.initPhaseSeen[p]);
    add("eventFlagSeen", testModel.eventFlagSeen[p]);
    add("requestSeen", testModel.requestSeen[p]);
    add("printFlagsSeen", testModel.printFlagsSeen[p]);
  }
  o.lines = lines;
  return o;
}

// A driver state made from a seed: earlier calls (mostly after an
// initialisation), then the driver's flags and switches and the test model's
// behaviour in the next call set at random, and that call's request.
void prepareFromSeed(unsigned seed, DriverCall<2, 2 * testRelations>* d, int* level, double* t) {
  // The C++ standard fixes the number sequence of mt19937, so one seed gives the same state for
  // each of the three entry points, and again when a reported seed is rerun. Adding or moving a
  // draw changes what every seed stands for.
  std::mt19937 random(seed);
  // Repeated values act as weights: pick({0, 0, 0, 1}) gives 1 in about a quarter of the seeds.
  auto pick = [&random](std::initializer_list<int> values) {
    return *(values.begin() + random() % values.size());
  };
  resetDriverModuleState();
  resetTestModel();
  *d = DriverCall<2, 2 * testRelations>({0.25, -0.5});
  d->states[0] = 0.125;
  d->inputs[0] = 0.5;
  // About one seed in eight skips the initialisation, so requests to a driver that has not been
  // initialised are compared as well. Up to two more calls follow.
  if (random() % 8 != 0) d->call(0, 0.0);
  for (int k = static_cast<int>(random() % 3); k > 0; --k) d->call(pick({1, 2, 2, 3, 4, 5}), 0.5);

  if (random() % 4 == 0) initPhase = pick({1, 2});
  if (random() % 6 == 0) stepPredictionEnabled = pick({1, 2});
  if (random() % 4 == 0) localEventDetection = 1;
  printFlags = pick({0, 0, 2, 0x400});
  if (random() % 6 == 0) maxEventIterations = pick({0, 1, 2});
  if (random() % 8 == 0) firstEventFlag = 1;
  if (random() % 8 == 0) ++initCount;
  if (random() % 8 == 0) initialFlag = 1;
  if (random() % 8 == 0) callEventUpdate = 1;
  // What a call that ended at the limit or with a termination leaves.
  if (random() % 8 == 0) crossingChanged = 1;
  if (random() % 8 == 0) redoPass = 1;
  if (random() % 8 == 0) eventFlag = 1;
  if (random() % 8 == 0) terminateCode = pick({1, -999});
  if (random() % 8 == 0) newInitFlag = 1;
  if (random() % 8 == 0) eventIteration = pick({2, 26});

  TestModelControl& c = testModel;
  // Pass numbers in the controls count from the last reset, so they are offset by the passes
  // already run. With 5 passes done, errorAtPass 5 + 3 strikes in the third pass of the next call,
  // while 5 + 0 is already past. For crossingPasses, + 30 outlasts the usual limit of 26.
  const int passes = c.passes;
  c.crossingPasses = passes + pick({0, 0, 0, 1, 2, 30});
  c.redoPasses = passes + pick({0, 0, 0, 1, 3, 30});
  c.keepInitPhase = pick({0, 0, 0, 0, 1, 2});
  c.startTwoStageInit = pick({0, 0, 0, 1});
  c.localEventDetection = pick({0, 0, 0, 1});
  c.stepPrediction = pick({0, 0, 0, 0, 1, 2});
  c.evaluateMask = pick({0, 1, 2, 3});
  for (double& z : c.indicators) z = pick({-1, 1, 1, 0}) * 0.5;
  // Either no time event or one at 0.75, which the call's time of 0.25, 0.5 or 0.75 can hit
  // exactly.
  c.timeEvent = pick({0, 0, 1}) * 0.75;
  c.terminateAtPass = passes + pick({0, 0, 0, 0, 1, 2});
  c.silentTerminateAtPass = passes + pick({0, 0, 0, 0, 0, 1});
  c.errorAtPass = passes + pick({0, 0, 0, 0, 1, 3});
  c.storageAtPass = passes + pick({0, 0, 1});
  d->computed = pick({0, 0, 0, 1, 2, 3, 4});
  *level = pick({0, 1, 2, 2, 2, 2, 3, 4, 5, 7});
  *t = pick({1, 2, 3}) * 0.25;
}

// From the same seeded state, dsblock_ and dsblockCall (which serve the
// common call themselves) and dsblockEventLoop (the full call for every
// request) must leave the same results, arrays, module state, messages and
// passes.
TEST(DriverCommonCall, AgreesWithTheFullCallOnASeededSweep) {
  // Index 0 is the reference that the other two are compared with. The order must match the switch
  // below.
  const char* const entries[3] = {"dsblockEventLoop", "dsblockCall", "dsblock_"};
  int onePassCalls = 0, failures = 0;
  for (unsigned seed = 1; seed <= 10000; ++seed) {
    DriverCall<2, 2 * testRelations> d;
    int level = 0;
    double t = 0.0;
    CallOutcome outcome[3];
    for (int entry = 0; entry < 3; ++entry) {
      // The capture starts before the state is built, so that it also takes the lines of the
      // earlier calls. Clearing it afterwards leaves the lines of the compared call.
      LogCapture log;
      prepareFromSeed(seed, &d, &level, &t);
      log.clear();
      const int passesBefore = testModel.passes;
      d.request = level;
      d.time = t;
      d.QiErr = 0;
      // The initialiser is positional, in the same order as the arguments of dsblock_ below, so
      // the null entries must stay to keep the later pointers in place. The pointers lead into d,
      // which is why outcomeOf can read the results from it.
      const DriverArguments arguments{&d.request,     &d.computed,   &d.time,       d.states,
                                      nullptr,        d.inputs,      d.parameters,  nullptr,
                                      nullptr,        d.derivatives, d.outputs,     d.auxiliaries,
                                      d.indicators,   nullptr,       nullptr,       nullptr,
                                      &d.QiErr};
      int result = 0;
      switch (entry) {
        case 0: result = dsblockEventLoop(&arguments); break;
        case 1: result = dsblockCall(&arguments); break;
        default:
          result = dsblock_(&d.request, &d.computed, &d.time, d.states, nullptr, d.inputs,
                            d.parameters, nullptr, nullptr, d.derivatives, d.outputs,
                            d.auxiliaries, d.indicators, nullptr, nullptr, nullptr, &d.QiErr);
          break;
      }
      // Counted for entry 1 alone, so that each seed counts at most once.
      onePassCalls += entry == 1 && level >= 1 && level <= 3 &&
                      testModel.passes == passesBefore + 1;
      outcome[entry] = outcomeOf(result, d, log.lines());
    }
    // This test has no fixture to clean up after it, so it puts the globals back itself.
    resetDriverModuleState();
    resetTestModel();
    for (int entry = 1; entry < 3; ++entry) {
      for (size_t i = 0; i < outcome[0].values.size(); ++i) {
        const double a = outcome[entry].values[i], b = outcome[0].values[i];
        // The second half treats two NaNs as equal, since a NaN differs even from itself. The
        // increment comes last in the condition, so each difference is counted but just the first
        // five are printed.
        if (!(a == b || (a != a && b != b)) && failures++ < 5) {
          ADD_FAILURE() << "seed " << seed << ", " << entries[entry] << ": "
                        << outcome[0].names[i] << " " << a << " against the full call's " << b;
        }
      }
      if (outcome[entry].lines != outcome[0].lines && failures++ < 5) {
        ADD_FAILURE() << "seed " << seed << ", " << entries[entry]
                      << ": other messages than the full call's";
      }
    }
  }
  EXPECT_EQ(failures, 0);
  // Without enough one-pass calls at levels 1 to 3 the sweep could agree while hardly touching the
  // common call, so more than 1000 of the 10000 seeds must give one.
  EXPECT_GT(onePassCalls, 1000) << "calls of one pass at levels 1 to 3";
}

}  // namespace
