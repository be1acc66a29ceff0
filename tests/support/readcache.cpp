/*
 * Empties the read cache by handing it null pointers.
 */
#include "modelica/ModelicaInternal.h"
#include "support/runtimestate.h"

void resetReadCache() { cacheFileForReading(nullptr, nullptr, 0); }
