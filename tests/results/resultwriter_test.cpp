// The writer of "dsres.mat" on the model's own variable table: the file byte by
// byte and through an independent reader after every row, the resting phases,
// and every failure path ending idle with nothing left open or allocated.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "matfixture.h"
#include "model/model.h"
#include "results/results.h"

namespace {

using Row = std::array<float, 6>;  // time, u, x1, der(x1), x2, der(x2)

// The order of the names is the order of the rows in dataInfo, so both tables must change
// together.
const char* const rowNames[11] = {"Time", "w",  "z",       "x1_0", "x2_0", "u",
                                  "x1",   "der(x1)", "x2", "der(x2)", "y"};
// Each line gives the matrix and the column of the name at the same index. The four names after
// Time are constants in columns 2 to 5 of data_1. The last line repeats {2, 3}, so y shares the
// column of x1 and data_2 needs only six values a row for seven names, Time included.
const int dataInfoRows[11][4] = {{0, 1, 0, -1}, {1, 2, 0, -1}, {1, 3, 0, -1}, {1, 4, 0, -1},
                                 {1, 5, 0, -1}, {2, 2, 0, -1}, {2, 3, 0, -1}, {2, 4, 0, -1},
                                 {2, 5, 0, -1}, {2, 6, 0, -1}, {2, 3, 0, -1}};

// The five whole records of the file and the header of "data_2" with its rows.
Bytes expectedFile(float startTime, const double* parameters, const std::vector<Row>& rows) {
  ByteBuilder b;
  // Text is stored column by column: the first characters of the eleven groups spell Atrajectory,
  // the fourth ones binTrans. The length 44 = 4 * 11 must be given, because the embedded zero
  // bytes would otherwise end the string early.
  b.header(51, 4, 11, "Aclass")
      .raw(std::string("A1 b" "t.\0i" "r1 n" "a\0 T" "j  r" "e  a" "c  n" "t  s" "o  \0"
                       "r   " "y   ", 44));
  b.header(51, 7, 11, "name");
  // Pads with blanks to 7, the length of the longest name, der(x1); "Time" becomes "Time" and
  // three blanks.
  for (const char* n : rowNames) b.raw((std::string(n) + "       ").substr(0, 7));
  // The 150 blanks are ten empty descriptions of 15 characters, the length of the only text.
  b.header(51, 15, 11, "description").raw("Time in seconds").raw(std::string(150, ' '));
  b.header(20, 4, 11, "dataInfo");
  for (const auto& r : dataInfoRows)
    for (int v : r) b.i32(v);
  b.header(10, 5, 2, "data_1");
  // Column 1 of data_1 is the start time and the four parameters, column 2 the second time and the
  // same parameters again, since constants do not change between the two.
  b.f32(startTime);
  for (int i = 0; i < 4; ++i) b.f32(static_cast<float>(parameters[i]));
  b.f32(1e-9f);
  for (int i = 0; i < 4; ++i) b.f32(static_cast<float>(parameters[i]));
  // The header carries the number of rows written so far, so a file that matches after each append
  // must have had its header updated each time.
  b.header(10, 6, static_cast<int>(rows.size()), "data_2");
  for (const Row& r : rows)
    for (float v : r) b.f32(v);
  return b.bytes;
}

// Drives the writer with fixed arrays through start and append, which return 0 on success. Tests
// change the arrays between calls and build the expected row from them with currentRow. The phase
// is a global outside the state, so the close in TearDown also brings it back to 0 for the next
// test.
class ResultWriterTest : public ScratchDirTest {
 protected:
  void TearDown() override {
    resultClose(&state_);
    ScratchDirTest::TearDown();
  }
  int start(double time) {
    return resultStart(&state_, time, 1e-9, parameters_, states_, derivatives_, outputs_,
                       inputs_, auxiliaries_);
  }
  int append(double time) {
    return resultAppendRow(&state_, time, 1e-9, parameters_, states_, derivatives_, outputs_,
                           inputs_, auxiliaries_);
  }
  // Interleaves states and derivatives in the column order of data_2. The output 99 and the
  // auxiliary 98 are left out: y is read from the column of x1, so neither number may turn up in
  // the file.
  Row currentRow(double time) const {
    return {static_cast<float>(time),           static_cast<float>(inputs_[0]),
            static_cast<float>(states_[0]),     static_cast<float>(derivatives_[0]),
            static_cast<float>(states_[1]),     static_cast<float>(derivatives_[1])};
  }
  void expectIdleAndReleased() {
    EXPECT_EQ(resultPhase, 0);
    EXPECT_EQ(state_.fileOpen, 0);
    EXPECT_EQ(state_.headerAllocated, 0);
    EXPECT_EQ(state_.file.stream, nullptr);
    EXPECT_EQ(state_.file.fileName, nullptr);
    EXPECT_EQ(state_.names, nullptr);
    EXPECT_EQ(state_.descriptions, nullptr);
    EXPECT_EQ(state_.dataInfo, nullptr);
    EXPECT_EQ(state_.data1, nullptr);
    EXPECT_EQ(state_.data2Row, nullptr);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(state_.columnArrays[k], nullptr) << k;
    EXPECT_EQ(state_.traj.data, nullptr);
    EXPECT_EQ(state_.traj.nData, 0);
    EXPECT_EQ(state_.traj.name.name, nullptr);
    EXPECT_EQ(state_.traj.info.name, nullptr);
  }

