// A minimal hand-made FMI 1.0 Model Exchange unit of the same model, for the
// side-by-side step benchmark: a plain instance record, the two equations
// evaluated on every request, no block driver and no result file. It exports
// the same 24 names as Wendrel.so, so that the host layer loads it alike.
#include <cstring>

#include "fmi/fmiTypes.h"
#include "model/references.h"

namespace {

// One block of host-allocated memory holds the whole instance. No constructor runs on it, so a new
// field starts with whatever allocateMemory delivers unless fmiInstantiateModel assigns it. FMI
// 1.0 asks the host for zero-filled memory, and initialized, u and the two start values rely on
// that.
struct Unit {
  fmiCallbackFunctions functions;
  fmiReal              time;
  fmiReal              x[2];
  fmiReal              dx[2];
  fmiReal              p[4];  // w, z, x1_0, x2_0
  fmiReal              u;
  int                  initialized;
};

// The handle given to the host is the plain address of the Unit, so this cast must mirror what
// fmiInstantiateModel returns.
Unit* unit(fmiComponent c) { return static_cast<Unit*>(c); }

// Recomputes both derivatives from the current p, x and u, with nothing cached. With w = 1, z =
// 0.3, u = 0.25 and x = {0.5, -1.0}, dx[0] = -1.0 - 0.6 * 0.5 = -1.3 and dx[1] = 0.25 - 0.5 =
// -0.25.
void derivatives(Unit* m) {
  const double w = m->p[0], z = m->p[1];
  m->dx[0] = m->x[1] - 2.0 * w * z * m->x[0];
  m->dx[1] = w * w * m->u - w * w * m->x[0];
}

// Value references as the model description gives them: kind in bits 24-27,
// index in bits 0-23; the derivatives' request level in bits 28-31 is ignored.
fmiReal* variable(Unit* m, fmiValueReference vr) {
  // 0x01000002 splits into kind 1 and index 2, which is p[2], the start value of x[0]. 0x23000001
  // is kind 3, index 1, so dx[1]; its top digit 2 is masked away. Other kinds and too large
  // indices end in nullptr, which callers turn into fmiError.
  const unsigned kind = (vr >> 24) & 0xF, index = vr & 0xFFFFFF;
  if (kind == 1 && index < 4) return &m->p[index];
  if (kind == 2 && index < 2) return &m->x[index];
  if (kind == 3 && index < 2) return &m->dx[index];
  if (kind == 5 && index == 0) return &m->u;
  return nullptr;
}

// Limits a caller's count to the two states, so that the copies stay inside the two-element
// arrays: 1 stays 1, 5 becomes 2.
size_t smaller(size_t n) { return n < 2 ? n : 2; }

}  // namespace

// extern "C" keeps the names unmangled for lookup by name after dlopen, and the attribute exports
// them even in a build with hidden default visibility.
#define BASELINE_EXPORT extern "C" __attribute__((visibility("default")))

BASELINE_EXPORT const char* Wendrel_fmiGetModelTypesPlatform() { return "standard32"; }
BASELINE_EXPORT const char* Wendrel_fmiGetVersion() { return "1.0"; }

BASELINE_EXPORT fmiComponent Wendrel_fmiInstantiateModel(fmiString, fmiString,
                                                         fmiCallbackFunctions functions,
                                                         fmiBoolean) {
  // The name, GUID and logging arguments are ignored, so no GUID is compared here.
  Unit* m = static_cast<Unit*>(functions.allocateMemory(1, sizeof(Unit)));
  if (!m) return nullptr;
  // The callbacks are copied into the instance because fmiFreeModelInstance needs freeMemory later
  // and receives nothing but the handle.
  m->functions = functions;
  m->p[0] = 1.0;
  m->p[1] = 0.3;
  return m;
}

BASELINE_EXPORT void Wendrel_fmiFreeModelInstance(fmiComponent c) {
  // freeMemory is read out of the very block it releases, so the block must not be touched after
  // this call. A null handle does nothing.
  if (c) unit(c)->functions.freeMemory(c);
}

BASELINE_EXPORT fmiStatus Wendrel_fmiSetDebugLogging(fmiComponent, fmiBoolean) { return fmiOK; }

