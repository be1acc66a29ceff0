// Puts back the module state that driver calls change, for fixtures of tests
// that run many calls in one process.
#pragma once

// The driver's flags and counters, the event-step prediction, the time events,
// temporary storage with the function stack, and the model's work arrays
// (clearModelMemory) as they are at load. The test program must link a model.
void resetDriverModuleState();
