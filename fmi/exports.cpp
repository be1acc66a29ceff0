// The exported entry points: each forwards to its FMI function unchanged.
#include "fmi/fmi.h"

#define WENDREL_EXPORT __attribute__((visibility("default")))

extern "C" {

WENDREL_EXPORT const char* Wendrel_fmiGetModelTypesPlatform() { return fmiGetModelTypesPlatform(); }
WENDREL_EXPORT const char* Wendrel_fmiGetVersion() { return fmiGetVersion(); }

// Every instance created by a host writes the result file.
WENDREL_EXPORT fmiComponent Wendrel_fmiInstantiateModel(fmiString instanceName, fmiString GUID,
                                                        fmiCallbackFunctions functions,
                                                        fmiBoolean loggingOn) {
  fmiComponent c = fmiInstantiateModel(instanceName, GUID, functions, loggingOn);
  if (c) enableResultFile(static_cast<ModelInstance*>(c));
  return c;
}

WENDREL_EXPORT void Wendrel_fmiFreeModelInstance(fmiComponent c) { fmiFreeModelInstance(c); }
WENDREL_EXPORT fmiStatus Wendrel_fmiSetDebugLogging(fmiComponent c, fmiBoolean loggingOn) { return fmiSetDebugLogging(c, loggingOn); }
WENDREL_EXPORT fmiStatus Wendrel_fmiSetTime(fmiComponent c, fmiReal time) { return fmiSetTime(c, time); }

}  // extern "C"
