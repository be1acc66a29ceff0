// A host-level test fixture: each test runs in a fresh temporary working
// directory (the result file has a fixed name and ctest runs tests in
// parallel), with the built Wendrel.so loaded through the host layer and the
// host's callbacks reset. At the end no block of the host's allocator may stay
// live. Header-only, because the library path is a definition of each test
// program (WENDREL_LIBRARY_PATH).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/fmihost.h"
#include "model/model.h"
#include "support/scratchdir.h"

#ifndef WENDREL_LIBRARY_PATH
#error "WENDREL_LIBRARY_PATH must name the built Wendrel.so"
#endif

class FmiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostResetServices();
    liveBlocksAtStart_ = hostLiveBlocks();
    scratch_.emplace("wendrel");
    ASSERT_TRUE(scratch_->ok()) << "no temporary working directory";
    std::string error;
    ASSERT_TRUE(loadFmiLibrary(libraryPath(), &fmi, &error)) << error;
  }

  void TearDown() override {
    EXPECT_EQ(hostLiveBlocks(), liveBlocksAtStart_)
        << "blocks of the host's allocator are still live";
    unloadFmiLibrary(&fmi);
    scratch_.reset();
  }

  static const char* libraryPath() { return WENDREL_LIBRARY_PATH; }
  // The GUID built into the library.
  static const char* guid() { return modelGuid; }

  // Creates an instance through the export with the host's callbacks.
  fmiComponent instantiate(fmiString name = "wendrel", fmiBoolean loggingOn = fmiFalse) {
    return fmi.fmiInstantiateModel(name, guid(), hostCallbacks(), loggingOn);
  }

  FmiLibrary fmi;  // the loaded library's exports

 private:
  std::optional<ScratchDirectory> scratch_;  // the test's working directory
  int                             liveBlocksAtStart_ = 0;
};
