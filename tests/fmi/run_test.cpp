// A run of the model as a host drives it through the exports: variables by
// value reference, the state vector, initialisation, evaluation, events,
// completed steps with their result rows, termination, and hosts that call in
// the wrong order.
#include <cmath>
#include <string>
#include <vector>

#include "runfixture.h"

namespace {

// ---------------------------------------------------------------------------
// Value references

struct VariableCase {
  const char*       name;
  fmiValueReference vr;
  double            expected;
};
// Keeps GoogleTest from printing the raw bytes of the parameter in its messages.
void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.name; }

class Variable : public RunTest, public ::testing::WithParamInterface<VariableCase> {};

// Parameters w 2, z 0.5, x1_0 0.3, x2_0 -0.2 and u 1: after initialisation
// x1 = 0.3, x2 = -0.2, der(x1) = x2 - 2*w*z*x1 = -0.8, der(x2) = w*w*(u - x1) = 2.8.
TEST_P(Variable, DecodesToItsValue) {
  // The five values are set before fmiInitialize because parameters are locked afterwards. With
  // them 2*w*z is 2, so der(x1) = -0.2 - 2*0.3 = -0.8, and w*w is 4, so der(x2) = 4*0.7 = 2.8.
  const VariableCase& c = GetParam();
  create();
  const fmiValueReference refs[] = {vrW, vrZ, vrX1Start, vrX2Start, vrU};
  const fmiReal values[] = {2.0, 0.5, 0.3, -0.2, 1.0};
  ASSERT_EQ(fmi.fmiSetReal(c_, refs, 5, values), fmiOK);
  ASSERT_EQ(initialize(), fmiOK);
  // The tolerance leaves room for the rounding of the computed derivatives; the set values
  // themselves need none.
  EXPECT_NEAR(get(c.vr), c.expected, 1e-15);
  fmiInteger i = 0;
  ASSERT_EQ(fmi.fmiGetInteger(c_, &c.vr, 1, &i), fmiOK);
  // The integer getter accepts the same reference and cuts toward zero: 2.8 gives 2 and -0.8 gives
  // 0.
  EXPECT_EQ(i, static_cast<fmiInteger>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Model, Variable,
    ::testing::Values(VariableCase{"w", vrW, 2.0}, VariableCase{"z", vrZ, 0.5},
                      VariableCase{"x1_0", vrX1Start, 0.3}, VariableCase{"x2_0", vrX2Start, -0.2},
                      VariableCase{"u", vrU, 1.0}, VariableCase{"x1", vrX1, 0.3},
                      VariableCase{"x2", vrX2, -0.2}, VariableCase{"der_x1", vrDerX1, -0.8},
                      VariableCase{"der_x2", vrDerX2, 2.8}, VariableCase{"y", vrY, 0.3}),
    [](const ::testing::TestParamInfo<VariableCase>& info) {
      // The name becomes part of the test's name, where GoogleTest allows letters, digits and
      // underscores; hence "der_x1" for der(x1).
      return std::string(info.param.name);
    });

// A reference that no variable of the model answers to. It must be refused in each state, but the
// setter's reason depends on the state.
struct InvalidCase {
  const char*       name;
  fmiValueReference vr;
  bool              lockedWhileInitialized;  // refused with "may not change" then
};
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

class Invalid : public RunTest, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(Invalid, IsRefusedByEverySetterAndGetter) {
  const InvalidCase& c = GetParam();
  // Logging is off, yet the error texts below are expected: errors reach the host's logger
  // regardless, unlike the warnings in CountMismatchWithLoggingOffIsSilent.
  create(fmiFalse);
  // The messages give the reference in decimal, so 0x01000004 appears as 16777220.
  const std::string number = std::to_string(c.vr);
  const fmiReal r = 1.0;
  EXPECT_EQ(fmi.fmiSetReal(c_, &c.vr, 1, &r), fmiError);
  EXPECT_EQ(lastText(), "fmiSetReal: cannot set #r" + number + "#  \n");
  ASSERT_EQ(initialize(), fmiOK);
  EXPECT_EQ(fmi.fmiSetReal(c_, &c.vr, 1, &r), fmiError);
  // The lock goes by kind and is tested ahead of the index: a fifth parameter, which does not
  // exist, is reported as locked. States and inputs stay settable, so a bad index among them still
  // gives "cannot set".
  EXPECT_EQ(lastText(), c.lockedWhileInitialized
                            ? "fmiSetReal: may not change #r" + number + "# after initialization\n"
                            : "fmiSetReal: cannot set #r" + number + "#  \n");
  fmiReal value = 5.0;
  EXPECT_EQ(fmi.fmiGetReal(c_, &c.vr, 1, &value), fmiError);
  EXPECT_EQ(lastText(), "fmiGetReal: cannot get r#" + number + "#\n");
  // A refused get leaves the host's variable as it was.
  EXPECT_EQ(value, 5.0);
  EXPECT_EQ(messages().back().status, fmiError);
}

// The top four bits hold the level, the next four the kind and the low 24 the index; 0x23000002 is
// level 2, kind 3, index 2. The cases take unknown kinds, the first index past a kind's last
// element, kinds 4 and 6 that are empty even at index 0, and the largest index, 16777215.
INSTANTIATE_TEST_SUITE_P(
    References, Invalid,
    ::testing::Values(InvalidCase{"Kind0", 0x00000000u, false},
                      InvalidCase{"Kind7", 0x07000000u, false},
                      InvalidCase{"Kind15Level15", 0xFF000000u, false},
                      InvalidCase{"FifthParameter", 0x01000004u, true},
                      InvalidCase{"ThirdState", 0x02000002u, false},
                      InvalidCase{"ThirdDerivative", 0x23000002u, true},
                      InvalidCase{"Output", 0x04000000u, true},
                      InvalidCase{"SecondInput", 0x05000001u, false},
                      InvalidCase{"Auxiliary", 0x06000000u, true},
                      InvalidCase{"LargestIndex", 0x05FFFFFFu, false}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) {
      return std::string(info.param.name);
    });

// The lock lasts from fmiInitialize to fmiTerminate. Inputs and states stay open during it, and a
// refused set must leave the old value in place.
TEST_F(RunTest, ParametersAreLockedOnlyWhileInitialized) {
  create();
  EXPECT_EQ(set(vrDerX1, 4.0), fmiOK);  // before initialisation every kind can be set
  EXPECT_EQ(set(vrW, 2.0), fmiOK);
  ASSERT_EQ(initialize(), fmiOK);
  EXPECT_EQ(set(vrW, 3.0), fmiError);
  // 16777216 is 0x01000000, the reference of w.
  EXPECT_EQ(lastText(), "fmiSetReal: may not change #r16777216# after initialization\n");
  EXPECT_EQ(get(vrW), 2.0);
  EXPECT_EQ(set(vrU, 1.0), fmiOK);
  EXPECT_EQ(set(vrX2, 1.0), fmiOK);
  ASSERT_EQ(fmi.fmiTerminate(c_), fmiOK);
  EXPECT_EQ(set(vrW, 3.0), fmiOK);
  EXPECT_EQ(set(vrDerX2, 3.0), fmiOK);
}

// A setter, fmiSetTime or fmiSetContinuousStates makes the derivatives stale:
// the next request sees the new values.
TEST_F(RunTest, NewInputsAndStatesReachTheNextEvaluation) {
  // Everything starts at rest with u = 0, so both derivatives are 0. With w = 1 and z = 0.3, u = 1
  // gives der(x2) = 1, and then x = (0.5, 0.25) gives der(x1) = 0.25 - 0.6*0.5 = -0.05.
  create();
  ASSERT_EQ(initialize(), fmiOK);
  fmiReal dx[2];
  ASSERT_EQ(fmi.fmiGetDerivatives(c_, dx, 2), fmiOK);
  EXPECT_EQ(dx[0], 0.0);
  EXPECT_EQ(dx[1], 0.0);
  ASSERT_EQ(set(vrU, 1.0), fmiOK);
  ASSERT_EQ(fmi.fmiGetDerivatives(c_, dx, 2), fmiOK);
  EXPECT_EQ(dx[1], 1.0);
  const fmiReal x[] = {0.5, 0.25};
  ASSERT_EQ(fmi.fmiSetContinuousStates(c_, x, 2), fmiOK);
  ASSERT_EQ(fmi.fmiGetDerivatives(c_, dx, 2), fmiOK);
  EXPECT_DOUBLE_EQ(dx[0], 0.25 - 0.6 * 0.5);
  EXPECT_DOUBLE_EQ(dx[1], 1.0 - 0.5);
  EXPECT_DOUBLE_EQ(get(vrDerX1), dx[0]);
  EXPECT_EQ(get(vrY), 0.5);
}

// ---------------------------------------------------------------------------
// The state vector

struct VectorCase {
  const char* name;
  // Also the index into the test's table of function names, so the numbers, that table and both
  // switches must keep the same order.
  int         function;  // 0 set states, 1 get states, 2 nominals, 3 value references
  size_t      count;
};
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

class StateVector : public RunTest, public ::testing::WithParamInterface<VectorCase> {};

// The smaller count is copied; elements beyond it are neither read nor written.
TEST_P(StateVector, CopiesTheSmallerCountAndWarnsOnAMismatch) {
  const VectorCase& c = GetParam();
  const char* names[] = {"fmiSetContinuousStates", "fmiGetContinuousStates",
                         "fmiGetNominalContinuousStates", "fmiGetStateValueReferences"};
  // The vector functions work in both states of the instance. Each round has an instance of its
  // own, freed at the end of the round.
  for (bool initialized : {false, true}) {
    SCOPED_TRACE(initialized ? "initialised" : "before fmiInitialize");
    create();
    if (initialized) {
      ASSERT_EQ(initialize(), fmiOK);
      const fmiReal x[] = {0.5, -0.5};
      ASSERT_EQ(fmi.fmiSetContinuousStates(c_, x, 2), fmiOK);
    }
    hostClearMessages();
    // Written straight into the record as a mark: a getter must leave the 2 standing, and the
    // setter must bring it to 0.
    record()->computedLevel = 2;
    const double before[2] = {record()->states[0], record()->states[1]};
    // Serves as source for the setter and as destination for the getters. The values 7, 8 and 9
    // differ from all that the getters deliver, so an element that was not written shows.
    fmiReal reals[3] = {7.0, 8.0, 9.0};
    fmiValueReference refs[3] = {7, 8, 9};
    fmiStatus status = fmiError;
    switch (c.function) {
      case 0: status = fmi.fmiSetContinuousStates(c_, reals, c.count); break;
      case 1: status = fmi.fmiGetContinuousStates(c_, reals, c.count); break;
      case 2: status = fmi.fmiGetNominalContinuousStates(c_, reals, c.count); break;
      case 3: status = fmi.fmiGetStateValueReferences(c_, refs, c.count); break;
    }
    // The model has two states: a count of 3 copies 2, a count of 1 copies 1, and 0 copies none
    // but still warns.
    const size_t copied = c.count < 2 ? c.count : 2;
    if (c.count == 2) {
      EXPECT_EQ(status, fmiOK);
      EXPECT_TRUE(messages().empty());
    } else {
      EXPECT_EQ(status, fmiWarning);
      ASSERT_EQ(messages().size(), 1u);
      EXPECT_EQ(messages()[0].text, std::string(names[c.function]) + ": argument nx = " +
                                        std::to_string(c.count) + " is incorrect, should be 2\n");
      EXPECT_EQ(messages()[0].status, fmiWarning);
    }
    const fmiReal initial[3] = {7.0, 8.0, 9.0};
    const fmiValueReference initialRefs[3] = {7, 8, 9};
    // 0x02000000 and 0x02000001: the kind of the states with indices 0 and 1.
    const fmiValueReference stateRefs[2] = {33554432u, 33554433u};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      switch (c.function) {
        case 0:
          EXPECT_EQ(reals[i], initial[i]);
          // The record is compared for its two states only; the third round concerns the host's
          // array alone.
          if (i < 2) {
            EXPECT_EQ(record()->states[i], i < copied ? initial[i] : before[i]);
          }
          break;
        case 1: EXPECT_EQ(reals[i], i < copied ? before[i] : initial[i]); break;
        case 2: EXPECT_EQ(reals[i], i < copied ? 1.0 : initial[i]); break;
        case 3: EXPECT_EQ(refs[i], i < copied ? stateRefs[i] : initialRefs[i]); break;
      }
    }
    // Only the setter makes computed values stale, whatever the count.
    EXPECT_EQ(record()->computedLevel, c.function == 0 ? 0 : 2);
    fmi.fmiFreeModelInstance(c_);
    forget();
  }
}

