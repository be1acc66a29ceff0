// Runs a simulation of the model through the exported entry points: loads the
// library as an FMI host does, integrates the states with forward Euler on a
// fixed step (the last step shorter when the stop time lies between two), and
// lets the library write "dsres.mat" into the working directory. Prints the
// steps, the rows of the file and the final states. Every Warning, Error or
// Fatal message of the library goes to the standard error stream on one line,
// a repeated one counted instead of printed again; a run that fails, loses
// rows or diverges ends with exit status 1 and says what went wrong. SIGINT,
// SIGTERM or SIGHUP end the run after the current step, with the summary.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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
// The result file counts its rows in a 32-bit integer; it writes one at the
// start time and at most one per millisecond of model time after it.
constexpr double maxRows = 2147483647.0;

const char resultFileName[] = "dsres.mat";

const char* const parameterNames[] = {"w", "z", "x1_0", "x2_0"};
const fmiValueReference parameterReferences[] = {vrW, vrZ, vrX1Start, vrX2Start};
constexpr int parameterCount = 4;

struct Experiment {
  std::string library = WENDREL_LIBRARY_PATH;
  double      stopTime = 10.0;
  double      step = 1e-4;
  double      input = 1.0;
  bool        parameterGiven[parameterCount] = {};
  double      parameter[parameterCount] = {};
};

// A number as the shortest of %g, %.15g, %.16g and %.17g that reads back as
// the same double: 10 stays "10" and 1e-05 "1e-05", and 1.00000001 is not
// shown as 1.
struct NumberText {
  char text[40];
};

NumberText shown(double value) {
  NumberText n{};
  for (int precision : {6, 15, 16, 17}) {
    std::snprintf(n.text, sizeof n.text, "%.*g", precision, value);
    if (std::strtod(n.text, nullptr) == value) break;
  }
  return n;
}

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
// Signals. The first SIGINT, SIGTERM or SIGHUP is noted and ends the run after
// the step in progress, so that the unit closes a complete file; a second one
// ends the program at once, by the signal's default action.

volatile sig_atomic_t stopSignal = 0;

void onStopSignal(int signo) {
  if (stopSignal != 0) {
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigaction(signo, &action, nullptr);
    raise(signo);  // delivered when the handler returns
    return;
  }
  stopSignal = signo;
}

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void catchStopSignals() {
  struct sigaction action{};
  action.sa_handler = &onStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signo : stopSignals) sigaction(signo, &action, nullptr);
}

const char* signalName(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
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
               "standard error stream. SIGINT, SIGTERM and SIGHUP end the run after the\n"
               "current step. Exit status: 0 when the run completed and every row was\n"
               "written, 1 when it failed, lost rows or diverged, 2 on a bad command line,\n"
               "128 + the signal's number when a signal ended it.\n");
}

enum class Parsed { number, notANumber, notFinite, outOfRange };

