// A result file that cannot be written: a directory or a full device in its
// place, a size limit, a stream that fails at the close, and the writer's
// allocations failing one by one. The host's process goes on, the statuses and
// messages tell what happened, and nothing stays allocated or open.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fmi/fmi.h"
#include "model/model.h"
#include "results/matfixture.h"
#include "results/results.h"
#include "runfixture.h"
#include "support/scratchdir.h"

namespace {

class FaultTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    descriptors_ = openDescriptors();
  }
  void TearDown() override {
    RunTest::TearDown();
    EXPECT_EQ(openDescriptors(), descriptors_) << "a file was left open";
  }
  // fmiInitialize with the standard error stream captured into *printed.
  fmiStatus initializeCapturing(std::string* printed, double time = 0.0) {
    ::testing::internal::CaptureStderr();
    const fmiStatus status = initialize(time);
    *printed = ::testing::internal::GetCapturedStderr();
    return status;
  }
  // The instance is not initialised and its writer is idle.
  void expectUninitialized() {
    fmiReal x = 5.0;
    EXPECT_EQ(fmi.fmiGetReal(c_, &vrX1, 1, &x), fmiError);
    EXPECT_EQ(lastText(), "fmiGetReal: comp is not initialized\n");
    EXPECT_EQ(record()->resultFile.fileOpen, 0);
    EXPECT_EQ(record()->resultFile.headerAllocated, 0);
  }
  int descriptors_ = 0;
};

struct UnwritableCase {
  const char* name;
  bool        directory;  // else a link to /dev/full
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class Unwritable : public FaultTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(Unwritable, InitializeFailsWithTheWritersText) {
  if (GetParam().directory) {
    ASSERT_EQ(mkdir("dsres.mat", 0700), 0);
  } else {
    ASSERT_EQ(symlink("/dev/full", "dsres.mat"), 0);
  }
  create(fmiFalse);
  std::string printed;
  EXPECT_EQ(initializeCapturing(&printed), fmiError);
  EXPECT_EQ(printed, "Failed to open result dsres.mat");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "fmiInitialize: Failed to open result dsres.mat\n");
  EXPECT_EQ(messages()[0].status, fmiError);
  expectUninitialized();
  fmiBoolean flag;
  EXPECT_EQ(step(0.001), fmiOK);
  EXPECT_EQ(fmi.fmiCompletedIntegratorStep(c_, &flag), fmiOK);
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);

  // Once the file can be written, the same instance initialises.
  std::filesystem::remove("dsres.mat");
  ASSERT_EQ(initializeCapturing(&printed), fmiOK);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(lastRow()[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unwritable,
    ::testing::Values(UnwritableCase{"Directory", true}, UnwritableCase{"FullDevice", false}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(FaultTest, FreeAfterAFailedInitializeReleasesEverything) {
  ASSERT_EQ(symlink("/dev/full", "dsres.mat"), 0);
  create();
  std::string printed;
  EXPECT_EQ(initializeCapturing(&printed), fmiError);
  fmi.fmiFreeModelInstance(c_);
  forget();
}

// A file size limit makes rows fail: reported as a Warning with the matrix
// writer's text, the run goes on, and the next row that fits is written.
class SizeLimit : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &saved_);
    FaultTest::TearDown();
  }
  void limit(long bytes) {
    rlimit limited = saved_;
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  void unlimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  rlimit saved_{};
};

TEST_F(SizeLimit, RowsThatCannotBeWrittenAreWarnings) {
  create();
  ASSERT_EQ(initialize(), fmiOK);
  const long size = fileSize("dsres.mat");
  limit(size + 7);
  EXPECT_EQ(step(0.001), fmiWarning);
  unlimit();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text,
            "fmiCompletedIntegratorStep: Error when writing row 2 of matrix \"data_2\" "
            "row-wise\nto file \"dsres.mat\": File too large\n");
  EXPECT_EQ(messages()[0].status, fmiWarning);
  EXPECT_EQ(fileSize("dsres.mat"), size) << "the part that fitted is cut off again";

  EXPECT_EQ(step(0.002), fmiOK);
  EXPECT_EQ(fileSize("dsres.mat"), size + rowBytes);
  EXPECT_EQ(lastRow()[0], 0.002f);
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
  EXPECT_EQ(messages().size(), 1u);
}

TEST_F(SizeLimit, FirstRowThatCannotBeWrittenIsAWarning) {
  create();
  ASSERT_EQ(initialize(-1.0), fmiOK);  // no row: the size of the started file
  const long started = fileSize("dsres.mat");
  ASSERT_EQ(fmi.fmiTerminate(c_), fmiOK);
  hostClearMessages();
  for (fmiBoolean logging : {fmiTrue, fmiFalse}) {
    fmi.fmiSetDebugLogging(c_, logging);
    limit(started + 7);
    EXPECT_EQ(initialize(0.0), fmiWarning);
    unlimit();
    if (logging) {
      ASSERT_EQ(messages().size(), 1u);
      EXPECT_EQ(messages()[0].text,
                "fmiInitialize: Error when writing row 1 of matrix \"data_2\" row-wise\nto file "
                "\"dsres.mat\": File too large\n");
      EXPECT_EQ(messages()[0].status, fmiWarning);
    } else {
      EXPECT_TRUE(messages().empty());
    }
    EXPECT_EQ(fileSize("dsres.mat"), started) << "the started file without the lost row";
    // Initialised all the same: the run goes on.
    EXPECT_EQ(get(vrX1), 0.0);
    EXPECT_EQ(step(0.001), fmiOK);
    EXPECT_EQ(fileSize("dsres.mat"), started + rowBytes);
    EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
    hostClearMessages();
  }
}

