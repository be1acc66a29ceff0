// Block driver and model: the driver dsblock_ with its event iteration and
// error trap, the event-step prediction, the walker declare_ over the variable
// table, and the interface that a generated model provides to them (equations,
// variable table, dimensions, identification block, work arrays).
#pragma once

#include <csetjmp>

#include "fmi/fmiTypes.h"
#include "source/runtime.h"

// ---------------------------------------------------------------------------
// Block driver (generic)

// The recovery point of model errors, armed at the start of every driver call.
// Outside the sanitizer builds it is the compiler's lightweight setjmp (frame,
// stack and resume address only), which makes arming it at every call nearly
// free; AddressSanitizer needs the library's setjmp and longjmp, which it
// intercepts to keep its view of the stack right after the jump.
#if defined(__SANITIZE_ADDRESS__)
#define WENDREL_LIBRARY_SETJMP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WENDREL_LIBRARY_SETJMP 1
#endif
#endif

#ifdef WENDREL_LIBRARY_SETJMP
using RecoveryPoint = std::jmp_buf;
#define armRecoveryPoint(point) setjmp(point)
#define jumpToRecoveryPoint(point) std::longjmp(point, 1)
#else
using RecoveryPoint = void* [5];
#define armRecoveryPoint(point) __builtin_setjmp(point)
#define jumpToRecoveryPoint(point) __builtin_longjmp(point, 1)
#endif

extern RecoveryPoint errorJump;

extern double currentTime;
extern double startTime;
extern int    initialFlag;
extern int    eventFlag;
extern int    terminateCode;       // 0, 1 model error, -999 / -998 termination requested
extern int    printFlags;          // 2: iteration details; 0x400: silence final-iteration and error reports
extern int    maxEventIterations;
extern int    eventIteration;
extern int    firstEventFlag;
extern int    initCount;
extern int    lastInitCount;
extern int    newInitFlag;
extern int    crossingChanged;
extern int    redoPass;
extern int    initPhase;
extern int    localEventDetection;
extern int    stepPredictionEnabled;
extern int    callEventUpdate;

// The driver's copies of outputs 1, 7 and 8 of driverDimensions.
extern int driverNx;
extern int nrelPredict;
extern int nrel;

// Puts every module-level variable of the driver back to its value at load
// (the recovery point aside, which each call arms afresh). For tests that run
// many driver calls in one process; the unit itself never calls it.
void resetDriverState();

int dsblock_(int* requestLevel, int* computedLevel, double* time, double* states, double* xd,
             double* inputs, double* parameters, int* ip, int* lp, double* derivatives,
             double* outputs, double* auxiliaries, double* eventIndicators, double* duser,
             int* iuser, int* luser, int* QiErr);

// The arguments of dsblock_, in its order. A caller that calls with the same
// arrays every time keeps one record and hands it over whole: one argument
// instead of seventeen, eleven of them on the stack, on every call.
struct DriverArguments {
  int*    requestLevel;
  int*    computedLevel;
  double* time;
  double* states;
  double* xd;
  double* inputs;
  double* parameters;
  int*    ip;
  int*    lp;
  double* derivatives;
  double* outputs;
  double* auxiliaries;
  double* eventIndicators;
  double* duser;
  int*    iuser;
  int*    luser;
  int*    QiErr;
};

// dsblock_ with the arguments of a record.
int dsblockCall(const DriverArguments* arguments);

// The full driver call, for every kind of request. dsblockCall serves the call
// an integrator makes at every step with the same effects at less cost, and
// hands every other call to this one.
int dsblockEventLoop(const DriverArguments* arguments);

// ---------------------------------------------------------------------------
// Event-step prediction (generic)

extern double stepSize;
extern double lastEventCallTime;
extern double lastCallTime;
extern double stepStartTime;
extern double stepFraction;
extern double previousStepFraction;
extern double firstWindowEnd;
extern double secondWindowEnd;
extern double firstStepScale;
extern double secondStepScale;