  ResultFileState state_{};
  // These values are exact as floats, so a mismatch in the bytes points to a wrong place or order
  // and not to rounding.
  double parameters_[4] = {1.5, 0.25, -2.0, 3.0};
  double states_[2] = {0.5, -1.25};
  double derivatives_[2] = {0.125, 4.0};
  double outputs_[1] = {99.0};
  double inputs_[1] = {7.0};
  double auxiliaries_[1] = {98.0};
};

// ---------------------------------------------------------------------------
// The worked example

TEST_F(ResultWriterTest, FileIsByteExactAndCompleteAfterEveryRow) {
  ASSERT_EQ(resultPrepare(&state_), 0);
  EXPECT_EQ(resultPhase, 2);
  EXPECT_EQ(state_.nRows, 11);
  EXPECT_EQ(state_.headerAllocated, 1);
  ASSERT_EQ(start(0.0), 0) << amatError;
  // The resting phases are 2 after preparing, 6 after the start, 8 after an append and 0 when
  // idle.
  EXPECT_EQ(resultPhase, 6);
  EXPECT_EQ(state_.fileOpen, 1);
  EXPECT_EQ(readBytes("dsres.mat"), expectedFile(0.0f, parameters_, {}));

  std::vector<Row> rows;
  for (int k = 0; k < 3; ++k) {
    const double time = 0.001 * k;
    // Changes x1, der(x2) and u before each append, so a row that repeated old values would be
    // noticed.
    states_[0] += 0.5;
    derivatives_[1] -= 1.0;
    inputs_[0] = 2.0 * k;
    ASSERT_EQ(append(time), 0) << amatError;
    EXPECT_EQ(resultPhase, 8);
    rows.push_back(currentRow(time));
    // The stream is still open here, so an append has to push both the row and the new column
    // count out of the stream's buffer before it returns.
    ASSERT_EQ(readBytes("dsres.mat"), expectedFile(0.0f, parameters_, rows)) << "row " << k + 1;
  }
  EXPECT_EQ(resultClose(&state_), 0);
  EXPECT_EQ(resultPhase, 0);
  EXPECT_EQ(readBytes("dsres.mat"), expectedFile(0.0f, parameters_, rows));
  expectIdleAndReleased();
}

TEST_F(ResultWriterTest, IndependentReaderFindsNamesTableAndValuesBeforeClose) {
  ASSERT_EQ(resultPrepare(&state_), 0);
  ASSERT_EQ(start(0.25), 0);
  for (int k = 1; k <= 4; ++k) {
    states_[1] = -0.5 * k;
    ASSERT_EQ(append(0.25 + 0.001 * k), 0);
    MatFile mat = readWithMatio("dsres.mat");
    ASSERT_TRUE(mat.opened) << "after row " << k;
    ASSERT_EQ(mat.order, (std::vector<std::string>{"Aclass", "name", "description", "dataInfo",
                                                   "data_1", "data_2"}));
    const MatData& data2 = mat.matrices["data_2"];
    ASSERT_EQ(data2.rows, 6);
    ASSERT_EQ(data2.cols, k);
    EXPECT_EQ(data2.at(0, k - 1), static_cast<float>(0.25 + 0.001 * k));
    // Index 4 counts from zero and is the fifth value of a row, x2 after time, u, x1 and der(x1).
    // For k = 3 it is -1.5.
    EXPECT_EQ(data2.at(4, k - 1), static_cast<float>(-0.5 * k)) << "x2 in matrix column 5";
    EXPECT_EQ(data2.at(1, k - 1), 7.0f) << "u in matrix column 2";
  }
  MatFile mat = readWithMatio("dsres.mat");
  EXPECT_EQ(mat.matrices["Aclass"].rows, 4);
  EXPECT_EQ(mat.matrices["Aclass"].cols, 11);
  std::vector<std::string> names = mat.matrices["name"].columnTexts();
  EXPECT_EQ(names, std::vector<std::string>(rowNames, rowNames + 11));
  std::vector<std::string> descriptions = mat.matrices["description"].columnTexts();
  ASSERT_EQ(descriptions.size(), 11u);
  EXPECT_EQ(descriptions[0], "Time in seconds");
  for (int i = 1; i < 11; ++i) EXPECT_EQ(descriptions[i], "");
  const MatData& info = mat.matrices["dataInfo"];
  ASSERT_EQ(info.rows, 4);
  ASSERT_EQ(info.cols, 11);
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(info.at(j, i), dataInfoRows[i][j]) << i << "," << j;
  const MatData& data1 = mat.matrices["data_1"];
  ASSERT_EQ(data1.rows, 5);
  ASSERT_EQ(data1.cols, 2);
  EXPECT_EQ(data1.at(0, 0), 0.25f);
  EXPECT_EQ(data1.at(0, 1), 1e-9f) << "row 2 of column 1 holds the second time";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(data1.at(i + 1, 0), static_cast<float>(parameters_[i]));
    EXPECT_EQ(data1.at(i + 1, 1), static_cast<float>(parameters_[i]));
  }
}

