// The simulate program end to end: it runs the model through the exports with
// forward Euler, and the "dsres.mat" it leaves is read back with libmatio. The
// program is started as a child process (fork and exec) with its output on
// pipes, so that a run can get a file-size limit or a working directory that
// cannot hold a file. Also the program's reader of the row count, on crafted
// files.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A signal sent to the running program once a condition holds.
struct Trigger {
  int         signo;
  long long   rows = -1;        // "dsres.mat" in its working directory holds this many rows
  std::string errContains = "";  // or: its standard error stream shows this text
};

// The unprivileged user and group a child runs as when it drops root's
// privileges.
constexpr uid_t unprivilegedUser = 65534;
constexpr gid_t unprivilegedGroup = 65534;
// Exit statuses of the launcher's child itself, outside the program's own.
constexpr int cannotDropPrivileges = 124;
constexpr int unreachableAsUnprivileged = 123;

// How one run of the program is started.
struct Launch {
  std::vector<std::string> options;
  std::string              directory = ".";     // its working directory
  bool                     removeDirectory = false;  // removed before the program starts
  long long                fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  bool                     fileSizeSignal = false;  // SIGXFSZ left to its default action
  std::vector<std::string> environment;  // "NAME=value" added to the program's environment
  std::string              standardOutput;  // a file for its standard output instead of a pipe
  bool                     unprivileged = false;  // run as an unprivileged user when root
  std::string              program = WENDREL_SIMULATE_PATH;
  std::string              library = WENDREL_LIBRARY_PATH;  // the unit it loads
  std::vector<Trigger>     signals;  // sent in this order, each once its condition holds
  int                      timeoutSeconds = 120;  // then it is killed and the test fails
};

