#include "support/freshprocess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The child's side: run the check with its results intercepted, hand every
// failure to the parent through the error stream, and end without running
// the rest of the test.
[[noreturn]] void runAndReport(void (*check)()) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    check();
  }
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& r = results.GetTestPartResult(i);
    if (!r.failed()) continue;
    ++failures;
    std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                 r.message());
  }
  std::fflush(stderr);
  std::_Exit(failures == 0 ? 0 : 1);
}

}  // namespace

void expectInFreshProcess(void (*check)()) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runAndReport(check), ::testing::ExitedWithCode(0), "")
      << "the check failed in a fresh process of the test program (its messages above)";
  GTEST_FLAG_SET(death_test_style, style);
}
