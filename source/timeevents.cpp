// Time events and sample operators for model code: candidates for the next
// time event are merged into nextTimeEvent, and periodic sample instants
// start + n*interval are counted and scheduled.
#include <cmath>
#include <cstdarg>
#include <cstddef>

#include "source/runtime.h"

double nextTimeEvent     = 0.0;
double earliestTimeEvent = 0.0;
double timeScale         = 0.0;

void resetTimeEvents() {
  nextTimeEvent = 0.0;
  earliestTimeEvent = 0.0;
  timeScale = 0.0;
}

namespace {

// Six times the machine epsilon: candidates closer than this (relative to the
// time and the largest sample start seen) are one event.
constexpr double mergeTolerance = 1.3322676295501878e-15;
// A sample instant missed by less than this (relative) counts as reached.
constexpr double sampleTolerance = 5e-14;
// From 2^53 on, adding 1 to a counter no longer changes it.
constexpr double countLimit = 9007199254740992.0;

// The counter after advancing from counter by 1 while its instant
// counter*interval + start is reached (reach >= instant): the first counter in
// steps of 1 above counter whose instant lies beyond reach. Instants rise with
// the counter, so the answer is found directly: an estimate from the quotient,
// checked and corrected by a step or two, and halving if the estimate was far
// off (an infinite interval or start). Advancing stops at a counter that adding
// 1 leaves unchanged: such a counter stays, and one below ends at countLimit
// if no instant up to there lies beyond reach.
double advancedCounter(double counter, double reach, double start, double interval) {
  auto reached = [=](double n) { return reach >= n * interval + start; };
  if (!reached(counter) || counter + 1.0 == counter) return counter;
  double below = counter;     // reached
  double above = countLimit;  // not reached, or the limit
  double n = std::floor((reach - start) / interval) + 1.0;
  if (!(n > below)) n = below + 1.0;
  if (!(n < above)) n = above;
  // For whole counters the search ends within about 60 probes; the bound
  // also holds for a counter that is not a whole number.
  for (int probes = 0; probes < 128 && above - below > 1.0; ++probes) {
    if (reached(n)) below = n;
    else above = n;
    if (probes < 3) n = n == below ? below + 1.0 : above - 1.0;
    else n = below + std::floor((above - below) / 2.0);
  }
  return above;
}

// Both operators refuse an interval that is not positive (NaN included): no
// instant would ever lie beyond the time.
void refuseInterval(double interval) {
  if (!(interval > 0.0)) modelError("Sample did not have positive sample interval");
}

// Sets the counter of sample k from the time: the number of whole intervals
// from start to the later of time and start, taken upward. Outside
// initialisation the counter is only raised.
void recomputeCounter(double time, double start, double interval, int k, int store) {
  if (std::fabs(start) > timeScale) timeScale = std::fabs(start);
  double m = start < time ? time : start;
  double c = sampleIndex(m, start, interval);
  if (store || sampleCounter[k] < c) sampleCounter[k] = c;
}

}  // namespace

void registerTimeEvent(double t) {
  const double tol = (std::fabs(t) + timeScale) * mergeTolerance;
  if (nextTimeEvent >= 1e30) earliestTimeEvent = nextTimeEvent;
  if (t >= nextTimeEvent + tol) return;
  if (t < earliestTimeEvent) {
    earliestTimeEvent = t;
    // An earlier candidate within the tolerance of the pending event only moves
    // the earliest mark; the pending, later time stays.
    if (t + tol < nextTimeEvent) nextTimeEvent = t;
    return;
  }
  // Candidates shortly after the earliest one merge into one event at the latest.
  if (t <= earliestTimeEvent + tol && t > nextTimeEvent) nextTimeEvent = t;
}

namespace {

// The counter of sample k advanced past time and its tolerance, kept as the
// next counter, the sample marked active and its next instant registered.
double advanceSample(double time, double start, double interval, int k) {
  const double tol = (std::fabs(time) + timeScale) * sampleTolerance;
  const double next = advancedCounter(sampleCounter[k], time + tol, start, interval);
  sampleNextCounter[k] = next;
  sampleActive[k] = 1;
  registerTimeEvent(next * interval + start);
  return next;
}

}  // namespace

// A sample operator that advances its own counter: only the first event-pass
// evaluation at an instant returns 1.
int sampleEvent(double time, double start, double interval, int sampleNumber, int initial,
                int event) {
  refuseInterval(interval);
  const int k = sampleNumber;
  if (initial || (event && sampleInitialized[k] == 0)) {
    recomputeCounter(time, start, interval, k, initial);
  }
  if (!event) return 0;
  const double counter = advanceSample(time, start, interval, k);
  const int result = counter > sampleCounter[k] ? 1 : 0;
  sampleCounter[k] = counter;
  return result;
}

// A sample operator that keeps the counter of the current instant apart from the
// next one, so that every pass of one event iteration gives the same answer.
int sampleEventChecked(double time, double start, double interval, int sampleNumber, int mode,
                       int event) {
  refuseInterval(interval);
  const int k = sampleNumber;
  if (mode != 0 || (event && sampleCounter[k] == 0.0)) {
    if (mode == 2) return 0;
    recomputeCounter(time, start, interval, k, mode != 0);
  }
  if (!event) return 0;
  return advanceSample(time, start, interval, k) > sampleCounter[k] ? 1 : 0;
}

double sampleIndex(double t, double start, double interval) {
  return std::ceil((t - start) / interval);
}

// The element with the given 1-based indices of a row-major Real array. Each
// index is tested once, before it is used; a bad one closes the argument list
// before the report, since the report does not return.
double* realElementAddress(int ndims, const int* dims, double* data, ...) {
  va_list args;
  va_start(args, data);
  std::ptrdiff_t offset = 0;
  for (int k = 0; k < ndims; ++k) {
    const int j = va_arg(args, int);
    const int dim = dims[k];
    if (j < 1 || j > dim) {
      va_end(args);
      modelAssert(0, "(j>=1)&&(j<=dim)", "Index out of bounds");
    }
    offset = offset * dim + (j - 1);
  }
  va_end(args);
  return data + offset;
}
