// The simulate program as a child process for the tests: started with fork
// and exec in a process group of its own, with its output on pipes, a
// working directory, limits and closed descriptors as a test chooses, watched
// while it runs and signalled once what it wrote shows a condition. Whether a
// test passes or fails, nothing of a run outlives it: the group is killed and
// reaped, and the test process's signal dispositions and working directory
// stay as they were (the child resets what it inherits before exec). A test
// process that is killed takes the run with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "results/matfixture.h"

#ifndef WENDREL_SIMULATE_PATH
#error "WENDREL_SIMULATE_PATH must name the simulate program"
#endif
#ifndef WENDREL_FAKE_UNIT_PATH
#error "WENDREL_FAKE_UNIT_PATH must name the stand-in unit"
#endif

// A signal sent to the running program once a condition holds.
struct Trigger {
  int         signo;
  long long   rows = -1;         // "dsres.mat" in its working directory holds this many rows
  std::string errContains = "";  // or: its standard error stream shows this text
  double      afterPrevious = 0;  // and at least this many seconds went by since the last signal
  bool        alsoToGroup = false;  // sent to the program, then at once to its process group
};

// The unprivileged user and group a child runs as when it drops root's
// privileges.
constexpr uid_t unprivilegedUser = 65534;
constexpr gid_t unprivilegedGroup = 65534;
// Exit statuses of the launcher's child itself, outside the program's own.
constexpr int cannotDropPrivileges = 124;
constexpr int unreachableAsUnprivileged = 123;
// A private file system: a step after the namespaces were granted failed
// (cannotMountPrivately), or the kernel refused the user namespace itself
// (namespaceRefused, a policy of the machine). Either way the child first
// writes one line on its standard error: the step and its errno number
// ("tmpfs mount: errno 1"), which preparationFailure puts in words.
constexpr int cannotMountPrivately = 122;
constexpr int namespaceRefused = 121;

// A small file system of the run's own, mounted on its working directory in a
// user and mount namespace of the child (the test process does not see it).
enum class PrivateFileSystem {
  none,
  full,      // a tmpfs with no free block left
  readOnly,  // a tmpfs mounted read-only
};

// How one run of the program is started.
struct Launch {
  std::vector<std::string> options;
  std::vector<std::string> wrapper;  // a command that runs the program ({"timeout", "1"})
  std::string              directory = ".";  // its working directory
  bool                     removeDirectory = false;  // removed before the program starts
  long long                fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  bool                     fileSizeSignal = false;  // SIGXFSZ left to its default action
  std::vector<std::string> environment;  // "NAME=value" set in the program's environment
  std::string              standardOutput;  // a file for its standard output instead of a pipe
  bool                     appendOutput = false;  // opened for appending (>>), not truncated (>)
  std::string              standardError;  // a file for its standard error stream instead of a pipe
  bool                     appendError = false;
  bool                     errorToOutput = false;  // its standard error is its standard output (2>&1)
  std::vector<int>         closedDescriptors;  // of 0, 1 and 2: closed when it starts
  bool                     unprivileged = false;  // run as an unprivileged user when root
  PrivateFileSystem        privateFileSystem = PrivateFileSystem::none;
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

// A started run. The destructor kills and reaps what is left of it.
class RunningProgram {
 public:
  explicit RunningProgram(const Launch& launch);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& directory() const { return directory_; }
  const std::string& err() const { return finished_.err; }

  // Since the last signal that send sent, or since the start.
  double secondsSinceLastSignal() const;
  // Collects the program's output until done() holds (true), the program has
  // ended, or the deadline of the launch has passed (false).
  bool waitUntil(const std::function<bool()>& done);
  // Sends a signal to the program, and with alsoToGroup to its process group.
  void send(int signo, bool alsoToGroup = false);
  // Collects the output to its end and the exit status; at the deadline the
  // program is killed and the test fails.
  Finished finish();

 private:
  void collect(int timeoutMs);
  bool ended();
  void killGroup();

  Launch                                launch_;
  std::string                           directory_;
  pid_t                                 pid_ = -1;
  bool                                  reaped_ = false;
  int                                   outFd_ = -1, errFd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point lastSignal_;
  Finished                              finished_;
};

// A run of the model far too long to end by itself (10^6 s), stopped by the
// test: its file is bounded at 256 MiB and its time at 120 s.
Launch longRun();

// Starts the program, sends its signals and waits for its end.
Finished launch(const Launch& l);
Finished simulate(std::vector<std::string> options);

// The child's line of a failed step of preparing a run with its errno in words
// ("tmpfs mount: Operation not permitted"); any other text as it is, without
// its last line break.
std::string preparationFailure(const std::string& err);

// The rows that "dsres.mat" in directory holds, or -1 when it cannot be read.
long long resultRowsIn(const std::string& directory);

std::vector<std::string> lines(const std::string& text);

// The value after "name = " in the program's output.
double printed(const std::string& out, const std::string& name);

// The test runs under CI (CI=true): what it needs must be there.
bool ciRun();

// A python with scipy was found when the tests were built.
bool scipyFound();
// Skips the test, or fails it under CI, where no python with scipy was found.
#define REQUIRE_SCIPY()                                                    \
  do {                                                                     \
    if (!scipyFound()) {                                                   \
      if (ciRun()) FAIL() << "no python with scipy";                       \
      GTEST_SKIP() << "no python with scipy";                              \
    }                                                                      \
  } while (0)

// scipy's loadmat of the whole file, as a user's script reads it: "" when it
// reads the file and "data_2" holds 6 x rows values, else what went wrong.
std::string scipyReadsWhole(const std::string& path, long long rows);

// Each test runs in a fresh temporary working directory.
class Simulate : public ScratchDirTest {};

// Step response of x1'' + 2*w*z*x1' + w^2*x1 = w^2*u from rest (z < 1).
double stepResponse(double t, double w, double z, double u);

// Every row of "data_2" (time, u, x1, der(x1), x2, der(x2)) belongs to one
// instant: its derivatives are those of its own states, input and parameters.
void expectRowsOfOneInstant(const MatData& data2, double w, double z);
