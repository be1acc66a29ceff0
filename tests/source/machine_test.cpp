// Machine constants and the entry tables that the driver resets.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>

#include "source/runtime.h"
#include "support/freshprocess.h"
#include "support/inuse.h"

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

// The counters and the tables as they stand at load, put back after each test.
class EntryState : public ::testing::Test {
 protected:
  void TearDown() override {
    for (TableEntry* table : {firstEntryTable, secondEntryTable}) {
      for (int i = 0; i < 4; ++i) table[i].block = nullptr;
    }
    firstTableLast = -1;
    secondTableLast = -1;
    firstEntryCounter = 1;
    secondEntryCounter = 0;
  }
};

using EntryCounters = EntryState;
using EntryTables = EntryState;

TEST_F(EntryCounters, ResetToZero) {
  firstEntryCounter = 7;
  secondEntryCounter = -3;
  resetEntryCounters();
  EXPECT_EQ(firstEntryCounter, 0);
  EXPECT_EQ(secondEntryCounter, 0);
}

// After a release the tables are empty, though their entries still hold the
// released pointers: only the last indices tell what is in use. A release of
// empty tables frees nothing, not even blocks that entries beyond the last
// index hold (someone else's).
TEST_F(EntryTables, EmptyTablesReleaseNothing) {
  firstEntryTable[0].block = std::malloc(16);
  secondEntryTable[0].block = std::malloc(16);
  firstTableLast = 0;
  secondTableLast = 0;
  releaseEntryTables();
  ASSERT_EQ(firstTableLast, -1) << "the release empties the tables";
  ASSERT_EQ(secondTableLast, -1);

  void* parked[] = {std::malloc(24), std::malloc(24), std::malloc(24)};
  firstEntryTable[0].block = parked[0];
  firstEntryTable[1].block = parked[1];
  secondEntryTable[0].block = parked[2];
  const std::size_t heapBefore = heapBytesInUse();
  releaseEntryTables();
  EXPECT_EQ(heapBytesInUse(), heapBefore) << "the release of empty tables freed blocks";
  EXPECT_EQ(firstTableLast, -1);
  EXPECT_EQ(secondTableLast, -1);
  for (void* block : parked) std::free(block);  // still ours (else a double release)
}

// The blocks in use are released once (the sanitizer build reports a leak or a
// double release); entries beyond the last index are not touched.
TEST_F(EntryTables, ReleaseTheBlocksInUseOnce) {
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
}

}  // namespace
