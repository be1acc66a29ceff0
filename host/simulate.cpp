// Runs a simulation of the model through the exported entry points: loads the
// library as an FMI host does, integrates the states with forward Euler on a
// fixed step (the last step shorter when the stop time lies between two), and
// lets the library write "dsres.mat" into the working directory. Prints the
// steps, the rows of the file and the final states. Every Warning, Error or
// Fatal message of the library goes to the standard error stream; a run that
// fails or loses rows ends with exit status 1 and says what was lost.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/fmihost.h"
#include "host/resultrows.h"
#include "model/references.h"

#ifndef WENDREL_LIBRARY_PATH
#error "WENDREL_LIBRARY_PATH must name the built Wendrel.so"
#endif
#ifndef WENDREL_GUID
#error "WENDREL_GUID must be the model's GUID"
#endif

namespace {

constexpr double startTime = 0.0;
// More steps than this are refused (about a day of stepping).
constexpr double maxSteps = 1e12;

const char* const parameterNames[] = {"w", "z", "x1_0", "x2_0"};
const fmiValueReference parameterReferences[] = {vrW, vrZ, vrX1Start, vrX2Start};
constexpr int parameterCount = 4;

struct Experiment {
  const char* library = WENDREL_LIBRARY_PATH;
  double      stopTime = 10.0;
  double      step = 1e-4;
  double      input = 1.0;
  bool        parameterGiven[parameterCount] = {};
  double      parameter[parameterCount] = {};
};

// ---------------------------------------------------------------------------
// The standard error stream. The library writes to it as well: the result
// writer's text when the file cannot be started, without a newline. The
// stream is replaced by one that passes every byte to the same descriptor and
// remembers whether the last one ended a line, so that each message of the
// program can start on a line of its own.

bool errorLineOpen = false;

ssize_t writeStandardError(void*, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(STDERR_FILENO, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > 0) errorLineOpen = buffer[done - 1] != '\n';
  return done > 0 || size == 0 ? static_cast<ssize_t>(done) : -1;
}

void trackStandardError() {
  cookie_io_functions_t io{};
  io.write = &writeStandardError;
  FILE* tracked = fopencookie(nullptr, "w", io);
  if (!tracked) return;  // messages may then follow the library's text on its line
  std::setvbuf(tracked, nullptr, _IONBF, 0);
  stderr = tracked;
}

void startLine() {
  if (errorLineOpen) std::fputc('\n', stderr);
}

// One line "simulate: ..." on the standard error stream, after what the
// program has printed so far.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char* format, ...) {
  std::fflush(stdout);
  startLine();
  std::fputs("simulate: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// ---------------------------------------------------------------------------
// Command line

void usage(FILE* out) {
  std::fprintf(out,
               "usage: simulate [options]\n"
               "  --library PATH  the model unit to load (default: the built Wendrel.so)\n"
               "  --stop T        stop time in seconds, at least the start time 0 (default 10);\n"
               "                  the last step is shorter when T lies between two steps\n"
               "  --step H        fixed step of forward Euler in seconds, above 0 (default 1e-4)\n"
               "  --input U       value of the input u (default 1)\n"
               "  --w W, --z Z, --x1_0 X, --x2_0 X\n"
               "                  parameters (default: their start values)\n"
               "Writes dsres.mat into the current directory. Messages of the unit go to the\n"
               "standard error stream. Exit status: 0 when the run completed and every row\n"
               "was written, 1 when it failed or lost rows, 2 on a bad command line.\n");
}

bool parseNumber(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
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

// Returns 0 to run, 1 after --help, 2 on a bad command line (told in one line).
int parseArguments(int argc, char** argv, Experiment* e) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage(stdout);
      return 1;
    }
    const bool library = option == "--library";
    double* const target = library ? nullptr : numericOption(option, e);
    if (!library && !target) {
      complain("unknown option %s (see --help)", option.c_str());
      return 2;
    }
    if (i + 1 >= argc) {
      complain("%s needs a value", option.c_str());
      return 2;
    }
    const char* value = argv[++i];
    if (library) {
      e->library = value;
      continue;
    }
    if (!parseNumber(value, target)) {
      complain("%s: not a finite number: %s", option.c_str(), value);
      return 2;
    }
    for (int k = 0; k < parameterCount; ++k) {
      if (target == &e->parameter[k]) e->parameterGiven[k] = true;
    }
  }
  if (!(e->step > 0.0)) {
    complain("--step must be above 0, not %g", e->step);
    return 2;
  }
  if (e->stopTime < startTime) {
    complain("the stop time %g lies before the start time %g", e->stopTime, startTime);
    return 2;
  }
  if ((e->stopTime - startTime) / e->step > maxSteps) {
    complain("--stop %g with --step %g needs more than %g steps", e->stopTime, e->step, maxSteps);
    return 2;
  }
  return 0;
}

