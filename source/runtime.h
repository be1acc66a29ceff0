// Runtime support for model code and the block driver: runtime messages and
// model-error reporting, the utility interface for external functions with its
// "C"-locale helpers, machine constants and entry tables, time events and
// sample operators, and small services (stopwatch, memory vectors, shapes).
#pragma once

#include <cstdio>
#include <ctime>
#include <clocale>
#include <locale.h>

#include "source/matrixop.h"

// ---------------------------------------------------------------------------
// Runtime messages and model errors

// One entry of the stack of active function names; it lives in the frame of the
// call wrapper that pushed it and is never owned by the list.
struct FunctionStackNode {
  const char*        name;
  FunctionStackNode* next;
};

extern FunctionStackNode* functionStack;  // innermost call first, null when empty

void runtimeMessage(const char* text);
void runtimeMessageNoNewline(const char* text);
void messageWithReal(const char* text, double value);
void messageWithInteger(const char* text, int value);
void printMatrixElement(const char* name, int row, int column, double value);
int printRealValue(const char* name, double value);
void printRealVector(const char* name, const double* values, int n);
void printRealMatrix(const char* name, const double* values, int rows, int columns,
                     int leadingDimension);
void scatterToColumns(double* matrix, int leadingDimension, int unused, const int* rowIndices,
                      const double* values, int n);

// Reports a model runtime error and unwinds to the driver's recovery point
// (errorJump). Frames between the recovery point and this call must not hold
// objects with non-trivial destructors.
[[noreturn]] double modelError(const char* text);
void modelAssert(int condition, const char* conditionText, const char* message);
void modelTerminate(const char* text);
void terminateWithoutMessage();

// ---------------------------------------------------------------------------
// Utility interface for external functions, and "C"-locale helpers

[[noreturn]] void ModelicaFormatError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
char* ModelicaAllocateString(size_t len);
char* ModelicaAllocateStringWithErrorReturn(size_t len);

extern locale_t cLocale;      // created on first use, never released
extern int      cLocaleNeeded;  // set at load; cleared by the first use

int isAlphaC(int c);
int isDigitC(int c);
int isSpaceC(int c);
int scanIntC(const char* text, int* value);
int scanDoubleC(const char* text, double* value);
int sprintfC(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int fprintfC(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Machine constants and entry tables

struct TableEntry {
  void* block;  // owned block from the standard allocator, or null
  int   tag;
};

constexpr int entryTableSize = 2000;

extern double     machineEpsilon;
extern double     largestReal;
extern TableEntry firstEntryTable[entryTableSize];
extern TableEntry secondEntryTable[entryTableSize];
extern int        firstTableLast;
extern int        secondTableLast;
extern int        firstEntryCounter;
extern int        secondEntryCounter;

int setMachineConstants();
void releaseEntryTables();
void resetEntryCounters();

// ---------------------------------------------------------------------------
// Time events and sample operators

extern double nextTimeEvent;      // next scheduled time event; 1e100 means none
extern double earliestTimeEvent;
extern double timeScale;

// Per sample operator of the model; the generated model defines them with one
// element per sample operator (at least one).
extern double sampleCounter[];
extern double sampleNextCounter[];
extern int    sampleInitialized[];
extern int    sampleActive[];

// Puts the three variables above back to their values at load (the model's
// per-sample arrays are cleared by clearModelMemory). For tests that run many
// calls in one process; the unit itself never calls it.
void resetTimeEvents();

void registerTimeEvent(double t);
int sampleEvent(double time, double start, double interval, int sampleNumber, int initial,
                int event);
int sampleEventChecked(double time, double start, double interval, int sampleNumber, int mode,
                       int event);
double sampleIndex(double t, double start, double interval);
double* realElementAddress(int ndims, const int* dims, double* data, ...);

// ---------------------------------------------------------------------------
// Stopwatch, memory vectors, animation codes and small accessors

extern double (*clockHook)(double* start, int mode);
extern std::clock_t lastClockTicks;  // in the platform clock's own width
extern double clockWrapOffset;
extern double secondsPerTick;
extern double stopwatchStart;
extern int    stopwatchStarted;

double cpuStopwatch(double* start, int mode);
double cpuTimeSinceStart();
double getMemory(const double* memory, int rows, int cols);
double putMemory(int enable, double* memory, int rows, int cols, double value);
double shapeTypeCode(const char* name);
double packMaterial(double r, double g, double b, double specular);
double getStartTime();
int getEventFlag();
void noOperation();
int returnZero();
