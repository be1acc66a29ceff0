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

int dsblock_(int* requestLevel, int* computedLevel, double* time, double* states, double* xd,
             double* inputs, double* parameters, int* ip, int* lp, double* derivatives,
             double* outputs, double* auxiliaries, double* eventIndicators, double* duser,
             int* iuser, int* luser, int* QiErr) {
  return dsblockEventLoop(requestLevel, computedLevel, time, states, xd, inputs, parameters, ip,
                          lp, derivatives, outputs, auxiliaries, eventIndicators, duser, iuser,
                          luser, QiErr);
}

// One driver call: the recovery point, the flags for the kind of call, the
// equation pass once or repeatedly until no relation changes (at most
// maxEventIterations repetitions), and the per-relation bookkeeping.
//
// modelError jumps back to the recovery point from inside modelEquations. This
// frame therefore holds only plain values, and after the jump it reads nothing
// but its pointer arguments, which never change.
int dsblockEventLoop(int* requestLevel, int* computedLevel, double* time, double* states,
                     double* xd, double* inputs, double* parameters, int* ip, int* lp,
                     double* derivatives, double* outputs, double* auxiliaries,
                     double* eventIndicators, double* duser, int* iuser, int* luser,
                     int* QiErr) {
  if (armRecoveryPoint(errorJump) != 0) {
    // Temporary storage stays taken until the next completed pass resets it.
    *QiErr = 1;
    return 0;
  }

  currentTime = *time;
  initialFlag = *requestLevel == 0 ? 1 : 0;
  if (initialFlag) ++initCount;
  newInitFlag = initCount != lastInitCount ? 1 : 0;
  if (newInitFlag) *computedLevel = 0;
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
      eventIndicators[j] = 1.0;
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

  for (;;) {  // event start; entered again when local event detection upgrades
    if (eventFlag) nextTimeEvent = 1e100;
    if (*requestLevel == 4 || eventFlag) clearEvaluatedFlags();
    if (eventFlag) clearSampleActive();

    bool upgraded = false;
    for (;;) {  // one pass per repetition
      if (eventIteration >= 10 && eventIteration % 11 == 10) clearEvaluatedFlags();
      redoPass = 0;
      ++eventIteration;
      crossingChanged = 0;
      modelEquations(requestLevel, computedLevel, time, states, xd, inputs, parameters, ip, lp,
                     derivatives, outputs, auxiliaries, eventIndicators, duser, iuser, luser,
                     QiErr);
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
                     derivatives, stepPredictionEnabled == 1 ? driverNx : 0);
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
