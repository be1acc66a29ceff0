// FMI 1.0 Model Exchange interface: the instance record behind fmiComponent,
// the FMI functions (exported as Wendrel_<name> by fmi/exports.cpp), and the
// logging bridge through which every message reaches the host's logger.
#pragma once

#include "fmi/fmiTypes.h"
#include "model/model.h"
#include "results/results.h"

// The open interval (low, high) of times that the last look at the millisecond
// grid found certainly off it in every rounding mode; empty when both are 0.
struct OffGridInterval {
  double low;
  double high;
};

struct ModelInstance {
  char*                     instanceName;  // own copy, at most 1024 bytes; "<NULL>" for none
  fmiBoolean                loggingOn;
  unsigned int              nx;            // continuous states
  unsigned int              nz;            // event indicators: twice the relations
  fmiReal*                  states;        // every array has one spare element
  fmiReal*                  parameters;
  fmiReal*                  derivatives;
  fmiReal*                  inputs;
  fmiReal*                  outputs;
  fmiReal*                  auxiliaries;
  fmiReal*                  eventIndicators;
  fmiReal*                  nominals;
  fmiCallbackLogger         logger;
  fmiCallbackAllocateMemory allocateMemory;
  fmiCallbackFreeMemory     freeMemory;
  fmiReal                   time;
  int                       computedLevel;  // highest request level valid for time, states, inputs, parameters
  int                       initialized;
  unsigned char             resultFileEnabled;
  ResultFileState           resultFile;
  fmiReal                   lastResultTime;
  OffGridInterval           offGrid;        // of the completed steps' times
  int                       requestLevel;   // of the driver call under way
  int                       QiErr;          // of the last driver call
  DriverArguments           driverArguments;  // this record's arrays and the two above
};

extern ModelInstance* currentInstance;  // the one live instance, or null

// Value references: bits 28-31 request level, 24-27 kind, 0-23 index.
constexpr unsigned int valueReferenceLevel(fmiValueReference vr) { return vr >> 28; }
constexpr unsigned int valueReferenceKind(fmiValueReference vr) { return (vr >> 24) & 0xFu; }
constexpr unsigned int valueReferenceIndex(fmiValueReference vr) { return vr & 0xFFFFFFu; }

const char* fmiGetModelTypesPlatform();
const char* fmiGetVersion();
fmiComponent fmiInstantiateModel(fmiString instanceName, fmiString GUID,
                                 fmiCallbackFunctions functions, fmiBoolean loggingOn);
void fmiFreeModelInstance(fmiComponent c);
fmiStatus fmiSetDebugLogging(fmiComponent c, fmiBoolean loggingOn);
fmiStatus fmiSetTime(fmiComponent c, fmiReal time);
fmiStatus fmiSetContinuousStates(fmiComponent c, const fmiReal x[], size_t nx);
fmiStatus fmiCompletedIntegratorStep(fmiComponent c, fmiBoolean* callEventUpdate);
fmiStatus fmiSetReal(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                     const fmiReal value[]);
fmiStatus fmiSetInteger(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                        const fmiInteger value[]);
fmiStatus fmiSetBoolean(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                        const fmiBoolean value[]);
fmiStatus fmiSetString(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                       const fmiString value[]);
fmiStatus fmiInitialize(fmiComponent c, fmiBoolean toleranceControlled,
                        fmiReal relativeTolerance, fmiEventInfo* eventInfo);
fmiStatus fmiGetDerivatives(fmiComponent c, fmiReal derivatives[], size_t nx);
fmiStatus fmiGetEventIndicators(fmiComponent c, fmiReal eventIndicators[], size_t ni);
fmiStatus fmiGetReal(fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiReal value[]);
fmiStatus fmiGetInteger(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                        fmiInteger value[]);
fmiStatus fmiGetBoolean(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                        fmiBoolean value[]);
fmiStatus fmiGetString(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                       fmiString value[]);
fmiStatus fmiEventUpdate(fmiComponent c, fmiBoolean intermediateResults,
                         fmiEventInfo* eventInfo);
fmiStatus fmiGetContinuousStates(fmiComponent c, fmiReal states[], size_t nx);
fmiStatus fmiGetNominalContinuousStates(fmiComponent c, fmiReal x_nominal[], size_t nx);
fmiStatus fmiGetStateValueReferences(fmiComponent c, fmiValueReference vrx[], size_t nx);
fmiStatus fmiTerminate(fmiComponent c);

void enableResultFile(ModelInstance* instance);

// Whether a completed step at this time writes a row: within 1e-7 s of a whole
// millisecond, in whatever rounding mode the host has set.
bool onMillisecondGrid(double time);

// The same answer, first looked up in *known: a time inside it is off the grid
// at the cost of two comparisons. Any other time takes the test above and
// moves *known to the millisecond of that time. Every step between the same
// two milliseconds after the first is then one lookup.
bool onMillisecondGrid(double time, OffGridInterval* known);

// Copies n elements one by one. The vectors are short (the states), and a
// block copy of values just stored element by element stalls on the store.
template <class T>
inline void copyElements(T* to, const T* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

// One driver call at the request level with the instance's arrays; returns
// QiErr. A failed call (model error, failed iteration, termination) leaves the
// level that its aborted pass had reached, over values that pass may not have
// finished: no level counts as valid then, so the next request evaluates again.
// Inline, as it lies on the path of every evaluation.
inline int evaluateModel(ModelInstance* instance, int requestLevel) {
  instance->requestLevel = requestLevel;
  instance->QiErr = 0;
  dsblockCall(&instance->driverArguments);
  const int QiErr = instance->QiErr;
  if (QiErr != 0) instance->computedLevel = 0;
  return QiErr;
}

// The count check of the vector functions: a count other than expected logs
// "<function>: argument <argument> = <given> is incorrect, should be <expected>"
// as a Warning and sets *status to fmiWarning. Returns the count to copy, the
// smaller of the two. The equal count, the usual case, is tested inline.
size_t reportCountMismatch(ModelInstance* instance, const char* function, const char* argument,
                           size_t given, unsigned int expected);
inline size_t checkCount(ModelInstance* instance, const char* function, const char* argument,
                         size_t given, unsigned int expected, fmiStatus* status) {
  if (given == expected) return given;
  *status = fmiWarning;
  return reportCountMismatch(instance, function, argument, given, expected);
}

// Formats a message (only when it will be delivered) into a 4096-byte buffer and
// hands it to the instance's logger as the single argument of the format "%s".
void instanceLog(ModelInstance* instance, fmiString name, fmiString category, fmiStatus status,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
char* copyInstanceName(const fmiCallbackFunctions* functions, fmiString name);

// The road of runtime texts to the host: dropped without an instance, logged
// with fmiOK (so only while logging is on), newline appended when asked.
void forwardRuntimeMessage(const char* text, int newline);
