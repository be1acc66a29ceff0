// One call of the block driver as the driver tests make it: a request level and
// a time in, QiErr out, with the test's own arrays and no user arrays.
// Header-only: it calls the model's driver, which test programs bring with the
// generated model or with the driver tests' model.
#pragma once

#include <initializer_list>

#include "model/model.h"

// The generated model and the driver tests' model have the same numbers of
// states, inputs, outputs and auxiliaries; their parameters and event
// indicators differ.
template <int parameterCount, int indicatorCount>
struct DriverCall {
  explicit DriverCall(std::initializer_list<double> parameterValues = {}) {
    int i = 0;
    for (double value : parameterValues) {
      if (i < parameterCount) parameters[i++] = value;
    }
  }

  // Calls dsblock_ at the request level and time t, QiErr cleared first;
  // returns QiErr. computed is passed as it stands.
  int call(int level, double t = 0.0) {
    request = level;
    time = t;
    QiErr = 0;
    dsblock_(&request, &computed, &time, states, nullptr, inputs, parameters, nullptr, nullptr,
             derivatives, outputs, auxiliaries, indicators, nullptr, nullptr, nullptr, &QiErr);
    return QiErr;
  }

  int    request = 0;
  int    computed = 0;
  double time = 0.0;
  int    QiErr = 0;
  double states[2] = {};
  double inputs[1] = {};
  double parameters[parameterCount] = {};
  double derivatives[2] = {};
  double outputs[1] = {};
  double auxiliaries[1] = {};
  double indicators[indicatorCount] = {};
};
