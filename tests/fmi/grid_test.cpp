// The millisecond grid of fmiCompletedIntegratorStep in the four rounding
// modes: with m = 1000 * time, a step is on the grid when
// |m - floor(m + 0.5)| < 1e-4, that expression evaluated in the mode the host
// has set. The times, the reference and the library all run in that mode.
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runfixture.h"

namespace {

// The grid test as written, in the current rounding mode. Opaque to the
// optimiser: it must not be taken for a function of its argument alone and be
// moved across a change of mode.
__attribute__((noipa)) bool referenceOnGrid(double time) {
  const double m = 1000.0 * time;
  return std::fabs(m - std::floor(m + 0.5)) < 1e-4;
}

// ---------------------------------------------------------------------------
// Direct cases

enum class Expect { onGrid, offGrid, asReference };  // the last: the mode decides

struct GridCase {
  const char* name;
  double      time;
  Expect      expect;
};

const double inf = std::numeric_limits<double>::infinity();

const GridCase gridCases[] = {
    {"Zero", 0.0, Expect::onGrid},
    {"MinusZero", -0.0, Expect::onGrid},
    {"TwoMs", 0.002, Expect::onGrid},
    {"OneSecond", 1.0, Expect::onGrid},
    {"JustAboveTwoMs", 0.002 + 1e-10, Expect::onGrid},
    {"JustBelowTwoMs", 0.002 - 1e-10, Expect::onGrid},
    {"NinetyNsAbove", 0.002 + 9e-8, Expect::onGrid},
    {"NinetyNsBelow", 0.002 - 9e-8, Expect::onGrid},
    {"TwoHundredNsAbove", 0.002 + 2e-7, Expect::offGrid},
    {"TwoHundredNsBelow", 0.002 - 2e-7, Expect::offGrid},
    {"AtTheBoundAbove", 0.002 + 1e-7, Expect::asReference},
    {"AtTheBoundBelow", 0.002 - 1e-7, Expect::asReference},
    {"Tie", 0.0015, Expect::offGrid},
    {"JustBelowTie", 0.0015 - 1e-13, Expect::offGrid},
    {"JustAboveTie", 0.0015 + 1e-13, Expect::offGrid},
    {"MinusThreeMs", -0.003, Expect::onGrid},
    {"JustAboveMinusThreeMs", -0.003 + 5e-8, Expect::onGrid},
    {"JustBelowMinusThreeMs", -0.003 - 5e-8, Expect::onGrid},
    {"MinusTie", -0.0025, Expect::offGrid},
    {"MinusHalfMs", -0.0005, Expect::offGrid},
    {"MinusJustAboveTie", -0.0025 + 1e-13, Expect::offGrid},
    {"ThousandSecondsAndOneMs", 1000.001, Expect::onGrid},
    {"LongRunOffGrid", 86400.0005, Expect::offGrid},
    {"AroundTwoTo51", 0x1p51 / 1000.0, Expect::asReference},
    {"AroundTwoTo51AndAHalf", (0x1p51 + 0.5) / 1000.0, Expect::asReference},
    {"AroundTwoTo52", 0x1p52 / 1000.0, Expect::asReference},
    {"JustBelowTwoTo52", (0x1p52 - 0.5) / 1000.0, Expect::asReference},
    {"MinusAroundTwoTo52", -0x1p52 / 1000.0, Expect::asReference},
    {"AroundTwoTo53", 0x1p53 / 1000.0, Expect::asReference},
    {"AroundTwoTo63", 0x1p63 / 1000.0, Expect::asReference},
    {"MinusAroundTwoTo64", -0x1p64 / 1000.0, Expect::asReference},
    // Whole numbers of milliseconds, but m + 0.5 rounds away from them upward
    // (or toward zero, below zero): on the grid only in some modes.
    {"TenToThe16", 1e13, Expect::asReference},
    {"Huge", 1e300, Expect::asReference},
    {"MinusHuge", -1e300, Expect::asReference},
    {"Overflowing", 1e306, Expect::asReference},  // inf or the largest double
    {"Largest", DBL_MAX, Expect::asReference},
    // In hex: GCC 12 mis-initialises this table from DBL_TRUE_MIN under
    // -frounding-math.
    {"Smallest", 0x1p-1074, Expect::onGrid},
    {"Infinity", inf, Expect::offGrid},
    {"MinusInfinity", -inf, Expect::offGrid},
    {"NaN", std::nan(""), Expect::offGrid},
};

class GridInMode : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override { mode_.enter(GetParam().mode); }
  void TearDown() override { mode_.leave(); }
  RoundingMode mode_;
};

TEST_P(GridInMode, IsTheGridTestAsWritten) {
  for (const GridCase& c : gridCases) {
    SCOPED_TRACE(c.name);
    const bool reference = referenceOnGrid(c.time);
    if (c.expect != Expect::asReference) {
      ASSERT_EQ(reference, c.expect == Expect::onGrid) << "the case itself: " << c.name;
    }
    EXPECT_EQ(onMillisecondGrid(c.time), reference) << c.time;
  }
}

