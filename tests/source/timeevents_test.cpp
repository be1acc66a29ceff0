// Time-event merging, the two sample operators, sampleIndex and the element
// address of a multi-dimensional Real array.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "source/runtime.h"
#include "support/guard.h"
#include "support/logcapture.h"

namespace {

using Lines = std::vector<std::string>;

double mergeTol(double t) { return (std::fabs(t) + timeScale) * 1.3322676295501878e-15; }

// As the driver does at the start of an event call.
void startEventPass() { nextTimeEvent = 1e100; }

// ---------------------------------------------------------------------------
// registerTimeEvent

TEST(RegisterTimeEvent, FirstCandidateAfterTheResetIsPendingAndEarliest) {
  startEventPass();
  registerTimeEvent(4.0);
  EXPECT_EQ(nextTimeEvent, 4.0);
  EXPECT_EQ(earliestTimeEvent, 4.0);
}

TEST(RegisterTimeEvent, CandidatesAgainstAPendingEvent) {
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

TEST(RegisterTimeEvent, CandidatesCloseAfterTheEarliestMergeIntoTheLatest) {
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

TEST(RegisterTimeEvent, ToleranceGrowsWithTheSampleTimeScale) {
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

TEST(SampleEvent, InitialCallAtTheStartCountsTheStartInstant) {
  startEventPass();
  EXPECT_EQ(sampleEvent(1.0, 1.0, 0.5, 0, 1, 1), 1);
  EXPECT_EQ(sampleCounter[0], 1.0);
  EXPECT_EQ(sampleNextCounter[0], 1.0);
  EXPECT_EQ(sampleActive[0], 1);
  EXPECT_EQ(nextTimeEvent, 1.5);
  EXPECT_EQ(timeScale, 1.0);
}

TEST(SampleEvent, BeforeTheStartNothingIsReachedAndTheStartIsOffered) {
  startEventPass();
  EXPECT_EQ(sampleEvent(0.5, 2.0, 1.0, 0, 0, 1), 0);
  EXPECT_EQ(sampleCounter[0], 0.0);
  EXPECT_EQ(nextTimeEvent, 2.0);
}

TEST(SampleEvent, OnlyTheFirstEvaluationAtAnInstantReachesIt) {
  for (double counter : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "counter " << counter);
    sampleCounter[0] = counter;
    startEventPass();
    EXPECT_EQ(sampleEvent(2.0, 0.0, 1.0, 0, 0, 1), 1);
    EXPECT_EQ(sampleCounter[0], 3.0);
    EXPECT_EQ(nextTimeEvent, 3.0);
    startEventPass();
    EXPECT_EQ(sampleEvent(2.0, 0.0, 1.0, 0, 0, 1), 0);
    EXPECT_EQ(sampleCounter[0], 3.0);
    EXPECT_EQ(nextTimeEvent, 3.0);
  }
}

TEST(SampleEvent, OutsideEventsOnlyTheCounterIsSet) {
  startEventPass();
  sampleActive[0] = 0;
  EXPECT_EQ(sampleEvent(2.5, 0.0, 1.0, 0, 1, 0), 0);
  EXPECT_EQ(sampleCounter[0], 3.0);
  EXPECT_EQ(sampleActive[0], 0);
  EXPECT_EQ(nextTimeEvent, 1e100);
  // Initialisation stores the counter even when it is lower.
  EXPECT_EQ(sampleEvent(0.5, 0.0, 1.0, 0, 1, 0), 0);
  EXPECT_EQ(sampleCounter[0], 1.0);
  // Outside initialisation the counter only rises.
  sampleCounter[0] = 5.0;
  startEventPass();
  EXPECT_EQ(sampleEvent(2.5, 0.0, 1.0, 0, 0, 1), 0);
  EXPECT_EQ(sampleCounter[0], 5.0);
  EXPECT_EQ(nextTimeEvent, 5.0);
}

TEST(SampleEvent, InitializedSampleKeepsItsCounterAtEvents) {
  sampleInitialized[0] = 1;
  sampleCounter[0] = 1.0;
  startEventPass();
  EXPECT_EQ(sampleEvent(3.0, 0.0, 1.0, 0, 0, 1), 1);
  EXPECT_EQ(sampleCounter[0], 4.0) << "advanced instant by instant from 1";
}

TEST(SampleEvent, TimeMissingAnInstantByLessThanTheToleranceReachesIt) {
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
    EXPECT_EQ(sampleEvent(c.time, 0.0, 1.0, 0, 0, 1), c.reached);
    sampleCounter[0] = 2.0;
    EXPECT_EQ(sampleEventChecked(c.time, 0.0, 1.0, 0, 0, 1), c.reached);
  }
}

// ---------------------------------------------------------------------------
// sampleEventChecked

TEST(SampleEventChecked, RepeatedEvaluationsAtAnInstantAgree) {
  sampleCounter[0] = 2.0;
  for (int k = 0; k < 2; ++k) {
    startEventPass();
    EXPECT_EQ(sampleEventChecked(2.0, 0.0, 1.0, 0, 0, 1), 1);
    EXPECT_EQ(sampleCounter[0], 2.0);
    EXPECT_EQ(sampleNextCounter[0], 3.0);
    EXPECT_EQ(sampleActive[0], 1);
    EXPECT_EQ(nextTimeEvent, 3.0);
  }
}

TEST(SampleEventChecked, Modes) {
  // Mode 1 stores the counter from the time; a fresh counter at an event is
  // recomputed too.
  startEventPass();
  EXPECT_EQ(sampleEventChecked(1.0, 0.0, 0.25, 0, 1, 1), 1);
  EXPECT_EQ(sampleCounter[0], 4.0);
  EXPECT_EQ(sampleNextCounter[0], 5.0);
  EXPECT_EQ(nextTimeEvent, 1.25);

  sampleCounter[0] = 0.0;
  startEventPass();
  EXPECT_EQ(sampleEventChecked(1.1, 0.0, 0.25, 0, 0, 1), 0);
  EXPECT_EQ(sampleCounter[0], 5.0);
  EXPECT_EQ(nextTimeEvent, 1.25);

  // Mode 2 changes nothing.
  sampleCounter[0] = 0.0;
  sampleNextCounter[0] = 9.0;
  sampleActive[0] = 0;
  startEventPass();
  EXPECT_EQ(sampleEventChecked(1.0, 0.0, 0.25, 0, 2, 1), 0);
  EXPECT_EQ(sampleCounter[0], 0.0);
  EXPECT_EQ(sampleNextCounter[0], 9.0);
  EXPECT_EQ(sampleActive[0], 0);
  EXPECT_EQ(nextTimeEvent, 1e100);
}

// ---------------------------------------------------------------------------
// Sample intervals that are not positive

TEST(SampleOperators, IntervalThatIsNotPositiveIsAModelError) {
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
// sampleIndex and realElementAddress

TEST(SampleIndex, CountsWholeIntervalsUpward) {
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

TEST(RealElementAddress, RowMajorPosition) {
  double data[24] = {};
  const int dims2[2] = {2, 3};
  EXPECT_EQ(realElementAddress(2, dims2, data, 2, 1), data + 3);
  EXPECT_EQ(realElementAddress(2, dims2, data, 1, 1), data + 0);
  EXPECT_EQ(realElementAddress(2, dims2, data, 1, 3), data + 2);
  EXPECT_EQ(realElementAddress(2, dims2, data, 2, 3), data + 5);
  const int dims3[3] = {2, 3, 4};
  EXPECT_EQ(realElementAddress(3, dims3, data, 2, 3, 4), data + 23);
  EXPECT_EQ(realElementAddress(3, dims3, data, 1, 2, 1), data + 4);
  EXPECT_EQ(realElementAddress(0, dims3, data), data);
}

TEST(RealElementAddress, IndexOutOfBoundsIsAModelError) {
  const int dims[2] = {2, 3};
  double data[6] = {};
  struct Case {
    int i, j;
  };
  const Case cases[] = {{0, 1}, {3, 1}, {1, 0}, {1, 4}, {-1, 2}};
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