BASELINE_EXPORT fmiStatus Wendrel_fmiSetTime(fmiComponent c, fmiReal time) {
  // The equations do not contain time, so storing it makes no computed value stale.
  unit(c)->time = time;
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiSetContinuousStates(fmiComponent c, const fmiReal x[],
                                                         size_t nx) {
  // With nx = 1 only x[0] changes and x[1] keeps its value; with nx = 3 the third entry is not
  // read. Both cases return fmiWarning.
  std::memcpy(unit(c)->x, x, smaller(nx) * sizeof(fmiReal));
  return nx == 2 ? fmiOK : fmiWarning;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiCompletedIntegratorStep(fmiComponent,
                                                             fmiBoolean* callEventUpdate) {
  *callEventUpdate = fmiFalse;
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiSetReal(fmiComponent c, const fmiValueReference vr[],
                                             size_t nvr, const fmiReal value[]) {
  // Values are stored one by one, so those before an unknown reference stay set when fmiError is
  // returned. A start value (p[2], p[3]) set after fmiInitialize takes effect only at the next
  // fmiInitialize.
  for (size_t i = 0; i < nvr; ++i) {
    fmiReal* v = variable(unit(c), vr[i]);
    if (!v) return fmiError;
    *v = value[i];
  }
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiSetInteger(fmiComponent c, const fmiValueReference vr[],
                                                size_t nvr, const fmiInteger value[]) {
  for (size_t i = 0; i < nvr; ++i) {
    fmiReal* v = variable(unit(c), vr[i]);
    if (!v) return fmiError;
    *v = value[i];
  }
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiSetBoolean(fmiComponent c, const fmiValueReference vr[],
                                                size_t nvr, const fmiBoolean value[]) {
  // Any nonzero fmiBoolean is stored as 1.0, whatever its bit pattern.
  for (size_t i = 0; i < nvr; ++i) {
    fmiReal* v = variable(unit(c), vr[i]);
    if (!v) return fmiError;
    *v = value[i] ? 1.0 : 0.0;
  }
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiSetString(fmiComponent, const fmiValueReference[], size_t,
                                               const fmiString[]) {
  return fmiWarning;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiInitialize(fmiComponent c, fmiBoolean, fmiReal,
                                                fmiEventInfo* eventInfo) {
  Unit* m = unit(c);
  // The states are taken from the start values here, so p[2] and p[3] must be set before this
  // call, and states set earlier are overwritten.
  m->x[0] = m->p[2];
  m->x[1] = m->p[3];
  // Opens the gate that fmiGetDerivatives, the numeric getters and fmiEventUpdate test.
  m->initialized = 1;
  eventInfo->iterationConverged = fmiTrue;
  eventInfo->stateValueReferencesChanged = fmiFalse;
  // The states have just been assigned, so the host is told to fetch them again.
  eventInfo->stateValuesChanged = fmiTrue;
  eventInfo->terminateSimulation = fmiFalse;
  eventInfo->upcomingTimeEvent = fmiFalse;
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetDerivatives(fmiComponent c, fmiReal dx[], size_t nx) {
  Unit* m = unit(c);
  if (!m->initialized) return fmiError;
  // Evaluated on every call, even if nothing changed since the last one; this is the work the step
  // benchmark measures for this unit.
  derivatives(m);
  std::memcpy(dx, m->dx, smaller(nx) * sizeof(fmiReal));
  return nx == 2 ? fmiOK : fmiWarning;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetEventIndicators(fmiComponent, fmiReal[], size_t ni) {
  // The model has no event indicators, so zero is the one count that matches.
  return ni == 0 ? fmiOK : fmiWarning;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetReal(fmiComponent c, const fmiValueReference vr[],
                                             size_t nvr, fmiReal value[]) {
  Unit* m = unit(c);
  if (!m->initialized) return fmiError;
  // One evaluation before the loop serves all references, so derivatives read here match the
  // current states, input and parameters.
  derivatives(m);
  for (size_t i = 0; i < nvr; ++i) {
    fmiReal* v = variable(m, vr[i]);
    if (!v) return fmiError;
    value[i] = *v;
  }
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetInteger(fmiComponent c, const fmiValueReference vr[],
                                                size_t nvr, fmiInteger value[]) {
  Unit* m = unit(c);
  if (!m->initialized) return fmiError;
  for (size_t i = 0; i < nvr; ++i) {
    fmiReal* v = variable(m, vr[i]);
    if (!v) return fmiError;
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    value[i] = static_cast<fmiInteger>(*v);
  }
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetBoolean(fmiComponent c, const fmiValueReference vr[],
                                                size_t nvr, fmiBoolean value[]) {
  Unit* m = unit(c);
  if (!m->initialized) return fmiError;
  for (size_t i = 0; i < nvr; ++i) {
    fmiReal* v = variable(m, vr[i]);
    if (!v) return fmiError;
    // Everything but zero reads as true, so 0.3 gives fmiTrue.
    value[i] = *v != 0.0 ? fmiTrue : fmiFalse;
  }
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetString(fmiComponent, const fmiValueReference[], size_t,
                                               fmiString[]) {
  return fmiWarning;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiEventUpdate(fmiComponent c, fmiBoolean,
                                                 fmiEventInfo* eventInfo) {
  if (!unit(c)->initialized) return fmiError;
  // Nothing happens at an event in this model, so the iteration is converged at once and the
  // states are reported as unchanged.
  eventInfo->iterationConverged = fmiTrue;
  eventInfo->stateValuesChanged = fmiFalse;
  eventInfo->terminateSimulation = fmiFalse;
  eventInfo->upcomingTimeEvent = fmiFalse;
  return fmiOK;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetContinuousStates(fmiComponent c, fmiReal x[], size_t nx) {
  std::memcpy(x, unit(c)->x, smaller(nx) * sizeof(fmiReal));
  return nx == 2 ? fmiOK : fmiWarning;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetNominalContinuousStates(fmiComponent, fmiReal x[],
                                                                size_t nx) {
  for (size_t i = 0; i < smaller(nx); ++i) x[i] = 1.0;
  return nx == 2 ? fmiOK : fmiWarning;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiGetStateValueReferences(fmiComponent, fmiValueReference vrx[],
                                                             size_t nx) {
  // The order must follow x[]: entry i names the state that fmiGetContinuousStates delivers at
  // position i.
  const fmiValueReference refs[2] = {vrX1, vrX2};
  std::memcpy(vrx, refs, smaller(nx) * sizeof(fmiValueReference));
  return nx == 2 ? fmiOK : fmiWarning;
}

BASELINE_EXPORT fmiStatus Wendrel_fmiTerminate(fmiComponent c) {
  // The getters behind the flag return fmiError from now on, until fmiInitialize runs again. The
  // memory stays allocated until fmiFreeModelInstance.
  unit(c)->initialized = 0;
  return fmiOK;
}
