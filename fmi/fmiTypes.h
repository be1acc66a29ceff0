// FMI 1.0 Model Exchange: the scalar types, status codes and records that a
// host and this model unit exchange, with the ABI of the standard's signatures.
#pragma once

#include <cstddef>

extern "C" {

typedef void*        fmiComponent;
typedef unsigned int fmiValueReference;
typedef double       fmiReal;
typedef int          fmiInteger;
typedef char         fmiBoolean;
typedef const char*  fmiString;

#define fmiTrue  1
#define fmiFalse 0
#define fmiUndefinedValueReference ((fmiValueReference)(-1))

typedef enum {
  fmiOK      = 0,
  fmiWarning = 1,
  fmiDiscard = 2,
  fmiError   = 3,
  fmiFatal   = 4,
  fmiPending = 5
} fmiStatus;

typedef void  (*fmiCallbackLogger)(fmiComponent c, fmiString instanceName, fmiStatus status,
                                   fmiString category, fmiString message, ...);
typedef void* (*fmiCallbackAllocateMemory)(size_t nobj, size_t size);
typedef void  (*fmiCallbackFreeMemory)(void* obj);

typedef struct {
  fmiCallbackLogger         logger;
  fmiCallbackAllocateMemory allocateMemory;
  fmiCallbackFreeMemory     freeMemory;
} fmiCallbackFunctions;

typedef struct {
  fmiBoolean iterationConverged;
  fmiBoolean stateValueReferencesChanged;
  fmiBoolean stateValuesChanged;
  fmiBoolean terminateSimulation;
  fmiBoolean upcomingTimeEvent;
  fmiReal    nextEventTime;
} fmiEventInfo;

}  // extern "C"