// The steps from the start to the stop time: whole steps, the last one shorter
// when the stop time lies between two. A span within a relative 1e-9 of a
// whole number of steps is that number (0.3 / 0.1 is 3 steps, not a fourth
// one of 6e-17 s).
struct StepPlan {
  long long steps;
  double    lastStep;
};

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

// ---------------------------------------------------------------------------
// The run

const char* statusName(fmiStatus status) {
  switch (status) {
    case fmiOK: return "OK";
    case fmiWarning: return "Warning";
    case fmiDiscard: return "Discard";
    case fmiError: return "Error";
    case fmiFatal: return "Fatal";
    default: return "Pending";
  }
}

// The library's Warning, Error and Fatal messages, each on a line of its own.
// With logging on the library also sends runtime texts and notes with status
// OK; they are not shown.
void printingLogger(fmiComponent, fmiString instanceName, fmiStatus status, fmiString category,
                    fmiString message, ...) {
  if (status == fmiOK) return;
  char text[4096];
  va_list args;
  va_start(args, message);
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  const char* const categoryText = category ? category : "";
  startLine();
  std::fprintf(stderr, "%s [%s]%s%s: %s", instanceName ? instanceName : "", statusName(status),
               categoryText[0] ? " " : "", categoryText, text);
  const size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
}

// What the calls of a run answered besides fmiOK.
struct RunReport {
  long long   lostRows = 0;          // Warnings of fmiInitialize, fmiCompletedIntegratorStep:
                                     // rows that could not be written
  bool        closeFailed = false;   // a Warning of fmiTerminate: the file was not completed
  long long   otherWarnings = 0;     // Warnings of any other call
  const char* failedCall = nullptr;  // the call that answered Discard, Error or Fatal
  fmiStatus   failedStatus = fmiOK;
};

// Records the answer of a call; false when the run cannot go on.
bool answered(RunReport* report, fmiStatus status, const char* call) {
  if (status == fmiOK) return true;
  if (status == fmiWarning) {
    if (std::strcmp(call, "fmiInitialize") == 0 ||
        std::strcmp(call, "fmiCompletedIntegratorStep") == 0) {
      ++report->lostRows;
    } else if (std::strcmp(call, "fmiTerminate") == 0) {
      report->closeFailed = true;
    } else {
      ++report->otherWarnings;
    }
    return true;
  }
  report->failedCall = call;
  report->failedStatus = status;
  return false;
}

