// The instance record, the single-instance rule, the logging switch and the
// logging bridge, tested on the internal functions with the host layer's
// callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi/fmi.h"
#include "host/fmihost.h"
#include "model/model.h"
#include "source/runtime.h"

namespace {

// These tests call the functions directly, so currentInstance outlives each test. An instance left
// behind would make create return null in the tests that follow, hence the check in TearDown.
class Instance : public ::testing::Test {
 protected:
  void SetUp() override { hostResetServices(); }
  void TearDown() override {
    EXPECT_EQ(currentInstance, nullptr) << "a test left its instance";
    EXPECT_EQ(hostLiveBlocks(), 0);
  }
  // Passes the model's own GUID, so that the GUID check lets it through. Returns null while
  // another instance exists.
  static ModelInstance* create(fmiString name = "unit", fmiBoolean loggingOn = fmiFalse) {
    return static_cast<ModelInstance*>(
        fmiInstantiateModel(name, modelGuid, hostCallbacks(), loggingOn));
  }
  static const std::vector<HostMessage>& messages() { return hostMessages(); }
};

// Copies the values so that a whole array is compared and printed at once; n must not exceed the
// array's length.
std::vector<double> elements(const double* values, int n) {
  return std::vector<double>(values, values + n);
}

TEST_F(Instance, NewRecordHoldsStartValuesAndZeroedState) {
  ModelInstance* m = create("unit", fmiTrue);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(currentInstance, m);
  // The arrays reach past the counts: nx is 2 but three states are read below, the third being
  // zero, and eventIndicators has an element although nz is 0.
  EXPECT_EQ(m->nx, 2u);
  EXPECT_EQ(m->nz, 0u);
  EXPECT_EQ(elements(m->parameters, 5), (std::vector<double>{1.0, 0.3, 0.0, 0.0, 0.0}));
  EXPECT_EQ(elements(m->states, 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(elements(m->nominals, 3), (std::vector<double>{1.0, 1.0, 0.0}));
  EXPECT_EQ(elements(m->derivatives, 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(elements(m->inputs, 2), (std::vector<double>{0, 0}));
  EXPECT_EQ(m->eventIndicators[0], 0.0);
  EXPECT_EQ(m->initialized, 0);
  EXPECT_EQ(m->computedLevel, 0);
  EXPECT_EQ(m->time, 0.0);
  EXPECT_EQ(m->resultFileEnabled, 0);  // only the export switches the result file on
  EXPECT_EQ(m->loggingOn, fmiTrue);
  EXPECT_EQ(m->logger, &hostLogger);
  EXPECT_EQ(m->allocateMemory, &hostAllocateMemory);
  EXPECT_EQ(m->freeMemory, &hostFreeMemory);
  EXPECT_STREQ(m->instanceName, "unit");
  EXPECT_EQ(hostAllocationCalls(), 10);  // record, name, eight arrays
  EXPECT_EQ(hostLiveBlocks(), 10);
  EXPECT_TRUE(messages().empty());
  fmiFreeModelInstance(m);
  EXPECT_EQ(currentInstance, nullptr);
}

TEST_F(Instance, NameCopies) {
  struct Case {
    const char* name;
    std::string given;
    bool        null;
    std::string copied;
  };
  // Cut at 1024 bytes, this leaves the 1000 a's and the first 24 b's.
  const std::string longName = std::string(1000, 'a') + std::string(500, 'b');
  const Case cases[] = {
      {"null", "", true, "<NULL>"},
      {"empty", "", false, ""},
      {"exactly1024", std::string(1024, 'c'), false, std::string(1024, 'c')},
      {"1500Bytes", longName, false, longName.substr(0, 1024)},
      {"percent", "%s%d%%", false, "%s%d%%"},
  };
  // One instance at a time is allowed, so each pass frees its own before the next. A null name is
  // stored as the text <NULL>, an empty one stays empty.
  for (const Case& c : cases) {
    ModelInstance* m = create(c.null ? nullptr : c.given.c_str());
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(std::string(m->instanceName), c.copied) << c.name;
    // The record must own its copy, because the host may release or reuse its string after the
    // call.
    EXPECT_NE(static_cast<const void*>(m->instanceName), static_cast<const void*>(c.given.c_str()));
    fmiFreeModelInstance(m);
  }
}

TEST_F(Instance, AfterFreeANewInstanceGetsFreshStartValues) {
  ModelInstance* first = create();
  ASSERT_NE(first, nullptr);
  // Overwrites the start values, so that the second instance passes only if they are set anew.
  for (int i = 0; i < 4; ++i) first->parameters[i] = 42;
  first->states[0] = first->states[1] = 7;
  resultPhase = 6;  // the result writer left in a phase, as without fmiTerminate
  fmiFreeModelInstance(first);
  // The phase is a global outside the record, so releasing the record's blocks would not reset it;
  // a phase left at 6 would carry over to the next instance.
  EXPECT_EQ(resultPhase, 0);

  ModelInstance* second = create();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(elements(second->parameters, 4), (std::vector<double>{1.0, 0.3, 0.0, 0.0}));
  EXPECT_EQ(elements(second->states, 2), (std::vector<double>{0.0, 0.0}));
  fmiFreeModelInstance(second);
}

int otherLoggerCalls = 0;
// Has the variadic signature of the logger callback so that it can take its place; it only counts
// its calls.
void otherLogger(fmiComponent, fmiString, fmiStatus, fmiString, fmiString, ...) {
  ++otherLoggerCalls;
}

TEST_F(Instance, SecondInstantiationIsRefusedThroughTheExistingInstance) {
  ModelInstance* existing = create("first", fmiFalse);
  ASSERT_NE(existing, nullptr);
  // Values that differ from those of a new record, so that a refused call which touched the
  // existing instance would show in the checks at the end.
  existing->time = 1.5;
  existing->parameters[0] = 3.0;
  existing->computedLevel = 2;
  const int calls = hostAllocationCalls();
  fmiCallbackFunctions other = hostCallbacks();
  other.logger = &otherLogger;

  struct Case {
    fmiString   name;
    std::string shown;
  };
  // The message shows the name given to the refused call, or the existing instance's name when
  // that is null. Logging is off in the existing instance, but a fatal message passes anyway, and
  // the fmiTrue given here must not switch it on.
  for (const Case& c : {Case{"second", "second"}, Case{nullptr, "first"}}) {
    hostClearMessages();
    EXPECT_EQ(fmiInstantiateModel(c.name, modelGuid, other, fmiTrue), nullptr);
    ASSERT_EQ(messages().size(), 1u);
    const HostMessage& m = messages()[0];
    EXPECT_EQ(m.component, existing);
    EXPECT_EQ(m.instanceName, c.shown);
    EXPECT_EQ(m.status, fmiFatal);
    EXPECT_EQ(m.category, "");
    EXPECT_EQ(m.text, "fmiInstantiateModel: multiple instances not supported\n");
    EXPECT_TRUE(m.formatPercentS);
  }
  EXPECT_EQ(otherLoggerCalls, 0);
  EXPECT_EQ(hostAllocationCalls(), calls);
  EXPECT_EQ(currentInstance, existing);
  EXPECT_EQ(existing->time, 1.5);
  EXPECT_EQ(existing->parameters[0], 3.0);
  EXPECT_EQ(existing->computedLevel, 2);
  EXPECT_EQ(existing->loggingOn, fmiFalse);
  EXPECT_STREQ(existing->instanceName, "first");
  fmiFreeModelInstance(existing);
}

TEST_F(Instance, FreeingNullChangesNothing) {
  ModelInstance* m = create();
  ASSERT_NE(m, nullptr);
  // A marker: freeing null must not reset the phase as freeing an instance does.
  resultPhase = 2;
  fmiFreeModelInstance(nullptr);
  EXPECT_EQ(currentInstance, m);
  EXPECT_EQ(resultPhase, 2);
  fmiFreeModelInstance(m);
  fmiFreeModelInstance(nullptr);
  EXPECT_EQ(currentInstance, nullptr);
}

TEST_F(Instance, MessagesPassWhenLoggingIsOnOrTheStatusIsErrorOrFatal) {
  ModelInstance* m = create("log");
  ASSERT_NE(m, nullptr);
  for (fmiBoolean on : {fmiFalse, fmiTrue}) {
    EXPECT_EQ(fmiSetDebugLogging(m, on), fmiOK);
    for (fmiStatus status : {fmiOK, fmiWarning, fmiDiscard, fmiError, fmiFatal}) {
      hostClearMessages();
      // The name given here differs from the instance's own name, log, to show that the argument
      // is what reaches the logger.
      instanceLog(m, "shown", "", status, "status %d\n", static_cast<int>(status));
      // Relies on the order of fmiStatus, from fmiOK as 0 to fmiFatal as 4. With logging off,
      // fmiDiscard (2) is dropped and fmiError (3) is delivered.
      bool delivered = on || status >= fmiError;
      ASSERT_EQ(messages().size(), delivered ? 1u : 0u) << int(on) << " " << status;
      if (!delivered) continue;
      EXPECT_EQ(messages()[0].status, status);
      EXPECT_EQ(messages()[0].instanceName, "shown");
      EXPECT_EQ(messages()[0].text, "status " + std::to_string(status) + "\n");
      EXPECT_TRUE(messages()[0].formatPercentS);
    }
  }
  fmiFreeModelInstance(m);
}

TEST_F(Instance, RuntimeTextsFollowTheLoggingSwitch) {
  // With no instance there is no logger to call, so the text is dropped; the check for no messages
  // below covers this call too.
  runtimeMessage("before any instance");
  ModelInstance* m = create("runtime", fmiFalse);
  ASSERT_NE(m, nullptr);
  runtimeMessage("dropped");
  EXPECT_TRUE(messages().empty());
  fmiSetDebugLogging(m, fmiTrue);
  // The text is data and not a format, so its percent signs survive. This function appends a
  // newline, the next one does not.
  runtimeMessage("100% %s delivered");
  runtimeMessageNoNewline("no newline");
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0].text, "100% %s delivered\n");
  EXPECT_EQ(messages()[0].status, fmiOK);
  EXPECT_EQ(messages()[0].category, "");
  EXPECT_EQ(messages()[0].instanceName, "runtime");
  EXPECT_EQ(messages()[0].component, m);
  EXPECT_EQ(messages()[1].text, "no newline");
  fmiFreeModelInstance(m);
  // The freed record must no longer be used; the count stays at the two messages from before.
  runtimeMessage("after free");
  EXPECT_EQ(messages().size(), 2u);
}

TEST_F(Instance, LongMessagesAreCutTo4095Characters) {
  ModelInstance* m = create("long", fmiTrue);
  ASSERT_NE(m, nullptr);
  const std::string text(5000, 'x');
  instanceLog(m, m->instanceName, "", fmiWarning, "%s", text.c_str());
  // The limit holds for the whole formatted text: the 5 characters of "head " and 4090 x's remain,
  // and the tail is lost. The host's logger keeps texts of any length, so the cut is made before
  // it is called.
  instanceLog(m, m->instanceName, "", fmiWarning, "head %s tail", text.c_str());
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0].text, std::string(4095, 'x'));
  EXPECT_EQ(messages()[1].text, ("head " + text).substr(0, 4095));
  fmiFreeModelInstance(m);
}

TEST_F(Instance, SetTimeStoresTheTimeAndInvalidatesTheComputedLevel) {
  ModelInstance* m = create();
  ASSERT_NE(m, nullptr);
  // The time is accepted before and after initialization alike. Both 0.75 and 1.75 are exact in
  // binary, so they can be compared for equality.
  for (int initialized : {0, 1}) {
    m->initialized = initialized;
    // A level above zero, so that the reset to 0 by fmiSetTime can be seen; values computed for
    // the old time must not be taken as current.
    m->computedLevel = 4;
    EXPECT_EQ(fmiSetTime(m, 0.75 + initialized), fmiOK);
    EXPECT_EQ(m->time, 0.75 + initialized);
    EXPECT_EQ(m->computedLevel, 0);
  }
  // The flag was set by hand without an initialization, so it is put back before the instance is
  // freed.
  m->initialized = 0;
  EXPECT_TRUE(messages().empty());
  fmiFreeModelInstance(m);
}

}  // namespace
