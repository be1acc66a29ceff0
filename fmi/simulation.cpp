// A run of an instance: initialisation, derivatives, event indicators, event
// update, completed integrator steps and termination. The driver evaluates;
// these functions translate its QiErr into a status, fill the host's event
// information and drive the writer of the result file.
#include <cmath>

#include "fmi/fmi.h"
#include "model/model.h"
#include "results/results.h"

namespace {

// A time event counts as upcoming only below this time.
constexpr double noTimeEventBound = 1e37;
// The second time of the result file's "data_1".
constexpr double resultSecondTime = 1e-9;

}  // namespace

// Within 1e-7 s of a whole millisecond of model time: m = 1000 * time lies
// within 1e-4 of floor(m + 0.5), every operation rounded in the host's current
// mode.
//
// Most steps lie clearly between two milliseconds, and a cheap test rejects
// them first. Below 2^51 in magnitude, adding and removing 1.5 * 2^52 gives a
// whole number next to m in any mode (the nearest when rounding to nearest,
// else the floor or the ceiling), and m minus it is exact (to 2^-53 below 1):
// where m lies farther than 1e-4 and a margin from both whole numbers around
// it, no mode can match. Beyond that the whole number may lie farther from m,
// but a time there is on the grid only if m is whole, and then the difference
// is whole too, which the test never rejects; nor does it reject infinities
// and NaN (the difference is NaN). Near the grid the test itself runs.
namespace {

// Distances from 0.5 of offsets that lie farther than 1e-4 (and a margin for
// the rounding of m minus its whole number) from both 0 and 1.
constexpr double offGrid = 0.5 - 1.0001e-4;

// floor(x), exact in every mode, and no call: a truncating conversion, one
// less where it truncated upward (below zero). From 2^52 on every double is
// whole and its own floor, as are infinities and NaN.
double wholeBelow(double x) {
  if (!(std::fabs(x) < 0x1p52)) return x;
  const double whole = static_cast<double>(static_cast<long long>(x));
  return whole > x ? whole - 1.0 : whole;
}

// The test as written, for a time near the grid. Out of line: the step path
// keeps only the rejection. For infinities and NaN the difference is NaN: no
// match.
__attribute__((noinline, cold)) bool onMillisecondGridExactly(double m) {
  return std::fabs(m - wholeBelow(m + 0.5)) < 0.0001;
}

// The interval of times certainly off the grid around a time t: the real
// numbers (w + 0.0002) / 1000 to (w + 0.9998) / 1000 s for the whole
// millisecond w = floor(1000 * t). Below 2^31 ms (about 24.8 days, the most
// rows a result file counts) each rounding of the bounds and of m = 1000 * t,
// in whatever mode, errs by at most 2^-21 ms; so m of a time strictly between
// the computed bounds lies in (w + 0.0002 - 2^-19, w + 0.9998 + 2^-19), m + 0.5
// rounds to a number with the floor w or w + 1, and m differs from that floor
// (exactly) by more than 0.0002 - 2^-19 > 1e-4: no mode matches. Beyond the
// bound, and for infinities and NaN, the interval stays empty. Every operation
// here and in the lookup has an operand known only at run time, so none is
// folded in the default mode: unlike the sample operators, this file needs no
// -frounding-math.
constexpr double intervalBound = 0x1p31;

__attribute__((noinline)) bool lookAtTheGrid(double time, OffGridInterval* known) {
  const double m = 1000.0 * time;
  known->low = 0.0;
  known->high = 0.0;
  if (std::fabs(m) < intervalBound) {
    const double w = wholeBelow(m);
    known->low = (w + 0.0002) / 1000.0;
    known->high = (w + 0.9998) / 1000.0;
  }
  return onMillisecondGrid(time);
}

}  // namespace

bool onMillisecondGrid(double time) {
  const double m = 1000.0 * time;
  const double offset = std::fabs(m - ((m + 0x1.8p52) - 0x1.8p52));
  if (__builtin_expect(std::fabs(offset - 0.5) < offGrid, 1)) return false;
  return onMillisecondGridExactly(m);
}

bool onMillisecondGrid(double time, OffGridInterval* known) {
  if (__builtin_expect(known->low < time && time < known->high, 1)) return false;
  return lookAtTheGrid(time, known);
}

