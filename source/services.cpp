// Small services for model code: a stopwatch on the processor clock, memory
// vectors, animation shape codes, material packing and accessors of the
// driver's state.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "model/model.h"
#include "source/runtime.h"

double (*clockHook)(double* start, int mode) = nullptr;
std::clock_t lastClockTicks = 0;
double clockWrapOffset = 0.0;
double secondsPerTick = 1.0 / CLOCKS_PER_SEC;  // elapsed times come out in seconds
double stopwatchStart = 0.0;
int stopwatchStarted = 0;

namespace {

std::clock_t readProcessorClock() { return std::clock(); }

// Where the stopwatch reads its ticks; tests replace it to feed readings.
std::clock_t (*clockReader)() = readProcessorClock;

}  // namespace

// Replaces the stopwatch's clock reading; null restores the processor clock.
// Not part of the model-code interface: tests use it to drive the clock paths.
void setStopwatchClock(std::clock_t (*reader)()) {
  clockReader = reader ? reader : readProcessorClock;
}

// A reading is the tick count plus the ticks lost to earlier wrap-arounds of a
// 32-bit count. The bookkeeping is shared by all stopwatches. A failed clock
// reading (-1) is neither a wrap-around nor a new last reading.
double cpuStopwatch(double* start, int mode) {
  if (clockHook) return clockHook(start, mode);
  std::clock_t c = clockReader();
  if (c < lastClockTicks) {
    if (c == static_cast<std::clock_t>(-1)) {
      if (mode == 0) {
        if (start) *start = 0.0;
        return 0.0;
      }
      return (0.0 - *start) * secondsPerTick;
    }
    clockWrapOffset += 4294967296.0;
  }
  lastClockTicks = c;
  double reading = static_cast<double>(c) + clockWrapOffset;
  if (mode == 0) {
    if (start) *start = reading;
    return reading;
  }
  return (reading - *start) * secondsPerTick;
}

// The first call starts the watch and returns the start reading in ticks;
// later calls return the seconds since then.
double cpuTimeSinceStart() {
  double result = cpuStopwatch(&stopwatchStart, stopwatchStarted);
  stopwatchStarted = 1;
  return result;
}

double getMemory(const double* memory, int rows, int cols) {
  if (rows == 1 && cols == 1) return modelError("Memory argument to getMemory must be a vector.");
  return memory[0];
}

double putMemory(int enable, double* memory, int rows, int cols, double value) {
  if (rows == 1 && cols == 1) return modelError("Memory argument to putMemory must be a vector.");
  if (enable) memory[0] = value;
  return 0.0;
}

namespace {

struct ShapeCode {
  const char* name;
  double      code;
};

const ShapeCode shapeCodes[] = {
    {"box", 101},      {"sphere", 102},  {"cylinder", 103},  {"cone", 104},
    {"pipe", 105},     {"beam", 106},    {"wirebox", 107},   {"gearwheel", 108},
    {"vector", 109},   {"pipecylinder", 110}, {"spring", 111}, {"tire", 112},
    {"tyre", 112},
};

}  // namespace

// Any other name is 200 plus its leading decimal integer, read as atoi reads
// it. The number is taken with strtol and held to the int range, since atoi
// has no defined result for a number beyond it.
double shapeTypeCode(const char* name) {
  for (const ShapeCode& shape : shapeCodes) {
    if (std::strcmp(name, shape.name) == 0) return shape.code;
  }
  long value = std::strtol(name, nullptr, 10);
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return 200.0 + static_cast<double>(value);
}

namespace {

// A scaled colour or specular value truncated toward zero and held to
// 0 ... upper. Clamping happens in double precision, so huge values convert
// safely; NaN gives 0.
int clampedTruncation(double scaled, int upper) {
  if (!(scaled > 0.0)) return 0;
  if (scaled >= upper) return upper;
  return static_cast<int>(scaled);
}

}  // namespace

// Packs colour and specular coefficient into the decimal digits RRGGBBS.
double packMaterial(double r, double g, double b, double specular) {
  int red = clampedTruncation(r * 100.0 - 0.5, 99);
  int green = clampedTruncation(g * 100.0 - 0.5, 99);
  int blue = clampedTruncation(b * 100.0 - 0.5, 99);
  int shine = clampedTruncation(specular * 10.0 - 0.5, 9);
  return ((red * 100 + green) * 100 + blue) * 10 + shine;
}

double getStartTime() { return startTime; }

int getEventFlag() { return eventFlag; }

void noOperation() {}

int returnZero() { return 0; }
