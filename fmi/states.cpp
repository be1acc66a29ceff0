// The state vector as a whole: states, their nominal values and their value
// references. A count other than the model's is a warning, and the copy is
// clipped to the smaller count. None of them evaluates the model.
#include <algorithm>

#include "fmi/fmi.h"
#include "model/model.h"

size_t reportCountMismatch(ModelInstance* instance, const char* function, const char* argument,
                           size_t given, unsigned int expected) {
  // %zu keeps the text of every count below 2^32 as a 32-bit count would print.
  instanceLog(instance, instance->instanceName, "", fmiWarning,
              "%s: argument %s = %zu is incorrect, should be %u\n", function, argument, given,
              expected);
  return std::min(given, static_cast<size_t>(expected));
}

namespace {

// A copy of nx elements with the count check. The host's integrator calls
// these at every step with the right count: a mismatch is handled out of line,
// so that the usual call saves no registers for it.
template <class T>
__attribute__((noinline)) fmiStatus copyClipped(ModelInstance* instance, const char* function,
                                                T* to, const T* from, size_t nx) {
  fmiStatus status = fmiOK;
  copyElements(to, from, checkCount(instance, function, "nx", nx, instance->nx, &status));
  return status;
}

template <class T>
inline fmiStatus copyStateVector(ModelInstance* instance, const char* function, T* to,
                                 const T* from, size_t nx) {
  if (nx != instance->nx) return copyClipped(instance, function, to, from, nx);
  copyElements(to, from, nx);
  return fmiOK;
}

// A count other than the model's, out of line as copyClipped, so that the
// usual call of every step saves no register.
__attribute__((noinline)) fmiStatus setStatesClipped(ModelInstance* instance, const fmiReal x[],
                                                     size_t nx) {
  const fmiStatus status = copyClipped(instance, "fmiSetContinuousStates", instance->states, x, nx);
  instance->computedLevel = 0;
  return status;
}

}  // namespace

fmiStatus fmiSetContinuousStates(fmiComponent c, const fmiReal x[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  if (nx != instance->nx) return setStatesClipped(instance, x, nx);
  copyElements(instance->states, x, nx);
  instance->computedLevel = 0;
  return fmiOK;
}

fmiStatus fmiGetContinuousStates(fmiComponent c, fmiReal states[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  return copyStateVector<fmiReal>(instance, "fmiGetContinuousStates", states, instance->states,
                                  nx);
}

fmiStatus fmiGetNominalContinuousStates(fmiComponent c, fmiReal x_nominal[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  return copyStateVector<fmiReal>(instance, "fmiGetNominalContinuousStates", x_nominal,
                                  instance->nominals, nx);
}

fmiStatus fmiGetStateValueReferences(fmiComponent c, fmiValueReference vrx[], size_t nx) {
  auto* instance = static_cast<ModelInstance*>(c);
  return copyStateVector<fmiValueReference>(instance, "fmiGetStateValueReferences", vrx,
                                            stateValueReferences, nx);
}
