// Time-event merging, the two sample operators, sampleIndex and the element
// address of a multi-dimensional Real array.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/model.h"
#include "source/runtime.h"
#include "support/guard.h"
#include "support/logcapture.h"
#include "support/freshprocess.h"
#include "support/roundingmode.h"
#include "support/runtimestate.h"
#include "support/subprocess.h"

namespace {

using Lines = std::vector<std::string>;

// Every test starts and ends with the time-event state as at load (the time
// scale only ever rises, the counters persist) and with no error pending.
class TimeEventsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    resetTimeEventState();
    resetTemporaryState();
  }
};

class RegisterTimeEvent : public TimeEventsTest {};
class SampleEvent : public TimeEventsTest {};
class SampleEventChecked : public TimeEventsTest {};
class SampleOperators : public TimeEventsTest {};
class SampleIndex : public TimeEventsTest {};
class RealElementAddress : public TimeEventsTest {};

// The operators on sample 0 under an armed recovery point; a raise fails the test.
int guardedSampleEvent(double time, double start, double interval, int initial, int event) {
  int result = -1;
  EXPECT_FALSE(guarded([&] { result = sampleEvent(time, start, interval, 0, initial, event); }))
      << "sampleEvent raised";
  return result;
}

int guardedSampleEventChecked(double time, double start, double interval, int mode, int event) {
  int result = -1;
  EXPECT_FALSE(
      guarded([&] { result = sampleEventChecked(time, start, interval, 0, mode, event); }))
      << "sampleEventChecked raised";
  return result;
}

double mergeTol(double t) { return (std::fabs(t) + timeScale) * 1.3322676295501878e-15; }

// As the driver does at the start of an event call.
void startEventPass() { nextTimeEvent = 1e100; }

// ---------------------------------------------------------------------------
// registerTimeEvent

TEST_F(RegisterTimeEvent, FirstCandidateAfterTheResetIsPendingAndEarliest) {
  startEventPass();
  registerTimeEvent(4.0);
  EXPECT_EQ(nextTimeEvent, 4.0);
  EXPECT_EQ(earliestTimeEvent, 4.0);
}

TEST_F(RegisterTimeEvent, CandidatesAgainstAPendingEvent) {
  struct Case {
    const char* name;
    double      candidate;
    double      next, earliest;
  };
  const double tol = mergeTol(5.0);
  const Case cases[] = {
      {"later candidate", 7.0, 5.0, 5.0},
      {"earlier candidate", 3.0, 3.0, 3.0},
      {"earlier within the tolerance", 5.0 - 0.5 * tol, 5.0, 5.0 - 0.5 * tol},
      {"later within the tolerance", 5.0 + 0.5 * tol, 5.0 + 0.5 * tol, 5.0},
      {"the same time", 5.0, 5.0, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startEventPass();
    registerTimeEvent(5.0);
    registerTimeEvent(c.candidate);
    EXPECT_EQ(nextTimeEvent, c.next);
    EXPECT_EQ(earliestTimeEvent, c.earliest);
  }
}

TEST_F(RegisterTimeEvent, CandidatesCloseAfterTheEarliestMergeIntoTheLatest) {
  const double tol = mergeTol(2.0);
  startEventPass();
  registerTimeEvent(2.0);
  registerTimeEvent(2.0 + 0.5 * tol);
  EXPECT_EQ(nextTimeEvent, 2.0 + 0.5 * tol);
  EXPECT_EQ(earliestTimeEvent, 2.0);
  // Beyond the tolerance of the earliest candidate nothing merges.
  registerTimeEvent(2.0 + 1.5 * tol);
  EXPECT_EQ(nextTimeEvent, 2.0 + 0.5 * tol);
  // The earliest mark stays while an event is pending, also into the next pass.
  nextTimeEvent = 2.0 + 0.5 * tol;
  registerTimeEvent(2.0 + 0.75 * tol);
  EXPECT_EQ(nextTimeEvent, 2.0 + 0.75 * tol);
}

// Below zero the tolerance is taken from the magnitude of the candidate: a
// candidate shortly after -2 merges into one event with it.
TEST_F(RegisterTimeEvent, CandidatesBelowZeroMergeWithinTheToleranceOfTheirMagnitude) {
  const double tol = mergeTol(-2.0);  // 2.7e-15
  const double later = -2.0 + 0.75 * tol;
  ASSERT_GT(later, -2.0);
  startEventPass();
  registerTimeEvent(-2.0);
  registerTimeEvent(later);
  EXPECT_EQ(nextTimeEvent, later);
  EXPECT_EQ(earliestTimeEvent, -2.0);
}

TEST_F(RegisterTimeEvent, ToleranceGrowsWithTheSampleTimeScale) {
  timeScale = 1e6;
  const double tol = mergeTol(1.0);  // about 1.3e-9
  startEventPass();
  registerTimeEvent(1.0);
  registerTimeEvent(1.0 + 1e-9);
  EXPECT_EQ(nextTimeEvent, 1.0 + 1e-9);
  EXPECT_GT(tol, 1e-9);
}

// ---------------------------------------------------------------------------
// sampleEvent

TEST_F(SampleEvent, InitialCallAtTheStartCountsTheStartInstant) {
  startEventPass();
  EXPECT_EQ(guardedSampleEvent(1.0, 1.0, 0.5, 1, 1), 1);
  EXPECT_EQ(sampleCounter[0], 1.0);
  EXPECT_EQ(sampleNextCounter[0], 1.0);
  EXPECT_EQ(sampleActive[0], 1);
  EXPECT_EQ(nextTimeEvent, 1.5);
  EXPECT_EQ(timeScale, 1.0);
}

TEST_F(SampleEvent, BeforeTheStartNothingIsReachedAndTheStartIsOffered) {
  startEventPass();
  EXPECT_EQ(guardedSampleEvent(0.5, 2.0, 1.0, 0, 1), 0);
  EXPECT_EQ(sampleCounter[0], 0.0);
  EXPECT_EQ(nextTimeEvent, 2.0);
}

TEST_F(SampleEvent, OnlyTheFirstEvaluationAtAnInstantReachesIt) {
  for (double counter : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "counter " << counter);
    sampleCounter[0] = counter;
    startEventPass();
    EXPECT_EQ(guardedSampleEvent(2.0, 0.0, 1.0, 0, 1), 1);
    EXPECT_EQ(sampleCounter[0], 3.0);
    EXPECT_EQ(nextTimeEvent, 3.0);
    startEventPass();
    EXPECT_EQ(guardedSampleEvent(2.0, 0.0, 1.0, 0, 1), 0);
    EXPECT_EQ(sampleCounter[0], 3.0);
    EXPECT_EQ(nextTimeEvent, 3.0);
  }
}

