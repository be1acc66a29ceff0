// The host layer: loading the library, resolving its exports, and the host's
// callbacks with their recording state.
#include "host/fmihost.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/libraryfile.h"

// Built from the same list that declares the pointers of FmiLibrary and drives the loader, so an
// export added there appears in all three, in the same order.
const char* const fmiExportNames[] = {
#define WENDREL_FMI_NAME(name, result, parameters) #name,
    WENDREL_FMI_EXPORTS(WENDREL_FMI_NAME)
#undef WENDREL_FMI_NAME
};
const std::size_t fmiExportCount = sizeof fmiExportNames / sizeof fmiExportNames[0];

std::string exportedSymbolName(const char* fmiName) {
  return std::string(hostModelIdentifier) + "_" + fmiName;
}

bool loadFmiLibrary(const char* path, FmiLibrary* library, std::string* error) {
  *library = FmiLibrary();
  // A path without a slash is a name that dlopen looks up on the library path.
  if (std::strchr(path, '/') && !isWholeSharedObject(path, error)) return false;
  // RTLD_NOW binds the library's undefined functions during the load, so one that cannot be
  // resolved fails here with a message and not at its first call. RTLD_LOCAL keeps the library's
  // symbols from serving libraries loaded later.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    std::string text = reason ? reason : "unknown error";
    // The loader's text starts with the path, which the message names already.
    const std::string named = std::string(path) + ": ";
    // compare stops at the end of a text shorter than the prefix and finds it different, so such a
    // text stays whole.
    if (text.compare(0, named.size(), named) == 0) text.erase(0, named.size());
    *error = std::string("cannot load ") + path + ": " + text;
    return false;
  }
  // The pointers gather in a local, so *library stays empty until the last name is found.
  FmiLibrary loaded;
  loaded.handle = handle;
  std::string missing;
// Expanded once per export. After the first failure the other expansions do nothing, so missing
// keeps the first absent symbol. dlsym knows no types: the cast trusts the list's signature.
#define WENDREL_FMI_RESOLVE(name, result, parameters)                                   \
  if (missing.empty()) {                                                               \
    std::string symbol = exportedSymbolName(#name);                                    \
    void* address = dlsym(handle, symbol.c_str());                                     \
    if (address) {                                                                     \
      loaded.name = reinterpret_cast<result(*) parameters>(address);                   \
    } else {                                                                           \
      missing = symbol;                                                                \
    }                                                                                  \
  }
  WENDREL_FMI_EXPORTS(WENDREL_FMI_RESOLVE)
#undef WENDREL_FMI_RESOLVE
  if (!missing.empty()) {
    *error = std::string(path) + ": missing export " + missing;
    dlclose(handle);
    return false;
  }
  *library = loaded;
  return true;
}

// The pointers go with the handle, since they would lead into unmapped code; a second call then
// finds a null handle and does nothing.
void unloadFmiLibrary(FmiLibrary* library) {
  if (library->handle) dlclose(library->handle);
  *library = FmiLibrary();
}

// ---------------------------------------------------------------------------
// Host callbacks

namespace {

std::vector<HostMessage> messages;
int liveBlocks      = 0;
int allocationCalls = 0;
// On the scale of allocationCalls, which is raised before the comparison and so is at least 1
// there: 0 matches no call.
int failingCall     = 0;  // the call number that fails; 0 none

}  // namespace

// The strings are copied, so a record does not depend on the library's buffers after the call.
void hostLogger(fmiComponent c, fmiString instanceName, fmiStatus status, fmiString category,
                fmiString message, ...) {
  HostMessage m;
  m.component = c;
  m.instanceNameNull = instanceName == nullptr;
  m.instanceName = instanceName ? instanceName : "";
  m.status = status;
  m.category = category ? category : "";
  m.formatPercentS = message && std::strcmp(message, "%s") == 0;
  if (message) {
    // Measure first, so that the record holds the whole text.
    va_list args;
    va_start(args, message);
    // A va_list is used up by one vsnprintf, so measuring runs on a copy and args stays fresh for
    // the formatting.
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, message, measure);
    va_end(measure);
    // The length excludes the terminator: "x=%d" with 42 gives 4, a buffer of 5 and a text of 4.
    // On 0 or a negative result the text stays empty, but the message is still recorded.
    if (length > 0) {
      std::vector<char> text(static_cast<std::size_t>(length) + 1);
      std::vsnprintf(text.data(), text.size(), message, args);
      m.text.assign(text.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
  }
  messages.push_back(std::move(m));
}

void* hostAllocateMemory(std::size_t nobj, std::size_t size) {
  ++allocationCalls;
  if (allocationCalls == failingCall) return nullptr;
  void* block = std::calloc(nobj, size);
  if (block) ++liveBlocks;
  return block;
}

void hostFreeMemory(void* obj) {
  if (!obj) return;
  --liveBlocks;
  std::free(obj);
}

fmiCallbackFunctions hostCallbacks() {
  fmiCallbackFunctions functions;
  functions.logger = &hostLogger;
  functions.allocateMemory = &hostAllocateMemory;
  functions.freeMemory = &hostFreeMemory;
  return functions;
}

// A reference to the live record: the next logged message may move its elements, and clearing
// destroys them.
const std::vector<HostMessage>& hostMessages() { return messages; }

void hostClearMessages() { messages.clear(); }

int hostLiveBlocks() { return liveBlocks; }

int hostAllocationCalls() { return allocationCalls; }

// Turns the relative k into an absolute call number: after 5 calls, k = 2 stores 7.
void hostFailAllocationAt(int k) { failingCall = k > 0 ? allocationCalls + k : 0; }

void hostResetServices() {
  messages.clear();
  allocationCalls = 0;
  failingCall = 0;
}