// Every time of a fine sweep around whole, half and nearly whole milliseconds.
TEST_P(GridInMode, AgreesWithTheReferenceOnASweep) {
  int differ = 0;
  double first = 0.0;
  for (int k = -3000; k <= 3000; ++k) {
    for (double offset : {0.0, 1e-10, -1e-10, 9.9e-8, -9.9e-8, 1e-7, -1e-7, 1.01e-7, -1.01e-7,
                          5e-4, -5e-4, 3.7e-5}) {
      const double time = k * 1e-3 + offset;
      if (onMillisecondGrid(time) != referenceOnGrid(time) && differ++ == 0) first = time;
    }
  }
  EXPECT_EQ(differ, 0) << "first at time " << first;
}

// A seeded sweep over magnitudes from 0 to beyond 2^53 milliseconds: whole
// numbers of milliseconds and offsets from them anywhere in (-1, 1) ms, close
// to the bound of 1e-4 ms and to half a millisecond, so that both the quick
// rejection and the test near the grid are compared with the test as written.
TEST_P(GridInMode, AgreesWithTheReferenceOnARandomSweep) {
  std::mt19937_64 random(20261231u + static_cast<unsigned>(GetParam().mode));
  auto unit = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  int differ = 0, onGrid = 0;
  double first = 0.0;
  for (int k = 0; k < 400000; ++k) {
    const double whole = std::floor(std::ldexp(unit(), static_cast<int>(random() % 56)));
    double offset = 0.0;
    switch (random() % 5) {
      case 0: offset = 2.0 * unit() - 1.0; break;
      case 1: offset = 1e-4 * (1.0 + (2.0 * unit() - 1.0) * 1e-3); break;
      case 2: offset = 1e-4 * (2.0 * unit() - 1.0); break;
      case 3: offset = 0.5 + (2.0 * unit() - 1.0) * 1e-9; break;
      default: offset = 1.0 - 1e-4 * (1.0 + (2.0 * unit() - 1.0) * 1e-3); break;
    }
    const double m = (random() % 2 ? whole + offset : -(whole + offset));
    const double time = m / 1000.0;
    const bool reference = referenceOnGrid(time);
    onGrid += reference;
    if (onMillisecondGrid(time) != reference && differ++ == 0) first = time;
  }
  EXPECT_EQ(differ, 0) << "first at time " << first;
  EXPECT_GT(onGrid, 40000) << "times on the grid in the sweep";
}

// ---------------------------------------------------------------------------
// The interval of times known to be off the grid

// The time n representable doubles above (n > 0) or below (n < 0) a time.
double ulpsAway(double time, int n) {
  for (; n > 0; --n) time = std::nextafter(time, inf);
  for (; n < 0; ++n) time = std::nextafter(time, -inf);
  return time;
}

TEST_P(GridInMode, TheIntervalCoversTheMillisecondLookedAtButNotItsGrid) {
  OffGridInterval known{0.0, 0.0};
  EXPECT_FALSE(onMillisecondGrid(0.0123456, &known));
  EXPECT_LT(known.low, 0.0123456);
  EXPECT_GT(known.high, 0.0123456);
  EXPECT_GT(known.low, 0.012 + 1.01e-7);
  EXPECT_LT(known.high, 0.013 - 1.01e-7);

  // A time on the grid moves it to the millisecond above that time.
  EXPECT_TRUE(onMillisecondGrid(-0.003 + 5e-8, &known));
  EXPECT_LT(known.low, -0.0025);
  EXPECT_GT(known.high, -0.0025);
  EXPECT_GT(known.low, -0.003 + 1.01e-7);

  // Beyond 2^31 ms (2147483.648 s), and for infinities and NaN, it stays empty.
  for (double time : {2.2e6, -2.2e6, 1e300, inf, -inf, std::nan("")}) {
    known = OffGridInterval{0.001, 0.002};
    EXPECT_EQ(onMillisecondGrid(time, &known), referenceOnGrid(time)) << time;
    EXPECT_FALSE(known.low < known.high) << time;
  }
}

// Times a sweep puts to the interval once a look at the grid has set it: its
// edges and a few ulps either side, the grid points and the bound of 1e-4 ms
// around them, anywhere in the same or the neighbouring milliseconds, times
// beyond the interval's range and the times that are no numbers.
double sweepTime(std::mt19937_64& random, const OffGridInterval& known, double w) {
  auto unit = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  const int ulps = static_cast<int>(random() % 9) - 4;
  const double neighbour = w + static_cast<double>(static_cast<int>(random() % 3) - 1);
  switch (random() % 10) {
    case 0: return ulpsAway(known.low, ulps);
    case 1: return ulpsAway(known.high, ulps);
    case 2: return ulpsAway(neighbour / 1000.0, ulps);
    case 3: return ulpsAway((neighbour + (random() % 2 ? 1e-4 : -1e-4)) / 1000.0, ulps);
    case 4: return ulpsAway((neighbour + (random() % 2 ? 2e-4 : 0.9998)) / 1000.0, ulps);
    case 5: return (neighbour + unit()) / 1000.0;
    case 6: {
      const double m = std::ldexp(unit(), 31 + static_cast<int>(random() % 990));
      return (random() % 2 ? m : -m) / 1000.0;
    }
    case 7: {
      const double odd[] = {inf, -inf, std::nan(""), 0.0, -0.0, DBL_MAX, 0x1p-1074};
      return odd[random() % 7];
    }
    default: return (w + unit()) / 1000.0;
  }
}

