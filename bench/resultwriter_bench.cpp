// Cost of one result row of this model written to a real "dsres.mat":
// resultAppendRow (the walk, the row write, the flush and the rewrite of the
// header of "data_2"), against the same bytes written by the plain sequence of
// stream calls (appendRowBare: write the row, tell, seek to the header, write
// it, seek back, flush) on the stream the writer opened. Both run in a
// temporary working directory of their own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/rowsequence.h"
#include "bench/scratchdir.h"
#include "model/model.h"
#include "results/results.h"

namespace {

struct Instance {
  ResultFileState state{};
  double parameters[4] = {1.0, 0.3, 0.0, 0.0};
  double states[2] = {0.1, 0.2};
  double derivatives[2] = {0.3, 0.4};
  double outputs[1] = {};
  double inputs[1] = {0.5};
  double auxiliaries[1] = {};

  bool start() {
    return resultPrepare(&state) == 0 &&
           resultStart(&state, 0.0, 1e-9, parameters, states, derivatives, outputs, inputs,
                       auxiliaries) == 0;
  }
};

void resultAppendRowToFile(benchmark::State& bench) {
  Instance m;
  if (!m.start()) {
    bench.SkipWithError("the result file could not be started");
    return;
  }
  double time = 0.0;
  for (auto _ : bench) {
    time += 0.001;
    m.states[0] = time;
    if (resultAppendRow(&m.state, time, 1e-9, m.parameters, m.states, m.derivatives, m.outputs,
                        m.inputs, m.auxiliaries) != 0) {
      bench.SkipWithError(amatError);
      break;
    }
  }
  resultClose(&m.state);
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(resultAppendRowToFile);

// The same rows through the stream alone, on the file the writer started.
void seekingSequenceToFile(benchmark::State& bench) {
  Instance m;
  if (!m.start()) {
    bench.SkipWithError("the result file could not be started");
    return;
  }
  AmatFile& file = m.state.file;
  float* row = m.state.data2Row;
  double time = 0.0;
  for (auto _ : bench) {
    time += 0.001;
    row[0] = static_cast<float>(time);
    row[2] = static_cast<float>(time);
    if (!appendRowBare(file.stream, row, 6, file.rowHeader, file.rowHeaderPos)) {
      bench.SkipWithError("a stream call failed");
      break;
    }
  }
  resultClose(&m.state);
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(seekingSequenceToFile);

}  // namespace

int main(int argc, char** argv) { return runBenchmarksInScratchDirectory(argc, argv); }
