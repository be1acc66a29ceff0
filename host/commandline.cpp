#include "host/commandline.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/standardstreams.h"
#include "host/numbers.h"
#include "model/references.h"

#ifndef WENDREL_LIBRARY_PATH
#error "WENDREL_LIBRARY_PATH must name the built Wendrel.so"
#endif

const char* const parameterNames[parameterCount] = {"w", "z", "x1_0", "x2_0"};
const fmiValueReference parameterReferences[parameterCount] = {vrW, vrZ, vrX1Start, vrX2Start};

namespace {

// More steps than this are refused (about a day of stepping).
constexpr double maxSteps = 1e12;
// The result file counts its rows in a 32-bit integer; it writes one at the
// start time and at most one per millisecond of model time after it.
constexpr double maxRows = 2147483647.0;

void printUsage() {
  std::printf(
      "usage: simulate [options]\n"
      "  --library PATH  the model unit to load (default: the built Wendrel.so)\n"
      "  --stop T        stop time in seconds, at least the start time 0 (default 10);\n"
      "                  the last step is shorter when T lies between two steps\n"
      "  --step H        fixed step of forward Euler in seconds, above 0 (default 1e-4)\n"
      "  --input U       value of the input u (default 1)\n"
      "  --w W, --z Z, --x1_0 X, --x2_0 X\n"
      "                  parameters (default: their start values)\n"
      "Writes dsres.mat into the current directory and holds it for the run: a\n"
      "second run in the same directory is refused. Messages of the unit go to the\n"
      "standard error stream. SIGINT, SIGTERM and SIGHUP end the run after the\n"
      "current step; another one more than a second later ends the program at once.\n"
      "Exit status: 0 when the run completed and every row was written, 1 when it\n"
      "failed, lost rows or diverged, 2 on a bad command line, 128 + the signal's\n"
      "number when a signal ended it.\n");
}

// The variable that a numeric option sets, or null for an unknown option.
double* numericOption(const std::string& option, Experiment* e) {
  if (option == "--stop") return &e->stopTime;
  if (option == "--step") return &e->step;
  if (option == "--input") return &e->input;
  for (int k = 0; k < parameterCount; ++k) {
    if (option == std::string("--") + parameterNames[k]) return &e->parameter[k];
  }
  return nullptr;
}

// The experiment must fit the file and a bounded number of steps.
bool experimentFits(const Experiment& e) {
  if (!(e.step > 0.0)) {
    complain("--step must be above 0, not %s", shown(e.step).text);
    return false;
  }
  if (e.stopTime < startTime) {
    complain("the stop time %s lies before the start time %s", shown(e.stopTime).text,
             shown(startTime).text);
    return false;
  }
  // Grid instants within the unit's tolerance of 1e-7 s count: the row at
  // the start time and one per whole millisecond up to the stop time.
  const double gridRows = std::floor((e.stopTime - startTime) * 1000.0 + 1e-4) + 1.0;
  if (gridRows > maxRows) {
    complain("--stop %s needs more rows than dsres.mat holds (one per millisecond of model "
             "time, at most %s)",
             shown(e.stopTime).text, shown(maxRows).text);
    return false;
  }
  if ((e.stopTime - startTime) / e.step > maxSteps) {
    complain("--stop %s with --step %s needs more than %s steps", shown(e.stopTime).text,
             shown(e.step).text, shown(maxSteps).text);
    return false;
  }
  return true;
}

}  // namespace

Command parseArguments(int argc, char** argv, Experiment* e) {
  e->library = WENDREL_LIBRARY_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      printUsage();
      return Command::help;
    }
    const bool library = option == "--library";
    double* const target = library ? nullptr : numericOption(option, e);
    if (!library && !target) {
      complain("unknown option %s (see --help)", option.c_str());
      return Command::bad;
    }
    if (i + 1 >= argc) {
      complain("%s needs a value", option.c_str());
      return Command::bad;
    }
    const char* value = argv[++i];
    if (library) {
      if (!*value) {
        complain("--library needs a path, not an empty text");
        return Command::bad;
      }
      // A name without a slash would make dlopen search the library path;
      // the option names a file.
      e->library = std::strchr(value, '/') ? value : std::string("./") + value;
      continue;
    }
    switch (parseNumber(value, target)) {
      case Parsed::number: break;
      case Parsed::notANumber:
        complain("%s: not a number: %s", option.c_str(), value);
        return Command::bad;
      case Parsed::notFinite:
        complain("%s: not finite: %s", option.c_str(), value);
        return Command::bad;
      case Parsed::outOfRange:
        complain("%s: out of range: %s", option.c_str(), value);
        return Command::bad;
    }
    for (int k = 0; k < parameterCount; ++k) {
      if (target == &e->parameter[k]) e->parameterGiven[k] = true;
    }
  }
  return experimentFits(*e) ? Command::run : Command::bad;
}

StepPlan planSteps(double span, double step) {
  const double q = span / step;
  if (q == 0.0) return {0, step};
  const double whole = std::round(q);
  if (whole >= 1.0 && std::fabs(q - whole) <= 1e-9 * q) {
    return {static_cast<long long>(whole), step};
  }
  const long long steps = static_cast<long long>(std::ceil(q));
  return {steps, span - static_cast<double>(steps - 1) * step};
}
