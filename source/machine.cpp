// Machine constants of the real type, and the entry tables the driver resets.
#include <cstdlib>

#include "source/runtime.h"

double     machineEpsilon = 0.0;
double     largestReal    = 0.0;
TableEntry firstEntryTable[entryTableSize];
TableEntry secondEntryTable[entryTableSize];
int        firstTableLast     = -1;
int        secondTableLast    = -1;
int        firstEntryCounter  = 1;
int        secondEntryCounter = 0;

int setMachineConstants() {
  machineEpsilon = 2.220446049250313e-16;
  largestReal = 1.7976931348623157e308;
  return 0;
}

// Releases the blocks of the entries in use; the entries' fields are left as
// they are, an entry counts as free because it lies beyond the last index.
void releaseEntryTables() {
  for (int i = 0; i <= firstTableLast; ++i) std::free(firstEntryTable[i].block);
  for (int i = 0; i <= secondTableLast; ++i) std::free(secondEntryTable[i].block);
  firstTableLast = -1;
  secondTableLast = -1;
}

void resetEntryCounters() {
  firstEntryCounter = 0;
  secondEntryCounter = 0;
}