int run(const Experiment& e) {
  FmiLibrary fmi;
  std::string error;
  if (!loadFmiLibrary(e.library, &fmi, &error)) {
    complain("%s", error.c_str());
    return 1;
  }
  fmiCallbackFunctions callbacks = hostCallbacks();
  callbacks.logger = &printingLogger;
  // Logging on: the library sends its Warnings (a row that could not be
  // written, a failed close) only then.
  fmiComponent c = fmi.fmiInstantiateModel(hostModelIdentifier, WENDREL_GUID, callbacks, fmiTrue);
  if (!c) {
    complain("fmiInstantiateModel failed");
    unloadFmiLibrary(&fmi);
    return 1;
  }

  const StepPlan plan = planSteps(e.stopTime - startTime, e.step);
  RunReport report;
  fmiReal x[2] = {};
  fmiReal dx[2] = {};
  fmiBoolean callEventUpdate = fmiFalse;
  fmiEventInfo eventInfo{};
  bool initialized = false;
  fmiReal t = startTime;
  bool ok = true;
  for (int k = 0; k < parameterCount && ok; ++k) {
    if (e.parameterGiven[k]) {
      ok = answered(&report, fmi.fmiSetReal(c, &parameterReferences[k], 1, &e.parameter[k]),
                    "fmiSetReal");
    }
  }
  ok = ok && answered(&report, fmi.fmiSetReal(c, &vrU, 1, &e.input), "fmiSetReal");
  ok = ok && answered(&report, fmi.fmiSetTime(c, startTime), "fmiSetTime");
  ok = ok && answered(&report, fmi.fmiInitialize(c, fmiFalse, 0.0, &eventInfo), "fmiInitialize");
  initialized = ok;
  ok = ok && answered(&report, fmi.fmiGetContinuousStates(c, x, 2), "fmiGetContinuousStates");
  ok = ok && answered(&report, fmi.fmiGetDerivatives(c, dx, 2), "fmiGetDerivatives");
  // As an integrator does: step the states with the derivatives of the last
  // instant, set time and states of the new instant, evaluate its derivatives
  // and complete the step, so that the row of the result file holds the
  // states and derivatives of one instant. The time of a whole step k is
  // start + k*h, so that rounding does not drift onto or off the millisecond
  // grid of the result file; the last step ends exactly at the stop time.
  for (long long k = 1; ok && k <= plan.steps; ++k) {
    const bool last = k == plan.steps;
    const double h = last ? plan.lastStep : e.step;
    x[0] += h * dx[0];
    x[1] += h * dx[1];
    t = last ? e.stopTime : startTime + static_cast<double>(k) * e.step;
    ok = answered(&report, fmi.fmiSetTime(c, t), "fmiSetTime") &&
         answered(&report, fmi.fmiSetContinuousStates(c, x, 2), "fmiSetContinuousStates") &&
         answered(&report, fmi.fmiGetDerivatives(c, dx, 2), "fmiGetDerivatives") &&
         answered(&report, fmi.fmiCompletedIntegratorStep(c, &callEventUpdate),
                  "fmiCompletedIntegratorStep");
  }
  // Also after a failure: fmiTerminate closes the file and releases the
  // result writer's buffers.
  if (ok) {
    ok = answered(&report, fmi.fmiTerminate(c), "fmiTerminate");
  } else {
    fmi.fmiTerminate(c);
  }
  fmi.fmiFreeModelInstance(c);
  unloadFmiLibrary(&fmi);

  if (!ok) {
    if (initialized) {
      complain("%s answered %s at t = %g; the run stopped there", report.failedCall,
               statusName(report.failedStatus), t);
    } else {
      complain("%s answered %s; nothing was simulated", report.failedCall,
               statusName(report.failedStatus));
    }
    return 1;
  }

  int result = 0;
  char lastStep[64] = "";
  if (plan.lastStep != e.step) {
    std::snprintf(lastStep, sizeof lastStep, ", the last of %g s,", plan.lastStep);
  }
  std::printf("simulated %lld %s of %g s%s to t = %g s with u = %g\n", plan.steps,
              plan.steps == 1 ? "step" : "steps", e.step, lastStep, t, e.input);
  long long rows = -1;
  if (readResultRows("dsres.mat", &rows, &error)) {
    std::printf("dsres.mat: %lld rows\n", rows);
  } else {
    complain("dsres.mat: %s", error.c_str());
    result = 1;
  }
  std::printf("x1 = %.17g\nx2 = %.17g\n", x[0], x[1]);
  if (report.lostRows > 0) {
    if (rows >= 0) {
      complain("lost %lld of %lld rows: dsres.mat holds %lld", report.lostRows,
               rows + report.lostRows, rows);
    } else {
      complain("lost %lld rows", report.lostRows);
    }
    result = 1;
  }
  if (report.closeFailed) {
    complain("dsres.mat was not closed cleanly (fmiTerminate answered Warning)");
    result = 1;
  }
  if (report.otherWarnings > 0) {
    complain("%lld calls answered Warning", report.otherWarnings);
    result = 1;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  trackStandardError();
  Experiment e;
  const int parsed = parseArguments(argc, argv, &e);
  if (parsed == 1) return 0;
  if (parsed != 0) return 2;
  return run(e);
}