struct Finished {
  int         status = -1;  // the exit status, or 128 + the signal that ended it
  bool        signalled = false;  // a signal ended it
  int         signalsSent = 0;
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

bool triggered(const Trigger& t, const std::string& directory, const std::string& err) {
  if (!t.errContains.empty()) return err.find(t.errContains) != std::string::npos;
  long long rows = -1;
  std::string error;
  return readResultRows((directory + "/dsres.mat").c_str(), &rows, &error) && rows >= t.rows;
}

Finished launch(const Launch& l) {
  Finished result;
  std::vector<std::string> args = {l.program};
  if (l.library != WENDREL_LIBRARY_PATH) args.insert(args.end(), {"--library", l.library});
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
  const bool dropPrivileges = l.unprivileged && geteuid() == 0;
  const char* const unreachable = "the program or the unit cannot be reached as uid 65534\n";

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (!l.standardOutput.empty()) {
      const int fd = open(l.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    if (dropPrivileges) {
      if (setgroups(0, nullptr) != 0 || setgid(unprivilegedGroup) != 0 ||
          setuid(unprivilegedUser) != 0 || setuid(0) == 0) {
        _exit(cannotDropPrivileges);
      }
      if (access(argv[0], X_OK) != 0 || access(l.library.c_str(), R_OK) != 0 ||
          access(directory.c_str(), X_OK) != 0) {
        const ssize_t told = write(2, unreachable, std::strlen(unreachable));
        (void)told;
        _exit(unreachableAsUnprivileged);
      }
    }
    if (chdir(directory.c_str()) != 0) _exit(125);
    if (l.removeDirectory && rmdir(directory.c_str()) != 0) _exit(125);
    if (l.fileSizeLimit >= 0) {
      signal(SIGXFSZ, l.fileSizeSignal ? SIG_DFL : SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(l.timeoutSeconds);
  bool outOpen = pid > 0 && l.standardOutput.empty(), errOpen = pid > 0;
  bool killed = false;
  size_t nextSignal = 0;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    const int ready = poll(fds, 2, nextSignal < l.signals.size() ? 5 : 200);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && fds[0].revents) drain(outPipe[0], &result.out, &outOpen);
    if (ready > 0 && fds[1].revents) drain(errPipe[0], &result.err, &errOpen);
    if (nextSignal < l.signals.size() && triggered(l.signals[nextSignal], directory, result.err)) {
      kill(pid, l.signals[nextSignal++].signo);
      ++result.signalsSent;
    }
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      killed = true;
      ADD_FAILURE() << "the program did not end within " << l.timeoutSeconds << " s";
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    result.signalled = WIFSIGNALED(status);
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

// The value after "name = " in the program's output (strtod: a subnormal
// value is read as it is).
double printed(const std::string& out, const std::string& name) {
  const size_t at = out.find("\n" + name + " = ");
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + name.size() + 4, nullptr);
}

bool ciRun() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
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
                 "simulated 3 steps of 0.4 s, the last of 0.19999999999999996 s, to t = 1 s with u = 1", 4, 1.0f},
        StopCase{"LastStepOffTheGrid", {"--stop", "0.0105", "--step", "0.001"},
                 "simulated 11 steps of 0.001 s, the last of 0.0005000000000000004 s, to t = "
                 "0.0105 s with u = 1",
                 11, 0.010f},
        StopCase{"WholeStepsInRounding", {"--stop", "0.3", "--step", "0.1"},
                 "simulated 3 steps of 0.1 s to t = 0.3 s with u = 1", 4, 0.3f},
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
                "simulate: --step: not a finite number: fast"},
        BadCase{"StopNotANumber", {"--stop", "abc"}, "simulate: --stop: not a finite number: abc"},
        BadCase{"StopTrailingText", {"--stop", "1s"}, "simulate: --stop: not a finite number: 1s"},
        BadCase{"StopEmpty", {"--stop", ""}, "simulate: --stop: not a finite number: "},
        BadCase{"StopNaN", {"--stop", "nan"}, "simulate: --stop: not a finite number: nan"},
        BadCase{"StopInfinite", {"--stop", "inf"}, "simulate: --stop: not a finite number: inf"},
        BadCase{"StopOutOfRange", {"--stop", "1e999"}, "simulate: --stop: out of range: 1e999"},
        BadCase{"ParameterOverflow", {"--w", "1e309"}, "simulate: --w: out of range: 1e309"},
        BadCase{"NegativeOverflow", {"--x2_0", "-1e309"}, "simulate: --x2_0: out of range: -1e309"},
        BadCase{"UnderflowToZero", {"--x1_0", "1e-400"}, "simulate: --x1_0: out of range: 1e-400"},
        BadCase{"ParameterInfinite", {"--z", "-inf"}, "simulate: --z: not a finite number: -inf"},
        BadCase{"InputNaN", {"--input", "NAN(1)"},
                "simulate: --input: not a finite number: NAN(1)"},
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
        BadCase{"StepsAtTheCapButRowsPastTheFile", {"--stop", "1e8"},
                "simulate: --stop 1e+08 needs more rows than dsres.mat holds (one per "
                "millisecond of model time, at most 2147483647)"},
        BadCase{"StopShownExactly", {"--stop", "1.0000001e8"},
                "simulate: --stop 100000010 needs more rows than dsres.mat holds (one per "
                "millisecond of model time, at most 2147483647)"},
        BadCase{"EmptyLibraryPath", {"--library", ""},
                "simulate: --library needs a path, not an empty text"},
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
  EXPECT_NE(run.err.find("./no-such-library.so"), std::string::npos) << run.err;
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

// A result file that cannot be started: fmiInitialize fails, its message
// reaches the standard error stream on a line of its own after the result
// writer's text (which ends without a newline), the program's line names the
// cause as the system gives it, and the exit status is 1. A read-only
// directory or file stops only an unprivileged user: as root the program runs
// as an unprivileged user.
struct UnwritableCase {
  const char* name;
  bool        removed;        // the directory is gone before the program starts
  bool        readOnly;       // the directory has mode 0555
  bool        readOnlyFile;   // "dsres.mat" is a file of mode 0444
  bool        directory;      // "dsres.mat" is a directory
  bool        fullDevice;     // "dsres.mat" links to /dev/full
  long long   fileSizeLimit;  // -1: none
  const char* cause;
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableDirectory : public Simulate,
                            public ::testing::WithParamInterface<UnwritableCase> {};

const char olderFile[] = "an older file";

TEST_P(UnwritableDirectory, FailedInitializeNamesTheCause) {
  const UnwritableCase& c = GetParam();
  const bool unprivileged = c.readOnly || c.readOnlyFile;
  Launch l;
  // The unprivileged user must be able to pass through the scratch directory
  // and to run the program and load the unit, wherever the build lies: it
  // runs copies of them in the scratch directory.
  if (unprivileged) {
    ASSERT_EQ(chmod(".", 0711), 0);
    ASSERT_EQ(mkdir("bin", 0755), 0);
    namespace fs = std::filesystem;
    const fs::path bin = fs::absolute("bin");
    fs::copy_file(WENDREL_SIMULATE_PATH, bin / "simulate");
    fs::copy_file(WENDREL_LIBRARY_PATH, bin / "Wendrel.so");
    ASSERT_EQ(chmod("bin/simulate", 0755), 0);
    ASSERT_EQ(chmod("bin/Wendrel.so", 0755), 0);
    l.program = (bin / "simulate").string();
    l.library = (bin / "Wendrel.so").string();
  }
  ASSERT_EQ(mkdir("run", 0755), 0);
  if (c.directory) {
    ASSERT_EQ(mkdir("run/dsres.mat", 0700), 0);
  }
  if (c.fullDevice) {
    ASSERT_EQ(symlink("/dev/full", "run/dsres.mat"), 0);
  }
  if (c.readOnlyFile) {
    std::ofstream("run/dsres.mat") << olderFile;
    ASSERT_EQ(chmod("run/dsres.mat", 0444), 0);
  }
  l.options = {"--stop", "0.01"};
  l.directory = "run";
  l.removeDirectory = c.removed;
  l.fileSizeLimit = c.fileSizeLimit;
  l.unprivileged = unprivileged;
  if (c.readOnly) {
    ASSERT_EQ(chmod("run", 0555), 0);
  }
  const Finished run = launch(l);
  if (c.readOnly) chmod("run", 0700);
  if (run.status == cannotDropPrivileges || run.status == unreachableAsUnprivileged) {
    const std::string why = "cannot run the program as uid 65534 (exit status " +
                            std::to_string(run.status) + "): " + run.err;
    if (ciRun()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string("Failed to open result dsres.mat\n"
                                 "Wendrel [Error]: fmiInitialize: Failed to open result "
                                 "dsres.mat\n"
                                 "simulate: fmiInitialize answered Error; nothing was "
                                 "simulated; dsres.mat: ") +
                         c.cause + "\n");
  EXPECT_EQ(run.out, "");
  if (c.removed) {
    EXPECT_FALSE(std::filesystem::exists("run"));
  }
  if (c.readOnly) {
    EXPECT_FALSE(std::filesystem::exists("run/dsres.mat")) << "no file is left behind";
  }
  if (c.readOnlyFile) {
    EXPECT_EQ(readText("run/dsres.mat"), olderFile) << "the file stays as it was";
  }
  if (c.fileSizeLimit >= 0) {
    // What the unit's start wrote up to the limit, nothing more.
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size("run/dsres.mat")),
              c.fileSizeLimit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Directories, UnwritableDirectory,
    ::testing::Values(
        UnwritableCase{"Removed", true, false, false, false, false, -1,
                       "No such file or directory"},
        UnwritableCase{"ReadOnly", false, true, false, false, false, -1, "Permission denied"},
        UnwritableCase{"ReadOnlyFile", false, false, true, false, false, -1,
                       "Permission denied"},
        UnwritableCase{"ResultIsADirectory", false, false, false, true, false, -1,
                       "Is a directory"},
        UnwritableCase{"FullDevice", false, false, false, false, true, -1,
                       "No space left on device"},
        UnwritableCase{"FileSizeLimit", false, false, false, false, false, 100,
                       "File too large"}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) {
      return std::string(info.param.name);
    });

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
// Stop signals. The first one ends the run after the current step: the unit
// closes the file, the summary shows where the run stopped, and the exit
// status is 128 + the signal's number. The signal is sent once the file holds
// rows, in a run far too long to end by itself.

struct SignalCase {
  const char* name;
  int         signo;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public Simulate, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignal, EndsTheRunWithASummaryAndAReadableFile) {
  const SignalCase& c = GetParam();
  Launch l;
  l.options = {"--stop", "1000000"};
  l.signals = {Trigger{c.signo, 200}};
  // Bounds what a program that goes on after the signal writes and how long
  // it runs; a run that stops as it should stays far below both.
  l.fileSizeLimit = 64 << 20;
  l.timeoutSeconds = 30;
  const Finished run = launch(l);
  ASSERT_EQ(run.signalsSent, 1);
  EXPECT_FALSE(run.signalled) << "the program ended by the signal itself";
  EXPECT_EQ(run.status, 128 + c.signo) << run.err;

  std::smatch m;
  const std::vector<std::string> outLines = lines(run.out);
  ASSERT_EQ(outLines.size(), 4u) << run.out;
  ASSERT_TRUE(std::regex_match(outLines[0], m,
                               std::regex("simulated ([0-9]+) steps of 0\\.0001 s to t = (\\S+) s "
                                          "with u = 1")))
      << outLines[0];
  const long long steps = std::stoll(m[1]);
  const double t = std::strtod(m[2].str().c_str(), nullptr);
  EXPECT_EQ(t, static_cast<double>(steps) * 1e-4) << "the time of the last whole step";
  const long long rows = steps / 10 + 1;  // every tenth step is on the millisecond grid
  EXPECT_EQ(outLines[1], "dsres.mat: " + std::to_string(rows) + " rows");
  EXPECT_EQ(run.err, "simulate: stopped by " + std::string(c.name) + " at t = " + m[2].str() +
                         " s after " + std::to_string(steps) + " of 10000000000 steps\n");

  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened) << "the unit closed the file";
  const MatData& data2 = f.matrices["data_2"];
  ASSERT_EQ(data2.cols, rows);
  EXPECT_GE(rows, 200);
  EXPECT_NEAR(data2.at(0, data2.cols - 1), static_cast<double>(rows - 1) * 0.001, 1e-3);
  expectRowsOfOneInstant(data2, 1.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignal,
    ::testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                      SignalCase{"SIGHUP", SIGHUP}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A second signal ends the program at once: the stand-in unit waits in
// fmiTerminate after the first one, as a slow close would.
TEST_F(Simulate, SecondSignalEndsAtOnce) {
  Launch l;
  l.options = {"--library", WENDREL_FAKE_UNIT_PATH, "--stop", "1000000"};
  l.environment = {"WENDREL_FAKE_ANSWER=terminate-waits"};
  l.signals = {Trigger{SIGINT, -1, "fmiInitialize: started"},
               Trigger{SIGINT, -1, "fmiTerminate: waiting"}};
  l.timeoutSeconds = 15;  // the stand-in would wait 20 s
  const Finished run = launch(l);
  EXPECT_EQ(run.signalsSent, 2) << "the first signal let the run close: " << run.err;
  EXPECT_TRUE(run.signalled);
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(run.out, "");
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
                   "simulate: 3 more Warnings like that of fmiSetContinuousStates were not "
                   "shown\n"
                   "simulate: 4 calls answered Warning\n"},
        // Texts that differ only in their numbers are one kind; one of other
        // words is shown. Each on one line, its CR LF a blank.
        AnswerCase{"WarningsOfTwoKinds", "varied-warnings", wellFormed(), completedRun,
                   "Fake [Warning]: fmiSetContinuousStates: x1 = 0.001 looks odd see above\n"
                   "Fake [Warning]: fmiSetContinuousStates: x2 looks odd\n"
                   "simulate: 2 more Warnings like that of fmiSetContinuousStates were not "
                   "shown\n"
                   "simulate: 4 calls answered Warning\n"},
        // The unit names the file, but the file can be written: no cause, and
        // the file stays as it was (see ResultFileProbe).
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
        AnswerCase{"NoResultFile", "none", {},
                   "simulated 4 steps of 0.001 s to t = 0.004 s with u = 1\n"
                   "x1 = 0.0040000000000000001\nx2 = 0\n",
                   "simulate: dsres.mat: cannot open: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// When the unit says that "dsres.mat" failed, the program opens it for
// writing to learn why. A file the unit did not reach keeps its bytes and
// its times; none is left where there was none.
TEST_F(Simulate, ResultFileProbeLeavesTheFileAsItWas) {
  Launch l;
  l.options = {"--library", WENDREL_FAKE_UNIT_PATH, "--stop", "0.004"};
  l.environment = {"WENDREL_FAKE_ANSWER=initialize-file-error"};
  Finished run = launch(l);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("nothing was simulated\n"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists("dsres.mat")) << "the probe's file is removed";

  std::ofstream("dsres.mat") << olderFile;
  const timespec older[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, "dsres.mat", older, 0), 0);
  run = launch(l);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readText("dsres.mat"), olderFile);
  struct stat after {};
  ASSERT_EQ(stat("dsres.mat", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, older[1].tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, older[1].tv_nsec);
}

}  // namespace
