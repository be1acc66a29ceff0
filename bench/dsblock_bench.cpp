// Cost of one driver call for the derivatives: request 2 at computed level 0,
// that is the recovery point, the flags and one pass over the two equations.
#include <benchmark/benchmark.h>

#include "model/model.h"

namespace {

struct Call {
  int    request = 0;
  int    computed = 0;
  double time = 0.0;
  int    QiErr = 0;
  double states[2] = {0.5, -1.0};
  double inputs[1] = {0.25};
  double parameters[4] = {1.0, 0.3, 0.0, 0.0};
  double derivatives[2] = {};
  double outputs[1] = {};
  double auxiliaries[1] = {};
  double indicators[1] = {};

  void run(int level) {
    request = level;
    QiErr = 0;
    dsblock_(&request, &computed, &time, states, nullptr, inputs, parameters, nullptr, nullptr,
             derivatives, outputs, auxiliaries, indicators, nullptr, nullptr, nullptr, &QiErr);
  }
};

void DerivativesAtLevel0(benchmark::State& state) {
  Call call;
  call.run(0);
  for (auto _ : state) {
    call.computed = 0;
    call.time += 1e-3;
    call.run(2);
    benchmark::DoNotOptimize(call.derivatives);
    benchmark::ClobberMemory();
  }
  if (call.QiErr != 0) state.SkipWithError("dsblock_ failed");
}
BENCHMARK(DerivativesAtLevel0);

// The same request when the derivatives are valid already: no section runs.
void DerivativesAlreadyValid(benchmark::State& state) {
  Call call;
  call.run(0);
  call.run(2);
  for (auto _ : state) {
    call.run(2);
    benchmark::DoNotOptimize(call.derivatives);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(DerivativesAlreadyValid);

}  // namespace

BENCHMARK_MAIN();
