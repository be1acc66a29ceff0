// Event-step prediction for hosts that integrate with a fixed step: when a
// relation or a time event will cross within the first of the next two steps,
// the derivatives are scaled by F1 over the first step and by 2 - F1 over the
// second, so that the first step ends at the predicted crossing and the two
// steps together still advance the states by two whole steps.
#include <cmath>

#include "model/model.h"

double stepSize             = 0.0;
double lastEventCallTime    = 1e30;
double lastCallTime         = -1e30;
double stepStartTime        = 0.0;
double stepFraction         = 1.0;
double previousStepFraction = 0.0;
double firstWindowEnd       = -1e30;
double secondWindowEnd      = -1e30;
double firstStepScale       = 0.0;
double secondStepScale      = 0.0;

void resetPredictionState() {
  stepSize = 0.0;
  lastEventCallTime = 1e30;
  lastCallTime = -1e30;
  stepStartTime = 0.0;
  stepFraction = 1.0;
  previousStepFraction = 0.0;
  firstWindowEnd = -1e30;
  secondWindowEnd = -1e30;
  firstStepScale = 0.0;
  secondStepScale = 0.0;
}

namespace {

constexpr double linearOffset    = 0.19999999999999996;   // 1.2 - 1 in double precision
constexpr double quadraticOffset = 0.040000000000000036;  // 1.04 - 1 in double precision
// The windows end 1e-10 steps short of one and two steps, so that a call at
// exactly one step lies in the second window and one at two steps predicts anew.
constexpr double firstWindowSteps  = 0.9999999999;
constexpr double secondWindowSteps = 1.9999999999;

// The crossing of indicator i in steps from now, or a value outside (0, 2) when
// the indicator gives no candidate. m = 2n indicators per history slot.
double indicatorCandidate(const double* z, int i, int m) {
  const double y = z[i];
  const double y1 = indicatorHistory[m + i];
  const double y2 = indicatorHistory[2 * m + i];
  const double y3 = indicatorHistory[3 * m + i];
  const double f = stepFraction;
  const double g = previousStepFraction;
  const int k = i / 2;

  const double s = (y - y1) / f;
  // Only an indicator whose linear extrapolation over 2.4 steps changes sign,
  // of a predictable relation whose two indicators lie on the same side.
  if (!(y * (y + (1.2 * s) * 2) < 0)) return 0.0;
  if (relationPredictable[k] == 0) return 0.0;
  if (!(z[2 * k] * z[2 * k + 1] > 0)) return 0.0;

  double r = -y / s + linearOffset;

  // Quadratic refinement when the previous point was moving towards zero.
  if ((y1 > 0 && y1 < y2) || (y1 <= 0 && y1 > y2)) {
    const double S = f + g;
    const double D = f * S * g;
    const double B = (S * S * (y1 - y) - f * f * (y2 - y)) / D;
    const double A = (-S * (y1 - y) + f * (y2 - y)) / D;
    const double Q = 4 * y * A;
    const double d = ((y1 > 0 && y2 < y3) || (y1 <= 0 && y2 > y3)) ? 0.4 : 0.7;
    const double delta = Q > 0 ? B * B - (1 + d) * Q : B * B - (1 - d) * Q;
    if (delta >= 0) {
      const double sigma = B > 0 ? 1.0 : -1.0;
      // The root of the parabola nearest to now, in the form that avoids cancellation.
      const double c = -(2 * y / (-B - sigma * std::sqrt(delta))) + quadraticOffset;
      if (-0.5 < c && c < 2.5) r = c;
    }
  }
  return r;
}

}  // namespace

void predictEventStep(double t, int initial, int event, const double* z, int n,
                      double* derivatives, int nder) {
  const int m = 2 * n;

  if (initial) {
    stepSize = 0.0;
    lastEventCallTime = 1e30;
    lastCallTime = -1e30;
    firstWindowEnd = -1e30;
    secondWindowEnd = -1e30;
    stepStartTime = t;
    stepFraction = 1.0;
    previousStepFraction = 1.0;
  }

  // The step is measured once, from the last event-pass call to the first call
  // at a later time.
  if (stepSize == 0.0 && lastEventCallTime < t) stepSize = t - lastEventCallTime;
  if (event) lastEventCallTime = t;

  // A new time point: measure the step just taken and shift the history.
  if (lastCallTime < t) {
    previousStepFraction = stepFraction;
    if (stepSize != 0.0) {
      const double e = (firstWindowEnd <= t && t < secondWindowEnd) ? firstWindowEnd : t;
      stepFraction = (e - stepStartTime) / stepSize;
    }
    for (int i = 0; i < m; ++i) {
      indicatorHistory[3 * m + i] = indicatorHistory[2 * m + i];
      indicatorHistory[2 * m + i] = indicatorHistory[m + i];
      indicatorHistory[m + i] = indicatorHistory[i];
    }
  }

  for (int i = 0; i < m; ++i) indicatorHistory[i] = relationPredictable[i / 2] ? z[i] : 0.0;

  // Predict only when no scaled pair of steps is under way.
  if (stepSize != 0.0 && secondWindowEnd <= t) {
    firstStepScale = 0.0;
    const double r = (nextTimeEvent - t) / stepSize;
    if (0 < r && r < 2) firstStepScale = r;
    for (int i = 0; i < m; ++i) {
      const double c = indicatorCandidate(z, i, m);
      if (0 < c && c < 2 && c > firstStepScale) firstStepScale = c;
    }
    if (0 < firstStepScale && firstStepScale < 1) {
      secondStepScale = 2 - firstStepScale;
      firstWindowEnd = t + firstWindowSteps * stepSize;
      secondWindowEnd = t + secondWindowSteps * stepSize;
    } else {
      firstWindowEnd = t;
      secondWindowEnd = t;
    }
  }

  lastCallTime = t;
  stepStartTime = t;

  if (t < firstWindowEnd) {
    for (int i = 0; i < nder; ++i) derivatives[i] *= firstStepScale;
  } else if (t < secondWindowEnd) {
    for (int i = 0; i < nder; ++i) derivatives[i] *= secondStepScale;
    stepStartTime = firstWindowEnd;
  }
}