TEST_F(ResultWriterTest, ValuesAreNearestFloatsAndTheArraysAreReadAsTheyStand) {
  parameters_[1] = 0.3;
  ASSERT_EQ(resultPrepare(&state_), 0);
  ASSERT_EQ(start(0.1), 0);
  parameters_[1] = 5.0;  // the constants were taken at the start
  ASSERT_EQ(append(0.1), 0);
  EXPECT_EQ(state_.data1[0], 0.1f);
  // In memory the two values of a constant lie side by side, unlike in the file, where they are
  // five floats apart. Time takes entries 0 and 1, w 2 and 3, so z, set from parameters_[1], takes
  // 4 and 5.
  EXPECT_EQ(state_.data1[4], 0.3f);
  EXPECT_EQ(state_.data1[5], 0.3f);
  EXPECT_EQ(state_.data2Row[0], 0.1f);
  Bytes bytes = readBytes("dsres.mat");
  float lastX1;
  // The file ends with the last row of six floats; x1 is its third, so it begins four floats, 16
  // bytes, before the end.
  std::memcpy(&lastX1, bytes.data() + bytes.size() - 4 * 4, 4);
  EXPECT_EQ(lastX1, 0.5f);
}

TEST_F(ResultWriterTest, RowCycleCountsModuloEleven) {
  ASSERT_EQ(resultPrepare(&state_), 0);
  ASSERT_EQ(start(0.0), 0);
  EXPECT_EQ(state_.rowCycle, 0);
  const int expected[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1};
  // The count runs from 0 to 10: the eleventh row brings it back to 0 and the twelfth to 1.
  for (int k = 1; k <= 12; ++k) {
    ASSERT_EQ(append(0.001 * k), 0);
    EXPECT_EQ(state_.rowCycle, expected[k]) << "after row " << k;
  }
  // Still the time given at the start, although rows up to 0.012 have followed.
  EXPECT_EQ(state_.openTime, 0.0);
}

