// A host-level test fixture: each test runs in a fresh temporary working
// directory (the result file has a fixed name and ctest runs tests in
// parallel), with the built Wendrel.so loaded through the host layer and the
// host's callbacks reset. At the end no block of the host's allocator may stay
// live. Header-only, because the library path is a definition of each test
// program (WENDREL_LIBRARY_PATH).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/fmihost.h"
#include "model/model.h"

#ifndef WENDREL_LIBRARY_PATH
#error "WENDREL_LIBRARY_PATH must name the built Wendrel.so"
#endif

class FmiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostResetServices();
    liveBlocksAtStart_ = hostLiveBlocks();
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    ASSERT_FALSE(ec) << "no temporary directory: " << ec.message();
    std::string pattern = (base / "wendrel-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "mkdtemp failed for " << pattern;
    workDir = pattern;
    previousDir_ = std::filesystem::current_path(ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(chdir(workDir.c_str()), 0);
    std::string error;
    ASSERT_TRUE(loadFmiLibrary(libraryPath(), &fmi, &error)) << error;
  }

  void TearDown() override {
    EXPECT_EQ(hostLiveBlocks(), liveBlocksAtStart_)
        << "blocks of the host's allocator are still live";
    unloadFmiLibrary(&fmi);
    std::error_code ec;
    if (!previousDir_.empty()) std::filesystem::current_path(previousDir_, ec);
    if (!workDir.empty()) std::filesystem::remove_all(workDir, ec);
  }

  static const char* libraryPath() { return WENDREL_LIBRARY_PATH; }
  // The GUID built into the library.
  static const char* guid() { return modelGuid; }

  // Creates an instance through the export with the host's callbacks.
  fmiComponent instantiate(fmiString name = "wendrel", fmiBoolean loggingOn = fmiFalse) {
    return fmi.fmiInstantiateModel(name, guid(), hostCallbacks(), loggingOn);
  }

  FmiLibrary  fmi;      // the loaded library's exports
  std::string workDir;  // the test's working directory, removed afterwards

 private:
  std::filesystem::path previousDir_;
  int                   liveBlocksAtStart_ = 0;
};
