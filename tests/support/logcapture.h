// An instance created through the internal fmiInstantiateModel with a logger
// that records every message, so that unit tests can read the runtime lines
// and FMI messages as a host would receive them.
#pragma once

#include <string>
#include <vector>

#include "fmi/fmi.h"

struct LoggedMessage {
  std::string instanceName;
  fmiStatus   status;
  std::string category;
  std::string text;
};

class LogCapture {
 public:
  explicit LogCapture(bool loggingOn = true, const char* name = "capture");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  ModelInstance* instance() const { return instance_; }
  const std::vector<LoggedMessage>& messages() const { return messages_; }
  // The texts of all messages, with one trailing newline removed from each.
  std::vector<std::string> lines() const;
  void clear() { messages_.clear(); }

  // Callbacks for records of one's own.
  static fmiCallbackFunctions callbacks();

 private:
  static void logger(fmiComponent c, fmiString instanceName, fmiStatus status,
                     fmiString category, fmiString message, ...);
  ModelInstance*             instance_ = nullptr;
  std::vector<LoggedMessage> messages_;
  static LogCapture*         active_;
};
