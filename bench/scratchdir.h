// Benchmarks that write files ("dsres.mat" has a fixed name) run in a temporary
// working directory of their own, removed afterwards.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

inline int runBenchmarksInScratchDirectory(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "wendrel-bench-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = name.data();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
