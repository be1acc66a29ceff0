// Generated equation pass of the model Wendrel:
//   der(x1) = x2 - 2*w*z*x1,  der(x2) = w*w*u - w*w*x1,  x1 = x1_0, x2 = x2_0 initially,
// with the model's work arrays and the other generated routines.
#include "model/model.h"

namespace {

// The model has no relations and no sample operators; its work arrays keep one
// element so that they exist.
constexpr int relationCount = 0;
constexpr int sampleCount   = 0;
constexpr int relationSlots = relationCount > 0 ? relationCount : 1;
constexpr int sampleSlots   = sampleCount > 0 ? sampleCount : 1;

// Generated list of (pointer, release function) pairs; empty in this model.
struct ReleaseEntry {
  void* pointer;
  void (*release)(void*);
};
// One slot stands in because standard C++ has no zero-length arrays; releaseCount, not the array's
// size, bounds the loop in clearModelMemory.
ReleaseEntry releaseList[1];
constexpr int releaseCount = 0;

constexpr int structureConstantA = 0x57454e44;  // written for code 2; read by nobody
constexpr int structureConstantB = 0x00010000;
constexpr int structureConstantC = 0x00000002;

}  // namespace

// Nonzero keeps an ordinary initialisation (initialFlag 1, initPhase 0) from assigning the start
// values; it has no say once initPhase is nonzero.
int skipInitialEquations = 0;
int sectionHookSwitch    = 0;

int    relationEvaluated[relationSlots];
int    relationState[relationSlots];
double savedIndicators[2 * relationSlots];
double indicatorHistory[4 * 2 * relationSlots];
int    relationPredictable[relationSlots];

double sampleCounter[sampleSlots];
double sampleNextCounter[sampleSlots];
int    sampleInitialized[sampleSlots];
int    sampleActive[sampleSlots];

void equationSectionHook(double*, double*, double*, double*, double*, int*, int*, double*,
                         double*, double*, double*, double*, int*, int*, int, int, int, int) {}

// Bounded by sampleCount, so here the spare element stays untouched; clearModelMemory goes by
// sampleSlots and does reset it.
void clearSampleActive() {
  for (int k = 0; k < sampleCount; ++k) sampleActive[k] = 0;
}

// One pass: start values if the call initialises, then each section whose level is requested but
// not yet computed. With level 2 requested and 0 computed, the pass climbs through 1 to 2 and
// fills the derivatives; called again with 2 computed, it leaves them as they are. Whoever changes
// states, inputs or parameters must therefore lower computedLevel first. Events and level 4 run
// every section regardless.
void modelEquations(int* requestLevel, int* computedLevel, double* time, double* states,
                    double* xd, double* inputs, double* parameters, int* ip, int* lp,
                    double* derivatives, double* outputs, double* auxiliaries,
                    double* eventIndicators, double* duser, int* iuser, int* luser, int* QiErr) {
  auto initialGuard = [] { return initPhase != 0 || initialFlag == 1; };
  // A nonzero initPhase outranks initialFlag: phase 1 assigns nothing, even with initialFlag 1,
  // and phase 2 assigns.
  auto assignmentGuard = [] {
    return initPhase != 0 ? initPhase == 2 : initialFlag == 1 && skipInitialEquations == 0;
  };
  auto hookLast = [requestLevel] {
    return localEventDetection != 0 && sectionHookSwitch != 0 && *requestLevel == 4 ? 1 : 0;
  };

  // Initial section, generated twice with a hook call between the copies.
  if (initialGuard()) *computedLevel = 0;
  if (assignmentGuard()) {
    *computedLevel = 0;
    states[0] = parameters[2];
    states[1] = parameters[3];
  }
  if (initialGuard()) *computedLevel = 0;
  equationSectionHook(time, states, xd, inputs, parameters, ip, lp, derivatives, outputs,
                      auxiliaries, eventIndicators, duser, iuser, luser, 0, initialFlag,
                      eventFlag, 0);
  if (initialGuard()) *computedLevel = 0;
  // The hook between the copies is empty in this model, so this repeats the same assignment from
  // unchanged parameters.
  if (assignmentGuard()) {
    *computedLevel = 0;
    states[0] = parameters[2];
    states[1] = parameters[3];
  }
  if (initialGuard()) {
    *computedLevel = 0;
    // Lowered only for the hook call. Afterwards it is set to 1, not restored, so a pass that came
    // in through initPhase alone also leaves with initialFlag 1.
    initialFlag = 0;
    equationSectionHook(time, states, xd, inputs, parameters, ip, lp, derivatives, outputs,
                        auxiliaries, eventIndicators, duser, iuser, luser, 2, 0, eventFlag,
                        hookLast());
    initialFlag = 1;
  }

  // Outputs: none with storage of their own.
  if ((*requestLevel >= 1 && *computedLevel < 1) || eventFlag || *requestLevel == 4) {
    *computedLevel = 1;
  }
  // Derivatives.
  if ((*requestLevel >= 2 && *computedLevel < 2) || eventFlag || *requestLevel == 4) {
    *computedLevel = 2;
    // With w = 2, z = 0.5, u = 4 and states (1, 3), this gives 3 - 2*1 = 1 and 4*4 - 4*1 = 12.
    derivatives[0] = states[1] - ((2.0 * parameters[0]) * parameters[1]) * states[0];
    derivatives[1] = (parameters[0] * parameters[0]) * inputs[0] -
                     (parameters[0] * parameters[0]) * states[0];
  }
  // Auxiliary variables: none.
  if ((*requestLevel >= 3 && *computedLevel < 3) || eventFlag || *requestLevel == 4) {
    *computedLevel = 3;
  }
  equationSectionHook(time, states, xd, inputs, parameters, ip, lp, derivatives, outputs,
                      auxiliaries, eventIndicators, duser, iuser, luser, 1, initialFlag,
                      eventFlag, hookLast());

  resetTemporaries();
  // Overwrites an error code already in QiErr, whereas the driver's own end fills it only when it
  // is still 0.
  if (terminateCode != 0) *QiErr = terminateCode;
}