// In the resting phases the walk applies no start value.
TEST_F(ResultWriterTest, RestingPhasesLeaveTheArraysAlone) {
  // The nines are markers: a start value applied in phase 2, 6 or 8 would overwrite one of them.
  double p[4] = {9, 9, 9, 9}, x[2] = {9, 9};
  ASSERT_EQ(resultPrepare(&state_), 0);
  declare_(x, p, nullptr);
  ASSERT_EQ(start(0.0), 0);
  declare_(x, p, nullptr);
  ASSERT_EQ(append(0.0), 0);
  declare_(x, p, nullptr);
  for (double v : p) EXPECT_EQ(v, 9);
  for (double v : x) EXPECT_EQ(v, 9);
  resultClose(&state_);
  declare_(x, p, nullptr);
  EXPECT_EQ(p[0], 1.0) << "idle again: start values";
}

TEST_F(ResultWriterTest, ExistingFileIsReplaced) {
  {
    // The old content is far longer than the new file, so anything not truncated would show as a
    // tail of x. The inner block closes the stream, which puts the old bytes on disk before the
    // writer starts.
    std::ofstream old("dsres.mat", std::ios::binary);
    old << std::string(20000, 'x');
  }
  ASSERT_EQ(resultPrepare(&state_), 0);
  ASSERT_EQ(start(0.0), 0);
  EXPECT_EQ(readBytes("dsres.mat"), expectedFile(0.0f, parameters_, {}));
}

TEST_F(ResultWriterTest, CloseOfANeverPreparedStateOnlyGoesIdle) {
  // Sets the global phase while the state is all zero, to show that close resets the phase without
  // needing anything in the state.
  resultPhase = 5;
  EXPECT_EQ(resultClose(&state_), 0);
  EXPECT_EQ(resultPhase, 0);
  const ResultFileState zero{};
  EXPECT_EQ(std::memcmp(&state_, &zero, sizeof zero), 0);
  EXPECT_EQ(resultClose(&state_), 0);
  EXPECT_EQ(std::memcmp(&state_, &zero, sizeof zero), 0);
  EXPECT_FALSE(std::filesystem::exists("dsres.mat"));
}

// Tries an append when idle, when prepared but not started, and after a close. Each returns 1 and
// leaves the phase as it was.
TEST_F(ResultWriterTest, AppendWithoutOpenFileChangesNothing) {
  resultPhase = 0;
  EXPECT_EQ(append(0.0), 1);
  EXPECT_EQ(resultPhase, 0);
  ASSERT_EQ(resultPrepare(&state_), 0);
  EXPECT_EQ(append(0.0), 1);
  EXPECT_EQ(resultPhase, 2);
  ASSERT_EQ(start(0.0), 0);
  ASSERT_EQ(resultClose(&state_), 0);
  EXPECT_EQ(append(0.0), 1);
  EXPECT_EQ(resultPhase, 0);
}

// ---------------------------------------------------------------------------
// Failures

