// A result row through the export, against the bare sequence of stream calls
// that keeps the same file complete after every row. The library's row
// (fmiSetTime to the next millisecond, then fmiCompletedIntegratorStep) appends
// 24 bytes to "data_2", rewrites its header and flushes. The bare sequence
// (appendRowBare: fwrite of the 24 bytes, ftell, fseek to the header, fwrite of
// its 20 bytes, fseek back, fflush) does the same to a copy of such a file,
// written to a stream opened for writing only, as the library's is.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fmiinstance.h"
#include "bench/rowsequence.h"
#include "bench/scratchdir.h"

namespace {

void RowThroughTheExport(benchmark::State& bench) {
  BenchInstance run;
  if (!run.start(bench, WENDREL_LIBRARY_PATH)) return;
  fmiBoolean callEventUpdate;
  long long k = 0;
  fmiStatus status = fmiOK;
  for (auto _ : bench) {
    ++k;
    run.fmi.fmiSetTime(run.c, static_cast<double>(k) * 0.001);
    status = static_cast<fmiStatus>(
        status | run.fmi.fmiCompletedIntegratorStep(run.c, &callEventUpdate));
  }
  if (status != fmiOK) bench.SkipWithError("a row was not written");
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(RowThroughTheExport);

// Where the header of the last record ("data_2") of a result file's bytes
// stands, or -1.
long lastRecordHeader(const std::vector<char>& bytes) {
  long position = 0, last = -1;
  int32_t header[5];
  while (position + static_cast<long>(sizeof header) <= static_cast<long>(bytes.size())) {
    std::memcpy(header, bytes.data() + position, sizeof header);
    const int32_t type = header[0], rows = header[1], columns = header[2], namlen = header[4];
    const long sizes[] = {8, 4, 4, 2, 2, 1};
    const int precision = (type / 10) % 10;
    if (precision > 5 || rows < 0 || columns < 0 || namlen <= 0) return -1;
    last = position;
    position += 20 + namlen + static_cast<long>(rows) * columns * sizes[precision];
  }
  return position == static_cast<long>(bytes.size()) ? last : -1;
}

// The result file with its first row, written anew to a stream opened for
// writing only, as the library opens "dsres.mat"; then the bare sequence per row.
void BareStreamSequence(benchmark::State& bench) {
  {
    BenchInstance run;  // a result file with its first row, closed complete
    if (!run.start(bench, WENDREL_LIBRARY_PATH)) return;
  }
  std::vector<char> bytes;
  if (FILE* in = std::fopen("dsres.mat", "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(in);
  }
  const long headerPos = lastRecordHeader(bytes);
  int header[5];
  FILE* f = headerPos < 0 ? nullptr : std::fopen("bare.mat", "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fflush(f) != 0) {
    bench.SkipWithError("bare.mat could not be prepared");
    if (f) std::fclose(f);
    return;
  }
  std::memcpy(header, bytes.data() + headerPos, sizeof header);
  float row[6] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  long long k = 0;
  bool ok = true;
  for (auto _ : bench) {
    row[0] = static_cast<float>(static_cast<double>(++k) * 0.001);
    ok = appendRowBare(f, row, 6, header, headerPos) && ok;
  }
  std::fclose(f);
  if (!ok) bench.SkipWithError("a stream call failed");
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BareStreamSequence);

}  // namespace

// Both write files: run in a temporary directory of their own.
int main(int argc, char** argv) { return runBenchmarksInScratchDirectory(argc, argv); }
