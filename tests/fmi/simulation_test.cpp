// Initialisation, derivatives, event indicators and event update on the test
// model: how often the model is evaluated, the status of every QiErr in every
// function, the event information, and the result writer after a failed
// initialisation.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modelfixture.h"
#include "support/inuse.h"
#include "support/scratchdir.h"

namespace {

using Simulation = TestModelInstance;

// Follows the pass counter through the cached levels. Derivatives need level 2 and indicators
// level 4, so after derivatives an indicator request costs one more pass, while derivatives asked
// for after indicators cost none. The counts are relative to before, because the number of passes
// that initialize() takes is not fixed here.
TEST_F(Simulation, DerivativesAndIndicatorsAreEvaluatedOnlyWhenStale) {
  initialize();
  fmiReal dx[2], z[4];
  auto derivatives = [&] { return fmiGetDerivatives(m, dx, 2); };
  auto indicators = [&] { return fmiGetEventIndicators(m, z, 4); };
  int before = passes();
  ASSERT_EQ(derivatives(), fmiOK);
  EXPECT_EQ(passes(), before + 1) << "the initialisation request leaves level 0";
  ASSERT_EQ(derivatives(), fmiOK);
  EXPECT_EQ(passes(), before + 1);
  ASSERT_EQ(indicators(), fmiOK);
  EXPECT_EQ(passes(), before + 2);
  ASSERT_EQ(indicators(), fmiOK);
  ASSERT_EQ(derivatives(), fmiOK);
  EXPECT_EQ(passes(), before + 2) << "level 4 covers the derivatives";

  // Each of these makes computed values stale.
  const fmiReal x[] = {1.0, 2.0};
  const fmiReal u = 0.5;
  const fmiValueReference input = testReference(5, 0);
  const fmiReal* none = nullptr;
  // The order matters for the values checked after the loop: the states become {1, 2}, the call
  // with a count of 0 must leave them so, and then the input becomes 0.5. The two calls that set
  // nothing are listed because they too must make the level stale.
  std::vector<std::pair<const char*, std::function<fmiStatus()>>> invalidate = {
      {"fmiSetTime", [&] { return fmiSetTime(m, 0.25); }},
      {"fmiSetContinuousStates", [&] { return fmiSetContinuousStates(m, x, 2); }},
      {"fmiSetContinuousStates with a wrong count",
       [&] { return fmiSetContinuousStates(m, x, 0); }},
      {"fmiSetReal", [&] { return fmiSetReal(m, &input, 1, &u); }},
      {"fmiSetReal of nothing", [&] { return fmiSetReal(m, nullptr, 0, none); }},
  };
  for (auto& [name, call] : invalidate) {
    SCOPED_TRACE(name);
    // fmiOK and fmiWarning are the two lowest statuses, so this lets the wrong count warn but
    // stops at a discard or an error.
    EXPECT_LE(call(), fmiWarning);
    before = passes();
    ASSERT_EQ(derivatives(), fmiOK);
    // The second request must be answered from the first one's pass: two calls, one evaluation.
    // Without it a model evaluated on every call would go unnoticed until the count below.
    ASSERT_EQ(derivatives(), fmiOK);
    EXPECT_EQ(passes(), before + 1);
  }
  // Computed from what the loop left set: dx[0] is the second state plus the input, 2.0 + 0.5 =
  // 2.5, and dx[1] is minus the first state, -1.0. Had the call with the wrong count changed the
  // states, these values would differ.
  EXPECT_EQ(dx[0], 2.0 + 0.5);
  EXPECT_EQ(dx[1], -1.0);
}

// The counterpart of the caching test: these two calls must run the model even when nothing has
// changed since the last pass. requestSeen is indexed by pass from 0, so passes() - 1 is the
// latest pass and a count taken beforehand is the index of the next one.
TEST_F(Simulation, InitializeAndEventUpdateAlwaysEvaluate) {
  initialize();
  fmiEventInfo info{};
  for (int k = 0; k < 3; ++k) {
    const int before = passes();
    ASSERT_EQ(fmiEventUpdate(m, fmiFalse, &info), fmiOK);
    EXPECT_EQ(passes(), before + 1);
    EXPECT_EQ(testModel.requestSeen[passes() - 1], 5);
    EXPECT_EQ(m->computedLevel, 5);
  }
  const int before = passes();
  ASSERT_EQ(fmiInitialize(m, fmiFalse, 0.0, &info), fmiOK);
  // Only a lower bound, since an initialisation may take more than one pass. The first of them, at
  // index before, must be the one with request 0.
  EXPECT_GT(passes(), before);
  EXPECT_EQ(testModel.requestSeen[before], 0);
}

TEST_F(Simulation, EventIndicatorsOfTwoRelations) {
  testModel.evaluateMask = 3;
  const double written[] = {0.5, -1.5, 2.5, -3.5};
  std::memcpy(testModel.indicators, written, sizeof written);
  initialize();
  // One element more than the model has indicators. The 9 in z[4] shows whether a call with too
  // large a count writes past the fourth value.
  fmiReal z[5] = {9, 9, 9, 9, 9};
  ASSERT_EQ(fmiGetEventIndicators(m, z, 4), fmiOK);
  EXPECT_EQ(std::vector<fmiReal>(z, z + 4), std::vector<fmiReal>(written, written + 4));
  testModel.indicators[0] = 4.0;
  // Makes the computed level stale, so that the next request runs the model again and fetches the
  // 4.0. Without it the request could be answered from the previous pass.
  fmiSetTime(m, 0.5);
  EXPECT_EQ(fmiGetEventIndicators(m, z, 5), fmiWarning);
  EXPECT_EQ(lastText(), "fmiGetEventIndicators: argument ni = 5 is incorrect, should be 4\n");
  // A wrong count warns but still delivers: the model's own four values are written, and the fifth
  // element, which the caller counted in, is left alone.
  EXPECT_EQ(z[0], 4.0);
  EXPECT_EQ(z[4], 9.0);
}

// Counts print as unsigned numbers, whatever their size below 2^32.
TEST_F(Simulation, CountMessagesPrintLargeCounts) {
  // Both counts exceed 2147483647, the largest signed 32-bit value. Printed as signed numbers,
  // 3000000000 would read -1294967296 and 4294967295 would read -1. The arrays are far smaller
  // than the counts passed, so the calls must write by the model's counts of 2 and 4, not by the
  // caller's.
  initialize();
  fmiReal dx[3] = {9, 9, 9};
  EXPECT_EQ(fmiGetDerivatives(m, dx, 3000000000u), fmiWarning);
  EXPECT_EQ(lastText(), "fmiGetDerivatives: argument nx = 3000000000 is incorrect, should be 2\n");
  EXPECT_EQ(dx[2], 9.0);
  fmiReal z[4];
  EXPECT_EQ(fmiGetEventIndicators(m, z, 4294967295u), fmiWarning);
  EXPECT_EQ(lastText(),
            "fmiGetEventIndicators: argument ni = 4294967295 is incorrect, should be 4\n");
}

// Checks both sides of the limit: 1e36 is reported as an event and 1e38 is treated like no event
// at all. Initialisation and event update must agree on this, so each case goes through both.
TEST_F(Simulation, UpcomingTimeEventsBelow1e37) {
  struct Case {
    double registered;  // 0: the model registers none
    bool   upcoming;
  };
  for (const Case& c : {Case{2.5, true}, Case{1e36, true}, Case{1e38, false}, Case{0.0, false}}) {
    SCOPED_TRACE(c.registered);
    resetTestModel();
    testModel.timeEvent = c.registered;
    const bool expectUpcoming = c.upcoming;
    fmiEventInfo info;
    // Fills every byte with a pattern that is neither fmiTrue nor fmiFalse, so a field the call
    // skips can be told from one it sets. The time gets -7.0 on top, a value that is easy to
    // compare and that no case registers.
    std::memset(&info, 0x55, sizeof info);
    info.nextEventTime = -7.0;
    ASSERT_EQ(fmiInitialize(m, fmiFalse, 0.0, &info), fmiOK);
    EXPECT_EQ(info.upcomingTimeEvent, expectUpcoming ? fmiTrue : fmiFalse);
    // Without an upcoming event the time field is not written at all: for 1e38 the host still
    // finds its own -7.0, not the model's number.
    EXPECT_EQ(info.nextEventTime, expectUpcoming ? c.registered : -7.0);
    // Filled again, or the results of fmiInitialize would pass for those of the event update.
    std::memset(&info, 0x55, sizeof info);
    info.nextEventTime = -7.0;
    ASSERT_EQ(fmiEventUpdate(m, fmiFalse, &info), fmiOK);
    EXPECT_EQ(info.upcomingTimeEvent, expectUpcoming ? fmiTrue : fmiFalse);
    EXPECT_EQ(info.nextEventTime, expectUpcoming ? c.registered : -7.0);
    EXPECT_EQ(info.iterationConverged, fmiTrue);
    EXPECT_EQ(info.stateValuesChanged, fmiTrue);
    EXPECT_EQ(info.terminateSimulation, fmiFalse);
    // Still the fill pattern: the event update leaves this field to the caller's value.
    EXPECT_EQ(info.stateValueReferencesChanged, 0x55);
  }
}

// The flag is handed on as its low byte, not as a truth value: 0x101 arrives as 1, but 0x100,
// although not zero, arrives as 0. The starting 9 is none of the expected results, so the first
// round also shows that the flag is written.
TEST_F(Simulation, CompletedStepPassesTheDriversFlagOn) {
  fmiBoolean flag = 9;
  for (int value : {0, 1, 0x101, 0x100}) {
    callEventUpdate = value;
    EXPECT_EQ(fmiCompletedIntegratorStep(m, &flag), fmiOK);
    EXPECT_EQ(flag, static_cast<fmiBoolean>(value & 0xFF));
  }
  // Back to the value with which a completed step reports fmiFalse.
  callEventUpdate = 0;
}

// ---------------------------------------------------------------------------
// QiErr to status, per function

enum class Function { initialize, derivatives, indicators, eventUpdate };

// One armed model outcome in one function, with the status and the log text the host must get. The
// text is the same whether logging is on or off; the test works out from the status whether it is
// delivered.
struct QiErrCase {
  const char* name;
  Function    function;
  PassOutcome outcome;
  fmiStatus   status;
  std::string message;  // without the newline; empty for none
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure;
// otherwise it would dump the bytes of the struct.
void PrintTo(const QiErrCase& c, std::ostream* os) { *os << c.name; }

class QiErrStatus : public Simulation, public ::testing::WithParamInterface<QiErrCase> {};

// Each case runs twice on one instance, with logging on and then off. The order inside a round is
// fixed: the regular initialisation must be over before the outcome is armed, or it would use up
// the failing pass itself, and the messages are cleared after it so that lastText() belongs to the
// call under test.
TEST_P(QiErrStatus, MapsToTheStatusAndWritesNothing) {
  const QiErrCase& c = GetParam();
  for (fmiBoolean logging : {fmiTrue, fmiFalse}) {
    SCOPED_TRACE(logging ? "logging on" : "logging off");
    resetTestModel();
    if (c.function != Function::initialize) initialize();
    fmiSetDebugLogging(m, logging);
    hostClearMessages();
    nextPass(c.outcome);
    fmiReal values[4] = {9, 9, 9, 9};
    fmiEventInfo info;
    std::memset(&info, 0x55, sizeof info);
    // Compared rather than expected to be a fixed value: a failing fmiInitialize must not mark the
    // instance as initialised, and a failure in another function must not take the mark away.
    const int initializedBefore = m->initialized;
    // No case expects fmiFatal, so a function the switch does not handle fails the status check.
    fmiStatus status = fmiFatal;
    switch (c.function) {
      case Function::initialize: status = fmiInitialize(m, fmiFalse, 0.0, &info); break;
      case Function::derivatives: status = fmiGetDerivatives(m, values, 2); break;
      case Function::indicators: status = fmiGetEventIndicators(m, values, 4); break;
      case Function::eventUpdate: status = fmiEventUpdate(m, fmiFalse, &info); break;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(values[0], 9.0);
    EXPECT_EQ(m->initialized, initializedBefore);
    if (c.function == Function::eventUpdate) {
      // Only the terminate flag is written on these paths.
      EXPECT_EQ(info.terminateSimulation, c.outcome == PassOutcome::terminate ? fmiTrue : fmiFalse);
      EXPECT_EQ(info.iterationConverged, 0x55);
      EXPECT_EQ(info.upcomingTimeEvent, 0x55);
    } else {
      EXPECT_EQ(info.terminateSimulation, 0x55);
    }
    // Errors reach the host's logger whatever the logging switch says; lower statuses need it on.
    // With logging off, a model error in fmiGetDerivatives (fmiDiscard) is silent, while a
    // terminate there (fmiError) is still reported.
    const bool delivered = logging || c.status >= fmiError;
    if (delivered) {
      EXPECT_EQ(lastText(), c.message + "\n");
      EXPECT_EQ(lastStatus(), c.status);
    } else {
      EXPECT_TRUE(messages().empty());
    }
    // Ends the run so that the second round can initialise the same instance again.
    fmiTerminate(m);
  }
}

// The status depends on the function as well as on QiErr. A model error (1) is a discard for
// derivatives and indicators, which a solver may retry, but an error for initialisation and event
// update. A terminate (-999) is fmiOK in the event update alone, and the silent one (-998) is an
// error in each function listed. The names become part of the test names, so they must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Functions, QiErrStatus,
    ::testing::Values(
        QiErrCase{"InitializeModelError", Function::initialize, PassOutcome::modelError, fmiError,
                  "fmiInitialize: dsblock_ failed, QiErr = 1"},
        QiErrCase{"InitializeTerminate", Function::initialize, PassOutcome::terminate, fmiError,
                  "fmiInitialize: dsblock_ failed, QiErr = -999"},
        QiErrCase{"InitializeSilentTerminate", Function::initialize, PassOutcome::silentTerminate,
                  fmiError, "fmiInitialize: dsblock_ failed, QiErr = -998"},
        QiErrCase{"DerivativesModelError", Function::derivatives, PassOutcome::modelError,
                  fmiDiscard, "fmiGetDerivatives: dsblock_ failed, QiErr = 1"},
        QiErrCase{"DerivativesTerminate", Function::derivatives, PassOutcome::terminate, fmiError,
                  "fmiGetDerivatives: dsblock_ failed, QiErr = -999"},
        QiErrCase{"DerivativesSilentTerminate", Function::derivatives,
                  PassOutcome::silentTerminate, fmiError,
                  "fmiGetDerivatives: dsblock_ failed, QiErr = -998"},
        QiErrCase{"IndicatorsModelError", Function::indicators, PassOutcome::modelError,
                  fmiDiscard, "fmiGetEventIndicators: dsblock_ failed, QiErr = 1"},
        QiErrCase{"IndicatorsTerminate", Function::indicators, PassOutcome::terminate, fmiError,
                  "fmiGetEventIndicators: dsblock_ failed, QiErr = -999"},
        QiErrCase{"EventUpdateModelError", Function::eventUpdate, PassOutcome::modelError,
                  fmiError, "fmiEventUpdate: dsblock_ failed, QiErr = 1"},
        QiErrCase{"EventUpdateTerminate", Function::eventUpdate, PassOutcome::terminate, fmiOK,
                  "fmiEventUpdate: simulation terminated by comp"},
        QiErrCase{"EventUpdateSilentTerminate", Function::eventUpdate,
                  PassOutcome::silentTerminate, fmiError,
                  "fmiEventUpdate: dsblock_ failed, QiErr = -998"}),
    [](const ::testing::TestParamInfo<QiErrCase>& info) { return std::string(info.param.name); });

// A discard must be recoverable without the host setting anything first. The count is taken after
// the failed pass, so the one further pass is the retry's own, made with the derivative request 2.
TEST_F(Simulation, DiscardedDerivativesCanBeAskedForAgain) {
  initialize();
  nextPass(PassOutcome::modelError);
  fmiReal dx[2] = {9, 9};
  EXPECT_EQ(fmiGetDerivatives(m, dx, 2), fmiDiscard);
  EXPECT_EQ(dx[0], 9.0);
  const int before = passes();
  EXPECT_EQ(fmiGetDerivatives(m, dx, 2), fmiOK);
  EXPECT_EQ(passes(), before + 1) << "the derivatives are evaluated again";
  EXPECT_EQ(testModel.requestSeen[passes() - 1], 2);
  EXPECT_EQ(dx[0], -0.5);
  EXPECT_EQ(dx[1], -0.25);
}

// ---------------------------------------------------------------------------
// A failed evaluation leaves no valid level: whatever the aborted pass had
// computed, the next request evaluates again, in every function and after
// every non-zero QiErr.

enum class Request { derivatives, indicators, real, integer, boolean, eventUpdate };

// A failing request and the one that follows it. Where the two differ, the case shows that the
// failure invalidates the level for the whole instance and not just for the function that met it.
struct RetryCase {
  const char* name;
  Request     failing;  // the request whose evaluation fails
  PassOutcome outcome;
  fmiStatus   status;   // its status
  Request     next;     // the same request, or another one, with nothing changed
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

// Sends any of the six requests through one call, so that a table row can name both the failing
// and the following one. The arrays are shared between requests; reals has room for the four
// indicators, the largest answer.
class FailedEvaluation : public Simulation, public ::testing::WithParamInterface<RetryCase> {
 protected:
  fmiStatus request(Request r) {
    const fmiValueReference refs[] = {testReference(3, 0, 2), testReference(6, 0, 3)};
    fmiEventInfo info{};
    switch (r) {
      case Request::derivatives: return fmiGetDerivatives(m, reals, 2);
      case Request::indicators: return fmiGetEventIndicators(m, reals, 4);
      case Request::real: return fmiGetReal(m, refs, 2, reals);
      case Request::integer: return fmiGetInteger(m, refs, 2, integers);
      case Request::boolean: return fmiGetBoolean(m, refs, 2, booleans);
      case Request::eventUpdate: return fmiEventUpdate(m, fmiFalse, &info);
    }
    // Reached only with a value outside the enum; no row expects fmiFatal, so it would fail the
    // test.
    return fmiFatal;
  }
  fmiReal    reals[4] = {};
  fmiInteger integers[2] = {};
  fmiBoolean booleans[2] = {};
};

// Counts passes over three requests. If initialize() ended at pass 3, the failing request makes
// pass 4, the next one pass 5, and its repetition stays at 5 because the level is valid again.
TEST_P(FailedEvaluation, NextRequestEvaluatesAgain) {
  const RetryCase& c = GetParam();
  initialize();
  nextPass(c.outcome);
  // The armed outcome applies to the next pass, so the failing request must really evaluate. The
  // assertion on this count stops the test if it was answered from computed values instead.
  const int failedPass = passes() + 1;
  EXPECT_EQ(request(c.failing), c.status);
  ASSERT_EQ(passes(), failedPass) << "the failing request evaluated once";
  EXPECT_EQ(m->computedLevel, 0) << "no level is valid after a failed evaluation";

  EXPECT_EQ(request(c.next), fmiOK);
  EXPECT_EQ(passes(), failedPass + 1) << "the next request evaluated again";
  // And once it succeeded, its level is valid again: no further pass.
  EXPECT_EQ(request(c.next), fmiOK);
  // An event update evaluates every time, so a repeated one would rightly add a pass.
  if (c.next != Request::eventUpdate) {
    EXPECT_EQ(passes(), failedPass + 1);
  }
}

// Besides each request followed by itself, the last rows cross over to a different one. Reading
// reals turns a model error into a discard, whereas reading integers turns the same outcome into
// an error; in both cases the level must be gone.
INSTANTIATE_TEST_SUITE_P(
    Requests, FailedEvaluation,
    ::testing::Values(
        RetryCase{"DerivativesModelError", Request::derivatives, PassOutcome::modelError,
                  fmiDiscard, Request::derivatives},
        RetryCase{"DerivativesTerminate", Request::derivatives, PassOutcome::terminate, fmiError,
                  Request::derivatives},
        RetryCase{"DerivativesSilentTerminate", Request::derivatives,
                  PassOutcome::silentTerminate, fmiError, Request::derivatives},
        RetryCase{"IndicatorsModelError", Request::indicators, PassOutcome::modelError,
                  fmiDiscard, Request::indicators},
        RetryCase{"IndicatorsTerminate", Request::indicators, PassOutcome::terminate, fmiError,
                  Request::indicators},
        RetryCase{"RealModelError", Request::real, PassOutcome::modelError, fmiDiscard,
                  Request::real},
        RetryCase{"RealTerminate", Request::real, PassOutcome::terminate, fmiError,
                  Request::real},
        RetryCase{"IntegerModelError", Request::integer, PassOutcome::modelError, fmiError,
                  Request::integer},
        RetryCase{"BooleanSilentTerminate", Request::boolean, PassOutcome::silentTerminate,
                  fmiError, Request::boolean},
        RetryCase{"RealModelErrorThenDerivatives", Request::real, PassOutcome::modelError,
                  fmiDiscard, Request::derivatives},
        RetryCase{"IndicatorsModelErrorThenReal", Request::indicators, PassOutcome::modelError,
                  fmiDiscard, Request::real},
        RetryCase{"EventUpdateModelErrorThenIndicators", Request::eventUpdate,
                  PassOutcome::modelError, fmiError, Request::indicators},
        // A terminate request is an OK of the event update, but still a failed
        // evaluation for what comes after it.
        RetryCase{"EventUpdateTerminateThenDerivatives", Request::eventUpdate,
                  PassOutcome::terminate, fmiOK, Request::derivatives}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The result writer of an instance after a failed initialisation: it is
// prepared, with buffers but no file. Whatever the host does next, nothing
// leaks and the writer ends idle.

// What the process holds: the writer's buffers come from the standard
// allocator, the instance's record and arrays from the host's.
struct InUse {
  // The initialisers take the counts, so constructing an InUse is the measurement and its place in
  // a test decides what is counted.
  std::size_t heapBytes   = heapBytesInUse();
  int         hostBlocks  = hostLiveBlocks();
  int         descriptors = openDescriptors();
};

// The snapshot comes first, before the expectations can allocate anything of their own. The
// comparison is exact in both directions: a block freed twice or too many shows up just as a leak
// does.
void expectBackTo(const InUse& before) {
  const InUse now;
  EXPECT_EQ(now.heapBytes, before.heapBytes) << "bytes of the standard allocator still in use";
  EXPECT_EQ(now.hostBlocks, before.hostBlocks) << "blocks of the host's allocator still live";
  EXPECT_EQ(now.descriptors, before.descriptors) << "descriptors still open";
}

// Every test starts from an instance whose initialisation has just failed with the result file
// turned on, in a scratch directory where the relative name dsres.mat can be checked.
class FailedInitialization : public Simulation {
 protected:
  void SetUp() override {
    Simulation::SetUp();
    scratch_.emplace("wendrel-simulation");
    ASSERT_TRUE(scratch_->ok());
    // A failed ASSERT in a helper returns from the helper only; this wrapper makes it end the
    // set-up too, so no test runs on a writer in the wrong state.
    ASSERT_NO_FATAL_FAILURE(failInitialization());
  }
  void TearDown() override {
    Simulation::TearDown();
    // Checked after the base class has finished with the instance, so it holds for each test,
    // however that test left the writer. The directory goes last, once nothing should have a file
    // open in it.
    EXPECT_EQ(resultPhase, 0);
    scratch_.reset();
  }

  // Turns the result file on and lets fmiInitialize fail in the model's pass,
  // after the writer has been prepared.
  void failInitialization() {
    // Must come before fmiInitialize, which prepares the writer only when the file is asked for.
    enableResultFile(m);
    nextPass(PassOutcome::modelError);
    fmiEventInfo info{};
    ASSERT_EQ(fmiInitialize(m, fmiFalse, 0.0, &info), fmiError);
    ASSERT_EQ(m->resultFile.headerAllocated, 1);
    ASSERT_EQ(m->resultFile.fileOpen, 0);
    EXPECT_FALSE(std::filesystem::exists("dsres.mat"));
    // Leaves no trace of the failure in the model or the message log, so the next initialisation
    // can succeed and a test may expect an empty log.
    resetTestModel();
    hostClearMessages();
  }

  // Frees the fixture's instance and counts what the process holds before a
  // second one like it is created. The first has readied the process (the
  // host logger's record has grown to hold the messages of a failed
  // initialisation, buffers that the C library allocates once exist), so that
  // only what a free leaves behind can set the counts after the second apart.
  InUse freeAndCreateAnother() {
    fmiFreeModelInstance(m);
    m = nullptr;
    // Taken between the free and the new instance: earlier it would include the first instance,
    // later it would include the second, and the comparison after the second free could not come
    // out even.
    const InUse before;
    m = static_cast<ModelInstance*>(
        fmiInstantiateModel("test", modelGuid, hostCallbacks(), fmiTrue));
    return before;
  }

  std::optional<ScratchDirectory> scratch_;
};

// The free gives back the writer's buffers, and the walk no longer points into
// the freed record.
TEST_F(FailedInitialization, FreeReleasesThePreparedWriter) {
  const InUse before = freeAndCreateAnother();
  ASSERT_NE(m, nullptr);
  ASSERT_NO_FATAL_FAILURE(failInitialization());
  // Guards the test itself: if the heap count did not rise while the writer holds its buffers, its
  // return to the old value would prove nothing.
  EXPECT_GT(heapBytesInUse(), before.heapBytes) << "the count should see what the instance holds";
  fmiFreeModelInstance(m);
  // The fixture's tear-down still runs and must not find the freed instance.
  m = nullptr;
  expectBackTo(before);
  EXPECT_EQ(columnArrays, nullptr) << "the walk points at the columns of the freed writer";
}

// After the next initialisation the writer holds its file too: a free without
// fmiTerminate closes it.
TEST_F(FailedInitialization, FreeAfterTheNextInitializeClosesTheFile) {
  const InUse before = freeAndCreateAnother();
  ASSERT_NE(m, nullptr);
  ASSERT_NO_FATAL_FAILURE(failInitialization());
  fmiEventInfo info{};
  ASSERT_EQ(fmiInitialize(m, fmiFalse, 0.0, &info), fmiOK);
  ASSERT_EQ(m->resultFile.fileOpen, 1);
  // Exactly one descriptor more, that of the result file, so the later return to the old count
  // shows that the free closed it.
  EXPECT_EQ(openDescriptors(), before.descriptors + 1);
  fmiFreeModelInstance(m);
  m = nullptr;
  expectBackTo(before);
  EXPECT_TRUE(std::filesystem::exists("dsres.mat"));
}

// Unlike a free, fmiTerminate leaves the record in place, so its fields can be read afterwards. A
// step completed after it is still accepted but must not bring the file into being.
TEST_F(FailedInitialization, TerminateReleasesThePreparedWriter) {
  EXPECT_EQ(fmiTerminate(m), fmiOK);
  EXPECT_EQ(m->resultFile.headerAllocated, 0);
  EXPECT_EQ(resultPhase, 0);
  fmiBoolean flag;
  EXPECT_EQ(fmiCompletedIntegratorStep(m, &flag), fmiOK);
  EXPECT_FALSE(std::filesystem::exists("dsres.mat"));
}

// The failed attempt must not block a later one: the prepared writer is replaced and this time the
// file is opened. The closing fmiTerminate has to return the writer to phase 0, which the
// tear-down checks.
TEST_F(FailedInitialization, NextInitializeStartsAfresh) {
  fmiEventInfo info{};
  ASSERT_EQ(fmiInitialize(m, fmiFalse, 0.0, &info), fmiOK);
  EXPECT_EQ(m->resultFile.fileOpen, 1);
  EXPECT_EQ(resultPhase, 8);
  // And once more on the initialised instance: the open file is closed first.
  ASSERT_EQ(fmiInitialize(m, fmiFalse, 0.0, &info), fmiOK);
  EXPECT_EQ(m->resultFile.fileOpen, 1);
  EXPECT_TRUE(std::filesystem::exists("dsres.mat"));
  EXPECT_EQ(fmiTerminate(m), fmiOK);
}

// Header buffers exist but no file is open, so a completed step has nowhere to write. It must pass
// quietly: fmiOK, the flag set from 9 to fmiFalse, no message and no file created on the way.
TEST_F(FailedInitialization, CompletedStepWritesNoRow) {
  fmiSetTime(m, 0.001);
  fmiBoolean flag = 9;
  EXPECT_EQ(fmiCompletedIntegratorStep(m, &flag), fmiOK);
  EXPECT_EQ(flag, fmiFalse);
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(std::filesystem::exists("dsres.mat"));
}

}  // namespace