class ResultFailureTest : public ResultWriterTest {
 protected:
  void SetUp() override {
    ResultWriterTest::SetUp();
    // Cleared so that a text found later was set by this test; the descriptor count taken next is
    // the baseline that failing paths must return to.
    resultFailureText = nullptr;
    descriptors_ = openDescriptors();
  }
  int descriptors_ = 0;
  // Runs fn with the standard error stream captured and returns what it printed.
  template <class F>
  std::string stderrOf(F fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(ResultFailureTest, FileThatCannotBeCreatedEndsIdle) {
  // A directory of that name makes the open itself fail. The short text goes to standard error and
  // resultFailureText, while amatError keeps the system's reason.
  ASSERT_EQ(mkdir("dsres.mat", 0700), 0);
  ASSERT_EQ(resultPrepare(&state_), 0);
  int result = 0;
  EXPECT_EQ(stderrOf([&] { result = start(0.0); }), "Failed to open result dsres.mat");
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(resultFailureText, "Failed to open result dsres.mat");
  EXPECT_STREQ(amatError, "Error opening file \"dsres.mat\": Is a directory\n");
  expectIdleAndReleased();
  EXPECT_EQ(openDescriptors(), descriptors_);
  EXPECT_EQ(append(0.0), 1);
  EXPECT_EQ(resultClose(&state_), 0);
}

TEST_F(ResultFailureTest, FailingWritesAreKnownWhenTheFileIsStarted) {
  // /dev/full can be opened, but writes to it fail with "No space left on device". Buffered output
  // can hide that until it is flushed, so the start must flush before it reports success.
  ASSERT_EQ(symlink("/dev/full", "dsres.mat"), 0);
  ASSERT_EQ(resultPrepare(&state_), 0);
  int result = 0;
  EXPECT_EQ(stderrOf([&] { result = start(0.0); }), "Failed to open result dsres.mat");
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"data_2\" row-wise to file \"dsres.mat\":\nNo space "
               "left on device\n");
  expectIdleAndReleased();
  EXPECT_EQ(openDescriptors(), descriptors_);
}

// Makes the k-th allocation fail, for k = 1, 2 and so on, until both preparation and start
// succeed. The bound of 60 ends the loop if they never do.
TEST_F(ResultFailureTest, EveryFailedAllocationIsOutOfMemoryOrAFailedOpen) {
  int preparedAt = 0, startedAt = 0;
  for (int k = 1; k < 60 && !startedAt; ++k) {
    SCOPED_TRACE(k);
    state_ = ResultFileState{};
    resultAllocationCountdown = k;
    int prepared = 1, started = 1;
    std::string printed = stderrOf([&] {
      prepared = resultPrepare(&state_);
      if (prepared == 0) started = start(0.0);
    });
    // Switched off before the checks, so that a countdown not yet used up cannot hit a later
    // allocation.
    resultAllocationCountdown = 0;
    if (prepared != 0) {
      EXPECT_EQ(printed, "Out of memory");
      EXPECT_STREQ(resultFailureText, "Out of memory");
      expectIdleAndReleased();
    } else if (started != 0) {
      if (!preparedAt) preparedAt = k;
      EXPECT_EQ(printed, "Failed to open result dsres.mat");
      EXPECT_NE(std::string(amatError).find("Cannot allocate memory"), std::string::npos)
          << amatError;
      expectIdleAndReleased();
      EXPECT_EQ(openDescriptors(), descriptors_);
    } else {
      startedAt = k;
      EXPECT_EQ(printed, "");
      EXPECT_EQ(resultPhase, 6);
    }
    EXPECT_EQ(resultClose(&state_), 0);
  }
  // Six column arrays, the trajectory's six blocks and five buffers; then the
  // copies of the path and of the growing matrix's name.
  EXPECT_EQ(preparedAt, 18);
  // So k = 1 to 17 fail while preparing, 18 and 19 while starting, and 20 is the first to get
  // through.
  EXPECT_EQ(startedAt, 20);
}

TEST_F(ResultFailureTest, RowCountMismatchIsAnInternalError) {
  ASSERT_EQ(resultPrepare(&state_), 0);
  // Calls the steps by hand, because resultStart would include the walk that collects the rows.
  // Without it the rows collected cannot match the 11 counted by the preparation.
  ASSERT_EQ(resultWriterStep(3, &state_, 0, 1e-9, parameters_, states_, derivatives_, outputs_,
                             inputs_, auxiliaries_),
            0);
  int result = 0;
  std::string printed = stderrOf([&] {  // phase 4 without the walk of phase 3
    result = resultWriterStep(4, &state_, 0, 1e-9, parameters_, states_, derivatives_,
                              outputs_, inputs_, auxiliaries_);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(printed, "Internal error");
  EXPECT_STREQ(resultFailureText, "Internal error");
  expectIdleAndReleased();
}

TEST_F(ResultFailureTest, StartWithoutPreparationIsAnInternalError) {
  // The zeroed state has no buffers or counted rows; the start must give up before it creates the
  // file.
  int result = 0;
  EXPECT_EQ(stderrOf([&] { result = start(0.0); }), "Internal error");
  EXPECT_EQ(result, 1);
  expectIdleAndReleased();
  EXPECT_FALSE(std::filesystem::exists("dsres.mat"));
}

// Only part of a row reaches the file (a size limit): the row is reported, the
// file stays open and complete, and the next row takes its place.
TEST_F(ResultFailureTest, FailedAppendKeepsTheFileOpenAndComplete) {
  // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with "File too large" instead.
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(resultPrepare(&state_), 0);
  ASSERT_EQ(start(0.0), 0);
  ASSERT_EQ(append(0.0), 0);
  std::vector<Row> rows = {currentRow(0.0)};
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // Leaves room for 7 of the 24 bytes of the next row, so the write stops inside the second float.
  // Only the soft limit is lowered, which allows it to be raised again.
  limited.rlim_cur = readBytes("dsres.mat").size() + 7;
  setrlimit(RLIMIT_FSIZE, &limited);
  int result = append(0.001);
  // Restored before any check, since the limit holds for every file the process writes, not just
  // this one.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(amatError,
               "Error when writing row 2 of matrix \"data_2\" row-wise\nto file \"dsres.mat\": "
               "File too large\n");
  EXPECT_EQ(state_.fileOpen, 1);
  // Without rows the file ends with the header of data_2: 20 bytes of numbers and 7 for the name
  // with its zero. The column count begins at byte 8, after two four-byte numbers, and its lowest
  // byte comes first.
  const size_t headerPos = expectedFile(0.0f, parameters_, {}).size() - 27;
  Bytes onDisk = readBytes("dsres.mat");
  ASSERT_GT(onDisk.size(), headerPos + 8);
  EXPECT_EQ(onDisk[headerPos + 8], 1) << "the header of data_2 still counts one row";

  // A new value tells this row from the failed one. The row for 0.001 must leave no trace: the row
  // for 0.002 becomes the second and covers the leftover bytes.
  states_[0] = 42.0;
  ASSERT_EQ(append(0.002), 0) << amatError;
  rows.push_back(currentRow(0.002));
  EXPECT_EQ(readBytes("dsres.mat"), expectedFile(0.0f, parameters_, rows));
  EXPECT_EQ(resultClose(&state_), 0);
  EXPECT_EQ(readBytes("dsres.mat"), expectedFile(0.0f, parameters_, rows));
}

TEST_F(ResultFailureTest, FailedCloseIsReportedAndStillEndsIdle) {
  ASSERT_EQ(resultPrepare(&state_), 0);
  ASSERT_EQ(start(0.0), 0);
  ASSERT_EQ(append(0.0), 0);
  int readOnly = open("dsres.mat", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  // Puts a read-only descriptor under the open stream, so its next write fails with "Bad file
  // descriptor". Closing the extra one afterwards keeps the descriptor count comparable.
  dup2(readOnly, fileno(state_.file.stream));
  close(readOnly);
  // The append had already completed the file, so this error comes from what the close itself
  // writes. It still has to release everything, and the second close below returns 0.
  EXPECT_EQ(resultClose(&state_), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"data_2\" row-wise to file \"dsres.mat\":\nBad file "
               "descriptor\n");
  expectIdleAndReleased();
  EXPECT_EQ(openDescriptors(), descriptors_);
  EXPECT_EQ(resultClose(&state_), 0);
}

}  // namespace
