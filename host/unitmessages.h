// The unit's messages as the simulate program shows them: every Warning,
// Error or Fatal message on a line of its own on the standard error stream,
// a message of a kind shown before counted instead, and one line per counted
// kind at the end of the run.
#pragma once

#include "fmi/fmiTypes.h"

// The host's logger.
void printingLogger(fmiComponent c, fmiString instanceName, fmiStatus status,
                    fmiString category, fmiString message, ...);

// "n more Warnings like that of fmiCompletedIntegratorStep were not shown",
// one line per kind that came more than once.
void reportRepeats();

// True once an Error or Fatal message has named the result file.
bool resultFileNamedInAnError();

// "OK", "Warning", ... as the FMI names a status.
const char* statusName(fmiStatus status);

