// A host locale for the "C"-locale tests, set for the whole process (LC_ALL)
// the way a host may set it, and put back when the object goes.
#pragma once

#include <string>

class HostLocale {
 public:
  explicit HostLocale(const char* name);
  ~HostLocale();
  HostLocale(const HostLocale&) = delete;
  HostLocale& operator=(const HostLocale&) = delete;

  // Whether the locale is in force. When it is not installed and the
  // environment says CI=true (where scripts/install-deps has generated it),
  // the current test has already failed fatally; the caller skips the test
  // with message() (which elsewhere is all that happens).
  bool ok() const { return ok_; }
  const std::string& message() const { return message_; }

 private:
  bool        ok_ = false;
  std::string previous_;
  std::string message_;
};
