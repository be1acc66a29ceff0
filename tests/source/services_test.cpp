// Small runtime services: stopwatch, memory vectors, shape codes, material
// packing and the driver accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "model/model.h"
#include "source/runtime.h"
#include "support/guard.h"
#include "support/logcapture.h"

// Replaces the stopwatch's clock reading (null restores the processor clock).
void setStopwatchClock(std::clock_t (*reader)());

namespace {

// ---------------------------------------------------------------------------
// Stopwatch

// Fake processor clock: hands out the queued readings in order.
std::vector<std::clock_t> fakeReadings;
// Index of the next queued reading. It stops at the end of the queue, whereas fakeReads goes on
// counting calls, so a test can prove that the clock was never read.
size_t                    fakeNext = 0;
int                       fakeReads = 0;

// Once the queue is used up the last reading repeats, so a test may read more often than it feeds.
// The queue must hold at least one reading, as back() needs a non-empty vector.
std::clock_t fakeClock() {
  ++fakeReads;
  return fakeNext < fakeReadings.size() ? fakeReadings[fakeNext++] : fakeReadings.back();
}

// The stopwatch state is global and shared. SetUp clears it and installs the fake clock; TearDown
// gives back the real clock, no hook and the real tick length, which tests outside this fixture
// depend on.
class Stopwatch : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeReadings.clear();
    fakeNext = 0;
    fakeReads = 0;
    // A larger reading left from an earlier test would make the first, smaller one look like a
    // wrap-around.
    lastClockTicks = 0;
    clockWrapOffset = 0.0;
    stopwatchStart = 0.0;
    stopwatchStarted = 0;
    clockHook = nullptr;
    // Must be saved before the next line overwrites it, or TearDown could not restore the
    // platform's value.
    savedSecondsPerTick = secondsPerTick;
    secondsPerTick = 0.001;  // a clock of 1000 ticks per second
    setStopwatchClock(fakeClock);
  }
  void TearDown() override {
    setStopwatchClock(nullptr);
    clockHook = nullptr;
    secondsPerTick = savedSecondsPerTick;
  }
  // Replaces the queue but leaves fakeNext where it is, so call it once per test, before the first
  // reading.
  void feed(std::vector<std::clock_t> readings) { fakeReadings = std::move(readings); }

  double savedSecondsPerTick = 0.0;
};

// Uses no fixture, since that would swap both the clock and the tick length under test.
TEST(StopwatchClock, TickLengthFollowsPlatformRate) {
  EXPECT_DOUBLE_EQ(secondsPerTick, 1.0 / CLOCKS_PER_SEC);
  // On the real clock elapsed time is never negative and starts near zero.
  double start = 0.0;
  cpuStopwatch(&start, 0);
  double elapsed = cpuStopwatch(&start, 1);
  EXPECT_GE(elapsed, 0.0);
  // A loose bound, so that a slow machine does not fail the test.
  EXPECT_LT(elapsed, 60.0);
}

TEST_F(Stopwatch, SinceStartFirstInTicksThenSeconds) {
  feed({5000, 7500, 9000});
  // The first call starts the stopwatch and returns the raw reading, not seconds. Later calls give
  // seconds since then: (7500 - 5000) * 0.001 = 2.5, then (9000 - 5000) * 0.001 = 4.
  EXPECT_EQ(cpuTimeSinceStart(), 5000.0);
  EXPECT_EQ(stopwatchStarted, 1);
  EXPECT_DOUBLE_EQ(cpuTimeSinceStart(), 2.5);
  EXPECT_DOUBLE_EQ(cpuTimeSinceStart(), 4.0);
}

TEST_F(Stopwatch, NullStartInStartModeOnlyReturnsReading) {
  feed({1234});
  EXPECT_EQ(cpuStopwatch(nullptr, 0), 1234.0);
  // Without a place to store the start, the reading still counts as the last one for detecting a
  // wrap-around.
  EXPECT_EQ(lastClockTicks, 1234);
}

TEST_F(Stopwatch, WrapAroundKeepsElapsedTimeGrowing) {
  feed({4000000000LL, 100, 200});
  double start = 0.0;
  EXPECT_EQ(cpuStopwatch(&start, 0), 4000000000.0);
  // 100 after 4e9: the count wrapped, so 2^32 ticks are added.
  EXPECT_DOUBLE_EQ(cpuStopwatch(&start, 1), (4294967296.0 + 100 - 4000000000.0) * 0.001);
  EXPECT_EQ(clockWrapOffset, 4294967296.0);
  // Counting goes on from the wrapped value without another wrap.
  EXPECT_DOUBLE_EQ(cpuStopwatch(&start, 1), (4294967296.0 + 200 - 4000000000.0) * 0.001);
  // The offset is added once per wrap: 200 is above the last reading of 100, so it stays at 2^32.
  EXPECT_EQ(clockWrapOffset, 4294967296.0);
}