// 4000000000 does not fit a signed 32-bit integer, where it would read as -294967296. The function
// must compare and print it as the unsigned count it is, and still copy just two elements.
INSTANTIATE_TEST_SUITE_P(
    Counts, StateVector,
    ::testing::Values(VectorCase{"SetTwo", 0, 2}, VectorCase{"SetThree", 0, 3},
                      VectorCase{"SetOne", 0, 1}, VectorCase{"SetNone", 0, 0},
                      VectorCase{"GetTwo", 1, 2}, VectorCase{"GetThree", 1, 3},
                      VectorCase{"GetOne", 1, 1}, VectorCase{"GetNone", 1, 0},
                      VectorCase{"NominalsTwo", 2, 2}, VectorCase{"NominalsThree", 2, 3},
                      VectorCase{"NominalsNone", 2, 0},
                      VectorCase{"ReferencesTwo", 3, 2}, VectorCase{"ReferencesThree", 3, 3},
                      VectorCase{"ReferencesOne", 3, 1},
                      VectorCase{"GetBeyond32Bits", 1, 4000000000u}),
    [](const ::testing::TestParamInfo<VectorCase>& info) {
      return std::string(info.param.name);
    });

// Logging off suppresses the text of a warning but not the status returned to the host.
TEST_F(RunTest, CountMismatchWithLoggingOffIsSilent) {
  create(fmiFalse);
  fmiReal x[3];
  EXPECT_EQ(fmi.fmiGetContinuousStates(c_, x, 3), fmiWarning);
  EXPECT_EQ(fmi.fmiSetContinuousStates(c_, x, 1), fmiWarning);
  EXPECT_TRUE(messages().empty());
}

