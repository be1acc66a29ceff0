// A run of an instance: initialisation, derivatives, event indicators, event
// update, completed integrator steps and termination. The driver evaluates;
// these functions translate its QiErr into a status and fill the host's event
// information.
#include <algorithm>
#include <cmath>

#include "fmi/fmi.h"
#include "model/model.h"

namespace {

// A time event counts as upcoming only below this time.
constexpr double noTimeEventBound = 1e37;

void reportTimeEvent(fmiEventInfo* eventInfo) {
  eventInfo->upcomingTimeEvent = nextTimeEvent < noTimeEventBound ? fmiTrue : fmiFalse;
  if (eventInfo->upcomingTimeEvent) eventInfo->nextEventTime = nextTimeEvent;
}

// fmiGetDerivatives and fmiGetEventIndicators: evaluate when the level is not
// yet valid, then copy the smaller count. QiErr 1 is a Discard: the host may
// retry with a smaller step.
fmiStatus copyEvaluated(ModelInstance* instance, const char* function, const char* argument,
                        int level, const fmiReal* source, unsigned int expected, fmiReal target[],
                        size_t given) {
  if (instance->initialized != 1) {
    instanceLog(instance, instance->instanceName, "", fmiError, "%s: comp is not initialized\n",
                function);
    return fmiError;
  }
  fmiStatus status = fmiOK;
  const size_t n = checkCount(instance, function, argument, given, expected, &status);
  if (instance->computedLevel < level) {
    const int QiErr = evaluateModel(instance, level);
    if (QiErr != 0) {
      const fmiStatus failure = QiErr == 1 ? fmiDiscard : fmiError;
      instanceLog(instance, instance->instanceName, "", failure,
                  "%s: dsblock_ failed, QiErr = %d\n", function, QiErr);
      return failure;
    }
  }
  std::copy_n(source, n, target);
  return status;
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

  const int QiErr = evaluateModel(instance, 0);
  if (QiErr != 0) {
    instanceLog(instance, instance->instanceName, "", fmiError,
                "fmiInitialize: dsblock_ failed, QiErr = %d\n", QiErr);
    return fmiError;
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

fmiStatus fmiCompletedIntegratorStep(fmiComponent, fmiBoolean* callEventUpdateOut) {
  *callEventUpdateOut = static_cast<fmiBoolean>(callEventUpdate & 0xFF);
  return fmiOK;
}

fmiStatus fmiTerminate(fmiComponent c) {
  auto* instance = static_cast<ModelInstance*>(c);
  instance->initialized = 0;
  return fmiOK;
}
