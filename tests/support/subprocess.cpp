/*
 * Runs a function in a forked child under a time limit and returns what it wrote to a pipe and how
 * it ended. The parent reads to the end of the pipe before it waits, because a child with much
 * output would otherwise block on a full pipe and never finish.
 */
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace {

// Reads the pipe to its end, then collects the child.
ChildOutcome collect(pid_t pid, int readEnd) {
  ChildOutcome outcome;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(readEnd, buffer, sizeof buffer);
    if (n > 0) {
      outcome.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(readEnd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace

bool ChildOutcome::timedOut() const { return signal == SIGALRM || signal == SIGXCPU; }

ChildOutcome runInChild(unsigned seconds, void (*fn)(void* context, int fd), void* context,
                        ChildClock clock) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    close(fds[0]);
    if (clock == ChildClock::wall) {
      alarm(seconds);
    } else {
      // SIGXCPU at the limit, SIGKILL a second later; no core file.
      const rlimit cpu{seconds, seconds + 1}, core{0, 0};
      setrlimit(RLIMIT_CORE, &core);
      if (setrlimit(RLIMIT_CPU, &cpu) != 0) alarm(seconds);
    }
    fn(context, fds[1]);
    close(fds[1]);
    // Skips exit handlers and static destructors, which belong to the parent's run.
    _exit(0);
  }
  // While the parent held this end open, its read would never see the end of the pipe.
  close(fds[1]);
  return collect(pid, fds[0]);
}

void sendText(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    // An interrupted write is retried; a partial one advances and continues with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string describe(const ChildOutcome& outcome) {
  if (outcome.exited) return "exited with code " + std::to_string(outcome.exitCode);
  // Tested before the general signal case, since a timeout is also a signal.
  if (outcome.timedOut()) return "did not end in time";
  if (outcome.signal != 0) {
    return "ended by signal " + std::to_string(outcome.signal) + " (" +
           strsignal(outcome.signal) + ")";
  }
  return "could not be run";
}
