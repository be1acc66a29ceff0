// The host layer itself: the loader's loud failures, and the callbacks that
// format, count and fail as the host-level tests rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/fmihost.h"

namespace {

// Looks at the handle and three of the function pointers. The loader tests use it after an unload
// and after each failed load, since a caller must not find a handle or an entry point left to use.
bool isEmpty(const FmiLibrary& library) {
  return library.handle == nullptr && library.fmiGetVersion == nullptr &&
         library.fmiInstantiateModel == nullptr && library.fmiSetTime == nullptr;
}

TEST(Loader, ResolvesEveryExportOfTheLibrary) {
  FmiLibrary library;
  std::string error;
  ASSERT_TRUE(loadFmiLibrary(WENDREL_LIBRARY_PATH, &library, &error)) << error;
  EXPECT_NE(library.handle, nullptr);
// WENDREL_FMI_EXPORTS applies this macro to its list of exports, so an export added there is
// checked without a change here. Each expansion brings its own semicolon, which is why the list
// below is used without one.
#define WENDREL_EXPECT_RESOLVED(name, result, parameters) \
  EXPECT_NE(reinterpret_cast<void*>(library.name), nullptr) << #name;
  WENDREL_FMI_EXPORTS(WENDREL_EXPECT_RESOLVED)
#undef WENDREL_EXPECT_RESOLVED
  EXPECT_STREQ(library.fmiGetVersion(), "1.0");
  unloadFmiLibrary(&library);
  EXPECT_TRUE(isEmpty(library));
  unloadFmiLibrary(&library);  // harmless when nothing is loaded
}

// The error must hold the symbol with its Wendrel_ prefix, as the library would export it, and a
// load that fails over a symbol must leave the struct empty.
TEST(Loader, NamesTheMissingExport) {
  FmiLibrary library;
  std::string error;
  EXPECT_FALSE(loadFmiLibrary(WENDREL_PARTIAL_LIBRARY_PATH, &library, &error));
  EXPECT_NE(error.find("Wendrel_fmiInstantiateModel"), std::string::npos) << error;
  EXPECT_TRUE(isEmpty(library));
}

TEST(Loader, NamesTheLibraryThatCannotBeOpened) {
  FmiLibrary library;
  std::string error;
  const std::string path = std::string(WENDREL_LIBRARY_PATH) + ".absent";
  EXPECT_FALSE(loadFmiLibrary(path.c_str(), &library, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_TRUE(isEmpty(library));
}

TEST(Loader, ExportNames) {
  // Guards the index below. The table holds the bare FMI names; exportedSymbolName adds the
  // prefix.
  ASSERT_GE(fmiExportCount, 6u);
  EXPECT_STREQ(fmiExportNames[0], "fmiGetModelTypesPlatform");
  EXPECT_EQ(exportedSymbolName("fmiSetTime"), "Wendrel_fmiSetTime");
}

class HostServices : public ::testing::Test {
 protected:
  void SetUp() override { hostResetServices(); }
  // Each test has to free what it allocated, or it fails here.
  void TearDown() override { EXPECT_EQ(hostLiveBlocks(), 0); }
};

TEST_F(HostServices, AllocatorZeroFillsCountsAndFailsAtTheChosenCall) {
  // Only the chosen call fails. Of the five calls below the third returns null but is still
  // counted, which gives 5 calls and 4 live blocks.
  hostFailAllocationAt(3);
  void* blocks[5];
  for (void*& b : blocks) b = hostAllocateMemory(4, sizeof(double));
  EXPECT_NE(blocks[0], nullptr);
  EXPECT_NE(blocks[1], nullptr);
  EXPECT_EQ(blocks[2], nullptr);  // the third call
  EXPECT_NE(blocks[3], nullptr);  // later calls succeed again
  EXPECT_EQ(hostAllocationCalls(), 5);
  EXPECT_EQ(hostLiveBlocks(), 4);
  const double* values = static_cast<const double*>(blocks[0]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], 0.0);
  // Six frees for four live blocks: the two null ones must not lower the count, or it would end at
  // -2.
  for (void* b : blocks) hostFreeMemory(b);  // the null one included
  hostFreeMemory(nullptr);
  EXPECT_EQ(hostLiveBlocks(), 0);

  hostFailAllocationAt(1);
  hostFailAllocationAt(0);  // switched off again
  void* b = hostAllocateMemory(1, 1);
  EXPECT_NE(b, nullptr);
  hostFreeMemory(b);
}

TEST_F(HostServices, LoggerFormatsAndRecords) {
  int component = 0;
  const std::string longText(10000, 'L');
  // The text is an argument to the format, so its own percent signs must come out as they went in.
  hostLogger(&component, "inst", fmiWarning, "cat", "%s", "50% %s");
  // A null name is recorded as null and not just as an empty text, and any format other than a
  // plain %s clears formatPercentS.
  hostLogger(&component, nullptr, fmiError, nullptr, "%d-%s", 7, "x");
  hostLogger(&component, "inst", fmiOK, "", "%s", longText.c_str());
  const auto& m = hostMessages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].component, &component);
  EXPECT_EQ(m[0].instanceName, "inst");
  EXPECT_FALSE(m[0].instanceNameNull);
  EXPECT_EQ(m[0].status, fmiWarning);
  EXPECT_EQ(m[0].category, "cat");
  EXPECT_EQ(m[0].text, "50% %s");
  EXPECT_TRUE(m[0].formatPercentS);
  EXPECT_TRUE(m[1].instanceNameNull);
  EXPECT_EQ(m[1].text, "7-x");
  EXPECT_FALSE(m[1].formatPercentS);
  EXPECT_EQ(m[2].text, longText);  // the host keeps the whole text
  hostClearMessages();
  EXPECT_TRUE(hostMessages().empty());
}

// The instance tests compare the callbacks stored in a record with these same addresses.
TEST_F(HostServices, CallbacksRecord) {
  fmiCallbackFunctions f = hostCallbacks();
  EXPECT_EQ(f.logger, &hostLogger);
  EXPECT_EQ(f.allocateMemory, &hostAllocateMemory);
  EXPECT_EQ(f.freeMemory, &hostFreeMemory);
}

}  // namespace
