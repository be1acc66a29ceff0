// Stop signals of the simulate program. The first SIGINT, SIGTERM or SIGHUP
// asks the run to end after the step in progress, so that the unit closes a
// complete file. Tools often send one request as several signals within
// microseconds (timeout signals the program and then its process group, so do
// service managers): a signal that comes while the first one is being acted
// on is the same request. Only one that comes more than a second after the
// first ends the program at once, by the signal's default action (a user
// pressing Ctrl-C a second time).
#pragma once

// Installs the handler for the three signals. A stop signal that the program
// was started with ignored (nohup, a background job of a shell) stays ignored.
void catchStopSignals();

// The first stop signal that arrived, or 0.
int stopSignal();

// "SIGINT", "SIGTERM" or "SIGHUP": the name of a stop signal.
const char* signalName(int signo);
