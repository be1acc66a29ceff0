// The four rounding modes a host may set, a guard that sets one for a test and
// puts the previous one back, and the nearest float (ties to even) as the
// conversion gives it in round-to-nearest. Tests that use these must be
// compiled with -frounding-math, so that their own arithmetic follows the mode
// at run time instead of being folded in the default mode.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <ostream>
#include <string>

struct ModeCase {
  const char* name;
  int         mode;
};
inline void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

inline const ModeCase roundingModes[] = {{"ToNearest", FE_TONEAREST},
                                         {"Upward", FE_UPWARD},
                                         {"Downward", FE_DOWNWARD},
                                         {"TowardZero", FE_TOWARDZERO}};

inline std::string modeName(const ::testing::TestParamInfo<ModeCase>& info) {
  return info.param.name;
}

// Sets a rounding mode and puts the previous one back.
class RoundingMode {
 public:
  void enter(int mode) {
    saved_ = std::fegetround();
    ASSERT_EQ(std::fesetround(mode), 0);
    ASSERT_EQ(std::fegetround(), mode);
  }
  void leave() { EXPECT_EQ(std::fesetround(saved_), 0); }

 private:
  int saved_ = FE_TONEAREST;
};

// The float nearest to value, ties to even: the conversion in round-to-nearest,
// whatever mode the caller is in (it is put back).
inline float nearestEvenFloat(double value) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  volatile double in = value;
  volatile float out = static_cast<float>(in);
  std::fesetround(saved);
  return out;
}
