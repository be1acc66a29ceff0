// Runs test code in a child process, to bound a call in time: a call that does
// not end fails the test instead of hanging it.
#pragma once

#include <string>
#include <type_traits>

struct ChildOutcome {
  bool        exited   = false;  // ended through _exit or exit
  int         exitCode = -1;     // when exited
  int         signal   = 0;      // the signal that ended it, else 0
  std::string output;            // everything the child wrote to its descriptor

  bool ok() const { return exited && exitCode == 0; }
  bool timedOut() const;  // ended by its bound in time
};

// What the child's seconds count. Wall time runs on while a busy machine lets
// the child wait for a core; processor time counts only the child's own work,
// so a bound in it keeps its margin under load, for work that computes and
// does not wait.
enum class ChildClock { wall, processor };

// Forks; the child arms alarm(seconds) (or, on the processor clock, a limit of
// seconds of processor time, past which SIGXCPU ends it), calls fn(context, fd)
// and ends with _exit(0) (no exit handlers, no buffered output of the parent
// written twice). fd is a pipe whose bytes come back in output. The parent
// waits for the child.
ChildOutcome runInChild(unsigned seconds, void (*fn)(void* context, int fd), void* context,
                        ChildClock clock = ChildClock::wall);

// The same for a callable taking the descriptor.
template <class F>
ChildOutcome inChild(unsigned seconds, F&& f, ChildClock clock = ChildClock::wall) {
  using Fn = std::remove_reference_t<F>;
  return runInChild(seconds, [](void* c, int fd) { (*static_cast<Fn*>(c))(fd); }, &f, clock);
}

// Writes the text to the descriptor (the child's side of inChild).
void sendText(int fd, const std::string& text);

// A readable account of how the child ended, for failure messages.
std::string describe(const ChildOutcome& outcome);
