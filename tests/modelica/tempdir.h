// A fresh temporary directory per test, removed afterwards, with helpers to
// fill it and to see whether a call left a descriptor open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/scratchdir.h"

class TempDir {
 public:
  TempDir() : scratch_("wendrel-modelica", false), path_(scratch_.path().string()) {
    EXPECT_TRUE(scratch_.ok()) << "mkdtemp failed";
  }

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes the bytes exactly as given (binary), returns the file's path.
  std::string write(const std::string& name, const std::string& content) const {
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary);
    out << content;
    EXPECT_TRUE(out.good()) << p;
    return p;
  }
  std::string makeDir(const std::string& name) const {
    std::string p = file(name);
    std::filesystem::create_directory(p);
    return p;
  }

 private:
  ScratchDirectory scratch_;
  std::string      path_;
};

// The lowest free file descriptor: unchanged across a call when the call left
// no stream or listing open.
inline int lowestFreeDescriptor() {
  int fd = open(".", O_RDONLY);
  if (fd >= 0) close(fd);
  return fd;
}
