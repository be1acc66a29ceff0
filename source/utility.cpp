// Formatted errors and strings for external functions, and classification,
// scanning and formatting in the "C" locale, independent of the host's locale.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctype.h>
#include <locale.h>

#include "source/runtime.h"

locale_t cLocale       = nullptr;
int      cLocaleNeeded = 1;

namespace {

// Creates the "C" locale object on the first call; a failed creation is not
// repeated, and the functions then work in the current locale.
locale_t theCLocale() {
  if (cLocaleNeeded) {
    cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    cLocaleNeeded = 0;
  }
  return cLocale;
}

// Makes the "C" locale current for the calling thread while it lives.
struct CLocaleScope {
  locale_t previous;
  CLocaleScope() {
    locale_t c = theCLocale();
    previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  }
  ~CLocaleScope() {
    if (previous) uselocale(previous);
  }
};

// Classification by byte value. End-of-file and the bytes 128-255 (negative
// values when a signed character type delivers them) belong to no class, also
// when the "C" locale could not be created and the current locale decides.
template <int (*classify)(int, locale_t), int (*plain)(int)>
int classifyC(int c) {
  locale_t locale = theCLocale();
  if (c < 0 || c > 127) return 0;
  return locale ? classify(c, locale) : plain(c);
}

}  // namespace

void ModelicaFormatError(const char* format, ...) {
  char buffer[4000];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  modelError(buffer);
}

char* ModelicaAllocateString(size_t len) {
  char* text = allocSimpleString(len);
  text[0] = '\0';
  return text;
}

char* ModelicaAllocateStringWithErrorReturn(size_t len) {
  size_t room = static_cast<size_t>(Endsimplestring - stringmark);
  if (len >= room - 1) return nullptr;
  return ModelicaAllocateString(len);
}

int isAlphaC(int c) { return classifyC<isalpha_l, isalpha>(c); }
int isDigitC(int c) { return classifyC<isdigit_l, isdigit>(c); }
int isSpaceC(int c) { return classifyC<isspace_l, isspace>(c); }

int scanIntC(const char* text, int* value) {
  CLocaleScope scope;
  return std::sscanf(text, " %d", value);
}

int scanDoubleC(const char* text, double* value) {
  CLocaleScope scope;
  return std::sscanf(text, " %lg", value);
}

int sprintfC(char* buffer, size_t capacity, const char* format, ...) {
  if (capacity == 0) return 0;
  int n;
  {
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    n = std::vsnprintf(buffer, capacity, format, args);
    va_end(args);
  }
  buffer[capacity - 1] = '\0';
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < capacity ? n : static_cast<int>(capacity - 1);
}

int fprintfC(FILE* stream, const char* format, ...) {
  CLocaleScope scope;
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(stream, format, args);
  va_end(args);
  return n;
}
