// Creation and release of the instance, the logging switch, the time setter and
// the logging bridge to the host.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fmi/fmi.h"
#include "model/model.h"

// Creates and destroys the model's single instance record and carries log text to the host.
// Creation takes all memory through the host's callbacks, wires the arrays into the driver's
// argument record and publishes the instance in currentInstance only once every step has
// succeeded. Failures after the record exists go through fmiFreeModelInstance, which therefore has
// to cope with a half-built record. Runtime texts carry no instance, so they find their logger
// through currentInstance.
ModelInstance* currentInstance = nullptr;

namespace {

constexpr size_t maxInstanceNameLength = 1024;
constexpr size_t logBufferSize = 4096;

}  // namespace

const char* fmiGetModelTypesPlatform() { return "standard32"; }

const char* fmiGetVersion() { return "1.0"; }

// With logging off, fmiOK, fmiWarning and fmiDiscard are dropped before any formatting, while
// fmiError and above still reach the host. Text beyond 4095 characters is cut. The finished text
// travels as an argument, so a percent sign in it is not read as a conversion by the logger.
void instanceLog(ModelInstance* instance, fmiString name, fmiString category, fmiStatus status,
                 const char* format, ...) {
  if (!instance->loggingOn && status < fmiError) return;
  char text[logBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  instance->logger(instance, name, status, category, "%s", text);
}

// A name of 1500 bytes gives a 1025-byte block: 1024 bytes and the terminator. The block comes
// from the host's allocator, so it must go back through the matching freeMemory.
char* copyInstanceName(const fmiCallbackFunctions* functions, fmiString name) {
  if (!name) name = "<NULL>";
  size_t length = std::strlen(name);
  if (length > maxInstanceNameLength) length = maxInstanceNameLength;
  char* copy = static_cast<char*>(functions->allocateMemory(length + 1, 1));
  if (!copy) return nullptr;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  return copy;
}

void forwardRuntimeMessage(const char* text, int newline) {
  ModelInstance* instance = currentInstance;
  if (!instance) return;
  instanceLog(instance, instance->instanceName, "", fmiOK, newline ? "%s\n" : "%s", text);
}

// Instantiation clears this flag and fmiInitialize reads it to prepare and start the file, so the
// call belongs between the two.
void enableResultFile(ModelInstance* instance) { instance->resultFileEnabled = 1; }

fmiComponent fmiInstantiateModel(fmiString instanceName, fmiString GUID,
                                 fmiCallbackFunctions functions, fmiBoolean loggingOn) {
  if (currentInstance) {
    // The refused call has no record of its own, so the message goes through the live instance's
    // logger and logging switch.
    instanceLog(currentInstance, instanceName ? instanceName : currentInstance->instanceName, "",
                fmiFatal, "fmiInstantiateModel: multiple instances not supported\n");
    return nullptr;
  }

  // The record must arrive zero-filled, as from calloc: a failure below releases it while
  // resultFile and the later array pointers are still unset.
  auto* instance =
      static_cast<ModelInstance*>(functions.allocateMemory(1, sizeof(ModelInstance)));
  if (!instance) return nullptr;
  instance->logger = functions.logger;
  instance->allocateMemory = functions.allocateMemory;
  instance->freeMemory = functions.freeMemory;

  // Failures after the record exists are reported by this name.
  fmiString failureName = instanceName ? instanceName : "";

  instance->instanceName = copyInstanceName(&functions, instanceName);
  if (!instance->instanceName) {
    // loggingOn is not set yet, but fmiFatal passes the filter regardless.
    instanceLog(instance, failureName, "", fmiFatal, "Instantiation failed\n");
    fmiFreeModelInstance(instance);
    return nullptr;
  }
  instance->loggingOn = loggingOn;

  // A null GUID cannot be compared; it is refused like a mismatch, named "<NULL>".
  // The host's logger never receives a null instance name: it may print it.
  if (!GUID || std::strcmp(GUID, modelGuid) != 0) {
    instanceLog(instance, failureName, "", fmiError, "Invalid GUID: %s, expected %s\n",
                GUID ? GUID : "<NULL>", modelGuid);
    fmiFreeModelInstance(instance);
    return nullptr;
  }

  int nx, unused2, nu, ny, nw, np, nrelations, unused8, unused9;
  modelDimensions(&nx, &unused2, &nu, &ny, &nw, &np, &nrelations, &unused8, &unused9);
  instance->nx = static_cast<unsigned int>(nx);
  // Three relations give nz = 6, and the array below then gets 7 elements.
  instance->nz = static_cast<unsigned int>(2 * nrelations);

  // The spare element also keeps a request from being of size zero, so a null result means failure
  // even for a model without, say, inputs.
  auto allocateReals = [&functions](unsigned int count) {
    return static_cast<fmiReal*>(functions.allocateMemory(count + 1, sizeof(fmiReal)));
  };
  instance->states = allocateReals(instance->nx);
  instance->derivatives = allocateReals(instance->nx);
  instance->parameters = allocateReals(static_cast<unsigned int>(np));
  instance->inputs = allocateReals(static_cast<unsigned int>(nu));
  instance->outputs = allocateReals(static_cast<unsigned int>(ny));
  instance->auxiliaries = allocateReals(static_cast<unsigned int>(nw));
  instance->eventIndicators = allocateReals(instance->nz);
  instance->nominals = allocateReals(instance->nx);
  if (!instance->states || !instance->derivatives || !instance->parameters ||
      !instance->inputs || !instance->outputs || !instance->auxiliaries ||
      !instance->eventIndicators || !instance->nominals) {
    instanceLog(instance, failureName, "", fmiFatal, "Instantiation failed\n");
    fmiFreeModelInstance(instance);
    return nullptr;
  }

  // These are addresses inside the record and its arrays, so neither may be moved or reallocated
  // while the instance lives.
  instance->driverArguments = DriverArguments{
      &instance->requestLevel, &instance->computedLevel, &instance->time, instance->states,
      nullptr, instance->inputs, instance->parameters, nullptr, nullptr, instance->derivatives,
      instance->outputs, instance->auxiliaries, instance->eventIndicators, nullptr, nullptr,
      nullptr, &instance->QiErr};
  for (unsigned int i = 0; i < instance->nx; ++i) instance->nominals[i] = 1.0;
  instance->initialized = 0;
  instance->resultFileEnabled = 0;
  // No time lies strictly between 0 and 0, so the first lookup takes the full grid test.
  instance->offGrid = OffGridInterval{0.0, 0.0};

  int QiErr = 0;
  declare_(instance->states, instance->parameters, &QiErr);
  if (QiErr != 0) {
    instanceLog(instance, instance->instanceName, "", fmiError,
                "fmiInstantiateModel: declare_ failed, QiErr = %d\n", QiErr);
    instanceLog(instance, failureName, "", fmiFatal, "Instantiation failed\n");
    fmiFreeModelInstance(instance);
    return nullptr;
  }

  // Until here forwardRuntimeMessage finds no instance and drops its text, including any sent
  // during declare_.
  currentInstance = instance;
  return instance;
}

void fmiFreeModelInstance(fmiComponent c) {
  auto* instance = static_cast<ModelInstance*>(c);
  if (!instance) return;
  // A host that frees without fmiTerminate (or after a failed fmiInitialize)
  // leaves the writer with a file or buffers: close it as fmiTerminate would,
  // so that nothing leaks and the file is complete.
  resultRelease(&instance->resultFile);
  // The callback is copied out first because the record that holds it is itself released, last of
  // all.
  fmiCallbackFreeMemory freeMemory = instance->freeMemory;
  freeMemory(instance->instanceName);
  freeMemory(instance->states);
  freeMemory(instance->derivatives);
  freeMemory(instance->parameters);
  freeMemory(instance->inputs);
  freeMemory(instance->outputs);
  freeMemory(instance->auxiliaries);
  freeMemory(instance->eventIndicators);
  freeMemory(instance->nominals);
  freeMemory(instance);
  currentInstance = nullptr;
  resultPhase = 0;
}

fmiStatus fmiSetDebugLogging(fmiComponent c, fmiBoolean loggingOn) {
  static_cast<ModelInstance*>(c)->loggingOn = loggingOn;
  return fmiOK;
}

// Dropping the level to 0 makes the next fmiGetDerivatives, which needs level 2, evaluate again;
// otherwise it would copy derivatives of the previous time.
fmiStatus fmiSetTime(fmiComponent c, fmiReal time) {
  auto* instance = static_cast<ModelInstance*>(c);
  instance->time = time;
  instance->computedLevel = 0;
  return fmiOK;
}
