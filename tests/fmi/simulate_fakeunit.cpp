// A stand-in for the model unit with the 24 exports, for the simulate program's
// answers to failures that the real unit shows only under faults a child
// process cannot be given from outside (a failed close, a failing
// evaluation). The environment variable WENDREL_FAKE_ANSWER chooses the fault:
//   "terminate-warning"    fmiTerminate answers Warning
//   "derivatives-discard"  fmiGetDerivatives answers Discard from t = 0.002 on
//   "states-warning"       fmiSetContinuousStates answers Warning
//   "instantiate-fatal"    fmiInstantiateModel answers no instance
//   "varied-warnings"      fmiSetContinuousStates answers Warning with texts
//                          that differ in their numbers, or in their words,
//                          broken over lines
//   "seventeen-kinds"      fmiSetContinuousStates sends 17 Warnings of other
//                          words ("note a" to "note q") and answers Warning
//   "initialize-file-error" fmiInitialize answers Error naming "dsres.mat",
//                          without touching the file
//   "terminate-waits"      fmiInitialize logs a Warning "started" (answering
//                          OK); fmiTerminate logs a Warning "waiting", then
//                          waits up to 60 s before it answers OK
//   "terminate-briefly"    the same, but fmiTerminate waits 2 s
// Each answer other than OK is logged first, as the unit does. The states
// follow der(x1) = 1, der(x2) = 0; no result file is written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fmi/fmiTypes.h"

namespace {

struct Fake {
  fmiCallbackLogger logger = nullptr;
  fmiReal           time = 0.0;
  fmiReal           states[2] = {};
} fake;
int fakeInstance;  // the component handed out

bool fault(const char* name) {
  const char* chosen = std::getenv("WENDREL_FAKE_ANSWER");
  return chosen && std::strcmp(chosen, name) == 0;
}

fmiStatus answer(fmiStatus status, const char* text) {
  if (status != fmiOK) fake.logger(&fakeInstance, "Fake", status, "", "%s", text);
  return status;
}

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT const char* Wendrel_fmiGetModelTypesPlatform() { return "standard32"; }
FAKE_EXPORT const char* Wendrel_fmiGetVersion() { return "1.0"; }
FAKE_EXPORT fmiComponent Wendrel_fmiInstantiateModel(fmiString, fmiString,
                                                     fmiCallbackFunctions functions, fmiBoolean) {
  fake = Fake{};
  fake.logger = functions.logger;
  if (fault("instantiate-fatal")) {
    answer(fmiFatal, "fmiInstantiateModel: refused\n");
    return nullptr;
  }
  return &fakeInstance;
}
FAKE_EXPORT void Wendrel_fmiFreeModelInstance(fmiComponent) {}
FAKE_EXPORT fmiStatus Wendrel_fmiSetDebugLogging(fmiComponent, fmiBoolean) { return fmiOK; }
FAKE_EXPORT fmiStatus Wendrel_fmiSetTime(fmiComponent, fmiReal time) {
  fake.time = time;
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiSetContinuousStates(fmiComponent, const fmiReal x[], size_t) {
  fake.states[0] = x[0];
  fake.states[1] = x[1];
  if (fault("varied-warnings")) {
    // At t = 0.003 a text of other words; else the same words with the time.
    char text[128];
    if (fake.time > 0.0025 && fake.time < 0.0035) {
      std::snprintf(text, sizeof text, "fmiSetContinuousStates: x2 looks odd\n");
    } else {
      std::snprintf(text, sizeof text, "fmiSetContinuousStates: x1 = %g looks odd\r\nsee above\n",
                    fake.time);
    }
    return answer(fmiWarning, text);
  }
  if (fault("seventeen-kinds")) {
    for (char letter = 'a'; letter <= 'q'; ++letter) {
      char text[64];
      std::snprintf(text, sizeof text, "fmiSetContinuousStates: note %c\n", letter);
      fake.logger(&fakeInstance, "Fake", fmiWarning, "", "%s", text);
    }
    return fmiWarning;
  }
  return answer(fault("states-warning") ? fmiWarning : fmiOK, "fmiSetContinuousStates: odd\n");
}
FAKE_EXPORT fmiStatus Wendrel_fmiCompletedIntegratorStep(fmiComponent,
                                                         fmiBoolean* callEventUpdate) {
  *callEventUpdate = fmiFalse;
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiSetReal(fmiComponent, const fmiValueReference[], size_t,
                                         const fmiReal[]) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiSetInteger(fmiComponent, const fmiValueReference[], size_t,
                                            const fmiInteger[]) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiSetBoolean(fmiComponent, const fmiValueReference[], size_t,
                                            const fmiBoolean[]) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiSetString(fmiComponent, const fmiValueReference[], size_t,
                                           const fmiString[]) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiInitialize(fmiComponent, fmiBoolean, fmiReal, fmiEventInfo* info) {
  *info = fmiEventInfo{};
  if (fault("initialize-file-error")) {
    return answer(fmiError, "fmiInitialize: Failed to open result dsres.mat\n");
  }
  if (fault("terminate-waits") || fault("terminate-briefly")) {
    fake.logger(&fakeInstance, "Fake", fmiWarning, "", "%s", "fmiInitialize: started\n");
  }
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetDerivatives(fmiComponent, fmiReal derivatives[], size_t) {
  if (fault("derivatives-discard") && fake.time >= 0.002) {
    return answer(fmiDiscard, "fmiGetDerivatives: dsblock_ failed, QiErr = 1\n");
  }
  derivatives[0] = 1.0;
  derivatives[1] = 0.0;
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetEventIndicators(fmiComponent, fmiReal[], size_t) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetReal(fmiComponent, const fmiValueReference[], size_t,
                                         fmiReal[]) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetInteger(fmiComponent, const fmiValueReference[], size_t,
                                            fmiInteger[]) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetBoolean(fmiComponent, const fmiValueReference[], size_t,
                                            fmiBoolean[]) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetString(fmiComponent, const fmiValueReference[], size_t,
                                           fmiString[]) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiEventUpdate(fmiComponent, fmiBoolean, fmiEventInfo*) {
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetContinuousStates(fmiComponent, fmiReal states[], size_t) {
  states[0] = fake.states[0];
  states[1] = fake.states[1];
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetNominalContinuousStates(fmiComponent, fmiReal nominals[],
                                                            size_t) {
  nominals[0] = nominals[1] = 1.0;
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiGetStateValueReferences(fmiComponent, fmiValueReference vrs[],
                                                         size_t) {
  vrs[0] = 0x02000000u;
  vrs[1] = 0x02000001u;
  return fmiOK;
}
FAKE_EXPORT fmiStatus Wendrel_fmiTerminate(fmiComponent) {
  if (fault("terminate-waits") || fault("terminate-briefly")) {
    fake.logger(&fakeInstance, "Fake", fmiWarning, "", "%s", "fmiTerminate: waiting\n");
    const int waits = fault("terminate-waits") ? 1200 : 40;
    for (int k = 0; k < waits; ++k) usleep(50000);
    return fmiOK;
  }
  return answer(fault("terminate-warning") ? fmiWarning : fmiOK,
                "fmiTerminate: Error when closing \"dsres.mat\"\n");
}
