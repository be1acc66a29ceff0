#include "simulatelaunch.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "host/resultrows.h"

#ifndef WENDREL_SCIPY_PYTHON
#error "WENDREL_SCIPY_PYTHON must name a python with scipy, or be empty"
#endif

extern char** environ;

namespace {

void drain(int* fd, std::string* text) {
  char buffer[4096];
  const ssize_t n = read(*fd, buffer, sizeof buffer);
  if (n > 0) {
    text->append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    close(*fd);
    *fd = -1;
  }
}

// In the child, between fork and exec: only async-signal-safe calls. What the
// test process set for itself (ignored or blocked signals) is not handed on.
void resetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signo = 1; signo < NSIG; ++signo) {
    if (signo != SIGKILL && signo != SIGSTOP) signal(signo, SIG_DFL);
  }
}

// In the child: a user namespace that maps the test's user to root, a mount
// namespace of its own, and a small tmpfs on the directory, filled or made
// read-only. The maps are formatted before the fork.
struct NamespaceMaps {
  char uidMap[64];
  char gidMap[64];
};

// In the child: a file on a standard descriptor, as the shell's > and >> open it.
bool redirect(const std::string& path, bool append, int fd) {
  const int opened =
      open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
  return opened >= 0 && dup2(opened, fd) == fd && (opened == fd || close(opened) == 0);
}

// In the child: writes "step: errno N" on standard error and answers the exit
// status for the step. The errno goes as a number, which the test process puts
// in words: strerror is not async-signal-safe.
int failedStep(const char* step, int status) {
  const int error = errno;
  char line[128];
  size_t n = 0;
  for (const char* p = step; *p && n < 64; ++p) line[n++] = *p;
  for (const char* p = ": errno "; *p; ++p) line[n++] = *p;
  char digits[16];
  size_t count = 0;
  unsigned value = error < 0 ? 0 : static_cast<unsigned>(error);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) line[n++] = digits[--count];
  line[n++] = '\n';
  const ssize_t told = write(2, line, n);
  (void)told;
  return status;
}

// Writes the whole text; when it fails, errno tells why.
bool writeFile(const char* path, const char* text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t size = std::strlen(text);
  const ssize_t written = write(fd, text, size);
  const int error = written < 0 ? errno : EIO;  // a short write has no errno of its own
  close(fd);
  if (written == static_cast<ssize_t>(size)) return true;
  errno = error;
  return false;
}

// Answers 0 when the file system is in place, else the child's exit status,
// after the line of the step that failed. A refused unshare is the kernel's
// policy (a container's seccomp profile, user.max_user_namespaces = 0); any
// later step fails where the namespaces were granted.
int mountPrivately(const char* directory, PrivateFileSystem kind, const NamespaceMaps& maps) {
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failedStep("unshare", namespaceRefused);
  if (!writeFile("/proc/self/setgroups", "deny")) {
    return failedStep("setgroups", cannotMountPrivately);
  }
  if (!writeFile("/proc/self/uid_map", maps.uidMap)) {
    return failedStep("uid_map", cannotMountPrivately);
  }
  if (!writeFile("/proc/self/gid_map", maps.gidMap)) {
    return failedStep("gid_map", cannotMountPrivately);
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failedStep("making / private", cannotMountPrivately);
  }
  if (mount("tmpfs", directory, "tmpfs", 0, "size=64k") != 0) {
    return failedStep("tmpfs mount", cannotMountPrivately);
  }
  if (kind == PrivateFileSystem::readOnly) {
    if (mount("tmpfs", directory, nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") != 0) {
      return failedStep("read-only remount", cannotMountPrivately);
    }
    return 0;
  }
  // Filled to the last block: writes end with ENOSPC.
  const char* const filling = "filling the file system";
  char filler[4096] = {};
  char path[4200];
  const size_t length = std::strlen(directory);
  if (length + 8 > sizeof path) {
    errno = ENAMETOOLONG;
    return failedStep(filling, cannotMountPrivately);
  }
  std::memcpy(path, directory, length);
  std::memcpy(path + length, "/filler", 8);
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return failedStep(filling, cannotMountPrivately);
  errno = 0;
  while (write(fd, filler, sizeof filler) > 0) {
  }
  while (write(fd, filler, 1) > 0) {
  }
  const int error = errno;
  close(fd);
  if (error == ENOSPC) return 0;
  errno = error;
  return failedStep(filling, cannotMountPrivately);
}

}  // namespace

