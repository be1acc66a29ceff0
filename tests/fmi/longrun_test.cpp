// A long run through the exports: after the first second of model time the
// process's resident memory stays within a few pages, and the result file grows
// by exactly one row of 24 bytes per millisecond.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "runfixture.h"

#ifndef WENDREL_LONG_RUN_STEPS
#error "WENDREL_LONG_RUN_STEPS must give the number of steps"
#endif

namespace {

// How far resident memory may grow after the first second: 16 pages, for a page
// that the kernel or the C library maps once at some later point. Growth per
// step or per row goes beyond it: from the reading after the first second to
// the end of the plain build's run lie 9,990,000 steps and 999,000 rows, so
// 0.066 bytes a row (0.0066 a step) reach 64 kB; the smallest block the C
// library hands out takes 32 bytes, and one such block lost every 100 rows
// comes to 312 kB.
constexpr long residentSlackKilobytes = 64;

// Resident memory in kB, counted over the page tables (smaps_rollup): exact,
// where the process's summary counters are kept per CPU and lag behind.
long residentKilobytes() {
  long resident = -1;
  FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
  if (!f) return -1;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "Rss: %ld kB", &resident) == 1) break;
  }
  std::fclose(f);
  return resident;
}

TEST_F(RunTest, MemoryAndFileGrowthStayFlat) {
  create(fmiFalse);
  ASSERT_EQ(set(vrU, 1.0), fmiOK);
  ASSERT_EQ(initialize(), fmiOK);
  const long started = fileSize("dsres.mat");  // with the row at time 0

  const long long steps = WENDREL_LONG_RUN_STEPS;
  const long long stepsPerSecond = 10000;  // h = 1e-4
  const long long checkEvery = steps / 10;
  const double h = 1e-4;
  fmiReal x[2] = {0.0, 0.0};
  fmiReal dx[2];
  fmiBoolean callEventUpdate;
  int status = fmiOK;
  long residentAfterFirstSecond = -1;
  struct Check {
    long long step;
    long      size;
  };
  std::vector<Check> checks;
  checks.reserve(16);
  // A first reading faults in the code that reads and parses the numbers, so
  // that the readings below count only what the run itself touches.
  ASSERT_GT(residentKilobytes(), 0);
  for (long long k = 1; k <= steps; ++k) {
    status |= fmi.fmiGetDerivatives(c_, dx, 2);
    x[0] += h * dx[0];
    x[1] += h * dx[1];
    status |= fmi.fmiSetTime(c_, static_cast<double>(k) * h);
    status |= fmi.fmiSetContinuousStates(c_, x, 2);
    status |= fmi.fmiCompletedIntegratorStep(c_, &callEventUpdate);
    // The check at the first second also runs every path of the loop once
    // before the resident memory is taken as the reference.
    if (k % checkEvery == 0 || k == stepsPerSecond) {
      checks.push_back(Check{k, fileSize("dsres.mat")});
      if (k == stepsPerSecond) residentAfterFirstSecond = residentKilobytes();
    }
  }
  const long residentAtEnd = residentKilobytes();
  EXPECT_EQ(status, fmiOK);
  ASSERT_GT(residentAfterFirstSecond, 0);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime keeps shadow and bookkeeping memory of its own.
  (void)residentAtEnd;
#else
  EXPECT_LE(residentAtEnd, residentAfterFirstSecond + residentSlackKilobytes)
      << "resident memory grew from " << residentAfterFirstSecond << " kB to " << residentAtEnd
      << " kB";
#endif
  ASSERT_EQ(checks.size(), stepsPerSecond % checkEvery == 0 ? 10u : 11u);
  for (const Check& c : checks) {
    EXPECT_EQ(c.size, started + rowBytes * (c.step / 10)) << "after step " << c.step;
  }
  if (steps * h >= 100.0) {
    EXPECT_NEAR(x[0], 1.0, 1e-3) << "settled at the input";
  }
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
  EXPECT_EQ(fileSize("dsres.mat"), started + rowBytes * (steps / 10));
}

}  // namespace