namespace {

// One row from the instance's arrays as they stand. A row that could not be
// written is a Warning with the matrix writer's text; the run goes on. Kept
// out of line: it is the rare branch of every completed step.
__attribute__((noinline)) fmiStatus appendResultRow(ModelInstance* instance,
                                                   const char* function) {
  const int failed = resultAppendRow(&instance->resultFile, instance->time, resultSecondTime,
                                     instance->parameters, instance->states,
                                     instance->derivatives, instance->outputs, instance->inputs,
                                     instance->auxiliaries);
  instance->lastResultTime = instance->time;
  if (!failed) return fmiOK;
  instanceLog(instance, instance->instanceName, "", fmiWarning, "%s: %s", function, amatError);
  return fmiWarning;
}

void reportTimeEvent(fmiEventInfo* eventInfo) {
  eventInfo->upcomingTimeEvent = nextTimeEvent < noTimeEventBound ? fmiTrue : fmiFalse;
  if (eventInfo->upcomingTimeEvent) eventInfo->nextEventTime = nextTimeEvent;
}

// fmiGetDerivatives and fmiGetEventIndicators: evaluate when the level is not
// yet valid, then copy the smaller count. QiErr 1 is a Discard: the host may
// retry with a smaller step.
__attribute__((noinline, cold)) fmiStatus reportFailedEvaluation(ModelInstance* instance,
                                                                  const char* function,
                                                                  int QiErr) {
  const fmiStatus failure = QiErr == 1 ? fmiDiscard : fmiError;
  instanceLog(instance, instance->instanceName, "", failure, "%s: dsblock_ failed, QiErr = %d\n",
              function, QiErr);
  return failure;
}

inline fmiStatus evaluateAndCopy(ModelInstance* instance, const char* function, int level,
                                 const fmiReal* source, fmiReal target[], size_t n,
                                 fmiStatus status) {
  if (instance->computedLevel < level) {
    const int QiErr = evaluateModel(instance, level);
    if (QiErr != 0) return reportFailedEvaluation(instance, function, QiErr);
  }
  copyElements(target, source, n);
  return status;
}

// An instance not initialised, or a count other than the model's.
__attribute__((noinline)) fmiStatus copyEvaluatedChecked(ModelInstance* instance,
                                                         const char* function,
                                                         const char* argument, int level,
                                                         const fmiReal* source,
                                                         unsigned int expected, fmiReal target[],
                                                         size_t given) {
  if (instance->initialized != 1) {
    instanceLog(instance, instance->instanceName, "", fmiError, "%s: comp is not initialized\n",
                function);
    return fmiError;
  }
  fmiStatus status = fmiOK;
  const size_t n = checkCount(instance, function, argument, given, expected, &status);
  return evaluateAndCopy(instance, function, level, source, target, n, status);
}

// The usual call is tested inline and the rest handled out of line, so that
// the driver call of every step keeps few registers live across it.
inline fmiStatus copyEvaluated(ModelInstance* instance, const char* function,
                               const char* argument, int level, const fmiReal* source,
                               unsigned int expected, fmiReal target[], size_t given) {
  if (instance->initialized != 1 || given != expected) {
    return copyEvaluatedChecked(instance, function, argument, level, source, expected, target,
                                given);
  }
  return evaluateAndCopy(instance, function, level, source, target, given, fmiOK);
}

}  // namespace

