// Event-step prediction: step measurement, the two scaled windows, and the
// crossing candidates of time events and predictable relations.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "model/model.h"
#include "support/runtimestate.h"
#include "testmodel.h"

namespace {

// Calls the prediction as the driver does after a successful call and returns
// the factor by which it scaled a derivative of 1.
double predict(double t, const double* z, int n, int initial = 0, int event = 0, int nder = 1) {
  double derivative[1] = {1.0};
  predictEventStep(t, initial, event, z, n, derivative, nder);
  return derivative[0];
}

const double noIndicators[2 * testRelations] = {};

// Every test starts from the prediction's state at load, with empty histories.
class Prediction : public ::testing::Test {
 protected:
  void SetUp() override { resetDriverModuleState(); }
  void TearDown() override { resetDriverModuleState(); }
};

TEST_F(Prediction, StepIsMeasuredFromTheInitialisationCall) {
  nextTimeEvent = 1e100;
  EXPECT_EQ(predict(2.0, noIndicators, 0, 1, 1), 1.0);
  EXPECT_EQ(stepSize, 0.0);
  EXPECT_EQ(predict(2.0, noIndicators, 0), 1.0);
  EXPECT_EQ(stepSize, 0.0) << "a repeated time measures nothing";
  EXPECT_EQ(predict(2.5, noIndicators, 0), 1.0);
  EXPECT_EQ(stepSize, 0.5);
  EXPECT_EQ(predict(3.25, noIndicators, 0, 0, 1), 1.0);
  EXPECT_EQ(stepSize, 0.5) << "measured once per initialisation";
  EXPECT_EQ(stepFraction, 1.5);
}

TEST_F(Prediction, RepeatedTimesBeforeTheStepIsKnownNeverScale) {
  nextTimeEvent = 0.1;
  EXPECT_EQ(predict(0.0, noIndicators, 0, 1, 1), 1.0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(predict(0.0, noIndicators, 0), 1.0);
  EXPECT_EQ(stepSize, 0.0);
}

TEST_F(Prediction, TimeEventHalfAStepAheadScalesTwoWindows) {
  const double H = 0.25;
  nextTimeEvent = 1e100;
  predict(0.0, noIndicators, 0, 1, 1);
  nextTimeEvent = H + 0.5 * H;
  struct Point {
    double t;
    double factor;
  };
  const Point points[] = {
      {H, 0.5},                               // the predicting call
      {H, 0.5},                               // repeated in the first window
      {H + 0.5 * H, 0.5},
      {H + 0.99999999 * H, 0.5},
      {H + H, 1.5},                           // exactly one step: second window
      {H + 1.5 * H, 1.5},
      {H + 1.99999999 * H, 1.5},
      {H + 2 * H, 1.0},                       // predicts anew; the event is past
  };
  for (const Point& p : points) {
    SCOPED_TRACE(::testing::Message() << "t = " << p.t);
    EXPECT_EQ(predict(p.t, noIndicators, 0), p.factor);
  }
  EXPECT_EQ(firstStepScale, 0.0);
  EXPECT_EQ(secondStepScale, 1.5);
}

TEST_F(Prediction, TimeEventsOutsideTheFirstStepScaleNothing) {
  const double fractions[] = {-0.5, 0.0, 1.0, 1.5, 2.0};
  for (double fraction : fractions) {
    SCOPED_TRACE(::testing::Message() << "fraction " << fraction);
    nextTimeEvent = 1e100;
    predict(0.0, noIndicators, 0, 1, 1);
    nextTimeEvent = 1.0 + fraction;
    EXPECT_EQ(predict(1.0, noIndicators, 0), 1.0);
    EXPECT_EQ(firstWindowEnd, 1.0);
    EXPECT_EQ(secondWindowEnd, 1.0);
  }
}

TEST_F(Prediction, WithoutDerivativesToScaleTheBookkeepingStillRuns) {
  nextTimeEvent = 1e100;
  predict(0.0, noIndicators, 0, 1, 1, 0);
  nextTimeEvent = 1.5;
  EXPECT_EQ(predict(1.0, noIndicators, 0, 0, 0, 0), 1.0);
  EXPECT_EQ(firstStepScale, 0.5);
  EXPECT_EQ(secondStepScale, 1.5);
  EXPECT_EQ(firstWindowEnd, 1.0 + 0.9999999999);
  EXPECT_EQ(secondWindowEnd, 1.0 + 1.9999999999);
}

// Relation candidates: the relation's indicators at time 0 (the initialisation
// call) and at time 1, where the prediction runs with a step of 1.
struct RelationCase {
  const char* name;
  int         predictable;
  double      before[2];
  double      now[2];
  double      factor;  // 1 when nothing is scaled
};

void PrintTo(const RelationCase& c, std::ostream* os) { *os << c.name; }

class RelationCandidates : public ::testing::TestWithParam<RelationCase> {
 protected:
  void SetUp() override { resetDriverModuleState(); }
  void TearDown() override { resetDriverModuleState(); }
};

TEST_P(RelationCandidates, ScaleByTheLatestCandidateWithinTheFirstStep) {
  const RelationCase& c = GetParam();
  relationPredictable[0] = c.predictable;
  nextTimeEvent = 1e100;
  predict(0.0, c.before, 1, 1, 1);
  EXPECT_NEAR(predict(1.0, c.now, 1), c.factor, 1e-12);
  if (c.factor != 1.0) {
    EXPECT_NEAR(secondStepScale, 2.0 - c.factor, 1e-12);
    EXPECT_NEAR(predict(2.0, c.now, 1), 2.0 - c.factor, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prediction, RelationCandidates,
    ::testing::Values(
        // Candidates 0.2/0.4 + 0.2 = 0.7 and 0.3/0.4 + 0.2 = 0.95: the later one wins.
        RelationCase{"candidates_0_7_and_0_95", 1, {0.6, 0.7}, {0.2, 0.3}, 0.95},
        RelationCase{"only_candidate_0_4", 1, {1.2, 5.0}, {0.2, 5.0}, 0.4},
        // 0.4 and 1.3: the latest crossing lies beyond the first step.
        RelationCase{"candidates_0_4_and_1_3", 1, {1.2, 2.1}, {0.2, 1.1}, 1.0},
        RelationCase{"partner_of_other_sign", 1, {1.2, -1.0}, {0.2, -1.0}, 1.0},
        RelationCase{"partner_zero", 1, {1.2, 0.0}, {0.2, 0.0}, 1.0},
        RelationCase{"not_predictable", 0, {0.6, 0.7}, {0.2, 0.3}, 1.0},
        RelationCase{"moving_away_from_zero", 1, {0.2, 0.3}, {0.6, 0.7}, 1.0}),
    [](const ::testing::TestParamInfo<RelationCase>& info) { return info.param.name; });

TEST_F(Prediction, QuadraticRefinementWhenThePreviousPointMovedTowardsZero) {
  // The first indicator follows p(tau) = 0.1 tau^2 - 0.65 tau + 0.3 at steps
  // tau = -2, -1, 0 (values 2.0, 1.05, 0.3), with a fourth point before them
  // that decides the damping: 0.4 when it was still moving towards zero.
  struct Case {
    const char* name;
    bool        fourthPointHigher;
    double      damping;
  };
  const Case cases[] = {{"damping 0.7", false, 0.7}, {"damping 0.4", true, 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 8 * testRelations; ++i) indicatorHistory[i] = 0.0;
    relationPredictable[0] = 1;
    nextTimeEvent = 1e100;
    double t = 0.0;
    double series[4] = {3.5, 2.0, 1.05, 0.3};
    const int first = c.fourthPointHigher ? 0 : 1;
    for (int k = first; k < 4; ++k) {
      const double z[2] = {series[k], 1.0};
      double factor = predict(t, z, 1, k == first, k == first);
      if (k < 3) {
        EXPECT_EQ(factor, 1.0) << "at " << t;
        t += 1.0;
        continue;
      }
      const double A = 0.1, B = 0.65, y = 0.3;
      const double Q = 4 * y * A;
      const double delta = B * B - (1 + c.damping) * Q;
      const double expected = 2 * y / (B + std::sqrt(delta)) + 0.040000000000000036;
      EXPECT_NEAR(factor, expected, 1e-9);
      EXPECT_LT(factor, 0.6) << "below the linear estimate";
    }
  }
}

}  // namespace
