// The simulate program's command line: the experiment it asks for, and the
// steps that make it up.
#pragma once

#include <string>

#include "fmi/fmiTypes.h"

constexpr double startTime = 0.0;
constexpr int parameterCount = 4;
extern const char* const parameterNames[parameterCount];
extern const fmiValueReference parameterReferences[parameterCount];

struct Experiment {
  std::string library;  // the built Wendrel.so unless --library names another
  double      stopTime = 10.0;
  double      step = 1e-4;
  double      input = 1.0;
  bool        parameterGiven[parameterCount] = {};
  double      parameter[parameterCount] = {};
};

enum class Command { run, help, bad };

// Reads the options into *e. A bad command line is told in one line on the
// standard error stream; --help prints the usage on the standard output.
Command parseArguments(int argc, char** argv, Experiment* e);

// The steps from the start to the stop time: whole steps, the last one shorter
// when the stop time lies between two. A span within a relative 1e-9 of a
// whole number of steps is that number (0.3 / 0.1 is 3 steps, not a fourth
// one of 6e-17 s).
struct StepPlan {
  long long steps;
  double    lastStep;
};
StepPlan planSteps(double span, double step);
