// The block driver: request levels, the event and restart iteration, the error
// trap, and the per-relation bookkeeping around the generated equation pass.
#include <csetjmp>

#include "model/model.h"

RecoveryPoint errorJump;

double currentTime           = 0.0;
double startTime             = 0.0;
int    initialFlag           = 0;
int    eventFlag             = 0;
int    terminateCode         = 0;
int    printFlags            = 0;
int    maxEventIterations    = 0;
int    eventIteration        = 0;
int    firstEventFlag        = 0;
int    initCount             = 0;
int    lastInitCount         = 0;
int    newInitFlag           = 0;
int    crossingChanged       = 0;
int    redoPass              = 0;
int    initPhase             = 0;
int    localEventDetection   = 0;
int    stepPredictionEnabled = 0;
int    callEventUpdate       = 0;

int driverNx    = 0;
int nrelPredict = 0;
int nrel        = 0;

namespace {

// The outputs of driverDimensions that the driver does not use.
int driverUnused2 = 0;
int driverNu      = 0;
int driverNy      = 0;
int driverNw      = 0;
int driverNp      = 0;
int driverUnused9 = 0;
int driverUnused10 = 0;

void clearEvaluatedFlags() {
  for (int i = 0; i < nrel; ++i) relationEvaluated[i] = 0;
}

// A sign change between a kept and a current event indicator.
bool indicatorCrossed(const double* eventIndicators) {
  for (int j = 0; j < 2 * nrel; ++j) {
    if (savedIndicators[j] * eventIndicators[j] < 0) return true;
  }
  return false;
}

}  // namespace

void resetDriverState() {
  currentTime = 0.0;
  startTime = 0.0;
  initialFlag = 0;
  eventFlag = 0;
  terminateCode = 0;
  printFlags = 0;
  maxEventIterations = 0;
  eventIteration = 0;
  firstEventFlag = 0;
  initCount = 0;
  lastInitCount = 0;
  newInitFlag = 0;
  crossingChanged = 0;
  redoPass = 0;
  initPhase = 0;
  localEventDetection = 0;
  stepPredictionEnabled = 0;
  callEventUpdate = 0;
  driverNx = 0;
  nrelPredict = 0;
  nrel = 0;
  driverUnused2 = driverNu = driverNy = driverNw = driverNp = 0;
  driverUnused9 = driverUnused10 = 0;
}

namespace {

// The equation pass with the arguments of the call.
inline void runPass(const DriverArguments* a) {
  modelEquations(a->requestLevel, a->computedLevel, a->time, a->states, a->xd, a->inputs,
                 a->parameters, a->ip, a->lp, a->derivatives, a->outputs, a->auxiliaries,
                 a->eventIndicators, a->duser, a->iuser, a->luser, a->QiErr);
}

int iterateEvents(const DriverArguments* a, bool firstPassDone);

// The call an integrator makes at every step: outputs, derivatives or
// auxiliaries (levels 1 to 3) between events, after the initialisation that
// the last call started or continued. Its flags before the first pass are
// fixed values; whether it ends after that pass, the pass tells.
inline bool commonCall(int requestLevel) {
  return static_cast<unsigned>(requestLevel - 1) < 3u && initCount == lastInitCount;
}

// After the first pass of a common call: nothing asks for another pass (a
// repetition, a changed crossing, an initialisation phase), and the end of the
// call has nothing to do but set the level (no first call after an
// initialisation, no step prediction, no iteration limit of 0).
inline bool endsAfterOnePass() {
  return (redoPass | crossingChanged | initPhase | firstEventFlag | stepPredictionEnabled) == 0 &&
         maxEventIterations > 0;
}

// The common call once its recovery point is armed: the flags the full call
// would give it and the first pass; unless the call ends there, it goes on with
// the full call's iteration, on the record given or, without one, on a record
// of the arguments. Always inline in the two frames that arm the recovery
// point: dsblock_, which keeps its arguments where they came, and dsblockCall.
__attribute__((always_inline)) inline int commonCallArmed(
    int* requestLevel, int* computedLevel, double* time, double* states, double* xd,
    double* inputs, double* parameters, int* ip, int* lp, double* derivatives, double* outputs,
    double* auxiliaries, double* eventIndicators, double* duser, int* iuser, int* luser,
    int* QiErr, const DriverArguments* record) {
  currentTime = *time;
  initialFlag = 0;
  newInitFlag = 0;
  eventFlag = 0;
  terminateCode = 0;
  redoPass = 0;
  eventIteration = 1;
  crossingChanged = 0;
  modelEquations(requestLevel, computedLevel, time, states, xd, inputs, parameters, ip, lp,
                 derivatives, outputs, auxiliaries, eventIndicators, duser, iuser, luser, QiErr);
  if (!endsAfterOnePass()) {
    if (record) return iterateEvents(record, true);
    const DriverArguments arguments{requestLevel, computedLevel, time, states, xd, inputs,
                                    parameters, ip, lp, derivatives, outputs, auxiliaries,
                                    eventIndicators, duser, iuser, luser, QiErr};
    return iterateEvents(&arguments, true);
  }
  *computedLevel = *requestLevel;
  if (terminateCode != 0 && *QiErr == 0) *QiErr = terminateCode;
  return 0;
}

}  // namespace

