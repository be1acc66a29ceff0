// A small FMI 1.0 host layer: loads Wendrel.so with dlopen and resolves its
// exports into typed function pointers, and offers host callbacks (a recording
// logger, a counting allocator that can be told to fail) to the simulate
// program, the host-level tests and the benchmarks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fmi/fmiTypes.h"

// The model identifier: every export is named hostModelIdentifier + "_" + FMI name.
constexpr const char hostModelIdentifier[] = "Wendrel";

// The exports that the library offers, one line each: FMI name, result type and
// parameter list. This is the one list: the loader resolves exactly these names,
// and the export test expects exactly these in the library's symbol table.
#define WENDREL_FMI_EXPORTS(X)                                                            \
  X(fmiGetModelTypesPlatform, const char*, ())                                            \
  X(fmiGetVersion, const char*, ())                                                       \
  X(fmiInstantiateModel, fmiComponent,                                                    \
    (fmiString instanceName, fmiString GUID, fmiCallbackFunctions functions,              \
     fmiBoolean loggingOn))                                                               \
  X(fmiFreeModelInstance, void, (fmiComponent c))                                         \
  X(fmiSetDebugLogging, fmiStatus, (fmiComponent c, fmiBoolean loggingOn))                \
  X(fmiSetTime, fmiStatus, (fmiComponent c, fmiReal time))                                \
  X(fmiSetContinuousStates, fmiStatus, (fmiComponent c, const fmiReal x[], size_t nx))    \
  X(fmiCompletedIntegratorStep, fmiStatus, (fmiComponent c, fmiBoolean* callEventUpdate)) \
  X(fmiSetReal, fmiStatus,                                                                \
    (fmiComponent c, const fmiValueReference vr[], size_t nvr, const fmiReal value[]))    \
  X(fmiSetInteger, fmiStatus,                                                             \
    (fmiComponent c, const fmiValueReference vr[], size_t nvr, const fmiInteger value[])) \
  X(fmiSetBoolean, fmiStatus,                                                             \
    (fmiComponent c, const fmiValueReference vr[], size_t nvr, const fmiBoolean value[])) \
  X(fmiSetString, fmiStatus,                                                              \
    (fmiComponent c, const fmiValueReference vr[], size_t nvr, const fmiString value[]))  \
  X(fmiInitialize, fmiStatus,                                                             \
    (fmiComponent c, fmiBoolean toleranceControlled, fmiReal relativeTolerance,           \
     fmiEventInfo* eventInfo))                                                            \
  X(fmiGetDerivatives, fmiStatus, (fmiComponent c, fmiReal derivatives[], size_t nx))     \
  X(fmiGetEventIndicators, fmiStatus,                                                     \
    (fmiComponent c, fmiReal eventIndicators[], size_t ni))                               \
  X(fmiGetReal, fmiStatus,                                                                \
    (fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiReal value[]))          \
  X(fmiGetInteger, fmiStatus,                                                             \
    (fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiInteger value[]))       \
  X(fmiGetBoolean, fmiStatus,                                                             \
    (fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiBoolean value[]))       \
  X(fmiGetString, fmiStatus,                                                              \
    (fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiString value[]))        \
  X(fmiEventUpdate, fmiStatus,                                                            \
    (fmiComponent c, fmiBoolean intermediateResults, fmiEventInfo* eventInfo))            \
  X(fmiGetContinuousStates, fmiStatus, (fmiComponent c, fmiReal states[], size_t nx))     \
  X(fmiGetNominalContinuousStates, fmiStatus,                                             \
    (fmiComponent c, fmiReal x_nominal[], size_t nx))                                     \
  X(fmiGetStateValueReferences, fmiStatus,                                                \
    (fmiComponent c, fmiValueReference vrx[], size_t nx))                                 \
  X(fmiTerminate, fmiStatus, (fmiComponent c))

// A loaded library: its dlopen handle and one function pointer per export,
// named as the FMI function (library.fmiSetTime(c, 0.5)).
struct FmiLibrary {
  void* handle = nullptr;
#define WENDREL_FMI_POINTER(name, result, parameters) result(*name) parameters = nullptr;
  WENDREL_FMI_EXPORTS(WENDREL_FMI_POINTER)
#undef WENDREL_FMI_POINTER
};

// The FMI names of the exports, in the order of the list, and their number.
extern const char* const fmiExportNames[];
extern const std::size_t fmiExportCount;

// The exported symbol name of an FMI function: "Wendrel_" + name.
std::string exportedSymbolName(const char* fmiName);

// Loads the library at path and resolves every export. A path with a slash
// must name a whole shared object of this machine (isWholeSharedObject) before
// dlopen maps it. On failure returns false, leaves the library closed and
// *library empty, and puts the reason into *error, one line naming the path
// once (the file that is no whole shared object, the dlopen message, or the
// name of the first missing symbol).
bool loadFmiLibrary(const char* path, FmiLibrary* library, std::string* error);

// Closes the library (dlclose) and empties *library; harmless when not loaded.
void unloadFmiLibrary(FmiLibrary* library);

// ---------------------------------------------------------------------------
// Host callbacks. Their recording state is module-level, as the callbacks are
// plain C functions; hostResetServices returns it to its start.

// One message as the host's logger received it.
struct HostMessage {
  fmiComponent component;
  std::string  instanceName;      // empty when the library passed null
  bool         instanceNameNull;  // the library passed a null instance name
  fmiStatus    status;
  std::string  category;          // empty when null
  std::string  text;              // the message formatted with its arguments
  bool         formatPercentS;    // the format was exactly "%s"
};

// The logger: formats the message with vsnprintf, as real hosts do, and records it.
void hostLogger(fmiComponent c, fmiString instanceName, fmiStatus status, fmiString category,
                fmiString message, ...);
// Zero-filled memory (calloc); counts the calls and the live blocks, and fails
// (returns null) at the call chosen with hostFailAllocationAt.
void* hostAllocateMemory(std::size_t nobj, std::size_t size);
// Releases a block of hostAllocateMemory; accepts null.
void hostFreeMemory(void* obj);
// The record of the three callbacks above.
fmiCallbackFunctions hostCallbacks();

const std::vector<HostMessage>& hostMessages();
void hostClearMessages();
// Blocks handed out by hostAllocateMemory and not yet freed.
int hostLiveBlocks();
// Calls of hostAllocateMemory since the last reset, failed ones included.
int hostAllocationCalls();
// The k-th call of hostAllocateMemory from now fails (1: the next one); the
// calls after it succeed again. 0 switches failing off.
void hostFailAllocationAt(int k);
// Clears the messages and the call counter and switches failing off. The live
// blocks are not reset: they are what the library still holds.
void hostResetServices();
