// The result-file tests' cases that mount a file system of the run's own, under
// the kernel policies that stop them, seen from outside: their test program
// runs under CI=true through a helper whose seccomp filter refuses one system
// call. Where unshare is refused (the user namespace itself, a policy of the
// machine), both cases are skipped, each with one line naming it; where mount
// is refused (the namespaces granted, a later step failing), both fail and name
// the step.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "refusingsyscall.h"
#include "simulatelaunch.h"
#include "support/subprocess.h"

#ifndef WENDREL_RESULTFILE_TEST_PATH
#error "WENDREL_RESULTFILE_TEST_PATH must name the result-file test program"
#endif
#ifndef WENDREL_REFUSING_SYSCALL_PATH
#error "WENDREL_REFUSING_SYSCALL_PATH must name the helper that refuses a system call"
#endif

namespace {

const char suite[] = "Files/UnwritableResultFile.IsRefusedWithItsCause/";
const char* const privateCases[] = {"ReadOnlyFileSystem", "FullFileSystem"};

struct PolicyCase {
  const char* name;
  const char* refusedCall;     // fails with EPERM in the test program and all it starts
  bool        needsNamespace;  // the kernel must grant a user namespace
  int         status;          // the test program's exit status
  const char* result;          // the start of each case's result line
  const char* line;            // a line of each case's report; "@" stands for the case's name
};
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class RefusedSystemCall : public Simulate, public ::testing::WithParamInterface<PolicyCase> {};

// "" where this kernel grants a user and a mount namespace, else why not.
std::string userNamespaceRefused() {
  const ChildOutcome probe = inChild(60, [](int fd) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) sendText(fd, std::to_string(errno));
  });
  if (!probe.ok()) return "the probe of unshare " + describe(probe);
  if (probe.output.empty()) return "";
  return std::string("unshare: ") + std::strerror(std::atoi(probe.output.c_str()));
}

// What gtest printed for one test: from its start to its result line, the last.
std::vector<std::string> reportOf(const std::string& out, const std::string& test) {
  std::vector<std::string> report;
  bool inside = false;
  for (const std::string& line : lines(out)) {
    if (line == "[ RUN      ] " + test) {
      report.clear();
      inside = true;
    }
    if (!inside) continue;
    report.push_back(line);
    // (a failed case's line goes on with ", where GetParam() = ...")
    for (const char* result : {"[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] "}) {
      const std::string start = result + test;
      if (line.rfind(start + " (", 0) == 0 || line.rfind(start + ", ", 0) == 0) return report;
    }
  }
  return {};
}

// The inner program's output, shifted right so that its result lines are not
// taken for the outer program's own where a failure message shows them.
std::string indented(const std::string& text) {
  std::string shown;
  for (const std::string& line : lines(text)) shown += "    | " + line + "\n";
  return shown;
}

TEST_P(RefusedSystemCall, DecidesThePrivateFileSystemCases) {
  const PolicyCase& c = GetParam();
  if (c.needsNamespace) {
    const std::string refused = userNamespaceRefused();
    if (!refused.empty()) {
      GTEST_SKIP() << c.name << " did not run: this kernel refuses a user namespace (" << refused
                   << ")";
    }
  }
  std::string filter = "--gtest_filter=";
  for (const char* name : privateCases) filter += std::string(suite) + name + ":";
  Launch l;
  l.wrapper = {WENDREL_REFUSING_SYSCALL_PATH, c.refusedCall};
  l.program = WENDREL_RESULTFILE_TEST_PATH;
  // One plain run of the two cases, whatever GTEST_ variables this process was
  // given; no report file of its own beside the outer program's.
  l.options = {filter, "--gtest_repeat=1", "--gtest_shuffle=0", "--gtest_color=no",
               "--gtest_brief=0", "--gtest_output="};
  l.environment = {"CI=true"};
  l.timeoutSeconds = 300;
  const Finished run = launch(l);
  if (run.status == seccompRefused) {
    GTEST_SKIP() << c.name << " did not run: " << preparationFailure(run.err);
  }
  const std::string shown = "\n" + indented(run.out + run.err);
  EXPECT_EQ(run.status, c.status) << shown;
  EXPECT_FALSE(run.signalled);
  for (const char* name : privateCases) {
    const std::string test = std::string(suite) + name;
    const std::vector<std::string> report = reportOf(run.out, test);
    ASSERT_FALSE(report.empty()) << "no report of " << test << shown;
    EXPECT_EQ(report.back().rfind(std::string(c.result) + " " + test, 0), 0u)
        << indented(report.back());
    std::string line = c.line;
    const size_t at = line.find('@');
    if (at != std::string::npos) line.replace(at, 1, name);
    EXPECT_EQ(std::count(report.begin(), report.end(), line), 1)
        << "no line \"" << line << "\" in the report of " << test << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seccomp, RefusedSystemCall,
    ::testing::Values(
        PolicyCase{"Unshare", "unshare", false, 0, "[  SKIPPED ]",
                   "@ did not run: this kernel refuses a user namespace "
                   "(unshare: Operation not permitted)"},
        PolicyCase{"Mount", "mount", true, 1, "[  FAILED  ]",
                   "cannot mount a file system of the run's own: making / private: "
                   "Operation not permitted"}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

}  // namespace