TEST_F(SampleEvent, OutsideEventsOnlyTheCounterIsSet) {
  startEventPass();
  sampleActive[0] = 0;
  EXPECT_EQ(guardedSampleEvent(2.5, 0.0, 1.0, 1, 0), 0);
  EXPECT_EQ(sampleCounter[0], 3.0);
  EXPECT_EQ(sampleActive[0], 0);
  EXPECT_EQ(nextTimeEvent, 1e100);
  // Initialisation stores the counter even when it is lower.
  EXPECT_EQ(guardedSampleEvent(0.5, 0.0, 1.0, 1, 0), 0);
  EXPECT_EQ(sampleCounter[0], 1.0);
  // Outside initialisation the counter only rises.
  sampleCounter[0] = 5.0;
  startEventPass();
  EXPECT_EQ(guardedSampleEvent(2.5, 0.0, 1.0, 0, 1), 0);
  EXPECT_EQ(sampleCounter[0], 5.0);
  EXPECT_EQ(nextTimeEvent, 5.0);
}

TEST_F(SampleEvent, InitializedSampleKeepsItsCounterAtEvents) {
  sampleInitialized[0] = 1;
  sampleCounter[0] = 1.0;
  startEventPass();
  EXPECT_EQ(guardedSampleEvent(3.0, 0.0, 1.0, 0, 1), 1);
  EXPECT_EQ(sampleCounter[0], 4.0) << "advanced instant by instant from 1";
}

TEST_F(SampleEvent, TimeMissingAnInstantByLessThanTheToleranceReachesIt) {
  struct Case {
    const char* name;
    double      time;
    int         reached;
  };
  // Tolerance at time 2 and time scale 0: 2 * 5e-14 = 1e-13.
  const Case cases[] = {
      {"within the tolerance", 2.0 - 0.5e-13, 1},
      {"beyond the tolerance", 2.0 - 2e-13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sampleCounter[0] = 2.0;
    startEventPass();
    EXPECT_EQ(guardedSampleEvent(c.time, 0.0, 1.0, 0, 1), c.reached);
    sampleCounter[0] = 2.0;
    EXPECT_EQ(guardedSampleEventChecked(c.time, 0.0, 1.0, 0, 1), c.reached);
  }
}

// At a negative time the tolerance is taken from its magnitude: time
// -2 - 5e-13 with start -10 (the time scale) has the tolerance
// (2 + 10) * 5e-14 = 6e-13, so the instant at -2 is reached.
TEST_F(SampleOperators, TimeBelowZeroMissingAnInstantByLessThanTheToleranceReachesIt) {
  const double time = -2.0 - 5e-13;
  for (bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "sampleEventChecked" : "sampleEvent");
    sampleCounter[0] = 8.0;  // the instant at -2
    timeScale = 10.0;
    startEventPass();
    const int reached = checked ? guardedSampleEventChecked(time, -10.0, 1.0, 0, 1)
                                : guardedSampleEvent(time, -10.0, 1.0, 0, 1);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(sampleNextCounter[0], 9.0);
    EXPECT_EQ(nextTimeEvent, -1.0);
  }
}

// ---------------------------------------------------------------------------
// sampleEventChecked

TEST_F(SampleEventChecked, RepeatedEvaluationsAtAnInstantAgree) {
  sampleCounter[0] = 2.0;
  for (int k = 0; k < 2; ++k) {
    startEventPass();
    EXPECT_EQ(guardedSampleEventChecked(2.0, 0.0, 1.0, 0, 1), 1);
    EXPECT_EQ(sampleCounter[0], 2.0);
    EXPECT_EQ(sampleNextCounter[0], 3.0);
    EXPECT_EQ(sampleActive[0], 1);
    EXPECT_EQ(nextTimeEvent, 3.0);
  }
}

TEST_F(SampleEventChecked, Modes) {
  // Mode 1 stores the counter from the time; a fresh counter at an event is
  // recomputed too.
  startEventPass();
  EXPECT_EQ(guardedSampleEventChecked(1.0, 0.0, 0.25, 1, 1), 1);
  EXPECT_EQ(sampleCounter[0], 4.0);
  EXPECT_EQ(sampleNextCounter[0], 5.0);
  EXPECT_EQ(nextTimeEvent, 1.25);

  sampleCounter[0] = 0.0;
  startEventPass();
  EXPECT_EQ(guardedSampleEventChecked(1.1, 0.0, 0.25, 0, 1), 0);
  EXPECT_EQ(sampleCounter[0], 5.0);
  EXPECT_EQ(nextTimeEvent, 1.25);

  // Mode 2 changes nothing.
  sampleCounter[0] = 0.0;
  sampleNextCounter[0] = 9.0;
  sampleActive[0] = 0;
  startEventPass();
  EXPECT_EQ(guardedSampleEventChecked(1.0, 0.0, 0.25, 2, 1), 0);
  EXPECT_EQ(sampleCounter[0], 0.0);
  EXPECT_EQ(sampleNextCounter[0], 9.0);
  EXPECT_EQ(sampleActive[0], 0);
  EXPECT_EQ(nextTimeEvent, 1e100);
}

// ---------------------------------------------------------------------------
// Sample intervals that are not positive

