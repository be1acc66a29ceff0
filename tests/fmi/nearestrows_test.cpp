// The values of "dsres.mat" are the floats nearest to the unit's values (ties
// to even) whatever rounding mode the host has set before it instantiates the
// unit: a run through the exports from the start time 0.1 with Euler steps of
// one millisecond, its file read back with libmatio and compared with the
// nearest floats of the values the host reads from the unit at each row.
#include <cfenv>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "results/matfixture.h"
#include "runfixture.h"
#include "support/roundingmode.h"

namespace {

class NearestRows : public RunTestInMode {
 protected:
  // time, u, x1, der(x1), x2, der(x2) as the unit holds them now: one row of
  // "data_2" before it becomes floats.
  std::vector<double> currentRow(double time) {
    return {time, get(vrU), get(vrX1), get(vrDerX1), get(vrX2), get(vrDerX2)};
  }
};

// Ten digits, formatted in round-to-nearest (the C library's formatting follows
// the mode too).
std::string show(double v) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  std::ostringstream s;
  s << std::setprecision(10) << v;
  std::fesetround(saved);
  return s.str();
}

// Each element of the matrix against the nearest float of its value.
void expectNearest(const MatData& m, const std::vector<std::vector<double>>& columns,
                   const char* name) {
  ASSERT_EQ(m.cols, static_cast<int>(columns.size())) << name;
  for (int j = 0; j < m.cols; ++j) {
    ASSERT_EQ(m.rows, static_cast<int>(columns[j].size())) << name;
    for (int i = 0; i < m.rows; ++i) {
      const float nearest = nearestEvenFloat(columns[j][i]);
      EXPECT_EQ(static_cast<float>(m.at(i, j)), nearest)
          << name << "(" << i << "," << j << ") is " << show(m.at(i, j)) << " for "
          << show(columns[j][i]) << ", nearest " << show(nearest);
    }
  }
}

TEST_P(NearestRows, AreTheNearestFloatsOfTheUnitsValues) {
  create(fmiFalse);
  const fmiValueReference refs[] = {vrW, vrZ, vrX1Start, vrX2Start, vrU};
  const double parameters[] = {1.1, 0.3, 0.7, -0.2, 0.9};
  ASSERT_EQ(fmi.fmiSetReal(c_, refs, 5, parameters), fmiOK);
  const double start = 0.1;
  ASSERT_EQ(initialize(start), fmiOK);
  std::vector<std::vector<double>> rows = {currentRow(start)};
  double x[2] = {get(vrX1), get(vrX2)};
  for (int k = 1; k <= 5; ++k) {
    const double h = 1e-3;
    double der[2];
    ASSERT_EQ(fmi.fmiGetDerivatives(c_, der, 2), fmiOK);
    for (int i = 0; i < 2; ++i) x[i] += h * der[i];
    const double time = start + k * h;
    ASSERT_EQ(fmi.fmiSetTime(c_, time), fmiOK);
    ASSERT_EQ(fmi.fmiSetContinuousStates(c_, x, 2), fmiOK);
    ASSERT_EQ(fmi.fmiGetDerivatives(c_, der, 2), fmiOK);
    ASSERT_EQ(step(time), fmiOK);
    rows.push_back(currentRow(time));
  }
  ASSERT_EQ(fmi.fmiTerminate(c_), fmiOK);

  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  // "data_1": the start time and the second time (1e-9), then w, z, x1_0, x2_0.
  std::vector<double> constants(parameters, parameters + 4);
  std::vector<double> first = {start}, second = {1e-9};
  first.insert(first.end(), constants.begin(), constants.end());
  second.insert(second.end(), constants.begin(), constants.end());
  const MatData& data1 = f.matrices["data_1"];
  expectNearest(data1, {first, second}, "data_1");
  expectNearest(f.matrices["data_2"], rows, "data_2");

  // The start time and z are 0.1f and 0.3f (0.1000000015 and 0.3000000119),
  // not the floats below them that a conversion rounding downward gives.
  ASSERT_EQ(data1.rows, 5);
  EXPECT_EQ(show(data1.at(0, 0)), "0.1000000015");
  EXPECT_EQ(show(data1.at(2, 0)), "0.3000000119");
  EXPECT_EQ(show(f.matrices["data_2"].at(0, 0)), "0.1000000015");
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, NearestRows, ::testing::ValuesIn(roundingModes),
                         modeName);

}  // namespace