// The common call gets the flags and the first pass the full call would give
// it, and unless it ends there, it goes on with the full call's iteration.
// Every other call is the full call. Apart from the recovery point these two
// frames hold only their arguments, which never change.
int dsblock_(int* requestLevel, int* computedLevel, double* time, double* states, double* xd,
             double* inputs, double* parameters, int* ip, int* lp, double* derivatives,
             double* outputs, double* auxiliaries, double* eventIndicators, double* duser,
             int* iuser, int* luser, int* QiErr) {
  if (!commonCall(*requestLevel)) {
    const DriverArguments arguments{requestLevel, computedLevel, time, states, xd, inputs,
                                    parameters, ip, lp, derivatives, outputs, auxiliaries,
                                    eventIndicators, duser, iuser, luser, QiErr};
    return dsblockEventLoop(&arguments);
  }
  if (armRecoveryPoint(errorJump) != 0) {
    *QiErr = 1;
    return 0;
  }
  return commonCallArmed(requestLevel, computedLevel, time, states, xd, inputs, parameters, ip,
                         lp, derivatives, outputs, auxiliaries, eventIndicators, duser, iuser,
                         luser, QiErr, nullptr);
}

int dsblockCall(const DriverArguments* a) {
  if (!commonCall(*a->requestLevel)) return dsblockEventLoop(a);
  if (armRecoveryPoint(errorJump) != 0) {
    *a->QiErr = 1;
    return 0;
  }
  return commonCallArmed(a->requestLevel, a->computedLevel, a->time, a->states, a->xd, a->inputs,
                         a->parameters, a->ip, a->lp, a->derivatives, a->outputs,
                         a->auxiliaries, a->eventIndicators, a->duser, a->iuser, a->luser,
                         a->QiErr, a);
}

// One driver call: the recovery point, the flags for the kind of call, the
// equation pass once or repeatedly until no relation changes (at most
// maxEventIterations repetitions), and the per-relation bookkeeping.
//
// modelError jumps back to the recovery point from inside modelEquations,
// which iterateEvents calls. This frame therefore holds only plain values, and
// after the jump it reads nothing but the record, which never changes.
int dsblockEventLoop(const DriverArguments* a) {
  if (armRecoveryPoint(errorJump) != 0) {
    // Temporary storage stays taken until the next completed pass resets it.
    *a->QiErr = 1;
    return 0;
  }
  int* const requestLevel = a->requestLevel;

  currentTime = *a->time;
  initialFlag = *requestLevel == 0 ? 1 : 0;
  if (initialFlag) ++initCount;
  newInitFlag = initCount != lastInitCount ? 1 : 0;
  if (newInitFlag) *a->computedLevel = 0;
  lastInitCount = initCount;
  eventFlag = (initialFlag || *requestLevel == 5 || *requestLevel == 7) ? 1 : 0;
  terminateCode = 0;

  if (initialFlag) {
    startTime = currentTime;
    firstEventFlag = 1;
    printFlags = 0;
    maxEventIterations = 25;
    setMachineConstants();
    driverDimensions(&driverNx, &driverUnused2, &driverNu, &driverNy, &driverNw, &driverNp,
                     &nrelPredict, &nrel, &driverUnused9, &driverUnused10);
  }
  if (eventFlag && !localEventDetection) callEventUpdate = 0;
  if (initialFlag) {
    for (int j = 0; j < 2 * nrel; ++j) {
      savedIndicators[j] = 1.0;
      a->eventIndicators[j] = 1.0;
    }
  }
  eventIteration = 0;

  // Local event detection: an event request without a due time event or a
  // pending event update is first served as a request for event indicators.
  if (localEventDetection && *requestLevel == 5 && nextTimeEvent > currentTime &&
      callEventUpdate == 0) {
    eventFlag = 0;
    *requestLevel = 4;
    eventIteration = 1;
  }
  return iterateEvents(a, false);
}