TEST_F(SampleOperators, IntervalThatIsNotPositiveIsAModelError) {
  struct Case {
    const char* name;
    bool        checked;
    double      interval;
  };
  const Case cases[] = {
      {"checked, zero", true, 0.0},
      {"checked, negative", true, -1.0},
      {"unchecked, zero", false, 0.0},
      {"unchecked, negative", false, -1.0},
      {"checked, not a number", true, std::nan("")},
      {"unchecked, not a number", false, std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    currentTime = 0.75;
    const double interval = c.interval;
    const bool checked = c.checked;
    const bool failed = guarded([interval, checked] {
      if (checked) sampleEventChecked(1.0, 0.0, interval, 0, 0, 1);
      else sampleEvent(1.0, 0.0, interval, 0, 0, 1);
    });
    EXPECT_TRUE(failed);
    EXPECT_EQ(terminateCode, 1);
    EXPECT_EQ(log.lines(), (Lines{"The following error was detected at time: 0.75",
                                  "Sample did not have positive sample interval"}));
  }
}

// ---------------------------------------------------------------------------
// The sample operators end for every time and counter; where advancing the
// counter instant by instant ends, they give exactly what it gives.

constexpr double countLimit = 9007199254740992.0;  // 2^53: adding 1 changes nothing from here on
const double     inf = std::numeric_limits<double>::infinity();
const double     nan = std::numeric_limits<double>::quiet_NaN();

std::string shown(double v) {
  if (std::isnan(v)) return "nan";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string stateText(int result, double counter, double next, int active, double event,
                      double earliest, double scale) {
  return "result " + std::to_string(result) + " counter " + shown(counter) + " next " +
         shown(next) + " active " + std::to_string(active) + " event " + shown(event) +
         " earliest " + shown(earliest) + " scale " + shown(scale);
}

// The state a sample operator left on sample 0, as text.
std::string sampleState(int result) {
  return stateText(result, sampleCounter[0], sampleNextCounter[0], sampleActive[0],
                   nextTimeEvent, earliestTimeEvent, timeScale);
}

struct SampleCall {
  bool   checked;  // sampleEventChecked, else sampleEvent
  double time, start, interval;
  int    modeOrInitial;  // mode of sampleEventChecked, initial of sampleEvent
  int    event;
};

// Calls the operator on sample 0 under an armed recovery point, from the
// module state as it stands; true when it raised.
bool callGuarded(const SampleCall& call, int* result) {
  return guarded([&] {
    *result = call.checked ? sampleEventChecked(call.time, call.start, call.interval, 0,
                                                call.modeOrInitial, call.event)
                           : sampleEvent(call.time, call.start, call.interval, 0,
                                         call.modeOrInitial, call.event);
  });
}

// Calls the operator on sample 0 in a child process bounded to a few seconds
// of processor time (an advance that does not end only computes), from the
// module state as it stands here; returns the state the call left.
std::string sampleInChild(const SampleCall& call) {
  ChildOutcome child = inChild(5, [&call](int fd) {
    int result = -1;
    const bool raised = callGuarded(call, &result);
    sendText(fd, raised ? "raised" : sampleState(result));
  }, ChildClock::processor);
  EXPECT_TRUE(child.ok()) << "the sample operator " << describe(child);
  return child.output;
}

// The operators as defined, advancing the counter one instant per step; used
// only where that ends quickly.
void referenceRecompute(double time, double start, double interval, int store) {
  if (std::fabs(start) > timeScale) timeScale = std::fabs(start);
  double m = start < time ? time : start;
  double c = sampleIndex(m, start, interval);
  if (store || sampleCounter[0] < c) sampleCounter[0] = c;
}

// How far the advance below may go, and how far it went.
struct ReferenceRun {
  long bound = LONG_MAX;  // steps it may take before it gives up
  bool ended = true;
  long steps = 0;
};

// The advance of both operators: while time + tol >= h, one instant further.
// Where adding 1 no longer changes the counter, the advance would never end;
// it stops there. Gives up, returning false, where it would take more than
// run->bound steps. The steps work on locals, which the sanitizers do not
// check at every step; the sweep spends most of its time here.
bool referenceAdvance(double time, double start, double interval, double* counter, double* h,
                      int* result, ReferenceRun* run) {
  const double tol = (std::fabs(time) + timeScale) * 5e-14;
  const long bound = run->bound;
  double c = *counter, at = c * interval + start;
  long steps = 0;
  for (; time + tol >= at; ++steps) {
    if (c + 1.0 == c) break;
    if (steps == bound) return run->ended = false;
    c += 1.0;
    at = c * interval + start;
  }
  if (steps > 0) *result = 1;
  *counter = c;
  *h = at;
  run->steps = steps;
  return true;
}

int referenceSampleEvent(double time, double start, double interval, int initial, int event,
                         ReferenceRun* run) {
  int result = 0;
  if (initial || (event && sampleInitialized[0] == 0)) {
    referenceRecompute(time, start, interval, initial);
  }
  if (!event) return 0;
  double h;
  if (!referenceAdvance(time, start, interval, &sampleCounter[0], &h, &result, run)) return -1;
  sampleNextCounter[0] = sampleCounter[0];
  sampleActive[0] = 1;
  registerTimeEvent(h);
  return result;
}

int referenceSampleEventChecked(double time, double start, double interval, int mode, int event,
                                ReferenceRun* run) {
  int result = 0;
  if (mode != 0 || (event && sampleCounter[0] == 0.0)) {
    if (mode == 2) return 0;
    referenceRecompute(time, start, interval, mode != 0);
  }
  if (!event) return 0;
  sampleNextCounter[0] = sampleCounter[0];
  double h;
  if (!referenceAdvance(time, start, interval, &sampleNextCounter[0], &h, &result, run))
    return -1;
  sampleActive[0] = 1;
  registerTimeEvent(h);
  return result;
}

int referenceCall(const SampleCall& call, ReferenceRun* run) {
  return call.checked ? referenceSampleEventChecked(call.time, call.start, call.interval,
                                                    call.modeOrInitial, call.event, run)
                      : referenceSampleEvent(call.time, call.start, call.interval,
                                             call.modeOrInitial, call.event, run);
}

std::string referenceState(const SampleCall& call) {
  ReferenceRun run;
  return sampleState(referenceCall(call, &run));
}

struct SampleCase {
  const char* name;
  SampleCall  call;
  double      counter;      // sampleCounter[0] before the call
  int         initialized;  // sampleInitialized[0]
  double      scale;        // timeScale before the call
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

void prepare(const SampleCase& c) {
  sampleCounter[0] = c.counter;
  sampleInitialized[0] = c.initialized;
  timeScale = c.scale;
  startEventPass();
}

class SampleOrdinaryCase : public TimeEventsTest,
                           public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleOrdinaryCase, GivesWhatTheAdvanceInstantByInstantGives) {
  const SampleCase& c = GetParam();
  prepare(c);
  const std::string actual = sampleInChild(c.call);
  const std::string expected = referenceState(c.call);
  EXPECT_EQ(actual, expected);
}

const SampleCase ordinaryCases[] = {
    {"StartInstantAtInitialisation", {false, 1.0, 1.0, 0.5, 1, 1}, 0, 0, 0},
    {"BeforeTheStart", {false, 0.5, 2.0, 1.0, 0, 1}, 0, 0, 0},
    {"InstantReachedFromAFreshCounter", {false, 2.0, 0.0, 1.0, 0, 1}, 0, 0, 0},
    {"InstantReachedBefore", {false, 2.0, 0.0, 1.0, 0, 1}, 3, 0, 0},
    {"WithinTheTolerance", {false, 2.0 - 0.5e-13, 0.0, 1.0, 0, 1}, 2, 0, 0},
    {"BeyondTheTolerance", {false, 2.0 - 2e-13, 0.0, 1.0, 0, 1}, 2, 0, 0},
    {"TenthsAtThreeTenths", {false, 0.3, 0.0, 0.1, 1, 1}, 0, 0, 0},
    {"CounterBehindByAThousand", {false, 1000.0, 0.0, 1.0, 0, 1}, 0, 1, 0},
    {"CounterBehindByTenThousandSteps", {false, 10.0, 0.0, 1e-3, 0, 1}, 0, 1, 0},
    {"NegativeCounter", {false, 2.0, 0.0, 1.0, 0, 1}, -5, 1, 0},
    {"CounterAhead", {false, 2.0, 0.0, 1.0, 0, 1}, 10, 0, 0},
    {"CounterNotANumber", {false, 2.0, 0.0, 1.0, 0, 1}, nan, 1, 0},
    {"NegativeStart", {false, -2.5, -10.0, 0.75, 1, 1}, 0, 0, 0},
    {"LargeStart", {false, 1e6 + 12.3, 1e6, 0.1, 1, 1}, 0, 0, 0},
    {"LargeTimeScale", {false, 1.0, 0.0, 1e-6, 1, 1}, 0, 0, 1e9},
    {"TinyIntervalAtALargeTime", {false, 1e6, 0.0, 1e-7, 1, 1}, 0, 0, 0},
    {"ManyStepsBelowTheCountLimit", {false, 4503599627370496.0, 0.0, 1.0, 0, 1},
     4503599627370493.0, 1, 0},
    {"OutsideEvents", {false, 2.5, 0.0, 1.0, 1, 0}, 0, 0, 0},
    {"TimeNotANumber", {false, nan, 0.0, 1.0, 0, 1}, 2, 1, 0},
    {"StartNotANumber", {false, 1.0, nan, 1.0, 0, 1}, 0, 0, 0},
    {"InfiniteIntervalFreshCounter", {false, 5.0, 0.0, inf, 0, 1}, 0, 0, 0},
    {"InfiniteIntervalKeptCounter", {false, 5.0, 0.0, inf, 0, 1}, 1, 1, 0},
    {"CheckedRepeatedAtAnInstant", {true, 2.0, 0.0, 1.0, 0, 1}, 2, 0, 0},
    {"CheckedModeOne", {true, 1.0, 0.0, 0.25, 1, 1}, 0, 0, 0},
    {"CheckedFreshCounter", {true, 1.1, 0.0, 0.25, 0, 1}, 0, 0, 0},
    {"CheckedModeTwo", {true, 1.0, 0.0, 0.25, 2, 1}, 0, 0, 0},
    {"CheckedCounterBehindByAThousand", {true, 1000.0, 0.0, 1.0, 0, 1}, 1, 0, 0},
    {"CheckedTenths", {true, 0.7, 0.0, 0.1, 1, 1}, 0, 0, 0},
    {"CheckedManyStepsBelowTheCountLimit", {true, 4503599627370496.0, 0.0, 1.0, 0, 1},
     4503599627370493.0, 0, 0},
    {"CheckedOutsideEvents", {true, 3.0, 0.0, 1.0, 1, 0}, 0, 0, 0},
    {"CheckedTimeNotANumber", {true, nan, 0.0, 1.0, 0, 1}, 2, 0, 0},
    {"CheckedCounterNotANumber", {true, 2.0, 0.0, 1.0, 0, 1}, nan, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, SampleOrdinaryCase, ::testing::ValuesIn(ordinaryCases),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                           return std::string(info.param.name);
                         });

// Cases where the advance instant by instant never ends: a counter that
// adding 1 no longer changes (2^53 and beyond, an infinite time), or one that
// lies a trillion intervals behind the time. The counter stops at the first
// value that adding 1 leaves unchanged; only a counter that moved reports an
// instant reached.
struct EndlessCase {
  const char* name;
  SampleCase  setup;
  std::string expected;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class SampleEndlessCase : public TimeEventsTest,
                          public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(SampleEndlessCase, Ends) {
  const EndlessCase& c = GetParam();
  prepare(c.setup);
  EXPECT_EQ(sampleInChild(c.setup.call), c.expected);
}

// The counter that a recomputation from the time gives.
double fromTime(double time, double interval) { return sampleIndex(time, 0.0, interval); }

std::vector<EndlessCase> endlessCases() {
  const double t = 1e9, dt = 1e-3;
  const double behind = 1e12 + 1;  // the first instant after t + tol; checked below
  const double c7 = fromTime(1e7, 1e-9), c1 = fromTime(1.0, 1e-16);
  return {
      {"CounterFromTheTimeBeyondTheCountLimit",
       {"", {false, 1e7, 0.0, 1e-9, 0, 1}, 0, 0, 0},
       stateText(0, c7, c7, 1, c7 * 1e-9, c7 * 1e-9, 0)},
      {"CounterOfWholeSecondsBeyondTheCountLimit",
       {"", {false, 1e16, 0.0, 1.0, 0, 1}, 0, 0, 0},
       stateText(0, 1e16, 1e16, 1, 1e16, 1e16, 0)},
      {"CheckedCounterFromTheTimeBeyondTheCountLimit",
       {"", {true, 1.0, 0.0, 1e-16, 0, 1}, 0, 0, 0},
       stateText(0, c1, c1, 1, c1 * 1e-16, c1 * 1e-16, 0)},
      {"KeptCounterRunsUpToTheCountLimit",
       {"", {false, 1e7, 0.0, 1e-9, 0, 1}, 0, 1, 0},
       stateText(1, countLimit, countLimit, 1, countLimit * 1e-9, countLimit * 1e-9, 0)},
      {"InfiniteTime",
       {"", {false, inf, 0.0, 1.0, 0, 1}, 0, 0, 0},
       stateText(0, inf, inf, 1, 1e100, 1e100, 0)},
      {"InfiniteTimeWithAKeptCounter",
       {"", {false, inf, 0.0, 1.0, 0, 1}, 3, 1, 0},
       stateText(1, countLimit, countLimit, 1, countLimit, countLimit, 0)},
      {"CheckedInfiniteTime",
       {"", {true, inf, 0.0, 1.0, 0, 1}, 3, 0, 0},
       stateText(1, 3, countLimit, 1, countLimit, countLimit, 0)},
      {"CounterBelowTheNegativeCountLimit",
       {"", {false, 2.0, 0.0, 1.0, 0, 1}, -1e300, 1, 0},
       stateText(0, -1e300, -1e300, 1, -1e300, -1e300, 0)},
      {"CounterFarBehindTheTime",
       {"", {false, t, 0.0, dt, 0, 1}, 0, 1, 0},
       stateText(1, behind, behind, 1, behind * dt, behind * dt, 0)},
      {"CheckedCounterFarBehindTheTime",
       {"", {true, t, 0.0, dt, 0, 1}, 1, 0, 0},
       stateText(1, 1, behind, 1, behind * dt, behind * dt, 0)},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleEndlessCase, ::testing::ValuesIn(endlessCases()),
                         [](const ::testing::TestParamInfo<EndlessCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SampleOperators, ExpectationsOfTheEndlessCasesHold) {
  // The far-behind case: instant 1e12 lies within the tolerance of t, 1e12 + 1 beyond.
  const double t = 1e9, dt = 1e-3, reach = t + t * 5e-14;
  EXPECT_LE(1e12 * dt + 0.0, reach);
  EXPECT_GT((1e12 + 1) * dt + 0.0, reach);
  // The counters from the time lie at or beyond the count limit, and their
  // instants within the tolerance of the time.
  for (double c : {fromTime(1e7, 1e-9), fromTime(1.0, 1e-16)}) {
    EXPECT_GE(c, countLimit);
    EXPECT_EQ(c + 1.0, c);
  }
  EXPECT_LE(fromTime(1e7, 1e-9) * 1e-9, 1e7 + 1e7 * 5e-14);
  EXPECT_LE(fromTime(1.0, 1e-16) * 1e-16, 1.0 + 5e-14);
  EXPECT_LE(countLimit * 1e-9, 1e7);
}

// ---------------------------------------------------------------------------
// Every rounding mode a host may set: wherever the advance instant by instant
// ends, the operators leave exactly the state it leaves, bit for bit (a
// counter of -0 included), and a counter never falls back.

// The sample state as exact text: the doubles in hexadecimal, signs of zero shown.
std::string exactState(int result) {
  auto hex = [](double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return std::string(text);
  };
  return "result " + std::to_string(result) + " counter " + hex(sampleCounter[0]) + " next " +
         hex(sampleNextCounter[0]) + " active " + std::to_string(sampleActive[0]) + " event " +
         hex(nextTimeEvent) + " earliest " + hex(earliestTimeEvent) + " scale " + hex(timeScale);
}

std::string describeCall(const SampleCall& call, double counter, int initialized, double scale,
                         double pending) {
  char text[400];
  std::snprintf(text, sizeof text,
                "%s(time %a, start %a, interval %a, %s %d, event %d) from counter %a, "
                "initialized %d, scale %a, pending %a",
                call.checked ? "sampleEventChecked" : "sampleEvent", call.time, call.start,
                call.interval, call.checked ? "mode" : "initial", call.modeOrInitial, call.event,
                counter, initialized, scale, pending);
  return text;
}

// A sample state before a call.
struct SampleSetup {
  double counter;
  int    initialized;
  double scale;
  double pending;  // nextTimeEvent; 1e100 as the driver leaves it at an event pass
};

void prepareSetup(const SampleSetup& s) {
  clearModelMemory();
  resetTimeEvents();
  sampleCounter[0] = s.counter;
  sampleInitialized[0] = s.initialized;
  timeScale = s.scale;
  nextTimeEvent = s.pending;
}

// Compares the operator with the advance instant by instant from the same
// state, in the current rounding mode. Returns "" when they agree, "skipped"
// when the advance takes more than `bound` steps, else both states.
std::string compareWithReference(const SampleCall& call, const SampleSetup& setup, long bound,
                                 long* steps = nullptr) {
  prepareSetup(setup);
  ReferenceRun run;
  run.bound = bound;
  const int expectedResult = referenceCall(call, &run);
  if (!run.ended) return "skipped";
  if (steps) *steps = run.steps;
  const std::string expected = exactState(expectedResult);
  prepareSetup(setup);
  int result = -1;
  const bool raised = callGuarded(call, &result);
  const std::string actual = raised ? "raised" : exactState(result);
  if (actual == expected) return "";
  return describeCall(call, setup.counter, setup.initialized, setup.scale, setup.pending) +
         "\n  operator:  " + actual + "\n  advancing: " + expected;
}

class SampleInMode : public TimeEventsTest, public ::testing::WithParamInterface<ModeCase> {};

// Cases where the advance ends after instants beyond 2^53 in magnitude, or
// stops at a counter of 0 because the instant there is not a number.
struct ModeSampleCase {
  const char* name;
  SampleCall  call;
  SampleSetup setup;
};

const double two53 = 9007199254740992.0;

const ModeSampleCase modeSampleCases[] = {
    // 2^53 + 2 + 1 rounds to 2^53 + 4 to nearest: one instant further.
    {"CounterTwoAboveTheCountLimit",
     {true, 0.5, -(two53 + 2.0), 1.0, 0, 1},
     {two53 + 2.0, 0, 0.0, 1e100}},
    {"UncheckedCounterTwoAboveTheCountLimit",
     {false, 0.5, -(two53 + 2.0), 1.0, 0, 1},
     {two53 + 2.0, 1, 0.0, 1e100}},
    // Rounding upward, the counters beyond 2^53 are successive doubles.
    {"CounterAcrossTheCountLimit",
     {true, 5.5, -two53, 1.0, 0, 1},
     {two53 - 2.0, 0, 0.0, 1e100}},
    {"UncheckedCounterAcrossTheCountLimit",
     {false, 5.5, -two53, 1.0, 0, 1},
     {two53 - 2.0, 1, 0.0, 1e100}},
    {"HugeCounter",
     {false, 1.44e197, 0.0, 1.0, 0, 1},
     {1.44e197, 1, 0.0, 1e100}},
    {"HugeNegativeCounter",
     {true, -1.44e197, 0.0, 1.0, 0, 1},
     {-1.44e197 - 0x1p600, 0, 0.0, 1e100}},
    // 0 * inf is not a number: the advance stops at 0 (-0 rounding downward).
    {"NegativeCounterInfiniteIntervalAndTime",
     {false, inf, 0.0, inf, 0, 1},
     {-5.0, 1, 0.0, 1e100}},
    {"CheckedNegativeCounterInfiniteIntervalAndTime",
     {true, inf, 0.0, inf, 0, 1},
     {-5.0, 0, 0.0, 1e100}},
    {"FarNegativeCounterInfiniteIntervalAndTime",
     {false, inf, 0.0, inf, 0, 1},
     {-1000.0, 1, 0.0, 1e100}},
    // Runs of exact steps, then a rounding at 2^53.
    {"ThousandsOfStepsUpToTheCountLimit",
     {false, 1.0, -two53, 1.0, 0, 1},
     {two53 - 3000.0, 1, 0.0, 1e100}},
    {"ThousandsOfStepsAcrossZero",
     {true, 2500.5, 0.0, 1.0, 0, 1},
     {-400.0, 0, 0.0, 1e100}},
    {"CounterThatIsNotWhole",
     {true, 3000.0, 0.0, 1.0, 0, 1},
     {-0.3, 0, 0.0, 1e100}},
    // Thousands of instants beyond 2^53 in magnitude, more than the advance
    // takes one by one, so that it goes by runs of successive doubles there.
    // The start puts the instants at counter + 2^53 (or counter - 2^53), whole
    // numbers near 0 that the additions give exactly. From -(2^53 + 20000),
    // rounding upward or toward zero, the counter rises by 2 per instant up to
    // -2^53, then by 1; it stops in the run below -2^53, at its last double, or
    // 10000 instants beyond it. In the other two modes it does not move.
    {"RunBelowTheNegativeCountLimit",
     {false, -10000.5, two53, 1.0, 0, 1},
     {-(two53 + 20000.0), 1, 0.0, 1e100}},
    {"RunUpToTheNegativeCountLimit",
     {true, -0.5, two53, 1.0, 0, 1},
     {-(two53 + 20000.0), 0, 0.0, 1e100}},
    {"RunAcrossTheNegativeCountLimit",
     {false, 10000.5, two53, 1.0, 0, 1},
     {-(two53 + 20000.0), 1, 0.0, 1e100}},
    // The same on the other side: rounding upward, from 20000 below 2^53 by 1
    // up to 2^53, then by 2 for 10000 instants; from 2^53 + 20000 by 2. In the
    // other modes the counter stops at 2^53, or does not move.
    {"RunAcrossTheCountLimit",
     {true, 20000.5, -two53, 1.0, 0, 1},
     {two53 - 20000.0, 0, 0.0, 1e100}},
    {"RunBeyondTheCountLimit",
     {false, 40000.5, -two53, 1.0, 0, 1},
     {two53 + 20000.0, 1, 0.0, 1e100}},
};

TEST_P(SampleInMode, CasesBeyondTheCountLimitAreThoseOfTheAdvance) {
  const int mode = GetParam().mode;
  for (const ModeSampleCase& c : modeSampleCases) {
    SCOPED_TRACE(c.name);
    ChildOutcome child = inChild(20, [&](int fd) {
      std::fesetround(mode);
      sendText(fd, compareWithReference(c.call, c.setup, 100000));
    }, ChildClock::processor);
    ASSERT_TRUE(child.ok()) << describe(child);
    EXPECT_EQ(child.output, "");
  }
}

// What the advance itself gives in the cases above, where the mode matters.
TEST(SampleBeyondTheCountLimit, AdvanceGivesWhatTheModeMakesOfIt) {
  struct Expected {
    const char* name;
    int         mode;
    int         result;
    double      next, event;
  };
  const Expected cases[] = {
      {"CounterTwoAboveTheCountLimit", FE_TONEAREST, 1, two53 + 4.0, 2.0},
      {"CounterAcrossTheCountLimit", FE_UPWARD, 1, two53 + 6.0, 6.0},
      {"CounterAcrossTheCountLimit", FE_TONEAREST, 1, two53, 0.0},  // endless: stays at 2^53
      {"NegativeCounterInfiniteIntervalAndTime", FE_TONEAREST, 1, 0.0, 1e100},
      {"NegativeCounterInfiniteIntervalAndTime", FE_DOWNWARD, 1, -0.0, 1e100},
      {"RunBelowTheNegativeCountLimit", FE_TOWARDZERO, 1, -(two53 + 10000.0), -10000.0},
      {"RunUpToTheNegativeCountLimit", FE_UPWARD, 1, -two53, 0.0},
      {"RunAcrossTheNegativeCountLimit", FE_UPWARD, 1, -two53 + 10001.0, 10001.0},
      {"RunAcrossTheNegativeCountLimit", FE_TOWARDZERO, 1, -two53 + 10001.0, 10001.0},
      {"RunAcrossTheNegativeCountLimit", FE_TONEAREST, 0, -(two53 + 20000.0), -20000.0},
      {"RunAcrossTheCountLimit", FE_UPWARD, 1, two53 + 20002.0, 20002.0},
      {"RunBeyondTheCountLimit", FE_UPWARD, 1, two53 + 40002.0, 40002.0},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(::testing::Message() << e.name << " in mode " << e.mode);
    const ModeSampleCase* c = nullptr;
    for (const ModeSampleCase& m : modeSampleCases)
      if (std::string(m.name) == e.name) c = &m;
    ASSERT_NE(c, nullptr);
    ChildOutcome child = inChild(20, [&](int fd) {
      std::fesetround(e.mode);
      prepareSetup(c->setup);
      int result = -1;
      const bool raised = callGuarded(c->call, &result);
      char text[200];
      std::snprintf(text, sizeof text, "%d %a %a", raised ? -1 : result, sampleNextCounter[0],
                    nextTimeEvent);
      sendText(fd, text);
    }, ChildClock::processor);
    ASSERT_TRUE(child.ok()) << describe(child);
    char expected[200];
    std::snprintf(expected, sizeof expected, "%d %a %a", e.result, e.next, e.event);
    EXPECT_EQ(child.output, expected);
  }
}

// A seeded sweep: counters near 2^52, 2^53 and beyond, negative, zero and not
// whole; subnormal, huge and infinite intervals and starts; times a few
// instants or a few thousand beyond the counter's instant. Cases that the
// advance needs more than 4096 steps for are skipped; enough must remain,
// many of them beyond the first steps and beyond 2^53.
class SweepCases {
 public:
  explicit SweepCases(std::uint64_t seed) : random_(seed) {}

  void next(SampleCall* call, SampleSetup* setup) {
    const double interval = pickInterval();
    const double counter = pickCounter();
    const double start = pickStart(counter, interval);
    call->checked = coin(2);
    call->interval = interval;
    call->start = start;
    call->time = pickTime(counter, interval, start);
    call->modeOrInitial = call->checked ? (coin(5) ? static_cast<int>(below(3)) : 0)
                                        : (coin(5) ? 1 : 0);
    call->event = coin(10) ? 0 : 1;
    setup->counter = counter;
    setup->initialized = coin(2) ? 1 : 0;
    setup->scale = coin(2) ? 0.0 : (coin(2) ? std::fabs(start) : std::fabs(uniform(-1e3, 1e3)));
    if (!std::isfinite(setup->scale)) setup->scale = 0.0;
    setup->pending = coin(4) ? uniform(-1e3, 1e3) : 1e100;
  }

 private:
  std::uint64_t below(std::uint64_t n) { return random_() % n; }
  bool          coin(std::uint64_t n) { return below(n) == 0; }
  double        uniform(double a, double b) {
    return a + (b - a) * (static_cast<double>(random_() >> 11) * 0x1p-53);
  }
  double wholeNear(double center, double spread) {
    return center + std::floor(uniform(-spread, spread));
  }
  double anyFinitePositive() {
    for (;;) {
      std::uint64_t bits = random_() & 0x7fffffffffffffffull;
      double v;
      std::memcpy(&v, &bits, sizeof v);
      if (std::isfinite(v) && v > 0.0) return v;
    }
  }

  double pickInterval() {
    switch (below(8)) {
      case 0: return 1.0;
      case 1: return uniform(1e-3, 10.0);
      case 2: return std::ldexp(1.0, static_cast<int>(below(2098)) - 1074);  // 2^-1074 .. 2^1023
      case 3: return 0x1p-1074 * static_cast<double>(1 + below(1000));       // subnormal
      case 4: return coin(2) ? inf : DBL_MAX;
      case 5: return anyFinitePositive();
      case 6: return uniform(1e300, 1e308);
      default: return std::ldexp(uniform(0.5, 1.0), static_cast<int>(below(40)) - 20);
    }
  }

  double pickCounter() {
    const double two52 = 4503599627370496.0;
    switch (below(12)) {
      case 0: return wholeNear(0.0, 100.0);
      case 1: return wholeNear(two52, 200.0);
      case 2: return wholeNear(two53, 200.0);
      case 3: return wholeNear(-two53, 200.0);
      case 4: return wholeNear(2.0 * two53, 200.0);
      case 5: return wholeNear(-2.0 * two53, 200.0);
      case 6: return std::floor(anyFinitePositive()) * (coin(2) ? 1.0 : -1.0);
      case 7: return coin(2) ? 0.0 : -0.0;
      case 8: return uniform(-1e4, 1e4);  // not whole
      case 9: return -std::floor(uniform(0.0, 5000.0));
      case 10: return coin(3) ? (coin(2) ? inf : -inf) : std::nan("");
      default: return std::ldexp(std::floor(uniform(1.0, 1e6)), static_cast<int>(below(120)));
    }
  }

  double pickStart(double counter, double interval) {
    switch (below(7)) {
      case 0: return 0.0;
      case 1: return uniform(-1e3, 1e3);
      case 2: return -(counter * interval);  // instants near 0
      case 3: return coin(2) ? inf : -inf;
      case 4: return coin(2) ? 1e300 : -1e300;
      case 5: return 0x1p-1074 * (coin(2) ? 1.0 : -1.0);
      default: return -std::floor(counter) * interval + uniform(-1.0, 1.0);
    }
  }

  // A time some instants beyond the counter's: the instants rise by about
  // interval per step, or by the spacing of the counter where that is larger.
  double pickTime(double counter, double interval, double start) {
    const double here = counter * interval + start;
    double spacing = interval;
    if (std::isfinite(counter) && counter != 0.0) {
      const double gap = std::nextafter(std::fabs(counter), inf) - std::fabs(counter);
      if (gap > 1.0) spacing = gap * interval;
    }
    switch (below(8)) {
      case 0: return here;
      case 1: return here + spacing * static_cast<double>(below(50));
      case 2: return here + spacing * static_cast<double>(below(4000)) + spacing * uniform(0, 1);
      case 3: return here - spacing * uniform(0.0, 3.0);
      case 4: return coin(2) ? inf : (coin(2) ? -inf : std::nan(""));
      case 5: return uniform(-1e3, 1e3);
      case 6: return std::nextafter(here, coin(2) ? inf : -inf);
      default: return here + spacing * 100.0 * static_cast<double>(below(40));
    }
  }

  std::mt19937_64 random_;
};

// The sweep takes a second or so of processor time in the sanitizer build, and
// on a busy machine many times that in wall time: its bound counts processor
// time.
TEST_P(SampleInMode, SweepGivesWhatTheAdvanceGives) {
  const int mode = GetParam().mode;
  const std::uint64_t seed = 20261231u + static_cast<std::uint64_t>(mode);
  ChildOutcome child = inChild(120, [&](int fd) {
    std::fesetround(mode);
    SweepCases cases(seed);
    long compared = 0, skipped = 0, long_ = 0, beyond = 0, differ = 0;
    std::string first;
    for (int k = 0; k < 40000; ++k) {
      SampleCall call{};
      SampleSetup setup{};
      cases.next(&call, &setup);
      long steps = 0;
      const std::string outcome = compareWithReference(call, setup, 4096, &steps);
      if (outcome == "skipped") {
        ++skipped;
        continue;
      }
      ++compared;
      if (steps > 64) ++long_;
      if (steps > 0 && std::fabs(setup.counter) >= two53) ++beyond;
      if (!outcome.empty() && differ++ == 0) first = outcome;
    }
    sendText(fd, "compared " + std::to_string(compared) + " skipped " + std::to_string(skipped) +
                     " long " + std::to_string(long_) + " beyond " + std::to_string(beyond) +
                     " differ " + std::to_string(differ) + "\n" + first);
  }, ChildClock::processor);
  ASSERT_TRUE(child.ok()) << describe(child);
  long compared = 0, skipped = 0, long_ = 0, beyond = 0, differ = -1;
  ASSERT_EQ(std::sscanf(child.output.c_str(), "compared %ld skipped %ld long %ld beyond %ld differ %ld",
                        &compared, &skipped, &long_, &beyond, &differ),
            5)
      << child.output;
  EXPECT_EQ(differ, 0) << child.output;
  EXPECT_GE(compared, 20000) << child.output;
  EXPECT_GE(long_, 500) << child.output;
  // Rounding downward, adding 1 moves no counter beyond 2^53 in magnitude.
  if (mode != FE_DOWNWARD) {
    EXPECT_GE(beyond, 100) << child.output;
  }
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, SampleInMode, ::testing::ValuesIn(roundingModes),
                         modeName);

// The state at load, seen in a fresh copy of the program.
TEST(TimeEventsAtLoad, EveryValueIsZero) {
  expectInFreshProcess([] {
    EXPECT_EQ(nextTimeEvent, 0.0);
    EXPECT_EQ(earliestTimeEvent, 0.0);
    EXPECT_EQ(timeScale, 0.0);
    EXPECT_EQ(sampleCounter[0], 0.0);
    EXPECT_EQ(sampleNextCounter[0], 0.0);
    EXPECT_EQ(sampleInitialized[0], 0);
    EXPECT_EQ(sampleActive[0], 0);
  });
}

// ---------------------------------------------------------------------------
// sampleIndex and realElementAddress

TEST_F(SampleIndex, CountsWholeIntervalsUpward) {
  struct Case {
    double t, start, interval, index;
  };
  const Case cases[] = {
      {2.5, 0.0, 1.0, 3.0}, {2.0, 0.0, 1.0, 2.0},  {0.5, 0.0, 0.25, 2.0},
      {1.0, 1.0, 0.5, 0.0}, {0.5, 2.0, 1.0, -1.0}, {-0.1, 0.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sampleIndex(c.t, c.start, c.interval), c.index)
        << "t=" << c.t << " start=" << c.start << " interval=" << c.interval;
  }
}

TEST_F(RealElementAddress, RowMajorPosition) {
  double data[24] = {};
  const int dims2[2] = {2, 3};
  const int dims3[3] = {2, 3, 4};
  double* at[7] = {};
  ASSERT_FALSE(guarded([&] {
    at[0] = realElementAddress(2, dims2, data, 2, 1);
    at[1] = realElementAddress(2, dims2, data, 1, 1);
    at[2] = realElementAddress(2, dims2, data, 1, 3);
    at[3] = realElementAddress(2, dims2, data, 2, 3);
    at[4] = realElementAddress(3, dims3, data, 2, 3, 4);
    at[5] = realElementAddress(3, dims3, data, 1, 2, 1);
    at[6] = realElementAddress(0, dims3, data);
  }));
  EXPECT_EQ(at[0], data + 3);
  EXPECT_EQ(at[1], data + 0);
  EXPECT_EQ(at[2], data + 2);
  EXPECT_EQ(at[3], data + 5);
  EXPECT_EQ(at[4], data + 23);
  EXPECT_EQ(at[5], data + 4);
  EXPECT_EQ(at[6], data);
}

TEST_F(RealElementAddress, IndexOutOfBoundsIsAModelError) {
  const int dims[2] = {2, 3};
  double data[6] = {};
  struct Case {
    int i, j;
  };
  const Case cases[] = {{0, 1}, {3, 1}, {1, 0}, {1, 4}, {-1, 2}, {INT_MIN, 1}, {1, INT_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.i << ", " << c.j << ")");
    LogCapture log;
    currentTime = 0.0;
    double* volatile result = nullptr;
    const int i = c.i, j = c.j;
    const bool failed =
        guarded([&dims, &data, &result, i, j] { result = realElementAddress(2, dims, data, i, j); });
    EXPECT_TRUE(failed);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(log.lines(), (Lines{"(j>=1)&&(j<=dim)", "The following error was detected at time: 0",
                                  "Index out of bounds"}));
  }
}

}  // namespace
