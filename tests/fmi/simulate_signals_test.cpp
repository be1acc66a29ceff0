// Stop signals of the simulate program as users and tools send them: the
// first one ends the run after the current step (the unit closes the file,
// the summary shows where the run stopped, the exit status is 128 + the
// signal's number); the same request sent again at once, as timeout and
// service managers send it to the program and its process group, changes
// nothing; one that comes more than a second later ends the program at once.
// The signals are sent once the file holds rows, in runs far too long to end
// by themselves.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "simulatelaunch.h"

namespace {

// The summary of a run that a stop signal ended after some whole steps of
// 0.0001 s (or of the step given, as the program shows it, which divides a
// millisecond): its lines, the steps and the rows they give.
struct StoppedRun {
  long long   steps = -1;
  std::string time;  // as printed
  long long   rows = -1;
};

StoppedRun expectStoppedSummary(const Finished& run, const char* signal,
                                const std::string& step = "0.0001") {
  StoppedRun s;
  std::smatch m;
  const std::vector<std::string> outLines = lines(run.out);
  EXPECT_EQ(outLines.size(), 4u) << run.out;
  const std::string stepPattern = std::regex_replace(step, std::regex("\\."), "\\.");
  if (outLines.size() != 4u ||
      !std::regex_match(outLines[0], m,
                        std::regex("simulated ([0-9]+) steps of " + stepPattern +
                                   " s to t = (\\S+) s with u = 1"))) {
    ADD_FAILURE() << "no summary of whole steps: " << run.out;
    return s;
  }
  const double h = std::strtod(step.c_str(), nullptr);
  s.steps = std::stoll(m[1]);
  s.time = m[2].str();
  EXPECT_EQ(std::strtod(s.time.c_str(), nullptr), static_cast<double>(s.steps) * h)
      << "the time of the last whole step";
  // Every (1 ms / h)-th step is on the millisecond grid.
  s.rows = s.steps / std::llround(1e-3 / h) + 1;
  EXPECT_EQ(outLines[1], "dsres.mat: " + std::to_string(s.rows) + (s.rows == 1 ? " row" : " rows"));
  EXPECT_NE(run.err.find("simulate: stopped by " + std::string(signal) + " at t = " + s.time +
                         " s after " + std::to_string(s.steps) + " of "),
            std::string::npos)
      << run.err;
  return s;
}

// The file that a stopped run leaves: complete, its rows those the summary
// counts, read whole by scipy as well as by libmatio.
void expectCompleteFile(const StoppedRun& s) {
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened) << "the unit closed the file";
  const MatData& data2 = f.matrices["data_2"];
  ASSERT_EQ(data2.cols, s.rows);
  EXPECT_NEAR(data2.at(0, data2.cols - 1), static_cast<double>(s.rows - 1) * 0.001, 1e-3);
  expectRowsOfOneInstant(data2, 1.0, 0.3);
  EXPECT_EQ(scipyReadsWhole("dsres.mat", s.rows), "");
}