namespace {

// The passes of a call and its end, under the caller's recovery point. With
// firstPassDone the caller has run the first pass of a call that started no
// event, and the iteration goes on from its outcome.
__attribute__((noinline)) int iterateEvents(const DriverArguments* a, bool firstPassDone) {
  int* const requestLevel = a->requestLevel;
  int* const computedLevel = a->computedLevel;
  double* const eventIndicators = a->eventIndicators;
  int* const QiErr = a->QiErr;
  for (;;) {  // event start; entered again when local event detection upgrades
    if (eventFlag) nextTimeEvent = 1e100;
    if (*requestLevel == 4 || eventFlag) clearEvaluatedFlags();
    if (eventFlag) clearSampleActive();

    bool upgraded = false;
    for (;;) {  // one pass per repetition
      if (firstPassDone) {
        firstPassDone = false;
      } else {
        if (eventIteration >= 10 && eventIteration % 11 == 10) clearEvaluatedFlags();
        redoPass = 0;
        ++eventIteration;
        crossingChanged = 0;
        runPass(a);
      }
      // A repeated pass counts against the iteration limit, so that a model
      // that keeps asking for repetitions cannot hold the caller forever.
      if (redoPass && eventIteration <= maxEventIterations) continue;

      if (localEventDetection && *requestLevel == 4 && eventIteration == 2 &&
          indicatorCrossed(eventIndicators)) {
        crossingChanged = 1;
        *requestLevel = 5;
        eventFlag = 1;
        eventIteration = 0;
        upgraded = true;
        break;
      }

      // Every reason for another pass is bounded by the iteration limit; the
      // failure below then reports the call.
      const bool anotherPass =
          eventIteration <= maxEventIterations &&
          (initPhase != 0 || crossingChanged || (initialFlag && nrel > 0));
      if (!anotherPass) break;
      if (terminateCode != 0) goto end;
      if (printFlags & 2) {
        runtimeMessage("Iterating to find consistent restart conditions.");
      } else if (eventIteration == maxEventIterations && !(printFlags & 0x400)) {
        runtimeMessage("");
        runtimeMessage("On the final iteration for restart conditions we get:");
        printFlags |= 2;
      }
      if (initPhase == 1) {
        initPhase = 2;
      } else {
        initialFlag = 0;
        initPhase = 0;
      }
      eventFlag = 1;
      *computedLevel = 0;
    }
    if (!upgraded) break;
  }

  if (eventIteration > maxEventIterations) {
    runtimeMessage("");
    messageWithReal("ERROR: Finding consistent restart conditions failed at time: ", currentTime);
    runtimeMessage("");
    *QiErr = 1;
    terminateCode = 1;
    goto end;
  }

  initialFlag = firstEventFlag;
  firstEventFlag = 0;
  if (((initialFlag && nrel > 0) || crossingChanged || eventIteration > 1) && (printFlags & 2)) {
    messageWithReal("      during event at Time : ", currentTime);
  }
  if (initialFlag) resetEntryCounters();
  if (stepPredictionEnabled) {
    predictEventStep(currentTime, initialFlag, eventFlag, eventIndicators, nrelPredict,
                     a->derivatives, stepPredictionEnabled == 1 ? driverNx : 0);
  }

  // Resting values for the relations that the event call did not evaluate.
  if (eventFlag) {
    for (int i = 0; i < nrel; ++i) {
      if (relationEvaluated[i] == 0) {
        if ((relationState[i] & 2) || eventIndicators[2 * i + 1] == 0.0) {
          eventIndicators[2 * i + 1] = 0.1;
          eventIndicators[2 * i] = 0.1;
        }
        relationState[i] &= 1;
      } else {
        relationState[i] &= 3;
      }
    }
    if (localEventDetection) {
      for (int j = 0; j < 2 * nrel; ++j) savedIndicators[j] = eventIndicators[j];
    }
  }
  *computedLevel = *requestLevel;

end:
  if (terminateCode != 0 && *QiErr == 0) *QiErr = terminateCode;
  return 0;
}

}  // namespace