// The times of the rows of "data_2" as libmatio reads the file; empty when it
// cannot read the file.
std::vector<double> rowTimes() {
  MatFile file = readWithMatio("dsres.mat");
  std::vector<double> times;
  auto data = file.matrices.find("data_2");
  if (!file.opened || data == file.matrices.end()) return times;
  for (int r = 0; r < data->second.cols; ++r) times.push_back(data->second.at(0, r));
  return times;
}

std::vector<double> millisecondTimes(int from, int to) {
  std::vector<double> times;
  for (int k = from; k <= to; ++k) times.push_back(static_cast<float>(k * 1e-3));
  return times;
}

// A full device as a run meets it: rows cut part-way at the limit, then rows
// that find no room at all. The file stays whole records throughout, so the
// usual readers read every counted row; once there is room again, later rows
// follow the counted ones in place.
TEST_F(SizeLimit, CutRowsLeaveAFileThatReadsBack) {
  create(fmiFalse);
  ASSERT_EQ(initialize(), fmiOK);
  for (int k = 1; k <= 4; ++k) ASSERT_EQ(step(k * 1e-3), fmiOK);
  const long counted = fileSize("dsres.mat");
  limit(counted + 19);  // the next row fits but for its last 5 bytes
  for (int k = 5; k <= 9; ++k) {
    EXPECT_EQ(step(k * 1e-3), fmiWarning) << k;
    EXPECT_EQ(fileSize("dsres.mat"), counted) << k;
  }
  EXPECT_EQ(rowTimes(), millisecondTimes(0, 4));
  unlimit();

  for (int k = 10; k <= 12; ++k) ASSERT_EQ(step(k * 1e-3), fmiOK);
  EXPECT_EQ(fileSize("dsres.mat"), counted + 3 * rowBytes);
  std::vector<double> expected = millisecondTimes(0, 4);
  for (double t : millisecondTimes(10, 12)) expected.push_back(t);
  EXPECT_EQ(rowTimes(), expected);
  ASSERT_EQ(fmi.fmiTerminate(c_), fmiOK);
  EXPECT_EQ(rowTimes(), expected);
}

TEST_F(FaultTest, CloseThatFailsIsAWarning) {
  create();
  ASSERT_EQ(initialize(), fmiOK);
  ASSERT_EQ(step(0.001), fmiOK);
  // The stream of the file now writes into a descriptor opened for reading.
  const int readOnly = open("dsres.mat", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  ASSERT_GE(dup2(readOnly, fileno(record()->resultFile.file.stream)), 0);
  close(readOnly);
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiWarning);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text,
            "fmiTerminate: Error when writing matrix \"data_2\" row-wise to file "
            "\"dsres.mat\":\nBad file descriptor\n");
  EXPECT_EQ(messages()[0].status, fmiWarning);
  EXPECT_EQ(record()->initialized, 0);
  EXPECT_EQ(record()->resultFile.fileOpen, 0);
  EXPECT_EQ(fmi.fmiTerminate(c_), fmiOK);
}

// ---------------------------------------------------------------------------
// The writer's allocations fail one after another (its test seam in the
// internals): every failure is an Error of fmiInitialize with the writer's
// text, and the instance stays uninitialised with the writer idle.

class WriterAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    hostResetServices();
    scratch_.emplace("wendrel-faults");
    ASSERT_TRUE(scratch_->ok());
  }
  void TearDown() override {
    resultAllocationCountdown = 0;
    EXPECT_EQ(hostLiveBlocks(), 0);
    scratch_.reset();
  }
  std::optional<ScratchDirectory> scratch_;
};

TEST_F(WriterAllocation, EveryFailureIsAnErrorAndLeavesNothing) {
  const int descriptors = openDescriptors();
  int succeededAt = 0;
  for (int k = 1; k < 80 && !succeededAt; ++k) {
    SCOPED_TRACE(k);
    hostClearMessages();
    auto* m = static_cast<ModelInstance*>(
        fmiInstantiateModel("alloc", modelGuid, hostCallbacks(), fmiFalse));
    ASSERT_NE(m, nullptr);
    enableResultFile(m);
    fmiEventInfo info{};
    resultAllocationCountdown = k;
    ::testing::internal::CaptureStderr();
    const fmiStatus status = fmiInitialize(m, fmiFalse, 0.0, &info);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    resultAllocationCountdown = 0;
    if (status == fmiOK) {
      succeededAt = k;
      EXPECT_EQ(printed, "");
      EXPECT_EQ(m->initialized, 1);
      EXPECT_EQ(fmiTerminate(m), fmiOK);
    } else {
      EXPECT_EQ(status, fmiError);
      EXPECT_TRUE(printed == "Out of memory" || printed == "Failed to open result dsres.mat")
          << printed;
      ASSERT_EQ(hostMessages().size(), 1u);
      EXPECT_EQ(hostMessages()[0].text, "fmiInitialize: " + printed + "\n");
      EXPECT_EQ(hostMessages()[0].status, fmiError);
      EXPECT_EQ(m->initialized, 0);
      EXPECT_EQ(m->resultFile.fileOpen, 0);
      EXPECT_EQ(m->resultFile.headerAllocated, 0);
      EXPECT_EQ(resultPhase, 0);
      // Free without terminate, as a host that gives up would.
    }
    fmiFreeModelInstance(m);
    EXPECT_EQ(openDescriptors(), descriptors);
  }
  EXPECT_GT(succeededAt, 1);
}

}  // namespace
