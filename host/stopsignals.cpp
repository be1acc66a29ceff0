#include "host/stopsignals.h"

#include <signal.h>
#include <time.h>

namespace {

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
const char* const stopSignalNames[] = {"SIGINT", "SIGTERM", "SIGHUP"};

// A signal this much later than the first is a second request.
constexpr long long secondRequestAfterNs = 1000000000LL;

volatile sig_atomic_t firstSignal = 0;
// When the first signal arrived; written once, by the handler, before
// firstSignal, and read only by the handler (which the three signals never
// interrupt: each blocks the others while it runs).
timespec firstArrival{};

long long nanosecondsSince(const timespec& then, const timespec& now) {
  return (static_cast<long long>(now.tv_sec) - then.tv_sec) * 1000000000LL +
         (now.tv_nsec - then.tv_nsec);
}

void onStopSignal(int signo) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (firstSignal == 0) {
    firstArrival = now;
    firstSignal = signo;
    return;
  }
  if (nanosecondsSince(firstArrival, now) <= secondRequestAfterNs) return;
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigaction(signo, &action, nullptr);
  raise(signo);  // delivered when the handler returns
}

}  // namespace

void catchStopSignals() {
  struct sigaction action{};
  action.sa_handler = &onStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signo : stopSignals) sigaddset(&action.sa_mask, signo);
  for (int signo : stopSignals) {
    struct sigaction previous{};
    if (sigaction(signo, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signo, &action, nullptr);
  }
}

int stopSignal() { return firstSignal; }

const char* signalName(int signo) {
  int k = 0;
  while (stopSignals[k] != signo) ++k;
  return stopSignalNames[k];
}
