/*
 * Builds resets from smaller ones: the driver reset includes those for time events and temporary
 * storage.
 */
#include "support/runtimestate.h"

#include "model/model.h"
#include "source/runtime.h"

void resetTemporaryState() {
  resetTemporaries();
  terminateCode = 0;
  currentTime = 0.0;
}

void resetTimeEventState() {
  resetTimeEvents();
  clearModelMemory();
}

void resetDriverModuleState() {
  resetDriverState();
  resetPredictionState();
  resetTimeEventState();
  resetTemporaryState();
}
