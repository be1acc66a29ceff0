/*
 * Creates a model instance whose logger appends each message to the active capture, reached
 * through a static pointer. The pointer is set before the instance is created and cleared after it
 * is freed, so messages from both steps are recorded. It holds one object, so only one capture may
 * live at a time.
 */
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/model.h"

LogCapture* LogCapture::active_ = nullptr;

namespace {
// Follows calloc's contract, which the FMI callback has: n objects of the given size, zeroed.
void* zeroedAllocate(size_t n, size_t size) { return std::calloc(n, size); }
void release(void* p) { std::free(p); }
}  // namespace

fmiCallbackFunctions LogCapture::callbacks() {
  fmiCallbackFunctions f;
  f.logger = &LogCapture::logger;
  f.allocateMemory = &zeroedAllocate;
  f.freeMemory = &release;
  return f;
}

LogCapture::LogCapture(bool loggingOn, const char* name) {
  active_ = this;
  instance_ = static_cast<ModelInstance*>(
      fmiInstantiateModel(name, modelGuid, callbacks(), loggingOn ? fmiTrue : fmiFalse));
  EXPECT_NE(instance_, nullptr);
}

LogCapture::~LogCapture() {
  fmiFreeModelInstance(instance_);
  active_ = nullptr;
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> result;
  for (const auto& m : messages_) {
    std::string t = m.text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    result.push_back(t);
  }
  return result;
}

void LogCapture::logger(fmiComponent, fmiString instanceName, fmiStatus status,
                        fmiString category, fmiString message, ...) {
  // Exactly one variadic argument is read, as a string, so no other format fits.
  EXPECT_STREQ(message, "%s") << "the logger must be called with the format \"%s\"";
  va_list args;
  va_start(args, message);
  const char* text = va_arg(args, const char*);
  va_end(args);
  if (!active_) return;
  active_->messages_.push_back(LoggedMessage{instanceName ? instanceName : "(null)", status,
                                             category ? category : "(null)", text});
}
