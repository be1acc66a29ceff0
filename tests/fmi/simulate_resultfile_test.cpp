// The simulate program holds "dsres.mat" for its run: it opens the file before
// the unit does, refuses anything that is not a regular file and leaves it
// untouched, names the cause when the file cannot be written, locks it so that
// a second run in the same directory is refused, and keeps the standard
// descriptors from becoming the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/resultrows.h"
#include "simulatelaunch.h"

namespace {

namespace fs = std::filesystem;

const char olderFile[] = "an older file";

// Puts a directory's mode back when the test ends, however it ends, so that
// the scratch directory can be removed.
struct ModeRestored {
  std::string path;
  mode_t      mode;
  ~ModeRestored() { chmod(path.c_str(), mode); }
};

// What stands at "run/dsres.mat" (or around it) before the run.
enum class Setup {
  removedDirectory,   // the working directory is gone before the program starts
  readOnlyDirectory,  // mode 0555, the program run as an unprivileged user
  readOnlyFile,       // an older file of mode 0444, likewise
  readOnlyFileSystem,
  directory,
  fifo,
  socket,
  deviceLink,         // a link to /dev/full
  linkToNowhere,      // a link to "missing.mat" beside it
  linkIntoNowhere,    // a link into a directory that does not exist
  fileSizeLimit,      // 100 bytes
  fullFileSystem,
};

struct UnwritableCase {
  const char* name;
  Setup       setup;
  const char* err;  // the whole standard error stream
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableResultFile : public Simulate,
                             public ::testing::WithParamInterface<UnwritableCase> {};

// The type of what the name leads to, or of the name itself (a link).
mode_t typeOf(const char* path, bool followLinks) {
  struct stat st {};
  const int got = followLinks ? stat(path, &st) : lstat(path, &st);
  return got == 0 ? st.st_mode & S_IFMT : 0;
}

TEST_P(UnwritableResultFile, IsRefusedWithItsCause) {
  const UnwritableCase& c = GetParam();
  const bool unprivileged = c.setup == Setup::readOnlyDirectory || c.setup == Setup::readOnlyFile;
  Launch l;
  // The unprivileged user must be able to pass through the scratch directory
  // and to run the program and load the unit, wherever the build lies: it
  // runs copies of them in the scratch directory.
  if (unprivileged) {
    ASSERT_EQ(chmod(".", 0711), 0);
    ASSERT_EQ(mkdir("bin", 0755), 0);
    const fs::path bin = fs::absolute("bin");
    fs::copy_file(WENDREL_SIMULATE_PATH, bin / "simulate");
    fs::copy_file(WENDREL_LIBRARY_PATH, bin / "Wendrel.so");
    ASSERT_EQ(chmod("bin/simulate", 0755), 0);
    ASSERT_EQ(chmod("bin/Wendrel.so", 0755), 0);
    l.program = (bin / "simulate").string();
    l.library = (bin / "Wendrel.so").string();
  }
  ASSERT_EQ(mkdir("run", 0755), 0);
  ModeRestored restored{"run", 0755};
  int listener = -1;
  switch (c.setup) {
    case Setup::removedDirectory: l.removeDirectory = true; break;
    case Setup::readOnlyDirectory: ASSERT_EQ(chmod("run", 0555), 0); break;
    case Setup::readOnlyFile:
      std::ofstream("run/dsres.mat") << olderFile;
      ASSERT_EQ(chmod("run/dsres.mat", 0444), 0);
      break;
    case Setup::readOnlyFileSystem: l.privateFileSystem = PrivateFileSystem::readOnly; break;
    case Setup::directory: ASSERT_EQ(mkdir("run/dsres.mat", 0700), 0); break;
    case Setup::fifo: ASSERT_EQ(mkfifo("run/dsres.mat", 0600), 0); break;
    case Setup::socket: {
      listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(listener, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "run/dsres.mat");
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(listener, 1), 0);
      break;
    }
    case Setup::deviceLink: ASSERT_EQ(symlink("/dev/full", "run/dsres.mat"), 0); break;
    case Setup::linkToNowhere: ASSERT_EQ(symlink("missing.mat", "run/dsres.mat"), 0); break;
    case Setup::linkIntoNowhere:
      ASSERT_EQ(symlink("no/such/directory/x.mat", "run/dsres.mat"), 0);
      break;
    case Setup::fileSizeLimit: l.fileSizeLimit = 100; break;
    case Setup::fullFileSystem: l.privateFileSystem = PrivateFileSystem::full; break;
  }
  l.options = {"--stop", "0.01"};
  l.directory = "run";
  l.unprivileged = unprivileged;
  l.timeoutSeconds = 60;  // a program that blocks on the file fails the test
  const Finished run = launch(l);
  if (listener >= 0) close(listener);
  // A kernel that refuses the user namespace itself is a policy of the machine
  // (a container's seccomp profile, user.max_user_namespaces = 0): the case is
  // skipped, also under CI. A step that fails once the namespaces are granted
  // fails the case under CI.
  if (run.status == namespaceRefused) {
    GTEST_SKIP() << c.name << " did not run: this kernel refuses a user namespace ("
                 << preparationFailure(run.err) << ")";
  }
  if (run.status == cannotMountPrivately) {
    const std::string why =
        "cannot mount a file system of the run's own: " + preparationFailure(run.err);
    if (ciRun()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  if (run.status == cannotDropPrivileges || run.status == unreachableAsUnprivileged) {
    const std::string why = "cannot prepare the run (exit status " + std::to_string(run.status) +
                            "): " + run.err;
    if (ciRun()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, "");

  // What was there is left as it was; no file is left where there was none.
  switch (c.setup) {
    case Setup::removedDirectory: EXPECT_FALSE(fs::exists("run")); break;
    case Setup::readOnlyDirectory:
    case Setup::readOnlyFileSystem: EXPECT_FALSE(fs::exists("run/dsres.mat")); break;
    case Setup::readOnlyFile: EXPECT_EQ(readText("run/dsres.mat"), olderFile); break;
    case Setup::directory: EXPECT_EQ(typeOf("run/dsres.mat", false), S_IFDIR); break;
    case Setup::fifo: EXPECT_EQ(typeOf("run/dsres.mat", false), S_IFIFO); break;
    case Setup::socket: EXPECT_EQ(typeOf("run/dsres.mat", false), S_IFSOCK); break;
    case Setup::deviceLink:
      EXPECT_EQ(typeOf("run/dsres.mat", false), S_IFLNK);
      EXPECT_EQ(typeOf("run/dsres.mat", true), S_IFCHR);
      break;
    case Setup::linkToNowhere:
    case Setup::linkIntoNowhere:
      EXPECT_EQ(typeOf("run/dsres.mat", false), S_IFLNK);
      EXPECT_EQ(typeOf("run/dsres.mat", true), 0) << "nothing was made where it points";
      EXPECT_FALSE(fs::exists("run/missing.mat"));
      break;
    case Setup::fileSizeLimit:
      // What the unit's start wrote up to the limit, nothing more.
      EXPECT_EQ(fs::file_size("run/dsres.mat"), 100u);
      break;
    case Setup::fullFileSystem: break;  // the file system went with the run
  }
}

// The program's own refusal: one line, before the unit is loaded.
#define REFUSED(what) "simulate: dsres.mat " what "; nothing was simulated\n"
// The unit's start failed: its text on stderr (without a line break), its
// Error, and the program's line with the cause.
#define START_FAILED(cause)                                                               \
  "Failed to open result dsres.mat\n"                                                     \
  "Wendrel [Error]: fmiInitialize: Failed to open result dsres.mat\n"                     \
  "simulate: fmiInitialize answered Error; nothing was simulated; dsres.mat: " cause "\n"

INSTANTIATE_TEST_SUITE_P(
    Files, UnwritableResultFile,
    ::testing::Values(
        UnwritableCase{"RemovedDirectory", Setup::removedDirectory,
                       "simulate: dsres.mat: No such file or directory; nothing was simulated\n"},
        UnwritableCase{"ReadOnlyDirectory", Setup::readOnlyDirectory,
                       "simulate: dsres.mat: Permission denied; nothing was simulated\n"},
        UnwritableCase{"ReadOnlyFile", Setup::readOnlyFile,
                       "simulate: dsres.mat: Permission denied; nothing was simulated\n"},
        UnwritableCase{"ReadOnlyFileSystem", Setup::readOnlyFileSystem,
                       "simulate: dsres.mat: Read-only file system; nothing was simulated\n"},
        UnwritableCase{"Directory", Setup::directory, REFUSED("is a directory, not a regular file")},
        UnwritableCase{"Fifo", Setup::fifo, REFUSED("is a FIFO, not a regular file")},
        UnwritableCase{"Socket", Setup::socket, REFUSED("is a socket, not a regular file")},
        UnwritableCase{"LinkToADevice", Setup::deviceLink,
                       REFUSED("is a character device, not a regular file")},
        UnwritableCase{"LinkToNowhere", Setup::linkToNowhere, REFUSED("is a link to nowhere")},
        UnwritableCase{"LinkIntoNowhere", Setup::linkIntoNowhere, REFUSED("is a link to nowhere")},
        UnwritableCase{"FileSizeLimit", Setup::fileSizeLimit, START_FAILED("File too large")},
        UnwritableCase{"FullFileSystem", Setup::fullFileSystem,
                       START_FAILED("No space left on device")}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) {
      return std::string(info.param.name);
    });

// A run that fails before the unit writes the file (a missing library, a
// start that the unit refuses) leaves an earlier file with its bytes and its
// times, an empty one among them, and no file where there was none.
TEST_F(Simulate, FailedStartLeavesTheFileAsItWas) {
  struct Failure {
    const char*              name;
    std::vector<std::string> options;
    std::vector<std::string> environment;
    const char*              err;
  };
  const Failure failures[] = {
      {"missing library",
       {"--library", "missing.so"},
       {},
       "simulate: cannot load ./missing.so: No such file or directory\n"},
      {"refused start",
       {"--library", WENDREL_FAKE_UNIT_PATH},
       {"WENDREL_FAKE_ANSWER=initialize-file-error"},
       "Fake [Error]: fmiInitialize: Failed to open result dsres.mat\n"
       "simulate: fmiInitialize answered Error; nothing was simulated\n"},
  };
  const char* const earlierFiles[] = {nullptr, "", olderFile};
  for (const Failure& failure : failures) {
    for (const char* earlier : earlierFiles) {
      SCOPED_TRACE(std::string(failure.name) + ", earlier file: " +
                   (earlier ? "\"" + std::string(earlier) + "\"" : "none"));
      fs::remove("dsres.mat");
      const timespec older[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
      if (earlier) {
        std::ofstream("dsres.mat") << earlier;
        ASSERT_EQ(utimensat(AT_FDCWD, "dsres.mat", older, 0), 0);
      }
      Launch l;
      l.options = failure.options;
      l.options.insert(l.options.end(), {"--stop", "0.004"});
      l.environment = failure.environment;
      const Finished run = launch(l);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, failure.err);
      if (!earlier) {
        EXPECT_FALSE(fs::exists("dsres.mat")) << "the file held for the run is removed";
        continue;
      }
      ASSERT_TRUE(fs::exists("dsres.mat"));
      EXPECT_EQ(readText("dsres.mat"), earlier);
      struct stat after {};
      ASSERT_EQ(stat("dsres.mat", &after), 0);
      EXPECT_EQ(after.st_mtim.tv_sec, older[1].tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, older[1].tv_nsec);
    }
  }
}

// A second run in the same directory is refused at once while the first one
// runs; the first run's file holds exactly its own rows (u = 1 in each).
TEST_F(Simulate, SecondRunInTheDirectoryIsRefused) {
  Launch first = longRun();
  RunningProgram running(first);
  ASSERT_TRUE(running.waitUntil([&] { return resultRowsIn(running.directory()) >= 100; }))
      << running.err();

  Launch second;
  second.options = {"--stop", "1", "--input", "2"};
  second.timeoutSeconds = 60;
  const Finished refused = launch(second);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "simulate: dsres.mat is in use by another run; nothing was simulated\n");
  EXPECT_EQ(refused.out, "");

  ASSERT_TRUE(running.waitUntil([&] { return resultRowsIn(running.directory()) >= 2000; }))
      << "the first run did not go on: " << running.err();
  running.send(SIGTERM);
  const Finished run = running.finish();
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  const MatData& data2 = f.matrices["data_2"];
  EXPECT_NE(run.out.find("\ndsres.mat: " + std::to_string(data2.cols) + " rows\n"),
            std::string::npos)
      << run.out;
  int otherInput = 0;
  for (int j = 0; j < data2.cols; ++j) {
    if (data2.at(1, j) != 1.0) ++otherInput;
    if (j > 0 && !(data2.at(0, j) > data2.at(0, j - 1))) {
      ADD_FAILURE() << "row " << j << " does not follow the one before in time";
      break;
    }
  }
  EXPECT_EQ(otherInput, 0) << "rows of another run";
}

// A standard output or error stream that is the result file, however the
// shell reached it: the unit would write the file and the program its
// summary or its lines over it. The run is refused before the unit is
// loaded, with one line on a stream that is not the file (none when both
// are), and the file is left as the shell left it: empty after > and 2>, an
// earlier result byte for byte after >> and 2>>. Standard input may be the
// file: it is never written.
struct RedirectCase {
  const char* name;
  const char* outputTo;  // a file for the standard output, else a pipe
  bool        appendOutput;
  const char* errorTo;  // a file for the standard error stream, else a pipe
  bool        appendError;
  bool        errorToOutput;  // 2>&1
  bool        earlierResult;  // dsres.mat holds the result of an earlier run
  int         status;
  const char* out;  // what the pipes carry
  const char* err;
};
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class StandardStreamIsTheFile : public Simulate,
                                public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(StandardStreamIsTheFile, IsRefusedAndTheFileLeftAsItWas) {
  const RedirectCase& c = GetParam();
  Bytes expected;
  if (c.earlierResult) {
    ASSERT_EQ(simulate({"--stop", "0.1"}).status, 0);
    expected = readBytes("dsres.mat");
    ASSERT_GT(expected.size(), 0u);
    ASSERT_EQ(link("dsres.mat", "hard.mat"), 0);
  }
  ASSERT_EQ(symlink(".", "here"), 0);
  Launch l;
  l.options = {"--stop", "0.01"};
  l.standardOutput = c.outputTo;
  l.appendOutput = c.appendOutput;
  l.standardError = c.errorTo;
  l.appendError = c.appendError;
  l.errorToOutput = c.errorToOutput;
  const Finished run = launch(l);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  if (c.status != 0) {
    EXPECT_EQ(readBytes("dsres.mat"), expected);
    return;
  }
  // Both streams elsewhere: the run as usual.
  EXPECT_NE(readText(c.outputTo).find("\ndsres.mat: 11 rows\n"), std::string::npos)
      << readText(c.outputTo);
  EXPECT_EQ(readText(c.errorTo), "");
  EXPECT_EQ(resultRowsIn("."), 11);
}

#define IS_THE(stream) "simulate: dsres.mat is the " stream " of this run; nothing was simulated\n"

INSTANTIATE_TEST_SUITE_P(
    Redirections, StandardStreamIsTheFile,
    ::testing::Values(
        RedirectCase{"Output", "dsres.mat", false, "", false, false, false, 1, "",
                     IS_THE("standard output")},
        RedirectCase{"OutputAppended", "dsres.mat", true, "", false, false, true, 1, "",
                     IS_THE("standard output")},
        RedirectCase{"Error", "", false, "dsres.mat", false, false, false, 1,
                     IS_THE("standard error"), ""},
        RedirectCase{"ErrorAppended", "", false, "dsres.mat", true, false, true, 1,
                     IS_THE("standard error"), ""},
        RedirectCase{"BothAppended", "dsres.mat", true, "", false, true, true, 1, "", ""},
        RedirectCase{"OutputThroughAHardLink", "hard.mat", true, "", false, false, true, 1, "",
                     IS_THE("standard output")},
        RedirectCase{"ErrorThroughALinkedDirectory", "", false, "here/dsres.mat", true, false,
                     true, 1, IS_THE("standard error"), ""},
        RedirectCase{"BothElsewhere", "out.txt", false, "err.txt", false, false, true, 0, "",
                     ""}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

// The summary counts the rows of the file that this run wrote, whatever its
// name is by then: renamed during the run (a user keeping a result, a log
// rotation), while another run writes a new "dsres.mat".
TEST_F(Simulate, SummaryCountsTheRowsOfItsOwnFile) {
  Launch first = longRun();
  RunningProgram running(first);
  ASSERT_TRUE(running.waitUntil([&] { return resultRowsIn(running.directory()) >= 2000; }))
      << running.err();
  ASSERT_EQ(rename("dsres.mat", "first.mat"), 0);
  const Finished second = simulate({"--stop", "1"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("\ndsres.mat: 1001 rows\n"), std::string::npos) << second.out;

  running.send(SIGTERM);
  const Finished run = running.finish();
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  MatFile f = readWithMatio("first.mat");
  ASSERT_TRUE(f.opened);
  const int rows = f.matrices["data_2"].cols;
  EXPECT_GE(rows, 2000);
  EXPECT_NE(run.out.find("\ndsres.mat: " + std::to_string(rows) + " rows\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(resultRowsIn("."), 1001) << "the second run's file is its own";
}

// Started with standard input, output or error closed (as from some daemons),
// the program keeps them from becoming "dsres.mat": while it runs, none of 0,
// 1 and 2 is the file, and messages of a closed stream (the summary, the stop
// line) go nowhere instead of into it.
struct ClosedCase {
  const char*      name;
  std::vector<int> closed;
  bool             completes = false;  // a short run that ends by itself, with exit status 0
};
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedDescriptors : public Simulate, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedDescriptors, NeverBecomeTheResultFile) {
  const ClosedCase& c = GetParam();
  if (c.completes) {
    // The summary goes nowhere, and that is no failure.
    Launch l;
    l.options = {"--stop", "0.01"};
    l.closedDescriptors = c.closed;
    const Finished run = launch(l);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    MatFile f = readWithMatio("dsres.mat");
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.matrices["data_2"].cols, 11);
    return;
  }
  Launch l = longRun();
  l.closedDescriptors = c.closed;
  RunningProgram running(l);
  ASSERT_TRUE(running.waitUntil([&] { return resultRowsIn(running.directory()) >= 100; }))
      << running.err();
  const fs::path file = fs::canonical("dsres.mat");
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code ec;
    const fs::path target =
        fs::read_symlink("/proc/" + std::to_string(running.pid()) + "/fd/" + std::to_string(fd), ec);
    EXPECT_FALSE(ec) << "descriptor " << fd << " is not open: " << ec.message();
    EXPECT_NE(target, file) << "descriptor " << fd;
  }
  running.send(SIGTERM);
  const Finished run = running.finish();
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  long long rows = -1;
  std::string error;
  ASSERT_TRUE(readResultRows("dsres.mat", &rows, &error)) << error;
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  EXPECT_EQ(f.matrices["data_2"].cols, rows);
  expectRowsOfOneInstant(f.matrices["data_2"], 1.0, 0.3);
  // No stray bytes after the counted rows.
  if (scipyFound()) {
    EXPECT_EQ(scipyReadsWhole("dsres.mat", rows), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedDescriptors,
    ::testing::Values(ClosedCase{"Input", {0}}, ClosedCase{"Output", {1}},
                      ClosedCase{"Error", {2}}, ClosedCase{"All", {0, 1, 2}},
                      ClosedCase{"OutputOfACompletedRun", {1}, true},
                      ClosedCase{"AllOfACompletedRun", {0, 1, 2}, true}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

}  // namespace
