// Runs a simulation of the model through the exported entry points: loads the
// library as an FMI host does, integrates the states with forward Euler on a
// fixed step, and lets the library write "dsres.mat" into the working directory.
// Prints the rows of the file and the final states.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/fmihost.h"
#include "model/references.h"

#ifndef WENDREL_LIBRARY_PATH
#error "WENDREL_LIBRARY_PATH must name the built Wendrel.so"
#endif
#ifndef WENDREL_GUID
#error "WENDREL_GUID must be the model's GUID"
#endif

namespace {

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

void usage(FILE* out) {
  std::fprintf(out,
               "usage: simulate [options]\n"
               "  --library PATH  the model unit to load (default: the built Wendrel.so)\n"
               "  --stop T        stop time in seconds (default 10)\n"
               "  --step H        fixed step of forward Euler in seconds (default 1e-4)\n"
               "  --input U       value of the input u (default 1)\n"
               "  --w W, --z Z, --x1_0 X, --x2_0 X\n"
               "                  parameters (default: their start values)\n"
               "Writes dsres.mat into the current directory.\n");
}

bool parseNumber(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Returns 0 to run, 1 after --help, 2 on a bad command line.
int parseArguments(int argc, char** argv, Experiment* e) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage(stdout);
      return 1;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "simulate: %s needs a value\n", option.c_str());
      return 2;
    }
    const char* value = argv[++i];
    if (option == "--library") {
      e->library = value;
      continue;
    }
    double number = 0.0;
    if (!parseNumber(value, &number)) {
      std::fprintf(stderr, "simulate: %s: not a finite number: %s\n", option.c_str(), value);
      return 2;
    }
    bool known = true;
    if (option == "--stop") {
      e->stopTime = number;
    } else if (option == "--step") {
      e->step = number;
    } else if (option == "--input") {
      e->input = number;
    } else {
      known = false;
      for (int k = 0; k < parameterCount; ++k) {
        if (option == std::string("--") + parameterNames[k]) {
          e->parameter[k] = number;
          e->parameterGiven[k] = true;
          known = true;
        }
      }
    }
    if (!known) {
      std::fprintf(stderr, "simulate: unknown option %s\n", option.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (!(e->step > 0.0) || !(e->stopTime >= 0.0) || e->stopTime / e->step > 1e12) {
    std::fprintf(stderr, "simulate: need a step above 0, a stop time of at least 0 and at most "
                         "1e12 steps\n");
    return 2;
  }
  return 0;
}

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

// The library's messages go to the standard error stream.
void printingLogger(fmiComponent, fmiString instanceName, fmiStatus status, fmiString,
                    fmiString message, ...) {
  char text[4096];
  va_list args;
  va_start(args, message);
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  std::fprintf(stderr, "%s [%s]: %s", instanceName ? instanceName : "", statusName(status), text);
  const size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
}

// The number of rows of "data_2" in a result file: the column count of its
// record (rows are stored as columns). -1 when the file or record is missing.
long resultRows(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  long rows = -1;
  int32_t header[5];
  while (std::fread(header, sizeof header, 1, f) == 1) {
    const int32_t type = header[0], mrows = header[1], ncols = header[2], namlen = header[4];
    if (mrows < 0 || ncols < 0 || namlen <= 0 || namlen > 4096) break;
    char name[4096];
    if (std::fread(name, 1, static_cast<size_t>(namlen), f) != static_cast<size_t>(namlen)) break;
    name[namlen - 1] = '\0';
    // Element sizes by the precision digit: double, float, int32, int16, uint16, uint8.
    const int precision = (type / 10) % 10;
    const long sizes[] = {8, 4, 4, 2, 2, 1};
    if (precision > 5) break;
    if (std::strcmp(name, "data_2") == 0) {
      rows = ncols;
      break;
    }
    const long bytes = static_cast<long>(mrows) * ncols * sizes[precision];
    if (std::fseek(f, bytes, SEEK_CUR) != 0) break;
  }
  std::fclose(f);
  return rows;
}

bool failed(fmiStatus status, const char* call) {
  if (status <= fmiWarning) return false;
  std::fprintf(stderr, "simulate: %s returned %s\n", call, statusName(status));
  return true;
}

int run(const Experiment& e) {
  FmiLibrary fmi;
  std::string error;
  if (!loadFmiLibrary(e.library, &fmi, &error)) {
    std::fprintf(stderr, "simulate: %s\n", error.c_str());
    return 1;
  }
  fmiCallbackFunctions callbacks = hostCallbacks();
  callbacks.logger = &printingLogger;
  fmiComponent c = fmi.fmiInstantiateModel(hostModelIdentifier, WENDREL_GUID, callbacks, fmiFalse);
  if (!c) {
    std::fprintf(stderr, "simulate: fmiInstantiateModel failed\n");
    unloadFmiLibrary(&fmi);
    return 1;
  }

  int result = 1;
  const long long steps = std::llround(e.stopTime / e.step);
  fmiReal x[2] = {};
  fmiReal dx[2] = {};
  fmiBoolean callEventUpdate = fmiFalse;
  fmiEventInfo eventInfo{};
  bool ok = true;
  for (int k = 0; k < parameterCount && ok; ++k) {
    const fmiValueReference vr = parameterReferences[k];
    if (e.parameterGiven[k]) ok = !failed(fmi.fmiSetReal(c, &vr, 1, &e.parameter[k]), "fmiSetReal");
  }
  ok = ok && !failed(fmi.fmiSetReal(c, &vrU, 1, &e.input), "fmiSetReal");
  ok = ok && !failed(fmi.fmiSetTime(c, 0.0), "fmiSetTime");
  ok = ok && !failed(fmi.fmiInitialize(c, fmiFalse, 0.0, &eventInfo), "fmiInitialize");
  ok = ok && !failed(fmi.fmiGetContinuousStates(c, x, 2), "fmiGetContinuousStates");
  // The time of step k is k*h, so that rounding does not drift onto or off the
  // millisecond grid of the result file.
  for (long long k = 1; ok && k <= steps; ++k) {
    ok = !failed(fmi.fmiGetDerivatives(c, dx, 2), "fmiGetDerivatives");
    if (!ok) break;
    x[0] += e.step * dx[0];
    x[1] += e.step * dx[1];
    const fmiReal t = static_cast<fmiReal>(k) * e.step;
    ok = !failed(fmi.fmiSetTime(c, t), "fmiSetTime") &&
         !failed(fmi.fmiSetContinuousStates(c, x, 2), "fmiSetContinuousStates") &&
         !failed(fmi.fmiCompletedIntegratorStep(c, &callEventUpdate),
                 "fmiCompletedIntegratorStep");
  }
  if (ok) {
    ok = !failed(fmi.fmiTerminate(c), "fmiTerminate");
  } else {
    fmi.fmiTerminate(c);
  }
  fmi.fmiFreeModelInstance(c);
  unloadFmiLibrary(&fmi);

  if (ok) {
    std::printf("simulated %lld steps of %g s to t = %g s with u = %g\n", steps, e.step,
                static_cast<double>(steps) * e.step, e.input);
    std::printf("dsres.mat: %ld rows\n", resultRows("dsres.mat"));
    std::printf("x1 = %.17g\nx2 = %.17g\n", x[0], x[1]);
    result = 0;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Experiment e;
  const int parsed = parseArguments(argc, argv, &e);
  if (parsed == 1) return 0;
  if (parsed != 0) return 2;
  return run(e);
}
