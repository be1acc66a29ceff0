// An instance of a unit loaded as a host loads it (dlopen through the host
// layer), with u = 1 and initialised at t = 0; terminated, freed and unloaded
// when it goes out of scope.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "host/fmihost.h"
#include "model/model.h"
#include "model/references.h"

struct BenchInstance {
  FmiLibrary   fmi;
  fmiComponent c = nullptr;
  bool         initialized = false;

  // Loads the unit at path and initialises an instance; on failure marks the
  // benchmark as skipped and returns false.
  bool start(benchmark::State& bench, const char* path) {
    std::string error;
    if (!loadFmiLibrary(path, &fmi, &error)) {
      bench.SkipWithError(error.c_str());
      return false;
    }
    c = fmi.fmiInstantiateModel("bench", modelGuid, hostCallbacks(), fmiFalse);
    fmiEventInfo eventInfo{};
    const fmiReal one = 1.0;
    if (!c || fmi.fmiSetReal(c, &vrU, 1, &one) != fmiOK ||
        fmi.fmiInitialize(c, fmiFalse, 0.0, &eventInfo) != fmiOK) {
      bench.SkipWithError("the instance could not be initialised");
      return false;
    }
    initialized = true;
    return true;
  }

  ~BenchInstance() {
    if (c) {
      if (initialized) fmi.fmiTerminate(c);
      fmi.fmiFreeModelInstance(c);
    }
    unloadFmiLibrary(&fmi);
  }
};
