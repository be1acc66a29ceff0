// The library as a host sees it: loaded with dlopen through the host layer, in
// a fresh working directory per test, with no block of the host's allocator
// left live at the end.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "fmi/fmi.h"
#include "host/fmihost.h"
#include "support/hostfixture.h"

namespace {

const std::vector<HostMessage>& messages() { return hostMessages(); }

TEST_F(FmiHostTest, PlatformAndVersionNeedNoInstance) {
  EXPECT_STREQ(fmi.fmiGetModelTypesPlatform(), "standard32");
  EXPECT_STREQ(fmi.fmiGetVersion(), "1.0");
}

TEST_F(FmiHostTest, CreateAndFree) {
  fmiComponent c = instantiate("wendrel", fmiFalse);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(hostAllocationCalls(), 10);
  EXPECT_EQ(hostLiveBlocks(), 10);
  // An instance created by a host writes the result file.
  EXPECT_EQ(static_cast<ModelInstance*>(c)->resultFileEnabled, 1);
  fmi.fmiFreeModelInstance(c);
  EXPECT_EQ(hostLiveBlocks(), 0);
  fmiComponent again = instantiate();
  ASSERT_NE(again, nullptr);
  fmi.fmiFreeModelInstance(again);
}

TEST_F(FmiHostTest, FreeingNullDoesNothing) {
  fmi.fmiFreeModelInstance(nullptr);
  fmiComponent c = instantiate();
  ASSERT_NE(c, nullptr);
  fmi.fmiFreeModelInstance(nullptr);
  // The instance still exists: a second one is still refused.
  EXPECT_EQ(instantiate(), nullptr);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(fmi.fmiSetTime(c, 1.0), fmiOK);
  fmi.fmiFreeModelInstance(c);
  EXPECT_EQ(messages().size(), 1u);
}

TEST_F(FmiHostTest, SetDebugLoggingAndSetTimeAlwaysSucceed) {
  fmiComponent c = instantiate();
  ASSERT_NE(c, nullptr);
  for (fmiBoolean on : {fmiTrue, fmiFalse, fmiTrue}) EXPECT_EQ(fmi.fmiSetDebugLogging(c, on), fmiOK);
  for (double t : {0.0, -5.0, 1e300, 0.001}) EXPECT_EQ(fmi.fmiSetTime(c, t), fmiOK);
  EXPECT_TRUE(messages().empty());
  fmi.fmiFreeModelInstance(c);
}

// ---------------------------------------------------------------------------
// GUID check: refused with one Error message, whatever the logging switch says;
// only the record and the name copy were taken, and both are released.

struct GuidCase {
  const char* name;
  std::string given;
  bool        null;
};
void PrintTo(const GuidCase& c, std::ostream* os) { *os << c.name; }

std::string upperCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

class GuidRefused : public FmiHostTest, public ::testing::WithParamInterface<GuidCase> {};

TEST_P(GuidRefused, NoInstanceOneMessageNothingLeft) {
  const GuidCase& c = GetParam();
  fmiComponent refused =
      fmi.fmiInstantiateModel("wendrel", c.null ? nullptr : c.given.c_str(), hostCallbacks(),
                              fmiFalse);
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(messages().size(), 1u);
  const HostMessage& m = messages()[0];
  const std::string shown = c.null ? "<NULL>" : c.given;
  EXPECT_EQ(m.text, "Invalid GUID: " + shown + ", expected " + guid() + "\n");
  EXPECT_EQ(m.status, fmiError);
  EXPECT_EQ(m.instanceName, "wendrel");
  EXPECT_EQ(m.category, "");
  EXPECT_TRUE(m.formatPercentS);
  EXPECT_EQ(hostAllocationCalls(), 2);
  EXPECT_EQ(hostLiveBlocks(), 0);

  fmiComponent accepted = instantiate();  // the refusal left no instance behind
  ASSERT_NE(accepted, nullptr);
  fmi.fmiFreeModelInstance(accepted);
}

const std::string builtIn = modelGuid;

INSTANTIATE_TEST_SUITE_P(
    Guids, GuidRefused,
    ::testing::Values(GuidCase{"Other", "{00000000-1111-2222-3333-444444444444}", false},
                      GuidCase{"LetterCaseOnly", upperCase(builtIn), false},
                      GuidCase{"Truncated", builtIn.substr(0, 37), false},
                      GuidCase{"Longer", builtIn + " ", false},
                      GuidCase{"Empty", "", false},
                      GuidCase{"PercentSigns", "{%s%d%n%%-%x}", false},
                      GuidCase{"Null", "", true}),
    [](const ::testing::TestParamInfo<GuidCase>& info) { return std::string(info.param.name); });

TEST_F(FmiHostTest, BuiltInGuidHoldsLettersSoTheLetterCaseCaseDiffers) {
  EXPECT_NE(upperCase(builtIn), builtIn);
}

TEST_F(FmiHostTest, LongGuidMessageIsCutTo4095Characters) {
  const std::string given(5000, 'g');
  EXPECT_EQ(fmi.fmiInstantiateModel("wendrel", given.c_str(), hostCallbacks(), fmiFalse), nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, ("Invalid GUID: " + given).substr(0, 4095));
}

TEST_F(FmiHostTest, GuidRefusalWithoutNameShowsAnEmptyName) {
  EXPECT_EQ(fmi.fmiInstantiateModel(nullptr, "{wrong}", hostCallbacks(), fmiFalse), nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_FALSE(messages()[0].instanceNameNull);
  EXPECT_EQ(messages()[0].instanceName, "");
}

// ---------------------------------------------------------------------------
// Instance names reach the logger unchanged, cut to 1024 bytes in the copy.

TEST_F(FmiHostTest, NamesWithPercentSignsReachTheLoggerUnchanged) {
  const char* name = "50%s%d%n%%";
  EXPECT_EQ(fmi.fmiInstantiateModel(name, "{wrong}", hostCallbacks(), fmiFalse), nullptr);
  fmiComponent c = instantiate(name);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(instantiate(nullptr), nullptr);  // shows the existing instance's copy
  EXPECT_EQ(instantiate("%x%p"), nullptr);   // shows the given name
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[0].instanceName, name);
  EXPECT_EQ(messages()[1].instanceName, name);
  EXPECT_EQ(messages()[2].instanceName, "%x%p");
  for (const HostMessage& m : messages()) EXPECT_TRUE(m.formatPercentS);
  fmi.fmiFreeModelInstance(c);
}

TEST_F(FmiHostTest, LongNameIsCopiedAsItsFirst1024Bytes) {
  const std::string name = std::string(1024, 'a') + std::string(476, 'b');
  fmiComponent c = instantiate(name.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(instantiate(nullptr), nullptr);
  fmi.fmiFreeModelInstance(c);
  // The Invalid GUID message shows the name argument itself.
  EXPECT_EQ(fmi.fmiInstantiateModel(name.c_str(), "{wrong}", hostCallbacks(), fmiFalse), nullptr);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0].instanceName, std::string(1024, 'a'));
  EXPECT_EQ(messages()[1].instanceName, name);
}

