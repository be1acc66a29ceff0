#include "host/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

NumberText shown(double value) {
  NumberText n{};
  for (int precision : {6, 15, 16, 17}) {
    std::snprintf(n.text, sizeof n.text, "%.*g", precision, value);
    if (std::strtod(n.text, nullptr) == value) break;
  }
  return n;
}

// strtod's ERANGE also stands for an underflow: a subnormal result is the
// nearest double and is taken; a nonzero text that rounds to zero is refused
// like an overflow, as the value would lose its sign and its being nonzero.
Parsed parseNumber(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0') return Parsed::notANumber;
  if (!std::isfinite(v) && errno != ERANGE) return Parsed::notFinite;
  if (errno == ERANGE && (!std::isfinite(v) || v == 0.0)) return Parsed::outOfRange;
  *value = v;
  return Parsed::number;
}
