#include "support/runtimestate.h"

#include "model/model.h"
#include "source/runtime.h"

void resetTemporaryState() {
  resetTemporaries();
  terminateCode = 0;
  currentTime = 0.0;
}

void resetTimeEventState() {
  nextTimeEvent = 0.0;
  earliestTimeEvent = 0.0;
  timeScale = 0.0;
  clearModelMemory();
}
