// A library that offers only the first two exports of the model unit, so that
// the host layer's loader meets a missing one.
#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

PARTIAL_EXPORT const char* Wendrel_fmiGetModelTypesPlatform() { return "standard32"; }
PARTIAL_EXPORT const char* Wendrel_fmiGetVersion() { return "1.0"; }
