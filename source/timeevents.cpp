// Time events and sample operators for model code: candidates for the next
// time event are merged into nextTimeEvent, and periodic sample instants
// start + n*interval are counted and scheduled.
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
// From -2^53 to 2^53 every whole number is a double: adding 1 to a counter
// in that range is exact.
constexpr double exactLimit = 0x1p53;

std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double fromBits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Beyond 2^53 in magnitude, adding 1 to a counter leaves it unchanged or
// moves it to the next double, depending on the rounding mode. These probes
// tell whether it always moves it, in the mode of the caller's thread.
bool advancesAboveLimit() {  // rounding upward
  volatile double probe = exactLimit + 4.0;
  return probe + 1.0 != probe;
}
bool advancesBelowLimit() {  // rounding upward or toward zero
  volatile double probe = -(exactLimit + 4.0);
  return probe + 1.0 != probe;
}

// The first i in 1..last at which holds(i) fails, or last + 1 if it holds
// throughout; holds(0) is true, and holds(i) is true up to some i and false
// from there on.
template <class Holds>
std::uint64_t firstFailing(std::uint64_t last, Holds holds) {
  std::uint64_t below = 0, above = last + 1;
  while (above - below > 1) {
    const std::uint64_t middle = below + (above - below) / 2;
    if (holds(middle)) below = middle;
    else above = middle;
  }
  return above;
}

// The counter after advancing from counter by 1 while its instant
// counter*interval + start is reached (reach >= instant), each addition
// rounded in the caller's mode, exactly as that advance ends wherever it
// ends; where it never ends, the counter that adding 1 leaves unchanged.
//
// The first few dozen instants are taken one by one. Beyond them the
// counters that the advance visits come in runs of known form: whole steps of
// 1 while the addition is exact (within one binary order of magnitude, and
// not across 0), and successive doubles beyond 2^53 in magnitude where the
// mode rounds every addition away from the counter. Within a run of one sign
// the instant rises with the counter, so the first instant not reached is
// found by bisection; between runs one addition is made as the advance makes
// it. There are at most a few hundred runs; the bound on them is a guard.
double advancedCounter(double counter, double reach, double start, double interval) {
  auto reached = [=](double n) { return reach >= n * interval + start; };
  double c = counter;
  for (int k = 0; k < 64; ++k) {
    if (!reached(c)) return c;
    const double next = c + 1.0;
    if (next == c) return c;
    c = next;
  }
  for (int run = 0; run < 4096; ++run) {
    if (!reached(c)) return c;
    double last = c;  // the last counter of this run; its instant is reached
    if (c >= -exactLimit && c < exactLimit) {
      // c, c + 1, ..., c + steps, all exact: below 0 up to the last negative
      // counter, from 0 up to the next power of 2.
      double steps = 0.0;
      if (c < 0.0) {
        steps = std::ceil(-c) - 1.0;
      } else if (c > 0.0) {
        int exponent;
        std::frexp(c, &exponent);
        steps = std::ceil(std::ldexp(1.0, exponent) - c) - 1.0;
      }
      auto at = [c](std::uint64_t i) { return i == 0 ? c : c + static_cast<double>(i); };
      const std::uint64_t n = static_cast<std::uint64_t>(steps);
      const std::uint64_t first = firstFailing(n, [&](std::uint64_t i) { return reached(at(i)); });
      if (first <= n) return at(first);
      last = at(n);
    } else if (c > 0.0 && c < HUGE_VAL && advancesAboveLimit()) {
      // Every double from c on, up to the infinity, which adding 1 keeps.
      const std::uint64_t from = bitsOf(c);
      const std::uint64_t n = bitsOf(HUGE_VAL) - from;
      const std::uint64_t first =
          firstFailing(n, [&](std::uint64_t i) { return reached(fromBits(from + i)); });
      if (first <= n) return fromBits(from + first);
      return HUGE_VAL;
    } else if (c < 0.0 && c > -HUGE_VAL && advancesBelowLimit()) {
      // Every double from c up to -2^53.
      const std::uint64_t from = bitsOf(-c);
      const std::uint64_t n = from - bitsOf(exactLimit);
      const std::uint64_t first =
          firstFailing(n, [&](std::uint64_t i) { return reached(-fromBits(from - i)); });
      if (first <= n) return -fromBits(from - first);
      last = -exactLimit;
    }
    const double next = last + 1.0;
    if (next == last) return last;
    c = next;
  }
  return c;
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