RunningProgram::RunningProgram(const Launch& l) : launch_(l) {
  std::vector<std::string> args = l.wrapper;
  args.push_back(l.program);
  if (l.library != WENDREL_LIBRARY_PATH) args.insert(args.end(), {"--library", l.library});
  args.insert(args.end(), l.options.begin(), l.options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = l.environment;
  std::vector<char*> envp;
  // A variable of the launch replaces an inherited one of the same name, which
  // getenv would find first.
  for (char** v = environ; *v; ++v) {
    const char* const end = std::strchr(*v, '=');
    const size_t length = end ? static_cast<size_t>(end - *v) : std::strlen(*v);
    bool replaced = false;
    for (const std::string& own : variables) {
      replaced = replaced || (own.size() > length && own[length] == '=' &&
                              own.compare(0, length, *v, length) == 0);
    }
    if (!replaced) envp.push_back(*v);
  }
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  directory_ = std::filesystem::absolute(l.directory).string();
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  if (l.fileSizeLimit >= 0) limit.rlim_cur = static_cast<rlim_t>(l.fileSizeLimit);
  const bool dropPrivileges = l.unprivileged && geteuid() == 0;
  const char* const unreachable = "the program or the unit cannot be reached as uid 65534\n";
  NamespaceMaps maps{};
  std::snprintf(maps.uidMap, sizeof maps.uidMap, "0 %u 1", static_cast<unsigned>(getuid()));
  std::snprintf(maps.gidMap, sizeof maps.gidMap, "0 %u 1", static_cast<unsigned>(getgid()));
  bool closed[3] = {};
  for (int fd : l.closedDescriptors) closed[fd] = true;

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    reaped_ = true;
    return;
  }
  const char* const executable = argv[0];
  const bool searchPath = std::strchr(executable, '/') == nullptr;
  // The run dies with the test process: its own process group keeps it from
  // the signals of the test's group (a timeout, Ctrl-C), and a test process
  // that is killed runs no destructor. A wrapper that runs the program as a
  // child of its own (timeout) gets SIGTERM, which it hands on to it.
  const pid_t testProcess = getpid();
  const int deathSignal = l.wrapper.empty() ? SIGKILL : SIGTERM;
  const bool errorPiped = l.standardError.empty() && !l.errorToOutput;
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    resetSignals();
    if (!l.standardOutput.empty()) {
      if (!redirect(l.standardOutput, l.appendOutput, 1)) _exit(125);
    } else {
      dup2(outPipe[1], 1);
    }
    if (l.errorToOutput) {
      if (dup2(1, 2) != 2) _exit(125);
    } else if (!l.standardError.empty()) {
      if (!redirect(l.standardError, l.appendError, 2)) _exit(125);
    } else {
      dup2(errPipe[1], 2);
    }
    if (dropPrivileges) {
      if (setgroups(0, nullptr) != 0 || setgid(unprivilegedGroup) != 0 ||
          setuid(unprivilegedUser) != 0 || setuid(0) == 0) {
        _exit(cannotDropPrivileges);
      }
      if (access(l.program.c_str(), X_OK) != 0 || access(l.library.c_str(), R_OK) != 0 ||
          access(directory_.c_str(), X_OK) != 0) {
        const ssize_t told = write(2, unreachable, std::strlen(unreachable));
        (void)told;
        _exit(unreachableAsUnprivileged);
      }
    }
    if (l.privateFileSystem != PrivateFileSystem::none) {
      const int status = mountPrivately(directory_.c_str(), l.privateFileSystem, maps);
      if (status != 0) _exit(status);
    }
    if (chdir(directory_.c_str()) != 0) _exit(125);
    if (l.removeDirectory && rmdir(directory_.c_str()) != 0) _exit(125);
    if (l.fileSizeLimit >= 0) {
      signal(SIGXFSZ, l.fileSizeSignal ? SIG_DFL : SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    // Set last: a change of the credentials clears it. A test process that
    // ended before this point is no longer the parent.
    if (prctl(PR_SET_PDEATHSIG, deathSignal) != 0 || getppid() != testProcess) _exit(125);
    for (int fd = 0; fd < 3; ++fd) {
      if (closed[fd]) close(fd);
    }
    if (searchPath) {
      execvpe(executable, argv.data(), envp.data());
    } else {
      execve(executable, argv.data(), envp.data());
    }
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(outPipe[0]);
    close(errPipe[0]);
    reaped_ = true;
    return;
  }
  setpgid(pid_, pid_);  // also here, so that the group exists before any signal
  outFd_ = l.standardOutput.empty() ? outPipe[0] : (close(outPipe[0]), -1);
  errFd_ = errorPiped ? errPipe[0] : (close(errPipe[0]), -1);
  deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(l.timeoutSeconds);
  lastSignal_ = std::chrono::steady_clock::now();
}

RunningProgram::~RunningProgram() {
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
  if (!reaped_) {
    killGroup();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void RunningProgram::killGroup() {
  if (pid_ > 0) kill(-pid_, SIGKILL);
}

// Waits up to timeoutMs for output (or just waits, once the output is
// closed) and collects it.
void RunningProgram::collect(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready <= 0) return;
  if (fds[0].revents) drain(&outFd_, &finished_.out);
  if (fds[1].revents) drain(&errFd_, &finished_.err);
}

// The output is closed and the program has ended (it is not reaped yet).
bool RunningProgram::ended() {
  if (outFd_ >= 0 || errFd_ >= 0) return false;
  if (reaped_ || pid_ <= 0) return true;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid == pid_;
}

bool RunningProgram::waitUntil(const std::function<bool()>& done) {
  while (!ended()) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline_) return false;
    collect(5);
  }
  return done();
}

