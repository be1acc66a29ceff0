#include "support/hostlocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// (a function of its own: the macro returns, which a constructor may not)
void failFatally(const std::string& message) { GTEST_FAIL() << message; }

}  // namespace

HostLocale::HostLocale(const char* name) {
  const char* current = std::setlocale(LC_ALL, nullptr);
  previous_ = current ? current : "C";
  ok_ = std::setlocale(LC_ALL, name) != nullptr;
  if (ok_) return;
  message_ = std::string("the locale ") + name +
             " is not installed (scripts/install-deps test generates it)";
  // A fatal failure, so that a fixture holding the object does not run its
  // test body after SetUp has skipped: the body's comparisons would only
  // repeat that the locale is missing.
  const char* ci = std::getenv("CI");
  if (ci && std::strcmp(ci, "true") == 0) failFatally(message_);
}

HostLocale::~HostLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
