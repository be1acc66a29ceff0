// Access to variables by value reference: the typed setters and getters, and
// the string functions, which only warn. Every variable is a double in one of
// the instance's value arrays; the reference names the array (its kind) and
// the element (its index), and the getters bring the model up to the request
// level in the reference's top bits before they copy.
#include <cmath>
#include <cstdint>

#include "fmi/fmi.h"
#include "model/model.h"

namespace {

// The number of variables of each kind 1 to 6 (entry 0 unused), from the
// model's dimensions. Read once, on the first access: the dimensions are fixed
// when the model is generated.
struct KindCounts {
  unsigned int count[7];
};

unsigned int nonNegative(int n) { return n > 0 ? static_cast<unsigned int>(n) : 0u; }

const KindCounts& kindCounts() {
  static const KindCounts counts = [] {
    int nx, unused2, nu, ny, nw, np, nrelations, unused8, unused9;
    modelDimensions(&nx, &unused2, &nu, &ny, &nw, &np, &nrelations, &unused8, &unused9);
    KindCounts k{};
    k.count[kindParameter] = nonNegative(np);
    k.count[kindState] = nonNegative(nx);
    k.count[kindDerivative] = nonNegative(nx);
    k.count[kindOutput] = nonNegative(ny);
    k.count[kindInput] = nonNegative(nu);
    k.count[kindAuxiliary] = nonNegative(nw);
    return k;
  }();
  return counts;
}

// The value array of a kind 1 to 6.
fmiReal* kindArray(ModelInstance* instance, unsigned int kind) {
  switch (kind) {
    case kindParameter: return instance->parameters;
    case kindState: return instance->states;
    case kindDerivative: return instance->derivatives;
    case kindOutput: return instance->outputs;
    case kindInput: return instance->inputs;
    default: return instance->auxiliaries;
  }
}

bool isVariableKind(unsigned int kind) { return kind >= kindParameter && kind <= kindAuxiliary; }

// Only states and inputs may change while the instance is initialised.
bool settableWhileInitialized(unsigned int kind) { return kind == kindState || kind == kindInput; }

// The double truncated toward zero, saturated to the 32-bit range; NaN gives 0.
fmiInteger truncateToInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<fmiInteger>(value);
}

fmiReal realFromReal(fmiReal value) { return value; }
fmiReal realFromInteger(fmiInteger value) { return static_cast<fmiReal>(value); }
// The byte read as a signed 8-bit number: fmiTrue 1.0, the byte 0xFF -1.0.
fmiReal realFromBoolean(fmiBoolean value) {
  return static_cast<fmiReal>(static_cast<signed char>(value));
}

fmiReal realToReal(fmiReal value) { return value; }
fmiInteger realToInteger(fmiReal value) { return truncateToInteger(value); }
// The low 8 bits of the truncated value: 2.0 gives 2, -1.0 the byte 0xFF.
fmiBoolean realToBoolean(fmiReal value) {
  return static_cast<fmiBoolean>(static_cast<unsigned char>(truncateToInteger(value) & 0xFF));
}

// One pass over the references: refused at the first one whose kind names no
// variable, that may not change while initialised, or whose index is out of
// range (tested in that order). Every stored value makes computed values stale.
template <class Value, fmiReal (*convert)(Value)>
fmiStatus setValues(fmiComponent c, const char* function, char letter,
                    const fmiValueReference vr[], size_t nvr, const Value value[]) {
  auto* instance = static_cast<ModelInstance*>(c);
  const KindCounts& counts = kindCounts();
  for (size_t i = 0; i < nvr; ++i) {
    const fmiValueReference reference = vr[i];
    const unsigned int kind = valueReferenceKind(reference);
    const unsigned int index = valueReferenceIndex(reference);
    if (isVariableKind(kind) && instance->initialized && !settableWhileInitialized(kind)) {
      instanceLog(instance, instance->instanceName, "", fmiError,
                  "%s: may not change #%c%u# after initialization\n", function, letter, reference);
      return fmiError;
    }
    if (!isVariableKind(kind) || index >= counts.count[kind]) {
      instanceLog(instance, instance->instanceName, "", fmiError, "%s: cannot set #%c%u#  \n",
                  function, letter, reference);
      return fmiError;
    }
    kindArray(instance, kind)[index] = convert(value[i]);
  }
  instance->computedLevel = 0;
  return fmiOK;
}

