// nearestFloat, the conversion of every result value, in the four rounding
// modes: it must give the float nearest to the value (ties to even) whatever
// mode the host has set, checked against the conversion in round-to-nearest,
// on a table of hard cases and a seeded sweep of bit patterns.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

#include "results/results.h"
#include "support/roundingmode.h"

namespace {

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

double doubleOf(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// Equal bit patterns (so -0 is not 0), any NaN equal to any NaN.
bool same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

std::string show(double v) {
  std::ostringstream s;
  s << std::hexfloat << v;
  return s.str();
}

// ---------------------------------------------------------------------------
// Hard cases. The values are hex literals: decimal literals and DBL_TRUE_MIN
// would be rounded (or, with GCC 12, mis-initialised) under -frounding-math.

struct NearestCase {
  const char* name;
  double      value;
  float       nearest;
};
void PrintTo(const NearestCase& c, std::ostream* os) { *os << c.name; }

const double inf = __builtin_huge_val();
const float  inff = __builtin_huge_valf();

const NearestCase nearestCases[] = {
    {"One", 0x1p0, 0x1p0f},
    {"PointOne", 0.1, 0x1.99999ap-4f},
    {"PointThree", 0.3, 0x1.333334p-2f},
    {"MinusPointOne", -0.1, -0x1.99999ap-4f},
    {"OneNanosecond", 1e-9, 0x1.12e0bep-30f},
    {"ThirdBelowOne", 0x1.5555555555555p-2, 0x1.555556p-2f},
    // 1 + 2^-24 lies halfway between 1 and 1 + 2^-23, 1 + 3 * 2^-24 between
    // 1 + 2^-23 and 1 + 2^-22: the even neighbour wins.
    {"TieToEvenBelow", 0x1.000001p0, 0x1p0f},
    {"TieToEvenAbove", 0x1.000003p0, 0x1.000004p0f},
    {"JustAboveTie", 0x1.0000010000001p0, 0x1.000002p0f},
    {"JustBelowTie", 0x1.0000008ffffffp0, 0x1p0f},
    {"JustBelowTieAbove", 0x1.000002fffffffp0, 0x1.000002p0f},
    {"MinusTieToEvenBelow", -0x1.000001p0, -0x1p0f},
    {"MinusTieToEvenAbove", -0x1.000003p0, -0x1.000004p0f},
    {"MinusJustAboveTie", -0x1.0000010000001p0, -0x1.000002p0f},
    {"TieBelowAPowerOfTwo", 0x1.ffffffp0, 0x1p1f},
    {"JustBelowPowerOfTwo", 0x1.fffffffffffffp0, 0x1p1f},
    {"TieAtAnExponentStep", 0x1.fffffe8p-1, 0x1.fffffep-1f},
    // The top of the range: from the largest float to the midpoint between it
    // and 2^128 the nearest is the largest float, from the midpoint on infinity.
    {"Largest", 0x1.fffffep127, 0x1.fffffep127f},
    {"AboveLargest", 0x1.fffffe0000001p127, 0x1.fffffep127f},
    {"BetweenLargestAndBoundary", 0x1.fffffe8p127, 0x1.fffffep127f},
    {"JustBelowBoundary", 0x1.fffffefffffffp127, 0x1.fffffep127f},
    {"Boundary", 0x1.ffffffp127, inff},
    {"JustAboveBoundary", 0x1.ffffff0000001p127, inff},
    {"TwoTo128", 0x1p128, inff},
    {"LargestDouble", 0x1.fffffffffffffp1023, inff},
    {"MinusLargest", -0x1.fffffep127, -0x1.fffffep127f},
    {"MinusBetweenLargestAndBoundary", -0x1.fffffe8p127, -0x1.fffffep127f},
    {"MinusJustBelowBoundary", -0x1.fffffefffffffp127, -0x1.fffffep127f},
    {"MinusBoundary", -0x1.ffffffp127, -inff},
    {"MinusLargestDouble", -0x1.fffffffffffffp1023, -inff},
    // Normal and subnormal floats meet at 2^-126; subnormals are steps of 2^-149.
    {"SmallestNormal", 0x1p-126, 0x1p-126f},
    {"TieBelowSmallestNormal", 0x1.fffffep-127, 0x1p-126f},
    {"LargestSubnormal", 0x1.fffffcp-127, 0x1.fffffcp-127f},
    {"SubnormalTieToEvenBelow", 0x1.4p-148, 0x1p-148f},      // 2.5 steps: 2
    {"SubnormalTieToEvenAbove", 0x1.cp-148, 0x1p-147f},      // 3.5 steps: 4
    {"SubnormalJustAboveTie", 0x1.4000000000001p-148, 0x1.8p-148f},
    {"SubnormalJustBelowTie", 0x1.bffffffffffffp-148, 0x1.8p-148f},
    {"MinusSubnormalTie", -0x1.4p-148, -0x1p-148f},
    {"SmallestSubnormal", 0x1p-149, 0x1p-149f},
    {"ThreeHalvesSmallest", 0x1.8p-149, 0x1p-148f},          // 1.5 steps: 2
    {"ThreeQuartersSmallest", 0x1.8p-150, 0x1p-149f},
    // Half the smallest subnormal is a tie between it and 0 (even); below it 0.
    {"HalfSmallest", 0x1p-150, 0.0f},
    {"JustAboveHalfSmallest", 0x1.0000000000001p-150, 0x1p-149f},
    {"JustBelowHalfSmallest", 0x1.fffffffffffffp-151, 0.0f},
    {"MinusHalfSmallest", -0x1p-150, -0.0f},
    {"MinusJustAboveHalfSmallest", -0x1.0000000000001p-150, -0x1p-149f},
    {"QuarterSmallest", 0x1p-151, 0.0f},
    {"FarBelow", 0x1p-1000, 0.0f},
    {"MinusFarBelow", -0x1p-1000, -0.0f},
    {"SmallestDouble", 0x1p-1074, 0.0f},
    {"MinusSmallestDouble", -0x1p-1074, -0.0f},
    {"Zero", 0.0, 0.0f},
    {"MinusZero", -0.0, -0.0f},
    {"Infinity", inf, inff},
    {"MinusInfinity", -inf, -inff},
    {"NaN", __builtin_nan(""), __builtin_nanf("")},
    {"MinusNaN", -__builtin_nan(""), -__builtin_nanf("")},
};

class NearestFloatCase
    : public ::testing::TestWithParam<std::tuple<ModeCase, NearestCase>> {
 protected:
  void SetUp() override { mode_.enter(std::get<0>(GetParam()).mode); }
  void TearDown() override { mode_.leave(); }
  RoundingMode mode_;
};

TEST_P(NearestFloatCase, IsTheNearestEvenFloat) {
  const NearestCase& c = std::get<1>(GetParam());
  ASSERT_TRUE(same(nearestEvenFloat(c.value), c.nearest)) << "the case itself: " << c.name;
  const float got = nearestFloat(c.value);
  EXPECT_TRUE(same(got, c.nearest))
      << show(c.value) << " gave " << show(got) << ", nearest " << show(c.nearest);
}

INSTANTIATE_TEST_SUITE_P(
    HardCases, NearestFloatCase,
    ::testing::Combine(::testing::ValuesIn(roundingModes), ::testing::ValuesIn(nearestCases)),
    [](const ::testing::TestParamInfo<std::tuple<ModeCase, NearestCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// ---------------------------------------------------------------------------
// A seeded sweep of bit patterns in each mode.

class NearestFloatSweep : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override { mode_.enter(GetParam().mode); }
  void TearDown() override { mode_.leave(); }
  RoundingMode mode_;
};

// Values of five kinds, with random signs: any double; a float's neighbourhood
// (the 29 bits below a normal float's last bit at random, at the midpoint, or
// one double step beside it); subnormal midpoints and their neighbours; any
// mantissa at exponents from below the subnormals to beyond the float range.
double sweepValue(std::mt19937_64& random) {
  const uint64_t r = random();
  const uint64_t sign = (random() & 1) << 63;
  switch (r % 5) {
    case 0:
      return doubleOf(random());
    case 1: {
      float f;
      const uint32_t fb = static_cast<uint32_t>(random()) & 0x7fffffffu;
      std::memcpy(&f, &fb, sizeof f);
      uint64_t db;
      const double widened = f;
      std::memcpy(&db, &widened, sizeof db);
      uint64_t low = random() & ((uint64_t{1} << 29) - 1);
      switch ((r >> 8) % 4) {
        case 0: low = uint64_t{1} << 28; break;
        case 1: low = (uint64_t{1} << 28) + 1; break;
        case 2: low = (uint64_t{1} << 28) - 1; break;
        default: break;
      }
      if (std::fpclassify(f) != FP_NORMAL) low = 0;
      return doubleOf(((db & ~((uint64_t{1} << 29) - 1)) | low) | sign);
    }
    case 2: {
      const double tie = std::ldexp(static_cast<double>(2 * (random() % (1u << 23)) + 1), -150);
      const int step = static_cast<int>((r >> 8) % 3) - 1;
      double v = tie;
      if (step > 0) v = std::nextafter(tie, inf);
      if (step < 0) v = std::nextafter(tie, 0.0);
      return sign ? -v : v;
    }
    case 3: {
      const uint64_t exponent = 1023 - 160 + random() % 45;  // 2^-160 .. 2^-116
      return doubleOf(sign | (exponent << 52) | (random() & ((uint64_t{1} << 52) - 1)));
    }
    default: {
      const uint64_t exponent = 1023 + 120 + random() % 10;  // 2^120 .. 2^129
      return doubleOf(sign | (exponent << 52) | (random() & ((uint64_t{1} << 52) - 1)));
    }
  }
}

TEST_P(NearestFloatSweep, AgreesWithTheNearestEvenFloat) {
  std::mt19937_64 random(20240611u + static_cast<unsigned>(GetParam().mode));
  int differ = 0;
  double first = 0.0;
  for (int k = 0; k < 300000; ++k) {
    const double value = sweepValue(random);
    if (!same(nearestFloat(value), nearestEvenFloat(value)) && differ++ == 0) first = value;
  }
  EXPECT_EQ(differ, 0) << "first at " << show(first) << ": " << show(nearestFloat(first))
                       << " for " << show(nearestEvenFloat(first));
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, NearestFloatSweep, ::testing::ValuesIn(roundingModes),
                         modeName);

}  // namespace
