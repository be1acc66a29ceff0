// The exported entry points: each forwards to its FMI function unchanged.
#include "fmi/fmi.h"

// Keeps each marked function in the library's dynamic symbol table even when the build hides
// symbols by default.
#define WENDREL_EXPORT __attribute__((visibility("default")))

extern "C" {

// FMI 1.0 builds exported names from the model identifier, an underscore and the function name, so
// the prefix must stay the same on every entry point or a host will not find it.
WENDREL_EXPORT const char* Wendrel_fmiGetModelTypesPlatform() { return fmiGetModelTypesPlatform(); }
WENDREL_EXPORT const char* Wendrel_fmiGetVersion() { return fmiGetVersion(); }

// Every instance created by a host writes the result file.
WENDREL_EXPORT fmiComponent Wendrel_fmiInstantiateModel(fmiString instanceName, fmiString GUID,
                                                        fmiCallbackFunctions functions,
                                                        fmiBoolean loggingOn) {
  // The result file is enabled on the finished instance, so creation has to come first; a null
  // handle means there is nothing to enable and is passed on to the host.
  fmiComponent c = fmiInstantiateModel(instanceName, GUID, functions, loggingOn);
  // The handle is the ModelInstance itself, which makes the cast valid. Code that calls
  // fmiInstantiateModel directly does not pass through this step.
  if (c) enableResultFile(static_cast<ModelInstance*>(c));
  return c;
}

WENDREL_EXPORT void Wendrel_fmiFreeModelInstance(fmiComponent c) { fmiFreeModelInstance(c); }
WENDREL_EXPORT fmiStatus Wendrel_fmiSetDebugLogging(fmiComponent c, fmiBoolean loggingOn) { return fmiSetDebugLogging(c, loggingOn); }
WENDREL_EXPORT fmiStatus Wendrel_fmiSetTime(fmiComponent c, fmiReal time) { return fmiSetTime(c, time); }
WENDREL_EXPORT fmiStatus Wendrel_fmiSetContinuousStates(fmiComponent c, const fmiReal x[], size_t nx) { return fmiSetContinuousStates(c, x, nx); }
// When the time set before lies on a whole millisecond, this call also appends a row to the result
// file, so its status can report a failed write.
WENDREL_EXPORT fmiStatus Wendrel_fmiCompletedIntegratorStep(fmiComponent c, fmiBoolean* callEventUpdate) { return fmiCompletedIntegratorStep(c, callEventUpdate); }
// Once the instance is initialised, only states and inputs are accepted; a parameter is refused
// with fmiError.
WENDREL_EXPORT fmiStatus Wendrel_fmiSetReal(fmiComponent c, const fmiValueReference vr[], size_t nvr, const fmiReal value[]) { return fmiSetReal(c, vr, nvr, value); }
WENDREL_EXPORT fmiStatus Wendrel_fmiSetInteger(fmiComponent c, const fmiValueReference vr[], size_t nvr, const fmiInteger value[]) { return fmiSetInteger(c, vr, nvr, value); }
WENDREL_EXPORT fmiStatus Wendrel_fmiSetBoolean(fmiComponent c, const fmiValueReference vr[], size_t nvr, const fmiBoolean value[]) { return fmiSetBoolean(c, vr, nvr, value); }
WENDREL_EXPORT fmiStatus Wendrel_fmiSetString(fmiComponent c, const fmiValueReference vr[], size_t nvr, const fmiString value[]) { return fmiSetString(c, vr, nvr, value); }
WENDREL_EXPORT fmiStatus Wendrel_fmiInitialize(fmiComponent c, fmiBoolean toleranceControlled, fmiReal relativeTolerance, fmiEventInfo* eventInfo) { return fmiInitialize(c, toleranceControlled, relativeTolerance, eventInfo); }
WENDREL_EXPORT fmiStatus Wendrel_fmiGetDerivatives(fmiComponent c, fmiReal derivatives[], size_t nx) { return fmiGetDerivatives(c, derivatives, nx); }
WENDREL_EXPORT fmiStatus Wendrel_fmiGetEventIndicators(fmiComponent c, fmiReal eventIndicators[], size_t ni) { return fmiGetEventIndicators(c, eventIndicators, ni); }
// If the model evaluation reports error 1, this getter returns fmiDiscard, while the integer and
// boolean getters return fmiError for the same case.
WENDREL_EXPORT fmiStatus Wendrel_fmiGetReal(fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiReal value[]) { return fmiGetReal(c, vr, nvr, value); }
// Values are truncated and saturated: -2.9 gives -2, 3e9 gives 2147483647 and NaN gives 0.
WENDREL_EXPORT fmiStatus Wendrel_fmiGetInteger(fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiInteger value[]) { return fmiGetInteger(c, vr, nvr, value); }
// The value is truncated before its low byte is taken, so 0.5 reads as 0, unlike in the baseline
// unit, where it reads as fmiTrue.
WENDREL_EXPORT fmiStatus Wendrel_fmiGetBoolean(fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiBoolean value[]) { return fmiGetBoolean(c, vr, nvr, value); }
WENDREL_EXPORT fmiStatus Wendrel_fmiGetString(fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiString value[]) { return fmiGetString(c, vr, nvr, value); }
WENDREL_EXPORT fmiStatus Wendrel_fmiEventUpdate(fmiComponent c, fmiBoolean intermediateResults, fmiEventInfo* eventInfo) { return fmiEventUpdate(c, intermediateResults, eventInfo); }
WENDREL_EXPORT fmiStatus Wendrel_fmiGetContinuousStates(fmiComponent c, fmiReal states[], size_t nx) { return fmiGetContinuousStates(c, states, nx); }
WENDREL_EXPORT fmiStatus Wendrel_fmiGetNominalContinuousStates(fmiComponent c, fmiReal x_nominal[], size_t nx) { return fmiGetNominalContinuousStates(c, x_nominal, nx); }
WENDREL_EXPORT fmiStatus Wendrel_fmiGetStateValueReferences(fmiComponent c, fmiValueReference vrx[], size_t nx) { return fmiGetStateValueReferences(c, vrx, nx); }
// Ends the simulation but does not release the instance; a host calls Wendrel_fmiFreeModelInstance
// afterwards, as BenchInstance does.
WENDREL_EXPORT fmiStatus Wendrel_fmiTerminate(fmiComponent c) { return fmiTerminate(c); }

}  // extern "C"
