// The simulate program end to end: it runs the model through the exports with
// forward Euler, and the "dsres.mat" it leaves is read back with libmatio. The
// command line, the summary, lost rows under a file-size limit, and what the
// program makes of the answers of a stand-in unit.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "craftedresults.h"
#include "simulatelaunch.h"

namespace {

const std::vector<std::string> resultNames = {"Time", "w",  "z",       "x1_0", "x2_0",   "u",
                                              "x1",   "der(x1)", "x2", "der(x2)", "y"};

TEST_F(Simulate, DefaultExperiment) {
  const Finished run = simulate({});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "a normal run is silent on the standard error stream";
  EXPECT_NE(run.out.find("simulated 100000 steps of 0.0001 s to t = 10 s with u = 1\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("dsres.mat: 10001 rows\n"), std::string::npos) << run.out;

  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  EXPECT_EQ(f.order, (std::vector<std::string>{"Aclass", "name", "description", "dataInfo",
                                               "data_1", "data_2"}));
  EXPECT_EQ(f.matrices["name"].columnTexts(), resultNames);

  const MatData& info = f.matrices["dataInfo"];
  ASSERT_EQ(info.rows, 4);
  ASSERT_EQ(info.cols, 11);
  const int expectedInfo[11][4] = {{0, 1, 0, -1}, {1, 2, 0, -1}, {1, 3, 0, -1}, {1, 4, 0, -1},
                                   {1, 5, 0, -1}, {2, 2, 0, -1}, {2, 3, 0, -1}, {2, 4, 0, -1},
                                   {2, 5, 0, -1}, {2, 6, 0, -1}, {2, 3, 0, -1}};
  for (int r = 0; r < 11; ++r) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(info.at(j, r), expectedInfo[r][j]) << r << "," << j;
  }

  const MatData& data1 = f.matrices["data_1"];
  ASSERT_EQ(data1.rows, 5);
  ASSERT_EQ(data1.cols, 2);
  const float first[5] = {0.0f, 1.0f, 0.3f, 0.0f, 0.0f};
  const float second[5] = {1e-9f, 1.0f, 0.3f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(data1.at(i, 0), first[i]) << i;
    EXPECT_EQ(data1.at(i, 1), second[i]) << i;
  }

  // One row per millisecond from the start time; y is x1 (same column).
  const MatData& data2 = f.matrices["data_2"];
  ASSERT_EQ(data2.rows, 6);
  ASSERT_EQ(data2.cols, 10001);
  double maxError = 0.0;
  for (int j = 0; j < data2.cols; ++j) {
    const double t = data2.at(0, j);
    ASSERT_NEAR(t, j * 0.001, 1e-6) << j;
    if (j > 0) {
      ASSERT_GT(t, data2.at(0, j - 1)) << j;
    }
    ASSERT_EQ(data2.at(1, j), 1.0) << "u at row " << j;
    const double x1 = data2.at(2, j);
    maxError = std::max(maxError, std::fabs(x1 - stepResponse(j * 0.001, 1.0, 0.3, 1.0)));
  }
  // Forward Euler's global error for this system over 10 s stays below one step
  // (1e-4); the 32-bit floats of the file add about 1e-7.
  EXPECT_LT(maxError, 1e-4 + 1e-6);
  EXPECT_GT(maxError, 1e-6) << "an Euler run is not exact";
  EXPECT_NEAR(data2.at(2, 10000), printed(run.out, "x1"), 1e-6);
  EXPECT_NEAR(data2.at(4, 10000), printed(run.out, "x2"), 1e-6);
  expectRowsOfOneInstant(data2, 1.0, 0.3);
}

TEST_F(Simulate, OptionsSetTheExperimentAndTheParameters) {
  const Finished run = simulate(
      {"--stop", "0.05", "--step", "0.0005", "--input", "2", "--w", "3", "--z", "0.5", "--x1_0",
       "0.1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("dsres.mat: 51 rows\n"), std::string::npos) << run.out;
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  const MatData& data1 = f.matrices["data_1"];
  ASSERT_EQ(data1.rows, 5);
  EXPECT_EQ(data1.at(1, 0), 3.0f);
  EXPECT_EQ(data1.at(2, 0), 0.5f);
  EXPECT_EQ(data1.at(3, 0), 0.1f);
  EXPECT_EQ(data1.at(4, 0), 0.0f);
  const MatData& data2 = f.matrices["data_2"];
  ASSERT_EQ(data2.cols, 51);
  EXPECT_EQ(data2.at(1, 0), 2.0f);
  EXPECT_EQ(data2.at(2, 0), 0.1f) << "x1 starts at x1_0";
  EXPECT_NEAR(data2.at(0, 50), 0.05, 1e-7);
  expectRowsOfOneInstant(data2, 3.0, 0.5);
}

// The run ends exactly at the stop time: a stop time between two steps makes
// the last step shorter. Rows stay on the millisecond grid of the result file.
struct StopCase {
  const char*              name;
  std::vector<std::string> options;
  const char*              summary;  // the first line of the output
  int                      rows;
  float                    lastRowTime;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTime : public Simulate, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTime, EndsAtTheStopTime) {
  const StopCase& c = GetParam();
  const Finished run = simulate(c.options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(lines(run.out).empty());
  EXPECT_EQ(lines(run.out)[0], c.summary);
  const std::string rows = c.rows == 1 ? "1 row" : std::to_string(c.rows) + " rows";
  EXPECT_NE(run.out.find("\ndsres.mat: " + rows + "\n"), std::string::npos)
      << run.out;
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  const MatData& data2 = f.matrices["data_2"];
  ASSERT_EQ(data2.cols, c.rows);
  EXPECT_EQ(static_cast<float>(data2.at(0, c.rows - 1)), c.lastRowTime);
  expectRowsOfOneInstant(data2, 1.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StopTime,
    ::testing::Values(
        StopCase{"ShorterLastStep", {"--stop", "1", "--step", "0.4"},
                 "simulated 3 steps of 0.4 s, the last of 0.19999999999999996 s, to t = 1 s with u = 1", 4, 1.0f},
        StopCase{"LastStepOffTheGrid", {"--stop", "0.0105", "--step", "0.001"},
                 "simulated 11 steps of 0.001 s, the last of 0.0005000000000000004 s, to t = "
                 "0.0105 s with u = 1",
                 11, 0.010f},
        StopCase{"WholeStepsInRounding", {"--stop", "0.3", "--step", "0.1"},
                 "simulated 3 steps of 0.1 s to t = 0.3 s with u = 1", 4, 0.3f},
        // One whole step within the rounding: not a second one of 1e-11 s.
        StopCase{"OneWholeStepInRounding", {"--stop", "0.1", "--step", "0.09999999999"},
                 "simulated 1 step of 0.09999999999 s to t = 0.1 s with u = 1", 2, 0.1f},
        StopCase{"StopBelowOneStep", {"--stop", "0.002", "--step", "0.5"},
                 "simulated 1 step of 0.002 s to t = 0.002 s with u = 1", 2, 0.002f},
        StopCase{"OneStepOffTheGrid", {"--stop", "0.00001"},
                 "simulated 1 step of 1e-05 s to t = 1e-05 s with u = 1", 1, 0.0f},
        // Every number reads back as the same double.
        StopCase{"StopTimeNotRounded", {"--stop", "1.00000001", "--step", "0.5"},
                 "simulated 3 steps of 0.5 s, the last of 9.99999993922529e-09 s, to t = "
                 "1.00000001 s with u = 1",
                 4, 1.0f},
        // The last row the file can count: 2^31 - 1 rows, one per millisecond.
        StopCase{"AtTheRowLimit", {"--stop", "2147483.646", "--step", "1e6"},
                 "simulated 3 steps of 1e+06 s, the last of 147483.64600000018 s, to t = "
                 "2147483.646 s with u = 1",
                 4, 2147483.646f},
        StopCase{"StopAtTheStart", {"--stop", "0"},
                 "simulated 0 steps of 0.0001 s to t = 0 s with u = 1", 1, 0.0f}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Forward Euler by hand with steps 0.4, 0.4 and 0.2 from rest (w 1, z 0.3,
// u 1): x = (0, 0.4), (0.16, 0.8), (0.3008, 0.968).
TEST_F(Simulate, ShorterLastStepIsIntegrated) {
  const Finished run = simulate({"--stop", "1", "--step", "0.4"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NEAR(printed(run.out, "x1"), 0.3008, 1e-15);
  EXPECT_NEAR(printed(run.out, "x2"), 0.968, 1e-15);
  MatFile f = readWithMatio("dsres.mat");
  const MatData& data2 = f.matrices["data_2"];
  ASSERT_EQ(data2.cols, 4);
  EXPECT_EQ(data2.at(2, 3), 0.3008f);
  EXPECT_EQ(data2.at(4, 3), 0.968f);
}

// A bad command line is one line on the standard error stream and exit status
// 2; nothing is simulated.
struct BadCase {
  const char*              name;
  std::vector<std::string> options;
  const char*              message;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadCommandLine : public Simulate, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadCommandLine, IsOneLineAndRunsNothing) {
  const BadCase& c = GetParam();
  const Finished run = simulate(c.options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, std::string(c.message) + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists("dsres.mat"));
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadCommandLine,
    ::testing::Values(
        BadCase{"NegativeStep", {"--step", "-1"}, "simulate: --step must be above 0, not -1"},
        BadCase{"ZeroStep", {"--step", "0"}, "simulate: --step must be above 0, not 0"},
        BadCase{"StepNotANumber", {"--step", "fast"},
                "simulate: --step: not a number: fast"},
        BadCase{"StopNotANumber", {"--stop", "abc"}, "simulate: --stop: not a number: abc"},
        BadCase{"StopTrailingText", {"--stop", "1s"}, "simulate: --stop: not a number: 1s"},
        BadCase{"StopEmpty", {"--stop", ""}, "simulate: --stop: not a number: "},
        BadCase{"StopNaN", {"--stop", "nan"}, "simulate: --stop: not finite: nan"},
        BadCase{"StopInfinite", {"--stop", "inf"}, "simulate: --stop: not finite: inf"},
        BadCase{"StopOutOfRange", {"--stop", "1e999"}, "simulate: --stop: out of range: 1e999"},
        BadCase{"ParameterOverflow", {"--w", "1e309"}, "simulate: --w: out of range: 1e309"},
        BadCase{"NegativeOverflow", {"--x2_0", "-1e309"}, "simulate: --x2_0: out of range: -1e309"},
        BadCase{"UnderflowToZero", {"--x1_0", "1e-400"}, "simulate: --x1_0: out of range: 1e-400"},
        BadCase{"ParameterInfinite", {"--z", "-inf"}, "simulate: --z: not finite: -inf"},
        BadCase{"InputNaN", {"--input", "NAN(1)"},
                "simulate: --input: not finite: NAN(1)"},
        BadCase{"StopBeforeStart", {"--stop", "-1"},
                "simulate: the stop time -1 lies before the start time 0"},
        BadCase{"TooManySteps", {"--stop", "1000.0000001", "--step", "1e-9"},
                "simulate: --stop 1000.0000001 with --step 1e-09 needs more than 1e+12 steps"},
        BadCase{"StepShownExactly", {"--step", "-0.30000000000000004"},
                "simulate: --step must be above 0, not -0.30000000000000004"},
        BadCase{"StopBeforeStartShownExactly", {"--stop", "-1e-300"},
                "simulate: the stop time -1e-300 lies before the start time 0"},
        // More rows than the file can count: past 2^31 - 1, one per
        // millisecond from the start time 0 and its own row.
        BadCase{"RowsPastTheFile", {"--stop", "2147483.647", "--step", "1e6"},
                "simulate: --stop 2147483.647 needs more rows than dsres.mat holds (one per "
                "millisecond of model time, at most 2147483647)"},
        // The grid instant 2147483.647 lies within the unit's 1e-7 s of this
        // stop time: the unit would write it as row 2^31.
        BadCase{"RowsPastTheFileWithinTheTolerance", {"--stop", "2147483.64699995", "--step", "1e6"},
                "simulate: --stop 2147483.64699995 needs more rows than dsres.mat holds (one per "
                "millisecond of model time, at most 2147483647)"},
        BadCase{"StepsAtTheCapButRowsPastTheFile", {"--stop", "1e8"},
                "simulate: --stop 1e+08 needs more rows than dsres.mat holds (one per "
                "millisecond of model time, at most 2147483647)"},
        BadCase{"StopShownExactly", {"--stop", "1.0000001e8"},
                "simulate: --stop 100000010 needs more rows than dsres.mat holds (one per "
                "millisecond of model time, at most 2147483647)"},
        BadCase{"EmptyLibraryPath", {"--library", ""},
                "simulate: --library needs a path, not an empty text"},
        BadCase{"ParameterNotANumber", {"--w", "x"}, "simulate: --w: not a number: x"},
        BadCase{"MissingValue", {"--stop"}, "simulate: --stop needs a value"},
        BadCase{"UnknownOption", {"--frob"}, "simulate: unknown option --frob (see --help)"},
        BadCase{"UnknownOptionWithValue", {"--frob", "1"},
                "simulate: unknown option --frob (see --help)"},
        BadCase{"NotAnOption", {"10"}, "simulate: unknown option 10 (see --help)"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(Simulate, HelpAndAMissingLibrary) {
  Finished run = simulate({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("usage: simulate"), std::string::npos);
  EXPECT_EQ(run.err, "");
  run = simulate({"--library", "no-such-library.so"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "simulate: cannot load ./no-such-library.so: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists("dsres.mat")) << "the file held for the run is removed";
}

// A library named without a slash is the file in the working directory, not
// a name that dlopen looks up on the library path.
TEST_F(Simulate, LibraryNameWithoutASlashIsAFile) {
  std::filesystem::copy_file(WENDREL_LIBRARY_PATH, "Wendrel.so");
  const Finished run = simulate({"--library", "Wendrel.so", "--stop", "0.01"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\ndsres.mat: 11 rows\n"), std::string::npos) << run.out;
}

// Subnormal values are numbers: strtod's ERANGE on underflow does not refuse
// them.
TEST_F(Simulate, SubnormalValuesAreTaken) {
  Finished run = simulate({"--x1_0", "1e-310", "--stop", "0"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(printed(run.out, "x1"), std::strtod("1e-310", nullptr)) << run.out;

  run = simulate({"--step", "4.9e-324", "--stop", "0"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(lines(run.out).empty());
  EXPECT_EQ(lines(run.out)[0], "simulated 0 steps of 4.94066e-324 s to t = 0 s with u = 1");

  // Taken, and then too small a step for the stop time.
  run = simulate({"--step", "4.9e-324"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "simulate: --stop 10 with --step 4.94066e-324 needs more than 1e+12 steps\n");
}

// A summary that cannot be written is a failure, told on the standard error
// stream.
TEST_F(Simulate, UnwritableSummaryFails) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--stop", "0.01"}, std::vector<std::string>{"--help"}}) {
    Launch l;
    l.options = options;
    l.standardOutput = "/dev/full";
    const Finished run = launch(l);
    EXPECT_EQ(run.status, 1) << options[0];
    EXPECT_EQ(run.err,
              "simulate: cannot write the summary to the standard output: No space left on "
              "device\n")
        << options[0];
  }
}

// Forward Euler with w = 1e10 and a step of 1e-4 grows by about 1e16 a step:
// the run ends at the last finite states, says from when they were not, and
// fails. The file and the summary end at the same instant.
TEST_F(Simulate, StatesThatStopBeingFiniteEndTheRun) {
  const Finished run = simulate({"--w", "1e10", "--stop", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "simulate: the states are not finite from t = 0.005 s on; the run stopped at t = "
            "0.0049 s\n");
  ASSERT_FALSE(lines(run.out).empty());
  EXPECT_EQ(lines(run.out)[0], "simulated 49 steps of 0.0001 s to t = 0.0049 s with u = 1");
  EXPECT_NE(run.out.find("\ndsres.mat: 5 rows\n"), std::string::npos) << run.out;
  EXPECT_TRUE(std::isfinite(printed(run.out, "x1"))) << run.out;
  EXPECT_TRUE(std::isfinite(printed(run.out, "x2"))) << run.out;
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  EXPECT_EQ(f.matrices["data_2"].cols, 5);
}

// Under a file-size limit the rows past it cannot be written. The first lost
// row's Warning is shown on one line (the matrix writer's text has a line
// break of its own), the further ones are counted, and the run ends with a
// summary of what was lost and exit status 1: a handful of lines however
// many rows were lost.
class FileSizeLimit : public Simulate {
 protected:
  Finished runLimited(long long bytes, const std::vector<std::string>& options) {
    Launch l;
    l.options = options;
    l.fileSizeLimit = bytes;
    return launch(l);
  }
  // The size of the started file of the model: without its one row of 24 bytes.
  static long long startedFileSize() {
    EXPECT_EQ(mkdir("sized", 0700), 0);
    Launch sized;
    sized.options = {"--stop", "0"};
    sized.directory = "sized";
    EXPECT_EQ(launch(sized).status, 0);
    return static_cast<long long>(std::filesystem::file_size("sized/dsres.mat")) - 24;
  }
  // The row that a lost-row Warning of call names, or -1 when the line is not one.
  static long long lostRow(const std::string& line, const std::string& call) {
    std::smatch m;
    const std::regex warning("Wendrel \\[Warning\\]: " + call +
                             ": Error when writing row ([0-9]+) of matrix \"data_2\" row-wise "
                             "to file \"dsres.mat\": File too large");
    return std::regex_match(line, m, warning) ? std::stoll(m[1]) : -1;
  }
};

struct LimitCase {
  const char*              name;
  long long                roomForRows;  // bytes past the started file
  std::vector<std::string> options;
  int                      rows;  // the rows of a complete run
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LostRows : public FileSizeLimit, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LostRows, AreReportedInAFewLines) {
  const LimitCase& c = GetParam();
  const long long started = startedFileSize();
  const Finished run = runLimited(started + c.roomForRows, c.options);
  EXPECT_EQ(run.status, 1);
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened) << "the rows written before the limit stay readable";
  const int written = f.matrices["data_2"].cols;
  EXPECT_EQ(written, c.roomForRows / 24);
  const int lost = c.rows - written;
  EXPECT_NE(run.out.find("\ndsres.mat: " + std::to_string(written) + " rows\n"), std::string::npos)
      << run.out;

  const std::vector<std::string> errLines = lines(run.err);
  ASSERT_EQ(errLines.size(), 3u) << run.err.substr(0, 2000);
  EXPECT_EQ(lostRow(errLines[0], "fmiCompletedIntegratorStep"), written + 1) << errLines[0];
  EXPECT_EQ(errLines[1], "simulate: " + std::to_string(lost - 1) +
                             " more Warnings like that of fmiCompletedIntegratorStep were not "
                             "shown");
  EXPECT_EQ(errLines[2], "simulate: lost " + std::to_string(lost) + " of " +
                             std::to_string(c.rows) + " rows: dsres.mat holds " +
                             std::to_string(written));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LostRows,
    ::testing::Values(LimitCase{"ShortRun", 24 * 200 + 7, {"--stop", "1"}, 1001},
                      LimitCase{"DefaultRunWith4KiBLeft", 4096, {}, 10001}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The program ignores SIGXFSZ itself: past the limit a write fails with
// "File too large" and the rows are reported lost, instead of the signal's
// default action ending the program in the middle of a row.
TEST_F(FileSizeLimit, SignalOfTheLimitDoesNotEndTheRun) {
  Launch l;
  l.options = {"--stop", "1"};
  l.fileSizeLimit = startedFileSize() + 24 * 10;
  l.fileSizeSignal = true;
  const Finished run = launch(l);
  EXPECT_FALSE(run.signalled) << "ended by signal " << run.status - 128;
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("simulate: lost 991 of 1001 rows: dsres.mat holds 10\n"),
            std::string::npos)
      << run.err;
}

// A limit that leaves no room for the first row: the Warning of fmiInitialize,
// the first one of the steps, and the further ones counted.
TEST_F(FileSizeLimit, LostFirstRowIsReported) {
  const long long started = startedFileSize();
  const Finished run = runLimited(started + 7, {"--stop", "0.01"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\ndsres.mat: 0 rows\n"), std::string::npos) << run.out;
  const std::vector<std::string> errLines = lines(run.err);
  ASSERT_EQ(errLines.size(), 4u) << run.err;
  EXPECT_EQ(lostRow(errLines[0], "fmiInitialize"), 1) << errLines[0];
  EXPECT_EQ(lostRow(errLines[1], "fmiCompletedIntegratorStep"), 1) << errLines[1];
  EXPECT_EQ(errLines[2],
            "simulate: 9 more Warnings like that of fmiCompletedIntegratorStep were not shown");
  EXPECT_EQ(errLines[3], "simulate: lost 11 of 11 rows: dsres.mat holds 0");
}

// ---------------------------------------------------------------------------
// Answers of a stand-in unit: what the program makes of a failed close, a
// failing evaluation, a Warning of another call, a refused instance and a
// result file that it cannot read.
struct AnswerCase {
  const char* name;
  const char* fault;      // WENDREL_FAKE_ANSWER
  Bytes       file;       // "dsres.mat" before the run; none when empty
  const char* out;        // the standard output
  const char* err;        // the standard error stream
  const char* stop = "0.004";  // --stop, with steps of 0.001 s
  // Where given, the run again with both streams in one file (2>&1): what
  // the file holds, the lines in the order the program wrote them.
  const char* together = nullptr;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class UnitAnswers : public Simulate, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UnitAnswers, AreReportedWithExitStatusOne) {
  const AnswerCase& c = GetParam();
  if (!c.file.empty()) writeBytes("dsres.mat", c.file);
  Launch l;
  l.options = {"--library", WENDREL_FAKE_UNIT_PATH, "--stop", c.stop, "--step", "0.001"};
  l.environment = {std::string("WENDREL_FAKE_ANSWER=") + c.fault};
  const Finished run = launch(l);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  if (c.file.empty()) {
    EXPECT_FALSE(std::filesystem::exists("dsres.mat")) << "the program's empty file is removed";
  }
  if (c.together) {
    std::filesystem::remove("dsres.mat");
    if (!c.file.empty()) writeBytes("dsres.mat", c.file);
    l.standardOutput = "together.txt";
    l.errorToOutput = true;
    EXPECT_EQ(launch(l).status, 1);
    EXPECT_EQ(readText("together.txt"), c.together);
  }
}

// der(x1) = 1 in the stand-in: x1 is the time.
constexpr const char* completedRun =
    "simulated 4 steps of 0.001 s to t = 0.004 s with u = 1\n"
    "dsres.mat: 3 rows\n"
    "x1 = 0.0040000000000000001\n"
    "x2 = 0\n";

// Two steps of the stand-in, each sending the Warnings "note a" to "note q":
// 16 kinds fit the program's table and are counted; the 17th is shown each
// time it comes.
const char* seventeenKinds() {
  static const std::string err = [] {
    std::string text;
    for (char letter = 'a'; letter <= 'q'; ++letter) {
      text += std::string("Fake [Warning]: fmiSetContinuousStates: note ") + letter + "\n";
    }
    text += "Fake [Warning]: fmiSetContinuousStates: note q\n";
    for (int k = 0; k < 16; ++k) {
      text += "simulate: 1 more Warning like that of fmiSetContinuousStates was not shown\n";
    }
    return text + "simulate: 2 calls answered Warning\n";
  }();
  return err.c_str();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnitAnswers,
    ::testing::Values(
        AnswerCase{"FailedClose", "terminate-warning", wellFormed(), completedRun,
                   "Fake [Warning]: fmiTerminate: Error when closing \"dsres.mat\"\n"
                   "simulate: dsres.mat was not closed cleanly (fmiTerminate answered Warning)\n"},
        AnswerCase{"WarningOfAnotherCall", "states-warning", wellFormed(), completedRun,
                   "Fake [Warning]: fmiSetContinuousStates: odd\n"
                   "simulate: 3 more Warnings like that of fmiSetContinuousStates were not "
                   "shown\n"
                   "simulate: 4 calls answered Warning\n",
                   "0.004",
                   // The count of repeats ends the run's messages; the summary follows.
                   "Fake [Warning]: fmiSetContinuousStates: odd\n"
                   "simulate: 3 more Warnings like that of fmiSetContinuousStates were not "
                   "shown\n"
                   "simulated 4 steps of 0.001 s to t = 0.004 s with u = 1\n"
                   "dsres.mat: 3 rows\n"
                   "x1 = 0.0040000000000000001\n"
                   "x2 = 0\n"
                   "simulate: 4 calls answered Warning\n"},
        AnswerCase{"SeventeenKindsOfWarning", "seventeen-kinds", wellFormed(),
                   "simulated 2 steps of 0.001 s to t = 0.002 s with u = 1\n"
                   "dsres.mat: 3 rows\n"
                   "x1 = 0.002\n"
                   "x2 = 0\n",
                   seventeenKinds(), "0.002"},
        // Texts that differ only in their numbers are one kind; one of other
        // words is shown. Each on one line, its CR LF a blank.
        AnswerCase{"WarningsOfTwoKinds", "varied-warnings", wellFormed(), completedRun,
                   "Fake [Warning]: fmiSetContinuousStates: x1 = 0.001 looks odd see above\n"
                   "Fake [Warning]: fmiSetContinuousStates: x2 looks odd\n"
                   "simulate: 2 more Warnings like that of fmiSetContinuousStates were not "
                   "shown\n"
                   "simulate: 4 calls answered Warning\n"},
        // A number that changes its count of digits (0.009, then 0.01) keeps
        // the kind of its message.
        AnswerCase{"NumbersOfOtherLengths", "varied-warnings", wellFormed(),
                   "simulated 12 steps of 0.001 s to t = 0.012 s with u = 1\n"
                   "dsres.mat: 3 rows\n"
                   "x1 = 0.012000000000000004\n"
                   "x2 = 0\n",
                   "Fake [Warning]: fmiSetContinuousStates: x1 = 0.001 looks odd see above\n"
                   "Fake [Warning]: fmiSetContinuousStates: x2 looks odd\n"
                   "simulate: 10 more Warnings like that of fmiSetContinuousStates were not "
                   "shown\n"
                   "simulate: 12 calls answered Warning\n",
                   "0.012"},
        // The unit names the file, but the file can be written: no cause.
        AnswerCase{"StartFailedForNoCauseOfTheFile", "initialize-file-error", wellFormed(), "",
                   "Fake [Error]: fmiInitialize: Failed to open result dsres.mat\n"
                   "simulate: fmiInitialize answered Error; nothing was simulated\n"},
        AnswerCase{"DiscardMidRun", "derivatives-discard", wellFormed(), "",
                   "Fake [Discard]: fmiGetDerivatives: dsblock_ failed, QiErr = 1\n"
                   "simulate: fmiGetDerivatives answered Discard at t = 0.002; the run stopped "
                   "there\n"},
        AnswerCase{"RefusedInstance", "instantiate-fatal", wellFormed(), "",
                   "Fake [Fatal]: fmiInstantiateModel: refused\n"
                   "simulate: fmiInstantiateModel failed\n"},
        AnswerCase{"MalformedResultFile", "none", withHeaderWord(0, -10),
                   "simulated 4 steps of 0.001 s to t = 0.004 s with u = 1\n"
                   "x1 = 0.0040000000000000001\nx2 = 0\n",
                   "simulate: dsres.mat: record 1: unknown type -10\n"},
        // The unit writes no file: the one that the program created for the
        // run holds nothing.
        AnswerCase{"NoResultFile", "none", {},
                   "simulated 4 steps of 0.001 s to t = 0.004 s with u = 1\n"
                   "x1 = 0.0040000000000000001\nx2 = 0\n",
                   "simulate: dsres.mat: no matrix \"data_2\"\n"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
