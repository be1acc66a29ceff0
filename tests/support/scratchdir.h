// A fresh temporary directory (mkdtemp under the system's temp dir) that is
// removed with everything in it when the object goes. With enter, it is also
// the working directory while the object lives ("dsres.mat" has a fixed name and
// tests may run in parallel).
#pragma once

#include <filesystem>

class ScratchDirectory {
 public:
  explicit ScratchDirectory(const char* prefix = "wendrel", bool enter = true);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;  // empty when the working directory was not changed
};