TEST_F(Stopwatch, WrapAroundIsSharedByAllStopwatches) {
  feed({5000, 10, 20});
  double first = 0.0;
  double second = 0.0;
  cpuStopwatch(&first, 0);
  // 10 is below the 5000 read for the first stopwatch, so the wrap is noticed here, although this
  // stopwatch has only just started.
  EXPECT_EQ(cpuStopwatch(&second, 0), 4294967296.0 + 10);
  EXPECT_DOUBLE_EQ(cpuStopwatch(&first, 1), (4294967296.0 + 20 - 5000) * 0.001);
  // This fourth call finds the queue of three used up and reads 20 again: 20 - 10 = 10 ticks, or
  // 0.010 s.
  EXPECT_DOUBLE_EQ(cpuStopwatch(&second, 1), 0.010);
}

TEST_F(Stopwatch, FailedReadingInElapsedMode) {
  feed({3000, -1, 3500});
  double start = 1000.0;
  lastClockTicks = 0;
  EXPECT_EQ(cpuStopwatch(&start, 1), 2.0);
  // A failed reading counts as 0 ticks, so the result is (0 - 1000) * 0.001 = -1. Handled as an
  // ordinary reading below 3000, it would have added 2^32 ticks.
  EXPECT_DOUBLE_EQ(cpuStopwatch(&start, 1), -1.0);
  // The failure is no wrap-around and no new last reading.
  EXPECT_EQ(lastClockTicks, 3000);
  EXPECT_EQ(clockWrapOffset, 0.0);
  EXPECT_DOUBLE_EQ(cpuStopwatch(&start, 1), 2.5);
}

TEST_F(Stopwatch, FailedReadingInStartMode) {
  feed({-1});
  double start = 77.0;
  EXPECT_EQ(cpuStopwatch(&start, 0), 0.0);
  EXPECT_EQ(start, 0.0);
  // Reads the queued -1 a second time; the failure gives 0 with a null start too.
  EXPECT_EQ(cpuStopwatch(nullptr, 0), 0.0);
  EXPECT_EQ(lastClockTicks, 0);
  EXPECT_EQ(clockWrapOffset, 0.0);
}

double hookStart = 0.0;
int    hookMode = -1;
// Records its arguments for the test; -1 in hookStart stands for a null start.
double fixedHook(double* start, int mode) {
  hookStart = start ? *start : -1.0;
  hookMode = mode;
  return 42.0;
}

TEST_F(Stopwatch, HookReplacesClockEntirely) {
  feed({5000});
  clockHook = fixedHook;
  double start = 3.0;
  // Mode 7 reaches the hook as given, and its 42 comes back without being scaled by the tick
  // length.
  EXPECT_EQ(cpuStopwatch(&start, 7), 42.0);
  EXPECT_EQ(hookStart, 3.0);
  EXPECT_EQ(hookMode, 7);
  EXPECT_EQ(cpuTimeSinceStart(), 42.0);
  EXPECT_EQ(hookMode, 0);
  EXPECT_EQ(fakeReads, 0);
  EXPECT_EQ(lastClockTicks, 0);
  EXPECT_EQ(start, 3.0);
}

// ---------------------------------------------------------------------------
// Memory vectors

TEST(MemoryVector, ReadsAndWritesFirstElement) {
  double v[3] = {1.5, 2.5, 3.5};
  EXPECT_EQ(getMemory(v, 1, 3), 1.5);
  EXPECT_EQ(getMemory(v, 3, 1), 1.5);
  // The first argument decides whether to write: with 0 the vector stays as it is. The return
  // value is 0 either way.
  EXPECT_EQ(putMemory(0, v, 1, 3, 9.0), 0.0);
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(putMemory(1, v, 1, 3, 9.0), 0.0);
  EXPECT_EQ(v[0], 9.0);
  EXPECT_EQ(v[1], 2.5);
  EXPECT_EQ(v[2], 3.5);
  double m[4] = {4.0, 0, 0, 0};
  // A 2 by 2 matrix is accepted as well; the error case below is the one with both dimensions 1.
  EXPECT_EQ(getMemory(m, 2, 2), 4.0);
}