struct SignalCase {
  const char* name;
  int         signo;
  bool        alsoToGroup;  // sent again at once to the process group
  const char* step = "0.0001";  // as the program shows it; 10^6 s of such steps
  const char* steps = "10000000000";
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public Simulate, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignal, EndsTheRunWithASummaryAndAReadableFile) {
  const SignalCase& c = GetParam();
  REQUIRE_SCIPY();
  Launch l;
  l.options = {"--stop", "1000000", "--step", c.step};
  Trigger t{c.signo, 200};
  t.alsoToGroup = c.alsoToGroup;
  l.signals = {t};
  // Bounds what a program that goes on after the signal writes and how long
  // it runs; a run that stops as it should stays far below both.
  l.fileSizeLimit = 256 << 20;
  l.timeoutSeconds = 60;
  const Finished run = launch(l);
  ASSERT_EQ(run.signalsSent, 1);
  EXPECT_FALSE(run.signalled) << "the program ended by the signal itself";
  EXPECT_EQ(run.status, 128 + c.signo) << run.err;
  const char* const name = c.signo == SIGINT ? "SIGINT" : c.signo == SIGTERM ? "SIGTERM" : "SIGHUP";
  const StoppedRun s = expectStoppedSummary(run, name, c.step);
  EXPECT_EQ(run.err, "simulate: stopped by " + std::string(name) + " at t = " + s.time +
                         " s after " + std::to_string(s.steps) + " of " + c.steps + " steps\n");
  EXPECT_GE(s.rows, 200);
  expectCompleteFile(s);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignal,
    ::testing::Values(SignalCase{"SIGINT", SIGINT, false}, SignalCase{"SIGTERM", SIGTERM, false},
                      SignalCase{"SIGHUP", SIGHUP, false},
                      SignalCase{"SIGTERMToProgramAndGroup", SIGTERM, true},
                      SignalCase{"SIGINTToProgramAndGroup", SIGINT, true},
                      SignalCase{"SIGHUPToProgramAndGroup", SIGHUP, true},
                      // Exactly the most steps a run may take: 10^6 s / 1e-6 s.
                      SignalCase{"SIGTERMAtTheStepLimit", SIGTERM, false, "1e-06",
                                 "1000000000000"}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// timeout sends SIGTERM to the program and then to its process group. The
// run ends with its summary and a file that scipy reads whole. (timeout itself
// then exits with 124.)
TEST_F(Simulate, TimeoutEndsTheRunWithASummary) {
  REQUIRE_SCIPY();
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("run " + std::to_string(k + 1));
    Launch l;
    l.wrapper = {"timeout", "0.5"};
    l.options = {"--stop", "100000"};
    l.fileSizeLimit = 512 << 20;
    l.timeoutSeconds = 60;
    const Finished run = launch(l);
    EXPECT_EQ(run.status, 124) << run.err;
    const StoppedRun s = expectStoppedSummary(run, "SIGTERM");
    EXPECT_EQ(run.err, "simulate: stopped by SIGTERM at t = " + s.time + " s after " +
                           std::to_string(s.steps) + " of 1000000000 steps\n");
    expectCompleteFile(s);
  }
}

// A second signal more than a second after the first ends the program at
// once: the stand-in unit waits in fmiTerminate after the first one, as a
// slow close would. (The test's own bound stays far below the stand-in's
// wait of 60 s.)
TEST_F(Simulate, SecondSignalLaterEndsAtOnce) {
  Launch l;
  l.options = {"--library", WENDREL_FAKE_UNIT_PATH, "--stop", "1000000"};
  l.environment = {"WENDREL_FAKE_ANSWER=terminate-waits"};
  Trigger first{SIGINT, -1, "fmiInitialize: started"};
  Trigger second{SIGINT, -1, "fmiTerminate: waiting"};
  second.afterPrevious = 3.0;
  l.signals = {first, second};
  l.timeoutSeconds = 40;
  const Finished run = launch(l);
  EXPECT_EQ(run.signalsSent, 2) << "the first signal let the run close: " << run.err;
  EXPECT_TRUE(run.signalled);
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(run.out, "");
}

// The same signal again soon after the first is the same request: the
// stand-in unit's slow close goes on to its end, and the run ends with its
// summary.
TEST_F(Simulate, SecondSignalSoonAfterIsTheSameRequest) {
  Launch l;
  l.options = {"--library", WENDREL_FAKE_UNIT_PATH, "--stop", "1000000"};
  l.environment = {"WENDREL_FAKE_ANSWER=terminate-briefly"};
  l.signals = {Trigger{SIGTERM, -1, "fmiInitialize: started"},
               Trigger{SIGTERM, -1, "fmiTerminate: waiting"}};
  l.timeoutSeconds = 40;
  const Finished run = launch(l);
  EXPECT_EQ(run.signalsSent, 2);
  EXPECT_FALSE(run.signalled) << "the second signal ended the program";
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  EXPECT_NE(run.err.find("simulate: stopped by SIGTERM"), std::string::npos) << run.err;
}

// Under nohup SIGHUP stays ignored: the run goes on after it, and SIGTERM
// still stops it.
TEST_F(Simulate, SignalIgnoredAtTheStartStaysIgnored) {
  Launch l;
  l.wrapper = {"nohup"};
  l.options = {"--stop", "1000000"};
  l.signals = {Trigger{SIGHUP, 200}, Trigger{SIGTERM, 5000}};
  l.fileSizeLimit = 256 << 20;
  l.timeoutSeconds = 60;
  const Finished run = launch(l);
  ASSERT_EQ(run.signalsSent, 2) << "the run ended before SIGTERM: " << run.err;
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  const StoppedRun s = expectStoppedSummary(run, "SIGTERM");
  EXPECT_GE(s.rows, 5000);
}

// A test program killed from outside (a timeout of ctest or of scripts/test,
// Ctrl-C) takes the runs it launched with it, also one that a wrapper runs as
// its own child: nothing goes on computing and writing after it. A child of
// this process stands in for the test program; this process adopts what it
// leaves behind (a subreaper), so that it sees every such process end.
struct OrphanCase {
  const char*              name;
  std::vector<std::string> wrapper;
};
void PrintTo(const OrphanCase& c, std::ostream* os) { *os << c.name; }

class LaunchedProgram : public Simulate, public ::testing::WithParamInterface<OrphanCase> {};

// Waits up to the bound for the pid written to fd; -1 when none came.
pid_t reportedPid(int fd, int timeoutMs) {
  pollfd ready{fd, POLLIN, 0};
  pid_t pid = -1;
  if (poll(&ready, 1, timeoutMs) == 1 && read(fd, &pid, sizeof pid) != sizeof pid) pid = -1;
  return pid;
}

// Reaps every child of this process until none is left (true) or the bound
// has passed (false).
bool allChildrenEnded(std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(-1, &status, WNOHANG);
    if (got < 0 && errno == ECHILD) return true;
    if (got > 0) continue;
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(10000);
  }
}