// strtod's ERANGE also stands for an underflow: a subnormal result is the
// nearest double and is taken; a nonzero text that rounds to zero is refused
// like an overflow, as the value would lose its sign and its being nonzero.
Parsed parseNumber(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0') return Parsed::notANumber;
  if (!std::isfinite(v) && errno != ERANGE) return Parsed::notFinite;  // "nan", "inf" as typed
  if (errno == ERANGE && (!std::isfinite(v) || v == 0.0)) return Parsed::outOfRange;
  *value = v;
  return Parsed::number;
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
      if (!*value) {
        complain("--library needs a path, not an empty text");
        return 2;
      }
      // A name without a slash would make dlopen search the library path;
      // the option names a file.
      e->library = std::strchr(value, '/') ? value : std::string("./") + value;
      continue;
    }
    switch (parseNumber(value, target)) {
      case Parsed::number: break;
      case Parsed::outOfRange:
        complain("%s: out of range: %s", option.c_str(), value);
        return 2;
      case Parsed::notANumber:
      case Parsed::notFinite:
        complain("%s: not a finite number: %s", option.c_str(), value);
        return 2;
    }
    for (int k = 0; k < parameterCount; ++k) {
      if (target == &e->parameter[k]) e->parameterGiven[k] = true;
    }
  }
  if (!(e->step > 0.0)) {
    complain("--step must be above 0, not %s", shown(e->step).text);
    return 2;
  }
  if (e->stopTime < startTime) {
    complain("the stop time %s lies before the start time %s", shown(e->stopTime).text,
             shown(startTime).text);
    return 2;
  }
  // Grid instants within the unit's tolerance of 1e-7 s count: the row at
  // the start time and one per whole millisecond up to the stop time.
  const double gridRows = std::floor((e->stopTime - startTime) * 1000.0 + 1e-4) + 1.0;
  if (gridRows > maxRows) {
    complain("--stop %s needs more rows than dsres.mat holds (one per millisecond of model "
             "time, at most %s)",
             shown(e->stopTime).text, shown(maxRows).text);
    return 2;
  }
  if ((e->stopTime - startTime) / e->step > maxSteps) {
    complain("--stop %s with --step %s needs more than %s steps", shown(e->stopTime).text,
             shown(e->step).text, shown(maxSteps).text);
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
// Messages of the unit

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

constexpr size_t messageSize = 4096;

// A message that was printed, and how often the same kind came again: same
// status, sender and text but for its numbers (the unit names the row that
// failed, the time). Fixed storage: the logger runs inside the unit's calls.
struct MessageKind {
  fmiStatus status;
  char      key[2 * messageSize];
  char      source[64];  // the function that the text names first, else the sender
  long long repeats;
};
constexpr int maxKinds = 16;  // messages of further kinds are all printed
MessageKind messageKinds[maxKinds];
int messageKindCount = 0;

// Set when an Error or Fatal message names the result file.
bool resultFileFailed = false;

// The text on one line: the unit breaks its longer texts in mid-sentence, so
// a line break (CR, LF or both) stands for a blank; trailing ones are dropped.
void oneLine(const char* text, char* line, size_t size) {
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  size_t n = 0;
  for (size_t i = 0; i < length && n + 1 < size; ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') continue;
    line[n++] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
  line[n] = '\0';
}

void kindKey(fmiStatus status, const char* sender, const char* category, const char* line,
             char* key, size_t size) {
  int n = std::snprintf(key, size, "%d\x1f%s\x1f%s\x1f", static_cast<int>(status), sender,
                        category);
  if (n < 0) n = 0;
  size_t at = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
  for (const char* p = line; *p && at + 1 < size; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (at == 0 || key[at - 1] != '#') key[at++] = '#';
    } else {
      key[at++] = *p;
    }
  }
  key[at] = '\0';
}

// The name a message starts with ("fmiCompletedIntegratorStep: ..."), else
// the sender's.
void messageSource(const char* line, const char* sender, char* source, size_t size) {
  size_t n = 0;
  while ((std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_') && n + 1 < size) ++n;
  if (n > 0 && line[n] == ':') {
    std::snprintf(source, size, "%.*s", static_cast<int>(n), line);
  } else {
    std::snprintf(source, size, "%s", sender);
  }
}

// True when the message is of a kind printed before (then counted).
bool repeated(fmiStatus status, const char* sender, const char* category, const char* line) {
  static char key[sizeof MessageKind::key];
  kindKey(status, sender, category, line, key, sizeof key);
  for (int k = 0; k < messageKindCount; ++k) {
    if (std::strcmp(messageKinds[k].key, key) == 0) {
      ++messageKinds[k].repeats;
      return true;
    }
  }
  if (messageKindCount < maxKinds) {
    MessageKind& kind = messageKinds[messageKindCount++];
    kind.status = status;
    std::memcpy(kind.key, key, sizeof key);
    messageSource(line, sender, kind.source, sizeof kind.source);
    kind.repeats = 0;
  }
  return false;
}

// The library's Warning, Error and Fatal messages, each on a line of its own
// and each kind once. With logging on the library also sends runtime texts and
// notes with status OK; they are not shown.
void printingLogger(fmiComponent, fmiString instanceName, fmiStatus status, fmiString category,
                    fmiString message, ...) {
  if (status == fmiOK) return;
  char text[messageSize];
  va_list args;
  va_start(args, message);
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  char line[messageSize];
  oneLine(text, line, sizeof line);
  const char* const sender = instanceName ? instanceName : "";
  const char* const categoryText = category ? category : "";
  if (status >= fmiError && std::strstr(line, resultFileName)) resultFileFailed = true;
  if (repeated(status, sender, categoryText, line)) return;
  startLine();
  std::fprintf(stderr, "%s [%s]%s%s: %s\n", sender, statusName(status),
               categoryText[0] ? " " : "", categoryText, line);
}

// One line per kind of message that came more than once.
void reportRepeats() {
  for (int k = 0; k < messageKindCount; ++k) {
    const MessageKind& kind = messageKinds[k];
    if (kind.repeats == 0) continue;
    complain("%lld more %s%s like that of %s %s not shown", kind.repeats,
             statusName(kind.status), kind.repeats == 1 ? "" : "s", kind.source,
             kind.repeats == 1 ? "was" : "were");
  }
}

// ---------------------------------------------------------------------------
// Why the result file could not be started, as the system tells it: the unit
// says only that it failed. The file is opened for writing as the unit opens
// it, but never truncated: an existing one (the unit's start, or an older
// file that the unit did not reach) gets up to 4 KiB appended and is cut back
// to its size with its times restored, so that its contents stay as they
// were; a file that only the probe created is removed again. Returns the
// error number, or 0 when the file can be written now.

int writeProbe(int fd, const struct stat& before) {
  static const char zeros[4096] = {};
  const size_t size = S_ISREG(before.st_mode) ? sizeof zeros : 1;
  int error = 0;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, zeros + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (S_ISREG(before.st_mode)) {
    if (ftruncate(fd, before.st_size) == 0) {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      futimens(fd, times);
    }
  }
  return error;
}

int resultFileError() {
  constexpr int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool created = false;
  int fd = open(resultFileName, flags);
  if (fd < 0) {
    if (errno != ENOENT) return errno;
    fd = open(resultFileName, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno == EEXIST ? 0 : errno;  // EEXIST: a dangling link or a race
    created = true;
  }
  struct stat before {};
  int error = 0;
  if (fstat(fd, &before) != 0) {
    error = errno;
  } else if (S_ISREG(before.st_mode) || S_ISCHR(before.st_mode)) {
    error = writeProbe(fd, before);
  }
  close(fd);
  if (created) unlink(resultFileName);
  return error;
}

// ---------------------------------------------------------------------------
// The run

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

// The first line of the summary: the steps taken (the last one shorter when
// the stop time lay between two; a single step is shown as it was), the time
// reached and the input.
void printSteps(const Experiment& e, const StepPlan& plan, long long done, double t) {
  const bool completed = done == plan.steps;
  const double shownStep = completed && done == 1 ? plan.lastStep : e.step;
  char lastStep[80] = "";
  if (completed && done > 1 && plan.lastStep != e.step) {
    std::snprintf(lastStep, sizeof lastStep, ", the last of %s s,", shown(plan.lastStep).text);
  }
  std::printf("simulated %lld %s of %s s%s to t = %s s with u = %s\n", done,
              done == 1 ? "step" : "steps", shown(shownStep).text, lastStep, shown(t).text,
              shown(e.input).text);
}

int run(const Experiment& e) {
  FmiLibrary fmi;
  std::string error;
  if (!loadFmiLibrary(e.library.c_str(), &fmi, &error)) {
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
  long long done = 0;
  double notFiniteFrom = NAN;  // the time of the first states that were not finite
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
  // States that are no longer finite end the run before they reach the unit:
  // the file and the summary end at the last finite ones. A stop signal ends
  // it after the step in progress.
  for (long long k = 1; ok && stopSignal == 0 && k <= plan.steps; ++k) {
    const bool last = k == plan.steps;
    const double h = last ? plan.lastStep : e.step;
    const fmiReal next[2] = {x[0] + h * dx[0], x[1] + h * dx[1]};
    const fmiReal nextTime = last ? e.stopTime : startTime + static_cast<double>(k) * e.step;
    if (!std::isfinite(next[0]) || !std::isfinite(next[1])) {
      notFiniteFrom = nextTime;
      break;
    }
    x[0] = next[0];
    x[1] = next[1];
    t = nextTime;
    ok = answered(&report, fmi.fmiSetTime(c, t), "fmiSetTime") &&
         answered(&report, fmi.fmiSetContinuousStates(c, x, 2), "fmiSetContinuousStates") &&
         answered(&report, fmi.fmiGetDerivatives(c, dx, 2), "fmiGetDerivatives") &&
         answered(&report, fmi.fmiCompletedIntegratorStep(c, &callEventUpdate),
                  "fmiCompletedIntegratorStep");
    done = k;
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
  reportRepeats();

  if (!ok) {
    if (initialized) {
      complain("%s answered %s at t = %s; the run stopped there", report.failedCall,
               statusName(report.failedStatus), shown(t).text);
    } else {
      const int cause = resultFileFailed ? resultFileError() : 0;
      complain("%s answered %s; nothing was simulated%s%s", report.failedCall,
               statusName(report.failedStatus), cause ? "; dsres.mat: " : "",
               cause ? std::strerror(cause) : "");
    }
    return 1;
  }

  int result = 0;
  printSteps(e, plan, done, t);
  long long rows = -1;
  if (readResultRows(resultFileName, &rows, &error)) {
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
  if (!std::isnan(notFiniteFrom)) {
    complain("the states are not finite from t = %s s on; the run stopped at t = %s s",
             shown(notFiniteFrom).text, shown(t).text);
    result = 1;
  }
  if (stopSignal != 0) {
    complain("stopped by %s at t = %s s after %lld of %lld steps", signalName(stopSignal),
             shown(t).text, done, plan.steps);
  }
  return result;
}

// Everything printed must have reached the standard output: a summary lost
// to a full disk is a failure.
int finishOutput(int result) {
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!failed) return result;
  const int error = errno;
  complain("cannot write the summary to the standard output%s%s", error ? ": " : "",
           error ? std::strerror(error) : "");
  return result == 0 ? 1 : result;
}

}  // namespace

int main(int argc, char** argv) {
  trackStandardError();
  catchStopSignals();
  // Past a file-size limit writes fail with "File too large" and are reported
  // as lost rows, instead of the signal ending the program.
  signal(SIGXFSZ, SIG_IGN);
  Experiment e;
  const int parsed = parseArguments(argc, argv, &e);
  if (parsed == 1) return finishOutput(0);
  if (parsed != 0) return 2;
  const int result = finishOutput(run(e));
  if (stopSignal != 0) return 128 + stopSignal;
  return result;
}