// The times per mode of the sweep below; WENDREL_GRID_SWEEP_TIMES sets another
// count (a long run offline), the default keeps the suite quick.
long long gridSweepTimes() {
  const char* text = std::getenv("WENDREL_GRID_SWEEP_TIMES");
  return text && *text ? std::atoll(text) : 2000000;
}

// A seeded sweep of the interval against the test as written: an interval set
// by a look at the grid in a random mode (in a millisecond anywhere from 0 to
// 2^53, half of them below 2^32, either sign), then times around it, most in
// the test's mode and one in eight in another mode set just for that call, as
// a host may switch between calls; after a time that moved the interval, a
// look at the first time sets it again. Every answer must be the test's in the
// mode of the call.
TEST_P(GridInMode, TheIntervalAgreesWithTheTestOnASeededSweep) {
  const int mode = GetParam().mode;
  const long long times = gridSweepTimes();
  std::mt19937_64 random(20270101u + static_cast<unsigned>(mode));
  auto unit = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  OffGridInterval known{0.0, 0.0};
  long long done = 0, differ = 0, inside = 0, onGrid = 0;
  double first = 0.0;
  auto compare = [&](double time, int callMode) {
    if (callMode != mode) std::fesetround(callMode);
    inside += known.low < time && time < known.high;
    const bool reference = referenceOnGrid(time);
    const bool answer = onMillisecondGrid(time, &known);
    if (callMode != mode) std::fesetround(mode);
    onGrid += reference;
    if (answer != reference && differ++ == 0) first = time;
    ++done;
  };
  while (done < times) {
    const int binade = static_cast<int>(random() % 2 ? random() % 32 : random() % 54);
    double w = std::floor(std::ldexp(unit(), binade));
    if (random() % 2) w = -w;
    const double anchor = (w + unit()) / 1000.0;
    compare(anchor, roundingModes[random() % 4].mode);
    for (int k = 0; k < 32; ++k) {
      const double time = sweepTime(random, known, w);
      compare(time, random() % 8 ? mode : roundingModes[random() % 4].mode);
      // A time elsewhere moved the interval: set it again, in any mode.
      if (!(known.low < anchor && anchor < known.high)) {
        compare(anchor, roundingModes[random() % 4].mode);
      }
    }
  }
  EXPECT_EQ(differ, 0) << "first at time " << std::hexfloat << first;
  EXPECT_GT(inside, done / 8) << "times inside the interval";
  EXPECT_GT(onGrid, done / 20) << "times on the grid";
  std::printf("%lld times, %lld inside the interval, %lld on the grid\n", done, inside, onGrid);
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, GridInMode, ::testing::ValuesIn(roundingModes), modeName);

// ---------------------------------------------------------------------------
// Rows of a run through the export: one second of steps of 1e-4 s.

class GridRows : public RunTestInMode {};

// The times of the last n rows of "data_2" (the last 24 * n bytes of the file).
std::vector<float> lastRowTimes(long n) {
  std::vector<float> times;
  FILE* f = std::fopen("dsres.mat", "rb");
  if (!f) return times;
  std::vector<float> rows(static_cast<size_t>(n) * 6);
  if (std::fseek(f, -n * rowBytes, SEEK_END) == 0 &&
      std::fread(rows.data(), sizeof(float), rows.size(), f) == rows.size()) {
    for (long i = 0; i < n; ++i) times.push_back(rows[static_cast<size_t>(i) * 6]);
  }
  std::fclose(f);
  return times;
}

TEST_P(GridRows, OneSecondOfSmallStepsWritesEveryMillisecond) {
  create(fmiFalse);
  ASSERT_EQ(initialize(0.0), fmiOK);
  const long started = fileSize("dsres.mat");  // with the row at time 0
  std::vector<float> expected = {0.0f};
  double last = 0.0;
  for (int k = 1; k <= 10000; ++k) {
    const double time = k * 1e-4;
    ASSERT_EQ(step(time), fmiOK);
    if (referenceOnGrid(time) && time > last) {
      expected.push_back(nearestEvenFloat(time));
      last = time;
    }
  }
  ASSERT_EQ(expected.size(), 1001u) << "the reference itself";
  const long rows = 1 + (fileSize("dsres.mat") - started) / rowBytes;
  EXPECT_EQ(rows, 1001);
  EXPECT_EQ(lastRowTimes(rows), expected);
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, GridRows, ::testing::ValuesIn(roundingModes), modeName);

}  // namespace
