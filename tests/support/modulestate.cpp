/*
 * Combines the runtime's separate resets into one for driver tests.
 */
#include "support/modulestate.h"

#include "model/model.h"
#include "source/runtime.h"

void resetDriverModuleState() {
  resetDriverState();
  resetPredictionState();
  resetTimeEvents();
  resetTemporaries();
  clearModelMemory();
}