// Evaluates the model once, up to the highest level any reference needs (an
// invalid reference counts too), then copies until the first invalid reference.
template <class Value, Value (*convert)(fmiReal)>
fmiStatus getValues(fmiComponent c, const char* function, char letter, fmiStatus modelErrorStatus,
                    const fmiValueReference vr[], size_t nvr, Value value[]) {
  auto* instance = static_cast<ModelInstance*>(c);
  if (instance->initialized != 1) {
    instanceLog(instance, instance->instanceName, "", fmiError, "%s: comp is not initialized\n",
                function);
    return fmiError;
  }
  unsigned int levelNeeded = 0;
  for (size_t i = 0; i < nvr; ++i) {
    const unsigned int level = valueReferenceLevel(vr[i]);
    if (level > levelNeeded) levelNeeded = level;
  }
  if (instance->computedLevel < static_cast<int>(levelNeeded)) {
    const int QiErr = evaluateModel(instance, static_cast<int>(levelNeeded));
    if (QiErr != 0) {
      const fmiStatus status = QiErr == 1 ? modelErrorStatus : fmiError;
      instanceLog(instance, instance->instanceName, "", status,
                  "%s: dsblock_ failed, QiErr = %d\n", function, QiErr);
      return status;
    }
  }
  const KindCounts& counts = kindCounts();
  for (size_t i = 0; i < nvr; ++i) {
    const fmiValueReference reference = vr[i];
    const unsigned int kind = valueReferenceKind(reference);
    const unsigned int index = valueReferenceIndex(reference);
    if (!isVariableKind(kind) || index >= counts.count[kind]) {
      instanceLog(instance, instance->instanceName, "", fmiError, "%s: cannot get %c#%u#\n",
                  function, letter, reference);
      return fmiError;
    }
    value[i] = convert(kindArray(instance, kind)[index]);
  }
  return fmiOK;
}

}  // namespace

fmiStatus fmiSetReal(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                     const fmiReal value[]) {
  return setValues<fmiReal, realFromReal>(c, "fmiSetReal", 'r', vr, nvr, value);
}

fmiStatus fmiSetInteger(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                        const fmiInteger value[]) {
  return setValues<fmiInteger, realFromInteger>(c, "fmiSetInteger", 'i', vr, nvr, value);
}

fmiStatus fmiSetBoolean(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                        const fmiBoolean value[]) {
  return setValues<fmiBoolean, realFromBoolean>(c, "fmiSetBoolean", 'b', vr, nvr, value);
}

fmiStatus fmiSetString(fmiComponent c, const fmiValueReference[], size_t, const fmiString[]) {
  auto* instance = static_cast<ModelInstance*>(c);
  instanceLog(instance, instance->instanceName, "", fmiWarning, "fmiSetString: not supported\n");
  return fmiWarning;
}

fmiStatus fmiGetReal(fmiComponent c, const fmiValueReference vr[], size_t nvr, fmiReal value[]) {
  return getValues<fmiReal, realToReal>(c, "fmiGetReal", 'r', fmiDiscard, vr, nvr, value);
}

fmiStatus fmiGetInteger(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                        fmiInteger value[]) {
  return getValues<fmiInteger, realToInteger>(c, "fmiGetInteger", 'i', fmiError, vr, nvr, value);
}

fmiStatus fmiGetBoolean(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                        fmiBoolean value[]) {
  return getValues<fmiBoolean, realToBoolean>(c, "fmiGetBoolean", 'b', fmiError, vr, nvr, value);
}

fmiStatus fmiGetString(fmiComponent c, const fmiValueReference[], size_t, fmiString[]) {
  auto* instance = static_cast<ModelInstance*>(c);
  instanceLog(instance, instance->instanceName, "", fmiWarning, "fmiGetString: not supported\n");
  return fmiWarning;
}