void RunningProgram::send(int signo, bool alsoToGroup) {
  kill(pid_, signo);
  if (alsoToGroup) kill(-pid_, signo);
  ++finished_.signalsSent;
  lastSignal_ = std::chrono::steady_clock::now();
}

double RunningProgram::secondsSinceLastSignal() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - lastSignal_).count();
}

Finished RunningProgram::finish() {
  bool killed = false;
  while (!ended()) {
    collect(outFd_ >= 0 || errFd_ >= 0 ? 200 : 5);
    if (!killed && std::chrono::steady_clock::now() > deadline_) {
      killGroup();
      killed = true;
      ADD_FAILURE() << "the program did not end within " << launch_.timeoutSeconds << " s";
    }
  }
  int status = 0;
  if (!reaped_ && pid_ > 0) {
    // Anything the run left in its group (a wrapper's child) goes too; the
    // program itself has ended and is not reaped yet, so the group's number
    // cannot have passed to another.
    kill(-pid_, SIGKILL);
    pid_t got;
    while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (got == pid_) {
      finished_.signalled = WIFSIGNALED(status);
      finished_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return finished_;
}

Finished launch(const Launch& l) {
  RunningProgram program(l);
  for (const Trigger& t : l.signals) {
    const bool ready = program.waitUntil([&] {
      if (program.secondsSinceLastSignal() < t.afterPrevious) return false;
      if (!t.errContains.empty()) return program.err().find(t.errContains) != std::string::npos;
      return resultRowsIn(program.directory()) >= t.rows;
    });
    if (!ready) break;
    program.send(t.signo, t.alsoToGroup);
  }
  return program.finish();
}

Launch longRun() {
  Launch l;
  l.options = {"--stop", "1000000"};
  l.fileSizeLimit = 256 << 20;
  l.timeoutSeconds = 120;
  return l;
}

Finished simulate(std::vector<std::string> options) {
  Launch l;
  l.options = std::move(options);
  return launch(l);
}

std::string preparationFailure(const std::string& err) {
  std::string text = err;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t at = text.rfind(": errno ");
  if (at == std::string::npos || text.find('\n', at) != std::string::npos) return text;
  const std::string number = text.substr(at + 8);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return text;
  return text.substr(0, at + 2) + std::strerror(std::atoi(number.c_str()));
}

long long resultRowsIn(const std::string& directory) {
  long long rows = -1;
  std::string error;
  return readResultRows((directory + "/dsres.mat").c_str(), &rows, &error) ? rows : -1;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

double printed(const std::string& out, const std::string& name) {
  const size_t at = out.find("\n" + name + " = ");
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + name.size() + 4, nullptr);
}

bool ciRun() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

bool scipyFound() { return WENDREL_SCIPY_PYTHON[0] != '\0'; }

std::string scipyReadsWhole(const std::string& path, long long rows) {
  if (!scipyFound()) return "no python with scipy";
  Launch l;
  l.program = WENDREL_SCIPY_PYTHON;
  l.options = {"-c",
               "import sys, scipy.io\n"
               "m = scipy.io.loadmat(sys.argv[1])\n"
               "print(*m['data_2'].shape)\n",
               path};
  const Finished f = launch(l);
  if (f.status != 0) return "scipy refused it: " + f.err;
  const std::string expected = "6 " + std::to_string(rows) + "\n";
  return f.out == expected ? "" : "scipy read data_2 as " + f.out + ", not " + expected;
}

double stepResponse(double t, double w, double z, double u) {
  const double wd = w * std::sqrt(1 - z * z);
  return u * (1 - std::exp(-z * w * t) * (std::cos(wd * t) + z * w / wd * std::sin(wd * t)));
}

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
