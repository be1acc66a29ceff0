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

// A sample operator that advances its own counter: only the first event-pass
// evaluation at an instant returns 1.
int sampleEvent(double time, double start, double interval, int sampleNumber, int initial,
                int event) {
  // The advance below would never end for an interval that is not positive.
  if (!(interval > 0.0)) modelError("Sample did not have positive sample interval");
  const int k = sampleNumber;
  int result = 0;
  if (initial || (event && sampleInitialized[k] == 0)) {
    recomputeCounter(time, start, interval, k, initial);
  }
  if (!event) return 0;
  double h = sampleCounter[k] * interval + start;
  const double tol = (std::fabs(time) + timeScale) * sampleTolerance;
  while (time + tol >= h) {
    sampleCounter[k] += 1.0;
    h = sampleCounter[k] * interval + start;
    result = 1;
  }
  sampleNextCounter[k] = sampleCounter[k];
  sampleActive[k] = 1;
  registerTimeEvent(h);
  return result;
}

// A sample operator that keeps the counter of the current instant apart from the
// next one, so that every pass of one event iteration gives the same answer.
int sampleEventChecked(double time, double start, double interval, int sampleNumber, int mode,
                       int event) {
  if (interval <= 0.0) modelError("Sample did not have positive sample interval");
  const int k = sampleNumber;
  int result = 0;
  if (mode != 0 || (event && sampleCounter[k] == 0.0)) {
    if (mode == 2) return 0;
    recomputeCounter(time, start, interval, k, mode != 0);
  }
  if (!event) return 0;
  double h = sampleCounter[k] * interval + start;
  const double tol = (std::fabs(time) + timeScale) * sampleTolerance;
  sampleNextCounter[k] = sampleCounter[k];
  while (time + tol >= h) {
    sampleNextCounter[k] += 1.0;
    h = sampleNextCounter[k] * interval + start;
    result = 1;
  }
  sampleActive[k] = 1;
  registerTimeEvent(h);
  return result;
}

double sampleIndex(double t, double start, double interval) {
  return std::ceil((t - start) / interval);
}

// The element with the given 1-based indices of a row-major Real array. Each
// index is checked by linearIndex before it is used.
double* realElementAddress(int ndims, const int* dims, double* data, ...) {
  va_list args;
  va_start(args, data);
  std::ptrdiff_t offset = 0;
  for (int k = 0; k < ndims; ++k) {
    int j = va_arg(args, int);
    // The argument list is closed before linearIndex reports a bad index, since
    // the report does not return.
    if (j < 1 || j > dims[k]) va_end(args);
    int position = linearIndex(1, &dims[k], &j);
    offset = offset * dims[k] + position;
  }
  va_end(args);
  return data + offset;
}