// ---------------------------------------------------------------------------
// The host's allocator fails at each of its calls in turn.

struct AllocationCase {
  const char* name;
  int         failingCall;
};
void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

class AllocationFails : public FmiHostTest,
                        public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(AllocationFails, NoInstanceTheRightMessageNothingLeft) {
  const int k = GetParam().failingCall;
  hostFailAllocationAt(k);
  EXPECT_EQ(instantiate("failing", fmiFalse), nullptr);
  if (k == 1) {
    EXPECT_TRUE(messages().empty());  // without a record there is no logger to use
    EXPECT_EQ(hostAllocationCalls(), 1);
  } else {
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "Instantiation failed\n");
    EXPECT_EQ(messages()[0].status, fmiFatal);
    EXPECT_EQ(messages()[0].instanceName, "failing");
    EXPECT_TRUE(messages()[0].formatPercentS);
    // All eight arrays are requested before any is tested.
    EXPECT_EQ(hostAllocationCalls(), k == 2 ? 2 : 10);
  }
  EXPECT_EQ(hostLiveBlocks(), 0);
  fmiComponent c = instantiate();
  ASSERT_NE(c, nullptr);
  fmi.fmiFreeModelInstance(c);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AllocationFails,
    ::testing::Values(AllocationCase{"Record", 1}, AllocationCase{"NameCopy", 2},
                      AllocationCase{"States", 3}, AllocationCase{"Derivatives", 4},
                      AllocationCase{"Parameters", 5}, AllocationCase{"Inputs", 6},
                      AllocationCase{"Outputs", 7}, AllocationCase{"Auxiliaries", 8},
                      AllocationCase{"EventIndicators", 9}, AllocationCase{"Nominals", 10}),
    [](const ::testing::TestParamInfo<AllocationCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(FmiHostTest, AllocationFailureWithoutNameShowsAnEmptyName) {
  for (int k : {2, 6}) {
    hostClearMessages();
    hostFailAllocationAt(k);
    EXPECT_EQ(fmi.fmiInstantiateModel(nullptr, guid(), hostCallbacks(), fmiFalse), nullptr);
    ASSERT_EQ(messages().size(), 1u) << k;
    EXPECT_FALSE(messages()[0].instanceNameNull);
    EXPECT_EQ(messages()[0].instanceName, "");
    EXPECT_EQ(hostLiveBlocks(), 0);
  }
}

// ---------------------------------------------------------------------------
// One instance per loaded library.

int otherLoggerCalls = 0;
void otherLogger(fmiComponent, fmiString, fmiStatus, fmiString, fmiString, ...) {
  ++otherLoggerCalls;
}

TEST_F(FmiHostTest, SecondInstantiationIsRefusedThroughTheExistingInstancesLogger) {
  fmiComponent existing = instantiate("first", fmiFalse);
  ASSERT_NE(existing, nullptr);
  const int calls = hostAllocationCalls();
  fmiCallbackFunctions other = hostCallbacks();
  other.logger = &otherLogger;

  EXPECT_EQ(fmi.fmiInstantiateModel("second", guid(), other, fmiTrue), nullptr);
  EXPECT_EQ(fmi.fmiInstantiateModel(nullptr, guid(), other, fmiTrue), nullptr);
  EXPECT_EQ(otherLoggerCalls, 0);
  EXPECT_EQ(hostAllocationCalls(), calls);
  ASSERT_EQ(messages().size(), 2u);
  const char* shown[] = {"second", "first"};
  for (int i = 0; i < 2; ++i) {
    const HostMessage& m = messages()[i];
    EXPECT_EQ(m.component, existing);
    EXPECT_EQ(m.instanceName, shown[i]);
    EXPECT_EQ(m.status, fmiFatal);
    EXPECT_EQ(m.text, "fmiInstantiateModel: multiple instances not supported\n");
  }

  // The existing instance keeps working, and once freed a new one can be made.
  EXPECT_EQ(fmi.fmiSetTime(existing, 0.5), fmiOK);
  EXPECT_EQ(fmi.fmiSetDebugLogging(existing, fmiTrue), fmiOK);
  fmi.fmiFreeModelInstance(existing);
  fmiComponent next = fmi.fmiInstantiateModel("next", guid(), other, fmiFalse);
  ASSERT_NE(next, nullptr);
  fmi.fmiFreeModelInstance(next);
}

// dlclose unloads the library: reopened, its module state is fresh, so an
// instance left behind in the closed copy does not block a new one.
TEST_F(FmiHostTest, ReloadedLibraryStartsWithoutInstance) {
  fmiComponent orphan = instantiate("orphan");
  ASSERT_NE(orphan, nullptr);
  unloadFmiLibrary(&fmi);
  void* stillLoaded = dlopen(libraryPath(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(stillLoaded, nullptr) << "the library stayed loaded after dlclose";
  if (stillLoaded) dlclose(stillLoaded);

  std::string error;
  ASSERT_TRUE(loadFmiLibrary(libraryPath(), &fmi, &error)) << error;
  fmiComponent fresh = instantiate("fresh");
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(messages().empty());
  fmi.fmiFreeModelInstance(fresh);
  // The orphan's record carries the host's callbacks, so it can still be released.
  fmi.fmiFreeModelInstance(orphan);
}

}  // namespace
