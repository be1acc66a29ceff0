// The driver allocates nothing: no dsblock_ call on the generated model, at any
// request level, moves the allocation count.
#include <gtest/gtest.h>

#include <cstdlib>

#include "malloccount.h"
#include "support/drivercall.h"

namespace {

TEST(DriverAllocation, NoRequestLevelAllocates) {
  DriverCall<4, 1> driver({1.0, 0.3, 0.0, 0.0});
  const int levels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 2, 2, 5};
  for (int level : levels) {
    driver.computed = 0;
    const double t = driver.time + 0.001;
    const std::size_t before = allocationCount();
    const int QiErr = driver.call(level, t);
    const std::size_t after = allocationCount();
    EXPECT_EQ(after, before) << "request " << level;
    EXPECT_EQ(QiErr, 0);
  }
}

TEST(DriverAllocation, TheCounterSeesAllocations) {
  const std::size_t before = allocationCount();
  void* volatile p = std::malloc(8);
  std::free(p);
  EXPECT_EQ(allocationCount(), before + 1);
}

}  // namespace
