// The integrator step cycle as a host runs it through the exports, off the
// millisecond grid of the result file: fmiGetDerivatives, fmiSetTime,
// fmiSetContinuousStates, fmiCompletedIntegratorStep. The same cycle runs on
// Wendrel.so and on a minimal hand-made unit of the same model (no driver, no
// result file), both loaded with dlopen through the host layer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fmiinstance.h"
#include "bench/scratchdir.h"

#ifndef WENDREL_BASELINE_PATH
#error "WENDREL_BASELINE_PATH must name the baseline unit"
#endif

namespace {

void stepCycle(benchmark::State& bench, const char* path) {
  BenchInstance instance;
  if (!instance.start(bench, path)) return;
  FmiLibrary& fmi = instance.fmi;
  fmiComponent c = instance.c;
  const double h = 1e-4;
  fmiReal x[2] = {0.0, 0.0};
  fmiReal dx[2];
  fmiBoolean callEventUpdate;
  unsigned k = 0;
  fmiStatus status = fmiOK;
  for (auto _ : bench) {
    status = static_cast<fmiStatus>(status | fmi.fmiGetDerivatives(c, dx, 2));
    x[0] += h * dx[0];
    x[1] += h * dx[1];
    // Between 0.2 and 0.72 ms: never within 1e-7 s of a whole millisecond.
    const fmiReal t = 0.0002 + static_cast<double>(k++ & 511) * 1e-6;
    status = static_cast<fmiStatus>(status | fmi.fmiSetTime(c, t));
    status = static_cast<fmiStatus>(status | fmi.fmiSetContinuousStates(c, x, 2));
    status = static_cast<fmiStatus>(status | fmi.fmiCompletedIntegratorStep(c, &callEventUpdate));
    benchmark::DoNotOptimize(x);
  }
  if (status != fmiOK) bench.SkipWithError("a call did not return fmiOK");
  bench.SetItemsProcessed(bench.iterations());
}

void WendrelStepCycle(benchmark::State& bench) { stepCycle(bench, WENDREL_LIBRARY_PATH); }
BENCHMARK(WendrelStepCycle);

void BaselineStepCycle(benchmark::State& bench) { stepCycle(bench, WENDREL_BASELINE_PATH); }
BENCHMARK(BaselineStepCycle);

}  // namespace

// Wendrel.so writes "dsres.mat": run in a temporary directory of its own.
int main(int argc, char** argv) { return runBenchmarksInScratchDirectory(argc, argv); }