// ---------------------------------------------------------------------------
// Initialisation and events

TEST_F(RunTest, InitializeFillsTheEventInformation) {
  create();
  // The 2 is neither fmiFalse nor fmiTrue. A warning is expected for exactly fmiTrue, so any other
  // nonzero value passes silently.
  const fmiBoolean tolerances[] = {fmiFalse, fmiTrue, 2};
  for (fmiBoolean tolerance : tolerances) {
    SCOPED_TRACE(static_cast<int>(tolerance));
    hostClearMessages();
    // Fills the flags with a value that is neither true nor false, so one that the library does
    // not write stays 0x55.
    std::memset(&eventInfo, 0x55, sizeof eventInfo);
    eventInfo.nextEventTime = 123.0;
    // The warning does not stop the initialisation: the event information is filled and the
    // instance runs in all three rounds.
    ASSERT_EQ(initialize(0.0, tolerance), tolerance == fmiTrue ? fmiWarning : fmiOK);
    EXPECT_EQ(eventInfo.iterationConverged, fmiTrue);
    EXPECT_EQ(eventInfo.stateValueReferencesChanged, fmiFalse);
    EXPECT_EQ(eventInfo.stateValuesChanged, fmiTrue);
    EXPECT_EQ(eventInfo.terminateSimulation, fmiFalse);
    EXPECT_EQ(eventInfo.upcomingTimeEvent, fmiFalse);
    EXPECT_EQ(eventInfo.nextEventTime, 123.0) << "no time event: left as the host put it";
    if (tolerance == fmiTrue) {
      ASSERT_EQ(messages().size(), 1u);
      EXPECT_EQ(messages()[0].text, "fmiInitialize: tolerance control not supported\n");
      EXPECT_EQ(messages()[0].status, fmiWarning);
    } else {
      EXPECT_TRUE(messages().empty());
    }
    // Returns the instance to a state from which the next round initialises it again.
    ASSERT_EQ(fmi.fmiTerminate(c_), fmiOK);
  }
}

