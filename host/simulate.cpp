// Runs a simulation of the model through the exported entry points: loads the
// library as an FMI host does, integrates the states with forward Euler on a
// fixed step (the last step shorter when the stop time lies between two), and
// lets the library write "dsres.mat" into the working directory, which the
// program holds for the run. Prints the steps, the rows of the file and the
// final states. A run that fails, loses rows or diverges ends with exit status
// 1 and says what went wrong; a stop signal ends it after the current step,
// with the summary.
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commandline.h"
#include "host/fmihost.h"
#include "host/numbers.h"
#include "host/resultfile.h"
#include "host/resultrows.h"
#include "host/standardstreams.h"
#include "host/stopsignals.h"
#include "host/unitmessages.h"
#include "model/references.h"

#ifndef WENDREL_GUID
#error "WENDREL_GUID must be the model's GUID"
#endif

namespace {

// The loaded unit and its instance.
struct Unit {
  FmiLibrary   fmi;
  fmiComponent c = nullptr;
};

// What the calls of a run answered besides fmiOK.
struct RunReport {
  long long   lostRows = 0;          // Warnings of fmiInitialize, fmiCompletedIntegratorStep:
                                     // rows that could not be written
  bool        closeFailed = false;   // a Warning of fmiTerminate: the file was not completed
  long long   otherWarnings = 0;     // Warnings of any other call
  const char* failedCall = nullptr;  // the call that answered Discard, Error or Fatal
  fmiStatus   failedStatus = fmiOK;
};

// How far the run got.
struct RunState {
  bool      initialized = false;
  fmiReal   x[2] = {};
  fmiReal   dx[2] = {};
  fmiReal   t = startTime;
  long long done = 0;          // steps taken
  double    notFiniteFrom = NAN;  // the time of the first states that were not finite
};

// Records the answer of a call in *report; false when the run cannot go on.
bool recordAnswer(RunReport* report, fmiStatus status, const char* call) {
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

// A refusal goes to the standard error stream, or to the standard output
// when the standard error is the result file; nowhere when both are.
bool holdFile(HeldResultFile* file) {
  HoldRefusal refusal;
  if (holdResultFile(file, &refusal)) return true;
  if (!refusal.errorIsTheFile) {
    complain("%s; nothing was simulated", refusal.reason.c_str());
  } else if (!refusal.outputIsTheFile) {
    complainOnStandardOutput("%s; nothing was simulated", refusal.reason.c_str());
  }
  return false;
}

bool loadUnit(const std::string& library, Unit* unit) {
  std::string error;
  if (!loadFmiLibrary(library.c_str(), &unit->fmi, &error)) {
    complain("%s", error.c_str());
    return false;
  }
  fmiCallbackFunctions callbacks = hostCallbacks();
  callbacks.logger = &printingLogger;
  // Logging on: the library sends its Warnings (a row that could not be
  // written, a failed close) only then.
  unit->c = unit->fmi.fmiInstantiateModel(hostModelIdentifier, WENDREL_GUID, callbacks, fmiTrue);
  if (!unit->c) {
    complain("fmiInstantiateModel failed");
    unloadFmiLibrary(&unit->fmi);
    return false;
  }
  return true;
}

// The parameters that the command line gives, the input and the start time.
bool setExperiment(const Unit& unit, const Experiment& e, RunReport* report) {
  for (int k = 0; k < parameterCount; ++k) {
    if (e.parameterGiven[k] &&
        !recordAnswer(report, unit.fmi.fmiSetReal(unit.c, &parameterReferences[k], 1,
                                                  &e.parameter[k]),
                      "fmiSetReal")) {
      return false;
    }
  }
  return recordAnswer(report, unit.fmi.fmiSetReal(unit.c, &vrU, 1, &e.input), "fmiSetReal") &&
         recordAnswer(report, unit.fmi.fmiSetTime(unit.c, startTime), "fmiSetTime");
}

// Initialisation (the unit starts the file), then the states and derivatives
// of the start time.
bool initialize(const Unit& unit, RunReport* report, RunState* state) {
  fmiEventInfo eventInfo{};
  state->initialized = recordAnswer(
      report, unit.fmi.fmiInitialize(unit.c, fmiFalse, 0.0, &eventInfo), "fmiInitialize");
  return state->initialized &&
         recordAnswer(report, unit.fmi.fmiGetContinuousStates(unit.c, state->x, 2),
                      "fmiGetContinuousStates") &&
         recordAnswer(report, unit.fmi.fmiGetDerivatives(unit.c, state->dx, 2),
                      "fmiGetDerivatives");
}

// As an integrator does: step the states with the derivatives of the last
// instant, set time and states of the new instant, evaluate its derivatives
// and complete the step, so that the row of the result file holds the states
// and derivatives of one instant. The time of a whole step k is start + k*h,
// so that rounding does not drift onto or off the millisecond grid of the
// result file; the last step ends exactly at the stop time. States that are
// no longer finite end the run before they reach the unit: the file and the
// summary end at the last finite ones. A stop signal ends it after the step
// in progress.
void integrate(const Unit& unit, const Experiment& e, const StepPlan& plan, RunReport* report,
               RunState* state) {
  const FmiLibrary& fmi = unit.fmi;
  fmiBoolean callEventUpdate = fmiFalse;
  for (long long k = 1; stopSignal() == 0 && k <= plan.steps; ++k) {
    const bool last = k == plan.steps;
    const double h = last ? plan.lastStep : e.step;
    const fmiReal next[2] = {state->x[0] + h * state->dx[0], state->x[1] + h * state->dx[1]};
    const fmiReal nextTime = last ? e.stopTime : startTime + static_cast<double>(k) * e.step;
    if (!std::isfinite(next[0]) || !std::isfinite(next[1])) {
      state->notFiniteFrom = nextTime;
      return;
    }
    state->x[0] = next[0];
    state->x[1] = next[1];
    state->t = nextTime;
    const bool ok =
        recordAnswer(report, fmi.fmiSetTime(unit.c, state->t), "fmiSetTime") &&
        recordAnswer(report, fmi.fmiSetContinuousStates(unit.c, state->x, 2),
                     "fmiSetContinuousStates") &&
        recordAnswer(report, fmi.fmiGetDerivatives(unit.c, state->dx, 2), "fmiGetDerivatives") &&
        recordAnswer(report, fmi.fmiCompletedIntegratorStep(unit.c, &callEventUpdate),
                     "fmiCompletedIntegratorStep");
    state->done = k;
    if (!ok) return;
  }
}

// fmiTerminate closes the file and releases the result writer's buffers, also
// after a failure, when its answer no longer counts.
void finish(Unit* unit, RunReport* report) {
  const fmiStatus status = unit->fmi.fmiTerminate(unit->c);
  if (!report->failedCall) recordAnswer(report, status, "fmiTerminate");
  unit->fmi.fmiFreeModelInstance(unit->c);
  unloadFmiLibrary(&unit->fmi);
}

// The call that failed; before the start, the cause of a result file that
// could not be started, as the system names it.
int reportFailure(const RunState& state, const RunReport& report, const HeldResultFile& file) {
  if (state.initialized) {
    complain("%s answered %s at t = %s; the run stopped there", report.failedCall,
             statusName(report.failedStatus), shown(state.t).text);
    return 1;
  }
  const int cause = resultFileNamedInAnError() ? failedStartCause(file) : 0;
  complain("%s answered %s; nothing was simulated%s%s", report.failedCall,
           statusName(report.failedStatus), cause ? "; dsres.mat: " : "",
           cause ? std::strerror(cause) : "");
  return 1;
}

// The first line of the summary: the steps taken (the last one shorter when
// the stop time lay between two; a single step is shown as it was), the time
// reached and the input.
void printSteps(const Experiment& e, const StepPlan& plan, const RunState& state) {
  const long long done = state.done;
  const bool completed = done == plan.steps;
  const double shownStep = completed && done == 1 ? plan.lastStep : e.step;
  char lastStep[80] = "";
  if (completed && done > 1 && plan.lastStep != e.step) {
    std::snprintf(lastStep, sizeof lastStep, ", the last of %s s,", shown(plan.lastStep).text);
  }
  std::printf("simulated %lld %s of %s s%s to t = %s s with u = %s\n", done,
              done == 1 ? "step" : "steps", shown(shownStep).text, lastStep, shown(state.t).text,
              shown(e.input).text);
}

// The rows of the file this run held, through its descriptor: the name may
// lead to another file by now (renamed during the run, and written anew).
bool heldRows(const HeldResultFile& file, long long* rows, std::string* error) {
  if (file.readable) return readResultRowsFrom(file.fd, rows, error);
  *error = std::string("cannot open: ") + std::strerror(EACCES);
  return false;
}

// The summary of a run that went to its end (or to a stop signal, or to
// states that were no longer finite) and what it lost on the way.
int summarize(const Experiment& e, const StepPlan& plan, const RunState& state,
              const RunReport& report, const HeldResultFile& file) {
  int result = 0;
  printSteps(e, plan, state);
  long long rows = -1;
  std::string error;
  if (heldRows(file, &rows, &error)) {
    std::printf("%s: %lld %s\n", resultFileName, rows, rows == 1 ? "row" : "rows");
  } else {
    complain("%s: %s", resultFileName, error.c_str());
    result = 1;
  }
  std::printf("x1 = %.17g\nx2 = %.17g\n", state.x[0], state.x[1]);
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
  if (!std::isnan(state.notFiniteFrom)) {
    complain("the states are not finite from t = %s s on; the run stopped at t = %s s",
             shown(state.notFiniteFrom).text, shown(state.t).text);
    result = 1;
  }
  if (stopSignal() != 0) {
    complain("stopped by %s at t = %s s after %lld of %lld steps", signalName(stopSignal()),
             shown(state.t).text, state.done, plan.steps);
  }
  return result;
}

int run(const Experiment& e) {
  HeldResultFile file;
  if (!holdFile(&file)) return 1;
  Unit unit;
  if (!loadUnit(e.library, &unit)) {
    releaseResultFile(&file);
    return 1;
  }
  const StepPlan plan = planSteps(e.stopTime - startTime, e.step);
  RunReport report;
  RunState state;
  if (setExperiment(unit, e, &report) && initialize(unit, &report, &state)) {
    integrate(unit, e, plan, &report, &state);
  }
  finish(&unit, &report);
  reportRepeats();
  const int result = report.failedCall ? reportFailure(state, report, file)
                                       : summarize(e, plan, state, report, file);
  releaseResultFile(&file);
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
  if (!keepStandardDescriptors()) return 1;
  bufferStandardErrorByLine();
  catchStopSignals();
  // Past a file-size limit writes fail with "File too large" and are reported
  // as lost rows, instead of the signal ending the program.
  signal(SIGXFSZ, SIG_IGN);
  Experiment e;
  switch (parseArguments(argc, argv, &e)) {
    case Command::help: return finishOutput(0);
    case Command::bad: return 2;
    case Command::run: break;
  }
  const int result = finishOutput(run(e));
  return stopSignal() != 0 ? 128 + stopSignal() : result;
}
