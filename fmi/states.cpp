// The state vector as a whole: states, their nominal values and their value
// references. A count other than the model's is a warning, and the copy is
// clipped to the smaller count. None of them evaluates the model.
#include <algorithm>

#include "fmi/fmi.h"
#include "model/model.h"

size_t checkCount(ModelInstance* instance, const char* function, const char* argument,
                  size_t given, unsigned int expected, fmiStatus* status) {
  if (given == expected) return given;
  // %zu keeps the text of every count below 2^32 as a 32-bit count would print.
  instanceLog(instance, instance->instanceName, "", fmiWarning,
              "%s: argument %s = %zu is incorrect, should be %u\n", function, argument, given,
              expected);
  *status = fmiWarning;
  return std::min(given, static_cast<size_t>(expected));
}

fmiStatus fmiSetContinuousStates(fmiComponent c, const fmiReal x[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  fmiStatus status = fmiOK;
  const size_t n = checkCount(instance, "fmiSetContinuousStates", "nx", nx, instance->nx, &status);
  std::copy_n(x, n, instance->states);
  instance->computedLevel = 0;
  return status;
}

fmiStatus fmiGetContinuousStates(fmiComponent c, fmiReal states[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  fmiStatus status = fmiOK;
  const size_t n = checkCount(instance, "fmiGetContinuousStates", "nx", nx, instance->nx, &status);
  std::copy_n(instance->states, n, states);
  return status;
}

fmiStatus fmiGetNominalContinuousStates(fmiComponent c, fmiReal x_nominal[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  fmiStatus status = fmiOK;
  const size_t n =
      checkCount(instance, "fmiGetNominalContinuousStates", "nx", nx, instance->nx, &status);
  std::copy_n(instance->nominals, n, x_nominal);
  return status;
}

fmiStatus fmiGetStateValueReferences(fmiComponent c, fmiValueReference vrx[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  fmiStatus status = fmiOK;
  const size_t n =
      checkCount(instance, "fmiGetStateValueReferences", "nx", nx, instance->nx, &status);
  std::copy_n(stateValueReferences, n, vrx);
  return status;
}