// Puts the prediction's module-level variables back to their values at load;
// for tests, like resetDriverState.
void resetPredictionState();

void predictEventStep(double t, int initial, int event, const double* z, int n,
                      double* derivatives, int nder);

// ---------------------------------------------------------------------------
// Variable table and its walker (the walker is generic, the table generated)

enum ModelVariableKind {
  kindNone       = 0,
  kindParameter  = 1,
  kindState      = 2,
  kindDerivative = 3,
  kindOutput     = 4,
  kindInput      = 5,
  kindAuxiliary  = 6,
  kindAlias      = 7
};

struct ModelVariable {
  int         flags;        // bits 0-2 kind; alias code in bits 3-5; 0x20 "record once" for kinds 4-6
  const char* name;
  const char* description;
  double      value;        // start value (kinds 1, 2) or alias sign (kind 7)
  int         index;        // element of the kind's array (kinds 1, 2), aliased index (kind 7)
};

extern const int aliasKindMap[8];

// Walk state shared with the result writer, which sets it before each walk.
extern int           resultPhase;  // 0 idle: the walk applies start values
extern int           nData1Signals;
extern int           nData2Signals;
extern int           nAliasSignals;
extern int**         columnArrays;       // the writer's seven column arrays (entry 0 null)
extern int*          columnCursors[7];
extern const double* valueCursors[7];    // parameters, states, derivatives, outputs, inputs, auxiliaries
extern int           nRows;
extern const char**  currentNames;
extern const char**  currentDescriptions;
extern int*          currentDataInfo;    // 4 columns of nRows, column-major
extern int           rowsFilled;
extern float*        currentValues;

// Clears the column and value cursors, which every walk advances.
void clearWalkCursors();
// Clears the cursors and every pointer into the writer's buffers (column
// arrays, names, descriptions, data-info table, values), as at load.
void resetWalkState();

void declare_(double* states, double* parameters, int* QiErr);
void visitVariableTable(double* states, double* parameters, int* QiErr);

// ---------------------------------------------------------------------------
// What a generated model provides

extern const ModelVariable     modelVariables[];
extern const int               modelVariableCount;
extern const char              modelGuid[];
extern const fmiValueReference stateValueReferences[];

void modelDimensions(int* nx, int* unused2, int* nu, int* ny, int* nw, int* np, int* nrel,
                     int* unused8, int* unused9);
void driverDimensions(int* nx, int* unused2, int* nu, int* ny, int* nw, int* np,
                      int* nrelPredict, int* nrel, int* unused9, int* unused10);

void modelEquations(int* requestLevel, int* computedLevel, double* time, double* states,
                    double* xd, double* inputs, double* parameters, int* ip, int* lp,
                    double* derivatives, double* outputs, double* auxiliaries,
                    double* eventIndicators, double* duser, int* iuser, int* luser, int* QiErr);
void equationSectionHook(double* time, double* states, double* xd, double* inputs,
                         double* parameters, int* ip, int* lp, double* derivatives,
                         double* outputs, double* auxiliaries, double* eventIndicators,
                         double* duser, int* iuser, int* luser, int sectionCode, int initial,
                         int event, int last);
void clearModelMemory();
void stateDeltaHook(int flag, double* first, double* second);
int modelStructureInfo(int* code, int* p, int* q, int* r, void* arg5, double* states, void* arg7,
                       double* parameters, void* arg9, void* arg10, void* arg11, int* t,
                       void* arg13, int* QiErr);
void clearSampleActive();

extern int skipInitialEquations;
extern int sectionHookSwitch;

// Per-relation work arrays, relation k (from 0) owning event indicators 2k and 2k+1;
// sized by the model (at least one element each).
extern int    relationEvaluated[];
extern int    relationState[];
extern double savedIndicators[];   // 2 per relation

// Work arrays of the event-step prediction, sized by the model's nrelPredict:
// indicatorHistory holds four slots of 2n values, slot s element i at s*2n + i.
extern double indicatorHistory[];
extern int    relationPredictable[];