TEST_P(LaunchedProgram, EndsWithItsTestProgram) {
  const OrphanCase& c = GetParam();
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Adoptions {
    ~Adoptions() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } adoptions;
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t testProgram = fork();
  ASSERT_GE(testProgram, 0);
  if (testProgram == 0) {
    close(report[0]);
    // 10^12 steps of the stand-in unit, which writes nothing: left behind,
    // the run would go on for hours without a sign. Stopped by a signal, it
    // closes within about 2 s.
    Launch l;
    l.wrapper = c.wrapper;
    l.options = {"--library", WENDREL_FAKE_UNIT_PATH, "--stop", "2000000", "--step", "2e-6"};
    l.environment = {"WENDREL_FAKE_ANSWER=terminate-briefly"};
    l.timeoutSeconds = 600;
    RunningProgram running(l);
    const bool started = running.waitUntil(
        [&] { return running.err().find("fmiInitialize: started") != std::string::npos; });
    const pid_t pid = started ? running.pid() : -1;
    if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(1);
    for (;;) pause();  // until it is killed, as a hung test program would be
  }
  close(report[1]);
  const pid_t launched = reportedPid(report[0], 120000);
  close(report[0]);
  kill(testProgram, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(testProgram, &status, 0), testProgram);
  ASSERT_GT(launched, 0) << "the run did not start";
  const bool ended = allChildrenEnded(std::chrono::seconds(60));
  EXPECT_TRUE(ended) << "the launched program outlived its test program";
  if (!ended) {
    kill(-launched, SIGKILL);  // its group: the program and a wrapper's child
    allChildrenEnded(std::chrono::seconds(60));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, LaunchedProgram,
    ::testing::Values(OrphanCase{"Program", {}},
                      OrphanCase{"ProgramUnderTimeout", {"timeout", "1000"}}),
    [](const ::testing::TestParamInfo<OrphanCase>& info) { return std::string(info.param.name); });

}  // namespace
