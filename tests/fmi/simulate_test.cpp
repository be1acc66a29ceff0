// The simulate program end to end: it runs the model through the exports with
// forward Euler, and the "dsres.mat" it leaves is read back with libmatio. The
// program is started as a child process (fork and exec) with its output on
// pipes, so that a run can get a file-size limit or a working directory that
// cannot hold a file. Also the program's reader of the row count, on crafted
// files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/resultrows.h"
#include "results/matfixture.h"

#ifndef WENDREL_SIMULATE_PATH
#error "WENDREL_SIMULATE_PATH must name the simulate program"
#endif
#ifndef WENDREL_FAKE_UNIT_PATH
#error "WENDREL_FAKE_UNIT_PATH must name the stand-in unit"
#endif

extern char** environ;

namespace {

// How one run of the program is started.
struct Launch {
  std::vector<std::string> options;
  std::string              directory = ".";     // its working directory
  bool                     removeDirectory = false;  // removed before the program starts
  long long                fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  std::vector<std::string> environment;  // "NAME=value" added to the program's environment
};

struct Finished {
  int         status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

void drain(int fd, std::string* text, bool* open) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text->append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    *open = false;
  }
}

Finished launch(const Launch& l) {
  Finished result;
  std::vector<std::string> args = {WENDREL_SIMULATE_PATH};
  args.insert(args.end(), l.options.begin(), l.options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = l.environment;
  std::vector<char*> envp;
  for (char** v = environ; *v; ++v) envp.push_back(*v);
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string directory = std::filesystem::absolute(l.directory).string();
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  if (l.fileSizeLimit >= 0) limit.rlim_cur = static_cast<rlim_t>(l.fileSizeLimit);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (chdir(directory.c_str()) != 0) _exit(125);
    if (l.removeDirectory && rmdir(directory.c_str()) != 0) _exit(125);
    if (l.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  bool outOpen = pid > 0, errOpen = pid > 0;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) drain(outPipe[0], &result.out, &outOpen);
    if (fds[1].revents) drain(errPipe[0], &result.err, &errOpen);
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return result;
}

Finished simulate(std::vector<std::string> options) {
  Launch l;
  l.options = std::move(options);
  return launch(l);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The value after "name = " in the program's output.
double printed(const std::string& out, const std::string& name) {
  const size_t at = out.find("\n" + name + " = ");
  return at == std::string::npos ? NAN : std::stod(out.substr(at + name.size() + 4));
}

class Simulate : public ScratchDirTest {};

const std::vector<std::string> resultNames = {"Time", "w",  "z",       "x1_0", "x2_0",   "u",
                                              "x1",   "der(x1)", "x2", "der(x2)", "y"};

// Step response of x1'' + 2*w*z*x1' + w^2*x1 = w^2*u from rest (z < 1).
double stepResponse(double t, double w, double z, double u) {
  const double wd = w * std::sqrt(1 - z * z);
  return u * (1 - std::exp(-z * w * t) * (std::cos(wd * t) + z * w / wd * std::sin(wd * t)));
}

// Every row of "data_2" (time, u, x1, der(x1), x2, der(x2)) belongs to one
// instant: its derivatives are those of its own states, input and parameters.
// The values are 32-bit floats; a derivative of the step before differs by
// about the step times the second derivative, far more than their rounding.
void expectRowsOfOneInstant(const MatData& data2, double w, double z) {
  ASSERT_EQ(data2.rows, 6);
  int wrong = 0;
  std::string first;
  for (int j = 0; j < data2.cols; ++j) {
    const double u = data2.at(1, j), x1 = data2.at(2, j), x2 = data2.at(4, j);
    const double d1 = x2 - 2 * w * z * x1, d2 = w * w * u - w * w * x1;
    const double tolerance =
        1e-6 * (1 + std::fabs(x1) + std::fabs(x2) + std::fabs(u)) * (1 + w * w);
    if (std::fabs(data2.at(3, j) - d1) > tolerance || std::fabs(data2.at(5, j) - d2) > tolerance) {
      if (wrong++ == 0) {
        first = "row " + std::to_string(j) + " at t = " + std::to_string(data2.at(0, j)) +
                ": der(x1) " + std::to_string(data2.at(3, j)) + " for " + std::to_string(d1) +
                ", der(x2) " + std::to_string(data2.at(5, j)) + " for " + std::to_string(d2);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "first: " << first;
}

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
  EXPECT_NE(run.out.find("\ndsres.mat: " + std::to_string(c.rows) + " rows\n"), std::string::npos)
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
                 "simulated 3 steps of 0.4 s, the last of 0.2 s, to t = 1 s with u = 1", 4, 1.0f},
        StopCase{"LastStepOffTheGrid", {"--stop", "0.0105", "--step", "0.001"},
                 "simulated 11 steps of 0.001 s, the last of 0.0005 s, to t = 0.0105 s with u = 1",
                 11, 0.010f},
        StopCase{"WholeStepsInRounding", {"--stop", "0.3", "--step", "0.1"},
                 "simulated 3 steps of 0.1 s to t = 0.3 s with u = 1", 4, 0.3f},
        StopCase{"StopBelowOneStep", {"--stop", "0.002", "--step", "0.5"},
                 "simulated 1 step of 0.5 s, the last of 0.002 s, to t = 0.002 s with u = 1", 2,
                 0.002f},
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
                "simulate: --step: not a finite number: fast"},
        BadCase{"StopNotANumber", {"--stop", "abc"}, "simulate: --stop: not a finite number: abc"},
        BadCase{"StopTrailingText", {"--stop", "1s"}, "simulate: --stop: not a finite number: 1s"},
        BadCase{"StopEmpty", {"--stop", ""}, "simulate: --stop: not a finite number: "},
        BadCase{"StopNaN", {"--stop", "nan"}, "simulate: --stop: not a finite number: nan"},
        BadCase{"StopInfinite", {"--stop", "inf"}, "simulate: --stop: not a finite number: inf"},
        BadCase{"StopOutOfRange", {"--stop", "1e999"},
                "simulate: --stop: not a finite number: 1e999"},
        BadCase{"StopBeforeStart", {"--stop", "-1"},
                "simulate: the stop time -1 lies before the start time 0"},
        BadCase{"TooManySteps", {"--stop", "1e9", "--step", "1e-9"},
                "simulate: --stop 1e+09 with --step 1e-09 needs more than 1e+12 steps"},
        BadCase{"ParameterNotANumber", {"--w", "x"}, "simulate: --w: not a finite number: x"},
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
  EXPECT_NE(run.err.find("no-such-library.so"), std::string::npos) << run.err;
}

// A working directory that cannot take the result file: fmiInitialize fails,
// its message reaches the standard error stream on a line of its own after the
// result writer's text (which ends without a newline), and the exit status is 1.
struct UnwritableCase {
  const char* name;
  bool        removed;    // the directory is gone before the program starts
  bool        readOnly;   // mode 0555 (no effect for a privileged user)
  bool        directory;  // "dsres.mat" is a directory
  bool        fullDevice;  // "dsres.mat" links to /dev/full
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableDirectory : public Simulate,
                            public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableDirectory, FailedInitializeIsReported) {
  const UnwritableCase& c = GetParam();
  if (c.readOnly && geteuid() == 0) GTEST_SKIP() << "a privileged user writes anyway";
  ASSERT_EQ(mkdir("run", 0700), 0);
  if (c.directory) {
    ASSERT_EQ(mkdir("run/dsres.mat", 0700), 0);
  }
  if (c.fullDevice) {
    ASSERT_EQ(symlink("/dev/full", "run/dsres.mat"), 0);
  }
  Launch l;
  l.options = {"--stop", "0.01"};
  l.directory = "run";
  l.removeDirectory = c.removed;
  if (c.readOnly) {
    ASSERT_EQ(chmod("run", 0555), 0);
  }
  const Finished run = launch(l);
  if (c.readOnly) chmod("run", 0700);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Failed to open result dsres.mat\n"
            "Wendrel [Error]: fmiInitialize: Failed to open result dsres.mat\n"
            "simulate: fmiInitialize answered Error; nothing was simulated\n");
  EXPECT_EQ(run.out, "");
  if (c.removed) {
    EXPECT_FALSE(std::filesystem::exists("run"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Directories, UnwritableDirectory,
    ::testing::Values(UnwritableCase{"Removed", true, false, false, false},
                      UnwritableCase{"ReadOnly", false, true, false, false},
                      UnwritableCase{"ResultIsADirectory", false, false, true, false},
                      UnwritableCase{"FullDevice", false, false, false, true}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) {
      return std::string(info.param.name);
    });

// Under a file-size limit the rows past it cannot be written. Every one of
// them is a Warning on the standard error stream, and the run ends with a
// summary of what was lost and exit status 1.
class FileSizeLimit : public Simulate {
 protected:
  Finished runLimited(long long bytes, const std::vector<std::string>& options) {
    Launch l;
    l.options = options;
    l.fileSizeLimit = bytes;
    return launch(l);
  }
  // The lines of err: a two-line Warning per lost row (the matrix writer's
  // text has a line break of its own), then the summary. Returns the number of
  // Warnings whose first line starts with prefix.
  static int lostRowWarnings(const std::vector<std::string>& errLines, size_t count,
                             const std::string& prefix) {
    int n = 0;
    for (size_t i = 0; i + 1 < count; i += 2) {
      if (errLines[i].rfind(prefix, 0) == 0 &&
          std::regex_match(errLines[i], std::regex(".*: Error when writing row [0-9]+ of matrix "
                                                   "\"data_2\" row-wise")) &&
          errLines[i + 1] == "to file \"dsres.mat\": File too large") {
        ++n;
      }
    }
    return n;
  }
};

TEST_F(FileSizeLimit, LostRowsAreReported) {
  const Finished run = runLimited(8192, {"--stop", "1"});
  EXPECT_EQ(run.status, 1);
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened) << "the rows written before the limit stay readable";
  const int written = f.matrices["data_2"].cols;
  EXPECT_GT(written, 100);
  EXPECT_LT(written, 1001);
  const int lost = 1001 - written;
  EXPECT_NE(run.out.find("\ndsres.mat: " + std::to_string(written) + " rows\n"), std::string::npos)
      << run.out;

  const std::vector<std::string> errLines = lines(run.err);
  ASSERT_EQ(errLines.size(), static_cast<size_t>(2 * lost + 1)) << run.err.substr(0, 2000);
  EXPECT_EQ(lostRowWarnings(errLines, errLines.size() - 1,
                            "Wendrel [Warning]: fmiCompletedIntegratorStep: "),
            lost);
  EXPECT_EQ(errLines.back(), "simulate: lost " + std::to_string(lost) +
                                 " of 1001 rows: dsres.mat holds " + std::to_string(written));
}

// A limit that leaves no room for the first row: the Warning of fmiInitialize
// and one of every later step.
TEST_F(FileSizeLimit, LostFirstRowIsReported) {
  ASSERT_EQ(mkdir("sized", 0700), 0);
  Launch sized;
  sized.options = {"--stop", "0"};
  sized.directory = "sized";
  ASSERT_EQ(launch(sized).status, 0);
  // The size of the started file: without its one row of 24 bytes.
  const long long started =
      static_cast<long long>(std::filesystem::file_size("sized/dsres.mat")) - 24;

  const Finished run = runLimited(started + 7, {"--stop", "0.01"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\ndsres.mat: 0 rows\n"), std::string::npos) << run.out;
  const std::vector<std::string> errLines = lines(run.err);
  ASSERT_EQ(errLines.size(), 23u) << run.err;
  EXPECT_EQ(lostRowWarnings(errLines, 2, "Wendrel [Warning]: fmiInitialize: "), 1);
  std::vector<std::string> steps(errLines.begin() + 2, errLines.end());
  EXPECT_EQ(lostRowWarnings(steps, 20, "Wendrel [Warning]: fmiCompletedIntegratorStep: "), 10);
  EXPECT_EQ(errLines.back(), "simulate: lost 11 of 11 rows: dsres.mat holds 0");
}

// ---------------------------------------------------------------------------
// The reader of the row count, on crafted files.

// A record: header and as many zero bytes as its header promises (or fewer).
ByteBuilder& record(ByteBuilder& b, int type, int mrows, int ncols, const std::string& name,
                    long long dataBytes) {
  b.header(type, mrows, ncols, name);
  b.bytes.resize(b.bytes.size() + static_cast<size_t>(dataBytes), 0);
  return b;
}

// A small well-formed file: a text record, then "data_2" with 3 rows of 6 floats.
Bytes wellFormed() {
  ByteBuilder b;
  record(b, 51, 4, 2, "name", 8);
  record(b, 10, 6, 3, "data_2", 72);
  return b.bytes;
}

Bytes withHeaderWord(int word, int32_t value, size_t recordOffset = 0) {
  Bytes bytes = wellFormed();
  std::memcpy(bytes.data() + recordOffset + 4 * word, &value, 4);
  return bytes;
}

struct ReaderCase {
  const char* name;
  Bytes       bytes;
  long long   rows;   // -1: the reader refuses the file
  const char* error;  // its reason
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ResultRowsReader : public ScratchDirTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ResultRowsReader, ReadsOrRefuses) {
  const ReaderCase& c = GetParam();
  {
    std::ofstream out("crafted.mat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(c.bytes.data()),
              static_cast<std::streamsize>(c.bytes.size()));
  }
  long long rows = -7;
  std::string error = "untouched";
  const bool ok = readResultRows("crafted.mat", &rows, &error);
  if (c.rows >= 0) {
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(rows, c.rows);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
  }
}

Bytes truncatedBy(size_t n) {
  Bytes bytes = wellFormed();
  bytes.resize(bytes.size() - n);
  return bytes;
}

Bytes withTrailingBytes(size_t n) {
  Bytes bytes = wellFormed();
  bytes.resize(bytes.size() + n, 0);
  return bytes;
}

Bytes nameWithoutTerminator() {
  Bytes bytes = wellFormed();
  bytes[20 + 4] = 'x';  // the terminator of "name"
  return bytes;
}

Bytes oddName() {
  ByteBuilder b;
  record(b, 51, 4, 1000, std::string("a\nb\"\\\x7f\xff", 7), 8);
  return b.bytes;
}

Bytes huge(int type) {
  ByteBuilder b;
  record(b, type, 0x7fffffff, 0x7fffffff, "big", 16);
  record(b, 10, 6, 1, "data_2", 24);
  return b.bytes;
}

Bytes onlyTextRecord() {
  ByteBuilder b;
  record(b, 51, 4, 2, "name", 8);
  return b.bytes;
}

Bytes emptyData2() {
  ByteBuilder b;
  record(b, 10, 6, 0, "data_2", 0);
  return b.bytes;
}

constexpr size_t secondRecord = 20 + 5 + 8;  // header, "name" and its 8 bytes

INSTANTIATE_TEST_SUITE_P(
    Files, ResultRowsReader,
    ::testing::Values(
        ReaderCase{"WellFormed", wellFormed(), 3, ""},
        ReaderCase{"NoRowsYet", emptyData2(), 0, ""},
        ReaderCase{"PartialRowAfterTheLast", withTrailingBytes(7), 3, ""},
        ReaderCase{"Empty", {}, -1, "no matrix \"data_2\""},
        ReaderCase{"NoData2", onlyTextRecord(), -1, "no matrix \"data_2\""},
        ReaderCase{"TruncatedHeader", Bytes(10, 0), -1, "record 1: truncated header"},
        ReaderCase{"NegativeType", withHeaderWord(0, -10), -1, "record 1: unknown type -10"},
        ReaderCase{"UnknownPrecision", withHeaderWord(0, 61), -1, "record 1: unknown type 61"},
        ReaderCase{"UnknownMatrixKind", withHeaderWord(0, 13), -1, "record 1: unknown type 13"},
        ReaderCase{"BigEndian", withHeaderWord(0, 1051), -1, "record 1: unknown type 1051"},
        ReaderCase{"ReservedDigit", withHeaderWord(0, 151), -1, "record 1: unknown type 151"},
        ReaderCase{"NegativeRows", withHeaderWord(1, -4), -1, "record 1: negative size -4 x 2"},
        ReaderCase{"NegativeColumns", withHeaderWord(2, -1, secondRecord), -1,
                   "record 2: negative size 6 x -1"},
        ReaderCase{"ImaginaryFlag", withHeaderWord(3, 2), -1, "record 1: imaginary flag 2"},
        ReaderCase{"NameLengthZero", withHeaderWord(4, 0), -1, "record 1: name length 0"},
        ReaderCase{"NameLengthHuge", withHeaderWord(4, 0x40000000), -1,
                   "record 1: name length 1073741824"},
        ReaderCase{"NameNotTerminated", nameWithoutTerminator(), -1,
                   "record 1: name not terminated"},
        ReaderCase{"NameRunsPastTheEnd", truncatedBy(wellFormed().size() - 22), -1,
                   "record 1: name runs past the end of the file"},
        ReaderCase{"SizeOverflowsDoubles", huge(0), -1,
                   "record 1 (\"big\"): 2147483647 x 2147483647 elements run past the end of "
                   "the file"},
        ReaderCase{"SizeOverflowsBytes", huge(51), -1,
                   "record 1 (\"big\"): 2147483647 x 2147483647 elements run past the end of "
                   "the file"},
        ReaderCase{"NameShownEscaped", oddName(), -1,
                   "record 1 (\"a\\x0ab\\\"\\\\\\x7f\\xff\"): 4 x 1000 elements run past the end "
                   "of the file"},
        ReaderCase{"OtherRecordPastTheEnd", withHeaderWord(2, 1000), -1,
                   "record 1 (\"name\"): 4 x 1000 elements run past the end of the file"},
        ReaderCase{"RowsPastTheEnd", truncatedBy(1), -1,
                   "record 2 (\"data_2\"): 6 x 3 elements run past the end of the file"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

class ResultRowsFile : public ScratchDirTest {};

TEST_F(ResultRowsFile, MissingFileIsRefused) {
  long long rows = -7;
  std::string error;
  EXPECT_FALSE(readResultRows("missing.mat", &rows, &error));
  EXPECT_EQ(error, "cannot open: No such file or directory");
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
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class UnitAnswers : public Simulate, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UnitAnswers, AreReportedWithExitStatusOne) {
  const AnswerCase& c = GetParam();
  if (!c.file.empty()) {
    std::ofstream out("dsres.mat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(c.file.data()),
              static_cast<std::streamsize>(c.file.size()));
  }
  Launch l;
  l.options = {"--library", WENDREL_FAKE_UNIT_PATH, "--stop", "0.004", "--step", "0.001"};
  l.environment = {std::string("WENDREL_FAKE_ANSWER=") + c.fault};
  const Finished run = launch(l);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

// der(x1) = 1 in the stand-in: x1 is the time.
constexpr const char* completedRun =
    "simulated 4 steps of 0.001 s to t = 0.004 s with u = 1\n"
    "dsres.mat: 3 rows\n"
    "x1 = 0.0040000000000000001\n"
    "x2 = 0\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, UnitAnswers,
    ::testing::Values(
        AnswerCase{"FailedClose", "terminate-warning", wellFormed(), completedRun,
                   "Fake [Warning]: fmiTerminate: Error when closing \"dsres.mat\"\n"
                   "simulate: dsres.mat was not closed cleanly (fmiTerminate answered Warning)\n"},
        AnswerCase{"WarningOfAnotherCall", "states-warning", wellFormed(), completedRun,
                   "Fake [Warning]: fmiSetContinuousStates: odd\n"
                   "Fake [Warning]: fmiSetContinuousStates: odd\n"
                   "Fake [Warning]: fmiSetContinuousStates: odd\n"
                   "Fake [Warning]: fmiSetContinuousStates: odd\n"
                   "simulate: 4 calls answered Warning\n"},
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
        AnswerCase{"NoResultFile", "none", {},
                   "simulated 4 steps of 0.001 s to t = 0.004 s with u = 1\n"
                   "x1 = 0.0040000000000000001\nx2 = 0\n",
                   "simulate: dsres.mat: cannot open: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
