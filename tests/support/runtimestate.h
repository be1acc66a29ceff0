// Puts module state of the runtime back as it stands at load, for fixtures of
// test programs that run all their tests in one process, in any order.
#pragma once

// Temporary storage (marks, the simple-string area, the function stack), the
// open-file cache of the line reader (its stream closed), and what a model-error
// report leaves (terminateCode, the current time it prints).
void resetTemporaryState();

// nextTimeEvent, earliestTimeEvent, timeScale and the model's per-sample arrays.
void resetTimeEventState();