fmiStatus fmiInitialize(fmiComponent c, fmiBoolean toleranceControlled, fmiReal,
                        fmiEventInfo* eventInfo) {
  auto* instance = static_cast<ModelInstance*>(c);
  fmiStatus status = fmiOK;
  if (toleranceControlled == fmiTrue) {
    instanceLog(instance, instance->instanceName, "", fmiWarning,
                "fmiInitialize: tolerance control not supported\n");
    status = fmiWarning;
  }

  if (instance->resultFileEnabled == 1) {
    // A writer left with a file or buffers (a second call, or one after a
    // failed call) is closed first: a fresh state must not hide them.
    resultRelease(&instance->resultFile);
    instance->resultFile = ResultFileState{};
    resultPhase = 0;
    if (resultPrepare(&instance->resultFile) != 0) {
      instanceLog(instance, instance->instanceName, "", fmiError, "fmiInitialize: %s\n",
                  resultFailureText);
      return fmiError;
    }
  }

  const int QiErr = evaluateModel(instance, 0);
  if (QiErr != 0) {
    instanceLog(instance, instance->instanceName, "", fmiError,
                "fmiInitialize: dsblock_ failed, QiErr = %d\n", QiErr);
    return fmiError;
  }

  if (instance->resultFileEnabled == 1) {
    if (resultStart(&instance->resultFile, instance->time, resultSecondTime, instance->parameters,
                    instance->states, instance->derivatives, instance->outputs, instance->inputs,
                    instance->auxiliaries) != 0) {
      instanceLog(instance, instance->instanceName, "", fmiError, "fmiInitialize: %s\n",
                  resultFailureText);
      return fmiError;
    }
    instance->lastResultTime = -1.0;
    if (instance->time > -1.0 && appendResultRow(instance, "fmiInitialize") != fmiOK) {
      status = fmiWarning;
    }
  }

  eventInfo->iterationConverged = fmiTrue;
  eventInfo->stateValueReferencesChanged = fmiFalse;
  eventInfo->stateValuesChanged = fmiTrue;
  eventInfo->terminateSimulation = fmiFalse;
  reportTimeEvent(eventInfo);

  instance->initialized = 1;
  return status;
}

fmiStatus fmiGetDerivatives(fmiComponent c, fmiReal derivatives[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  return copyEvaluated(instance, "fmiGetDerivatives", "nx", 2, instance->derivatives, instance->nx,
                       derivatives, nx);
}

fmiStatus fmiGetEventIndicators(fmiComponent c, fmiReal eventIndicators[], size_t ni) {
  auto* instance = static_cast<ModelInstance*>(c);
  return copyEvaluated(instance, "fmiGetEventIndicators", "ni", 4, instance->eventIndicators,
                       instance->nz, eventIndicators, ni);
}

fmiStatus fmiEventUpdate(fmiComponent c, fmiBoolean, fmiEventInfo* eventInfo) {
  auto* instance = static_cast<ModelInstance*>(c);
  if (instance->initialized != 1) {
    instanceLog(instance, instance->instanceName, "", fmiError,
                "fmiEventUpdate: comp is not initialized\n");
    return fmiError;
  }
  const int QiErr = evaluateModel(instance, 5);
  eventInfo->terminateSimulation = fmiFalse;
  if (QiErr == -999) {
    instanceLog(instance, instance->instanceName, "", fmiOK,
                "fmiEventUpdate: simulation terminated by comp\n");
    eventInfo->terminateSimulation = fmiTrue;
    return fmiOK;
  }
  if (QiErr != 0) {
    instanceLog(instance, instance->instanceName, "", fmiError,
                "fmiEventUpdate: dsblock_ failed, QiErr = %d\n", QiErr);
    return fmiError;
  }
  eventInfo->iterationConverged = fmiTrue;
  eventInfo->stateValuesChanged = fmiTrue;
  reportTimeEvent(eventInfo);
  return fmiOK;
}

// Rows follow each other in strictly increasing time. Without a started file
// (before fmiInitialize, after fmiTerminate) no row is written.
fmiStatus fmiCompletedIntegratorStep(fmiComponent c, fmiBoolean* callEventUpdateOut) {
  auto* instance = static_cast<ModelInstance*>(c);
  // The driver only ever clears the flag; a row does not change it.
  *callEventUpdateOut = static_cast<fmiBoolean>(callEventUpdate & 0xFF);
  const fmiReal time = instance->time;
  if (instance->resultFileEnabled == 1 && instance->resultFile.fileOpen &&
      onMillisecondGrid(time, &instance->offGrid) && instance->lastResultTime < time) {
    return appendResultRow(instance, "fmiCompletedIntegratorStep");
  }
  return fmiOK;
}

fmiStatus fmiTerminate(fmiComponent c) {
  auto* instance = static_cast<ModelInstance*>(c);
  fmiStatus status = fmiOK;
  if (instance->resultFileEnabled == 1 && resultClose(&instance->resultFile) != 0) {
    instanceLog(instance, instance->instanceName, "", fmiWarning, "fmiTerminate: %s", amatError);
    status = fmiWarning;
  }
  instance->initialized = 0;
  return status;
}