TEST(MemoryVector, ScalarArgumentIsModelError) {
  struct Case {
    const char* message;
    void (*call)(double* memory);
  };
  const Case cases[] = {
      {"Memory argument to getMemory must be a vector.",
       [](double* memory) { getMemory(memory, 1, 1); }},
      {"Memory argument to putMemory must be a vector.",
       [](double* memory) { putMemory(1, memory, 1, 1, 5.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh capture per case keeps the lines of one error out of the next comparison.
    LogCapture capture;
    currentTime = 0.25;
    double memory = 3.0;
    bool returned = false;
    bool unwound = guarded([&] {
      c.call(&memory);
      // Reached only if the call comes back, so the flag staying false shows that the error left
      // from inside it.
      returned = true;
    });
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(returned);
    EXPECT_EQ(terminateCode, 1);
    EXPECT_EQ(memory, 3.0);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "The following error was detected at time: 0.25", c.message}));
    // No fixture resets these globals here, so the loop does it for the next case and for later
    // tests.
    currentTime = 0.0;
    terminateCode = 0;
  }
}

// ---------------------------------------------------------------------------
// Shape codes

struct ShapeCase {
  const char* name;
  // A double, because the largest expected code, 200 + 2147483647, does not fit in a 32-bit int.
  double      code;
};

// Names match only whole and in lower case, so "Box" and "box " are not shapes. Other texts give
// 200 plus the integer they begin with: "12abc" gives 212, "-3" gives 197, and "x12", with no
// leading number, gives 200.
TEST(ShapeTypeCode, NamesAndNumbers) {
  const ShapeCase cases[] = {
      {"box", 101},       {"sphere", 102},    {"cylinder", 103},     {"cone", 104},
      {"pipe", 105},      {"beam", 106},      {"wirebox", 107},      {"gearwheel", 108},
      {"vector", 109},    {"pipecylinder", 110}, {"spring", 111},    {"tire", 112},
      {"tyre", 112},      {"Sphere", 200},    {"Box", 200},          {"", 200},
      {"box ", 200},      {"5", 205},         {"12abc", 212},        {"-3", 197},
      {"  +7", 207},      {"x12", 200},
      // Beyond the int range the number is held to it.
      {"99999999999999999999", 200.0 + 2147483647.0},
      {"-99999999999999999999", 200.0 - 2147483648.0},
  };
  for (const ShapeCase& c : cases) {
    EXPECT_EQ(shapeTypeCode(c.name), c.code) << "name \"" << c.name << "\"";
  }
}

// ---------------------------------------------------------------------------
// Material packing

struct MaterialCase {
  double r, g, b, specular;
  double packed;
};

// Each colour becomes two digits, its value times 99 cut to a whole number, and specular one
// digit, times 9. For 0.5, 0.25, 0.75, 0.5 that is 49, 24, 74 and 4, packed as 4924744. Inputs are
// held to 0..1 first, so 2 gives 99 and -1 gives 00.
TEST(PackMaterial, DigitsOfColourAndSpecular) {
  const MaterialCase cases[] = {
      {1, 1, 1, 1, 9999999},
      {0, 0, 0, 0, 0},
      {0.5, 0.25, 0.75, 0.5, 4924744},
      {0.8, 0.6, 0.4, 0.7, 7959396},
      {2, -1, 0.3, 0.2, 9900291},
  };
  for (const MaterialCase& c : cases) {
    EXPECT_EQ(packMaterial(c.r, c.g, c.b, c.specular), c.packed)
        << c.r << ", " << c.g << ", " << c.b << ", " << c.specular;
  }
}

// Converting a double that is not a number or lies outside the int range to int is undefined in
// C++, so limiting has to come before the conversion. Not a number counts as 0: nan, 1, nan, 1
// packs as 00 99 00 9, which is 99009.
TEST(PackMaterial, HugeAndNotANumberStayInRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const MaterialCase cases[] = {
      {1e300, 1e300, 1e300, 1e300, 9999999},
      {-1e300, -1e300, -1e300, -1e300, 0},
      {inf, -inf, inf, -inf, 9900990},
      {nan, nan, nan, nan, 0},
      {nan, 1, nan, 1, 99009},
      {3e9, 0.5, 0, 0, 9949000},
  };
  for (const MaterialCase& c : cases) {
    double packed = packMaterial(c.r, c.g, c.b, c.specular);
    EXPECT_EQ(packed, c.packed) << c.r << ", " << c.g << ", " << c.b << ", " << c.specular;
    EXPECT_GE(packed, 0.0);
    EXPECT_LE(packed, 9999999.0);
  }
}

// ---------------------------------------------------------------------------
// Accessors and no-ops

TEST(DriverAccessors, ReflectDriverState) {
  startTime = -2.5;
  eventFlag = 1;
  EXPECT_EQ(getStartTime(), -2.5);
  EXPECT_EQ(getEventFlag(), 1);
  // Changed a second time to show that the accessor reads the current value.
  eventFlag = 0;
  EXPECT_EQ(getEventFlag(), 0);
  // Puts the shared global back, as no fixture does it for the tests that follow.
  startTime = 0.0;
  noOperation();
  EXPECT_EQ(returnZero(), 0);
}

}  // namespace
