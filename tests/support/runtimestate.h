// Puts module state back as it stands at load, for fixtures of test programs
// that run all their tests in one process, in any order.
#pragma once

// Temporary storage (marks, the simple-string area, the function stack) and
// what a model-error report leaves (terminateCode, the current time it prints).
void resetTemporaryState();

// The open-file cache of the line reader, its stream closed. (In a file of its
// own, so that programs without the line reader do not link it.)
void resetReadCache();

// nextTimeEvent, earliestTimeEvent, timeScale and the model's work arrays
// (clearModelMemory: the per-sample arrays among them).
void resetTimeEventState();

// All that driver calls change: the driver's flags and counters, the
// event-step prediction, the time events and temporary storage as above. The
// test program must link a model.
void resetDriverModuleState();
