#include "support/hostlocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

HostLocale::HostLocale(const char* name) {
  const char* current = std::setlocale(LC_ALL, nullptr);
  previous_ = current ? current : "C";
  ok_ = std::setlocale(LC_ALL, name) != nullptr;
  if (ok_) return;
  message_ = std::string("the locale ") + name +
             " is not installed (scripts/install-deps test generates it)";
  const char* ci = std::getenv("CI");
  if (ci && std::strcmp(ci, "true") == 0) ADD_FAILURE() << message_;
}

HostLocale::~HostLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