void clearModelMemory() {
  for (int k = 0; k < relationSlots; ++k) {
    relationEvaluated[k] = 0;
    relationState[k] = 0;
    relationPredictable[k] = 0;
  }
  for (double& v : savedIndicators) v = 0.0;
  for (double& v : indicatorHistory) v = 0.0;
  for (int k = 0; k < sampleSlots; ++k) {
    sampleCounter[k] = 0.0;
    sampleNextCounter[k] = 0.0;
    sampleInitialized[k] = 0;
    sampleActive[k] = 0;
  }
  for (int k = 0; k < releaseCount; ++k) {
    void* pointer = releaseList[k].pointer;
    // Emptied before the release function runs, so clearing again cannot release the same pointer
    // twice.
    releaseList[k].pointer = nullptr;
    if (pointer && releaseList[k].release) releaseList[k].release(pointer);
    releaseList[k].release = nullptr;
  }
  releaseEntryTables();
}

void stateDeltaHook(int, double*, double*) {}

int modelStructureInfo(int* code, int* /*p*/, int* q, int* r, void*, double* states, void*,
                       double* parameters, void*, void*, void*, int* t, void*, int* QiErr) {
  switch (*code) {
    case 2: {
      // q[3] is read before the loop writes and goes back unchanged, so the caller's entry
      // survives.
      const int qValues[8] = {2, 1, 0, q[3], 0, 4, 1, 1};
      for (int k = 0; k < 8; ++k) q[k] = qValues[k];
      const int rHead[8] = {2, 1, 0, 0, 0, 4, 0, 0};
      for (int k = 0; k < 8; ++k) r[k] = rHead[k];
      r[15] = 0;
      // Needs r[15] set first; here it comes to 2, whatever q[3] holds, because r[3] is 0.
      r[8] = r[0] + r[2] + r[3] * q[3] + r[4] + r[15];
      r[9] = structureConstantA;
      r[10] = structureConstantB;
      r[11] = 2;
      r[12] = 0;
      r[13] = 0;
      r[14] = structureConstantC;
      break;
    }
    case 3:
      t[0] = 2;
      t[1] = 0;
      t[2] = 0;
      t[3] = 0;
      // Start values reach states and parameters only while resultPhase is 0; in other phases the
      // same call serves the result writer or does nothing.
      declare_(states, parameters, QiErr);
      break;
    case 4: declare_(states, parameters, QiErr); break;
    default: break;
  }
  if (terminateCode != 0) *QiErr = terminateCode;
  return 0;
}
