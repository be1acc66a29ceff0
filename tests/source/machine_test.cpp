// Machine constants and the entry tables that the driver resets.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>

#include "source/runtime.h"
#include "support/freshprocess.h"

namespace {

TEST(MachineConstants, ValuesAtLoad) {
  expectInFreshProcess([] {
    EXPECT_EQ(machineEpsilon, 0.0);
    EXPECT_EQ(largestReal, 0.0);
    EXPECT_EQ(firstTableLast, -1);
    EXPECT_EQ(secondTableLast, -1);
    EXPECT_EQ(firstEntryCounter, 1);
    EXPECT_EQ(secondEntryCounter, 0);
  });
}

TEST(MachineConstants, SetToTheRealTypesLimitsEveryTime) {
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(setMachineConstants(), 0);
    EXPECT_EQ(machineEpsilon, DBL_EPSILON);
    EXPECT_EQ(largestReal, DBL_MAX);
  }
}

TEST(EntryCounters, ResetToZero) {
  resetEntryCounters();
  EXPECT_EQ(firstEntryCounter, 0);
  EXPECT_EQ(secondEntryCounter, 0);
}

TEST(EntryTables, EmptyTablesReleaseNothing) {
  releaseEntryTables();
  EXPECT_EQ(firstTableLast, -1);
  EXPECT_EQ(secondTableLast, -1);
}

// The blocks in use are released once (the sanitizer build reports a leak or a
// double release); entries beyond the last index are not touched.
TEST(EntryTables, ReleaseTheBlocksInUseOnce) {
  firstEntryTable[0].block = std::malloc(16);
  firstEntryTable[1].block = nullptr;  // an entry without a block is harmless
  firstEntryTable[2].block = std::malloc(16);
  secondEntryTable[0].block = std::malloc(8);
  void* beyondLast = std::malloc(4);
  firstEntryTable[3].block = beyondLast;
  firstTableLast = 2;
  secondTableLast = 0;

  releaseEntryTables();
  EXPECT_EQ(firstTableLast, -1);
  EXPECT_EQ(secondTableLast, -1);
  releaseEntryTables();  // nothing in use any more
  EXPECT_EQ(firstTableLast, -1);

  EXPECT_EQ(firstEntryTable[3].block, beyondLast);
  std::free(beyondLast);  // still ours: a double release here would be reported
  for (TableEntry* table : {firstEntryTable, secondEntryTable}) {
    for (int i = 0; i < 4; ++i) table[i].block = nullptr;
  }
}

}  // namespace
