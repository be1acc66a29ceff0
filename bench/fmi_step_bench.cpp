// The integrator step cycle as a host runs it through the exports:
// fmiGetDerivatives, fmiSetTime, fmiSetContinuousStates,
// fmiCompletedIntegratorStep. The same cycle runs on Wendrel.so and on a
// minimal hand-made unit of the same model (no driver, no result file), both
// loaded with dlopen through the host layer, in two time patterns: times
// always off the millisecond grid, and small steps of 3.7e-7 s from 0, which
// meet the grid (and write a row) only every few thousand steps.
//
// --unit=PATH (repeatable, before the benchmark flags) runs both patterns on
// another build of the unit as well, so that one binary compares builds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fmiinstance.h"
#include "bench/scratchdir.h"

#ifndef WENDREL_BASELINE_PATH
#error "WENDREL_BASELINE_PATH must name the baseline unit"
#endif

namespace {

// Between 0.2 and 0.72 ms: never within 1e-7 s of a whole millisecond.
struct OffGridTimes {
  unsigned k = 0;
  double next() { return 0.0002 + static_cast<double>(k++ & 511) * 1e-6; }
};

// Forward from 0 in steps of 3.7e-7 s, as an integrator with a small step.
struct SmallStepTimes {
  double t = 0.0;
  double next() { return t += 3.7e-7; }
};

template <class Times>
void stepCycle(benchmark::State& bench, const char* path) {
  BenchInstance instance;
  if (!instance.start(bench, path)) return;
  FmiLibrary& fmi = instance.fmi;
  fmiComponent c = instance.c;
  const double h = 1e-4;
  fmiReal x[2] = {0.0, 0.0};
  fmiReal dx[2];
  fmiBoolean callEventUpdate;
  Times times;
  fmiStatus status = fmiOK;
  for (auto _ : bench) {
    status = static_cast<fmiStatus>(status | fmi.fmiGetDerivatives(c, dx, 2));
    x[0] += h * dx[0];
    x[1] += h * dx[1];
    status = static_cast<fmiStatus>(status | fmi.fmiSetTime(c, times.next()));
    status = static_cast<fmiStatus>(status | fmi.fmiSetContinuousStates(c, x, 2));
    status = static_cast<fmiStatus>(status | fmi.fmiCompletedIntegratorStep(c, &callEventUpdate));
    benchmark::DoNotOptimize(x);
  }
  if (status != fmiOK) bench.SkipWithError("a call did not return fmiOK");
  bench.SetItemsProcessed(bench.iterations());
}

// Both time patterns on the unit at path, under the two names given.
void registerCycles(const std::string& stepCycleName, const std::string& smallStepsName,
                    const std::string& path) {
  benchmark::RegisterBenchmark(stepCycleName.c_str(), [path](benchmark::State& bench) {
    stepCycle<OffGridTimes>(bench, path.c_str());
  });
  benchmark::RegisterBenchmark(smallStepsName.c_str(), [path](benchmark::State& bench) {
    stepCycle<SmallStepTimes>(bench, path.c_str());
  });
}

// The units named with --unit=PATH, as absolute paths: the benchmarks run in a
// scratch directory.
std::vector<std::string> takeUnitArguments(int* argc, char** argv) {
  std::vector<std::string> units;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--unit=", 7) == 0) {
      units.push_back(std::filesystem::absolute(argv[i] + 7).string());
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return units;
}

}  // namespace

// Wendrel.so writes "dsres.mat": run in a temporary directory of its own.
int main(int argc, char** argv) {
  const std::vector<std::string> units = takeUnitArguments(&argc, argv);
  registerCycles("WendrelStepCycle", "WendrelSmallSteps", WENDREL_LIBRARY_PATH);
  registerCycles("BaselineStepCycle", "BaselineSmallSteps", WENDREL_BASELINE_PATH);
  for (const std::string& unit : units) {
    registerCycles("StepCycle/" + unit, "SmallSteps/" + unit, unit);
  }
  return runBenchmarksInScratchDirectory(argc, argv);
}
