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
  bool timedOut() const;  // ended by its alarm
};

// Forks; the child arms alarm(seconds), calls fn(context, fd) and ends with
// _exit(0) (no exit handlers, no buffered output of the parent written twice).
// fd is a pipe whose bytes come back in output. The parent waits for the child.
ChildOutcome runInChild(unsigned seconds, void (*fn)(void* context, int fd), void* context);

// The same for a callable taking the descriptor.
template <class F>
ChildOutcome inChild(unsigned seconds, F&& f) {
  using Fn = std::remove_reference_t<F>;
  return runInChild(seconds, [](void* c, int fd) { (*static_cast<Fn*>(c))(fd); }, &f);
}

// Writes the text to the descriptor (the child's side of inChild).
void sendText(int fd, const std::string& text);

// A readable account of how the child ended, for failure messages.
std::string describe(const ChildOutcome& outcome);