TEST_F(RunTest, EventUpdateEvaluatesAndLeavesTheStateReferencesFlag) {
  create();
  ASSERT_EQ(initialize(), fmiOK);
  ASSERT_EQ(set(vrU, 1.0), fmiOK);
  std::memset(&eventInfo, 0x55, sizeof eventInfo);
  eventInfo.nextEventTime = 7.0;
  EXPECT_EQ(fmi.fmiEventUpdate(c_, fmiFalse, &eventInfo), fmiOK);
  EXPECT_EQ(eventInfo.iterationConverged, fmiTrue);
  // fmiInitialize clears this flag, whereas fmiEventUpdate does not write it: the 0x55 from the
  // fill remains.
  EXPECT_EQ(eventInfo.stateValueReferencesChanged, 0x55);
  EXPECT_EQ(eventInfo.stateValuesChanged, fmiTrue);
  EXPECT_EQ(eventInfo.terminateSimulation, fmiFalse);
  EXPECT_EQ(eventInfo.upcomingTimeEvent, fmiFalse);
  EXPECT_EQ(eventInfo.nextEventTime, 7.0);
  // An event update takes the evaluation one level beyond fmiGetEventIndicators, which ends at 4.
  // The derivative below was therefore computed by this call, from the new u.
  EXPECT_EQ(record()->computedLevel, 5);
  EXPECT_EQ(record()->derivatives[1], 1.0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(RunTest, DerivativeAndIndicatorCounts) {
  create();
  ASSERT_EQ(initialize(), fmiOK);
  ASSERT_EQ(set(vrU, 1.0), fmiOK);
  // The 5s show how far the function writes: with a count of 3 the third element stays, with a
  // count of 1 the second does.
  fmiReal dx[3] = {5, 5, 5};
  EXPECT_EQ(fmi.fmiGetDerivatives(c_, dx, 3), fmiWarning);
  EXPECT_EQ(lastText(), "fmiGetDerivatives: argument nx = 3 is incorrect, should be 2\n");
  EXPECT_EQ(dx[0], 0.0);
  EXPECT_EQ(dx[1], 1.0);
  EXPECT_EQ(dx[2], 5.0);
  fmiReal one[2] = {5, 5};
  EXPECT_EQ(fmi.fmiGetDerivatives(c_, one, 1), fmiWarning);
  EXPECT_EQ(lastText(), "fmiGetDerivatives: argument nx = 1 is incorrect, should be 2\n");
  EXPECT_EQ(one[0], 0.0);
  EXPECT_EQ(one[1], 5.0);

  hostClearMessages();
  // The model has no event indicators, so 0 is the right count and a larger one leaves the host's
  // array untouched.
  fmiReal z[1] = {5};
  EXPECT_EQ(fmi.fmiGetEventIndicators(c_, z, 0), fmiOK);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(fmi.fmiGetEventIndicators(c_, z, 1), fmiWarning);
  EXPECT_EQ(lastText(), "fmiGetEventIndicators: argument ni = 1 is incorrect, should be 0\n");
  EXPECT_EQ(z[0], 5.0);
  EXPECT_EQ(record()->computedLevel, 4);  // evaluated all the same
}

// ---------------------------------------------------------------------------
// Calls in the wrong order

TEST_F(RunTest, CallsThatNeedAnInitializedInstance) {
  create(fmiFalse);
  // The first round ends by initialising and terminating the instance, so the second meets a
  // terminated one. Both must give the same six errors.
  for (int round = 0; round < 2; ++round) {  // before fmiInitialize, after fmiTerminate
    SCOPED_TRACE(round == 0 ? "before fmiInitialize" : "after fmiTerminate");
    hostClearMessages();
    fmiReal values[2] = {5, 5};
    fmiInteger integers[2] = {5, 5};
    fmiBoolean booleans[2] = {5, 5};
    const fmiValueReference refs[] = {vrX1, vrDerX1};
    // The fill of 0x55 lets the check at the end of the round show that the refused fmiEventUpdate
    // wrote nothing.
    std::memset(&eventInfo, 0x55, sizeof eventInfo);
    EXPECT_EQ(fmi.fmiGetDerivatives(c_, values, 2), fmiError);
    EXPECT_EQ(fmi.fmiGetEventIndicators(c_, values, 0), fmiError);
    EXPECT_EQ(fmi.fmiEventUpdate(c_, fmiFalse, &eventInfo), fmiError);
    EXPECT_EQ(fmi.fmiGetReal(c_, refs, 2, values), fmiError);
    EXPECT_EQ(fmi.fmiGetInteger(c_, refs, 2, integers), fmiError);
    EXPECT_EQ(fmi.fmiGetBoolean(c_, refs, 2, booleans), fmiError);
    const std::vector<std::string> expected = {
        "fmiGetDerivatives: comp is not initialized\n",
        "fmiGetEventIndicators: comp is not initialized\n",
        "fmiEventUpdate: comp is not initialized\n", "fmiGetReal: comp is not initialized\n",
        "fmiGetInteger: comp is not initialized\n", "fmiGetBoolean: comp is not initialized\n"};
    std::vector<std::string> texts;
    for (const HostMessage& m : messages()) {
      texts.push_back(m.text);
      EXPECT_EQ(m.status, fmiError);
      EXPECT_EQ(m.instanceName, "run");
    }
    // The lists are compared whole: one message per refused call, in the order of the calls, and
    // none besides.
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(values[0], 5.0);
    EXPECT_EQ(integers[0], 5);
    EXPECT_EQ(booleans[0], 5);
    EXPECT_EQ(eventInfo.terminateSimulation, 0x55);

    // The state vector works in every state.
    fmiReal x[2];
    // fmiGetContinuousStates is not among the refused calls; it succeeds before initialisation and
    // after termination.
    EXPECT_EQ(fmi.fmiGetContinuousStates(c_, x, 2), fmiOK);
    if (round == 0) {
      ASSERT_EQ(initialize(), fmiOK);
      ASSERT_EQ(fmi.fmiTerminate(c_), fmiOK);
    }
  }
}

// No started file: no row, fmiOK, and the file that fmiTerminate closed stays as it is.
TEST_F(RunTest, CompletedStepWithoutStartedFileWritesNothing) {
  create();
  EXPECT_EQ(step(0.0), fmiOK);
  EXPECT_EQ(step(0.001), fmiOK);
  // -1 stands for a file that does not exist: completed steps before fmiInitialize do not create
  // one.
  EXPECT_EQ(fileSize("dsres.mat"), -1);
  ASSERT_EQ(initialize(), fmiOK);
  ASSERT_EQ(fmi.fmiTerminate(c_), fmiOK);
  const long closed = fileSize("dsres.mat");
  EXPECT_EQ(step(0.002), fmiOK);
  EXPECT_EQ(step(0.003), fmiOK);
  EXPECT_EQ(fileSize("dsres.mat"), closed);
  EXPECT_TRUE(messages().empty());
}

TEST_F(RunTest, TerminateTwiceAndFreeWithoutTerminate) {
  create();
  ASSERT_EQ(initialize(), fmiOK);
  ASSERT_EQ(step(0.001), fmiOK);
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
  const long closed = fileSize("dsres.mat");
  // A second fmiTerminate succeeds and leaves the closed file at its size.
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
  EXPECT_EQ(fileSize("dsres.mat"), closed);
  fmi.fmiFreeModelInstance(c_);
  forget();

  // Freed while the file is open: the writer is closed, the file complete.
  create();
  ASSERT_EQ(initialize(), fmiOK);
  ASSERT_EQ(step(0.001), fmiOK);
  const long open = fileSize("dsres.mat");
  fmi.fmiFreeModelInstance(c_);
  forget();
  EXPECT_EQ(fileSize("dsres.mat"), open);
  // The last row is readable although fmiTerminate was not called, so freeing the instance loses
  // no row.
  EXPECT_EQ(lastRow()[0], 0.001f);
  EXPECT_EQ(hostLiveBlocks(), 0);

  // The next instance starts with the start values.
  create();
  EXPECT_EQ(record()->parameters[0], 1.0);
  ASSERT_EQ(initialize(), fmiOK);
  // The file measured before held the rows at 0 and 0.001; the new one holds just the row at 0, so
  // it is shorter by one row.
  EXPECT_EQ(fileSize("dsres.mat"), open - rowBytes);
}

TEST_F(RunTest, SecondInitializeStartsTheFileAfresh) {
  create();
  ASSERT_EQ(initialize(), fmiOK);
  const long started = fileSize("dsres.mat");
  ASSERT_EQ(step(0.001), fmiOK);
  ASSERT_EQ(step(0.002), fmiOK);
  EXPECT_EQ(fileSize("dsres.mat"), started + 2 * rowBytes);
  // No fmiTerminate in between: the initialisation itself replaces the open file. Its size equals
  // the first one's because both hold one row, here at the start time 0.5.
  ASSERT_EQ(initialize(0.5), fmiOK);
  EXPECT_EQ(fileSize("dsres.mat"), started);
  EXPECT_EQ(lastRow()[0], 0.5f);
  ASSERT_EQ(step(0.501), fmiOK);
  EXPECT_EQ(fileSize("dsres.mat"), started + rowBytes);
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
}

// ---------------------------------------------------------------------------
// Result rows

TEST_F(RunTest, FirstRowOnlyAboveMinusOne) {
  struct Case {
    double time;
    bool   row;
  };
  long withoutRow = -1;
  // A case without a row has to come first, since its file size is the reference for all that
  // follow. The bound is strict: -1.0 gives no row, -0.5 does.
  for (const Case& t : {Case{-1.0, false}, Case{-0.5, true}, Case{0.0, true}, Case{-2.0, false}}) {
    SCOPED_TRACE(t.time);
    create();
    ASSERT_EQ(initialize(t.time), fmiOK);
    if (!t.row) {
      // -1 is also the value that the last result time keeps while no row has been written.
      EXPECT_EQ(record()->lastResultTime, -1.0);
      if (withoutRow < 0) withoutRow = fileSize("dsres.mat");
      EXPECT_EQ(fileSize("dsres.mat"), withoutRow);
    } else {
      EXPECT_EQ(record()->lastResultTime, t.time);
      EXPECT_EQ(fileSize("dsres.mat"), withoutRow + rowBytes);
      EXPECT_EQ(lastRow()[0], static_cast<float>(t.time));
    }
    ASSERT_EQ(fmi.fmiTerminate(c_), fmiOK);
    fmi.fmiFreeModelInstance(c_);
    forget();
  }
}

TEST_F(RunTest, RowsOnTheMillisecondGridInIncreasingTime) {
  struct Step {
    double time;
    bool   row;
  };
  // A row needs a time later than the last row's and within 1e-7 s of a whole millisecond. So
  // 0.003 + 1e-10 counts and 0.004 + 2e-7 does not, and 0.002 counts once. The jump to 1000.001
  // adds a single row, with no filling of the gap; infinity and NaN add none.
  const Step steps[] = {
      {0.0005, false},         {0.0015, false}, {0.002, true},         {0.002, false},
      {0.001, false},          {0.0029, false}, {0.003 + 1e-10, true}, {0.004 + 2e-7, false},
      // Within 1e-7 s of the same instant twice: both are rows, in increasing time.
      {0.004 - 5e-8, true},    {0.004, true},   {0.005 + 9e-8, true},  {0.0055, false},
      {1000.001, true},        {999.0, false},  {HUGE_VAL, false},     {std::nan(""), false},
  };
  create();
  ASSERT_EQ(initialize(), fmiOK);
  long size = fileSize("dsres.mat");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    // A step that yields no row is no error: the status is fmiOK each time and no message appears.
    EXPECT_EQ(step(s.time), fmiOK);
    if (s.row) size += rowBytes;
    EXPECT_EQ(fileSize("dsres.mat"), size);
    if (s.row) {
      EXPECT_EQ(lastRow()[0], static_cast<float>(s.time));
    }
  }
  EXPECT_TRUE(messages().empty());
}

// A row holds the arrays as the host's last calls left them: new states, but
// derivatives as last computed, since a completed step evaluates nothing.
TEST_F(RunTest, RowsHoldTheArraysAsTheyStand) {
  create();
  ASSERT_EQ(set(vrU, 0.5), fmiOK);
  ASSERT_EQ(initialize(), fmiOK);
  fmiReal dx[2];
  ASSERT_EQ(fmi.fmiGetDerivatives(c_, dx, 2), fmiOK);
  // Columns are time, u, x1, der(x1), x2, der(x2). The row at time 0 already holds der(x2) = 0.5,
  // from u = 0.5.
  EXPECT_EQ(lastRow(), (std::vector<float>{0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f}));
  const fmiReal x[] = {0.25, -0.75};
  fmi.fmiSetTime(c_, 0.001);
  ASSERT_EQ(fmi.fmiSetContinuousStates(c_, x, 2), fmiOK);
  ASSERT_EQ(step(0.001), fmiOK);
  // The states are new but the derivatives are still those of time 0. Evaluated afresh they would
  // be -0.75 - 0.6*0.25 = -0.9 and 0.5 - 0.25 = 0.25, where the row keeps 0 and 0.5. A host that
  // wants matching values calls fmiGetDerivatives before it completes the step.
  EXPECT_EQ(lastRow(), (std::vector<float>{0.001f, 0.5f, 0.25f, 0.0f, -0.75f, 0.5f}));
  // Still 0 from the setter, which confirms that the completed step computed nothing.
  EXPECT_EQ(record()->computedLevel, 0);
}

}  // namespace
