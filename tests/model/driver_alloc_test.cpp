// The driver allocates nothing: no dsblock_ call on the generated model, at any
// request level, moves the allocation count.
#include <gtest/gtest.h>

#include <cstdlib>

#include "malloccount.h"
#include "model/model.h"

namespace {

TEST(DriverAllocation, NoRequestLevelAllocates) {
  int request = 0, computed = 0, QiErr = 0;
  double time = 0.0;
  double states[2] = {}, inputs[1] = {}, parameters[4] = {1.0, 0.3, 0.0, 0.0};
  double derivatives[2] = {}, outputs[1] = {}, auxiliaries[1] = {}, indicators[1] = {};
  const int levels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 2, 2, 5};
  for (int level : levels) {
    request = level;
    computed = 0;
    QiErr = 0;
    time += 0.001;
    const std::size_t before = allocationCount();
    dsblock_(&request, &computed, &time, states, nullptr, inputs, parameters, nullptr, nullptr,
             derivatives, outputs, auxiliaries, indicators, nullptr, nullptr, nullptr, &QiErr);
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
