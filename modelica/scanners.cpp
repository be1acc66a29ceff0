// Scanners that read one token (identifier, integer, real, string literal) out
// of a string from a 1-based position, after optional white space. Characters
// are classified and numbers converted in the "C" locale, so the host's locale
// never changes what is accepted. A failed scan returns the start position and
// a zero value; a start position outside 1 ... length + 1 is a failed scan.
#include <cstring>

#include "modelica/ModelicaInternal.h"
#include "source/runtime.h"

namespace {

constexpr int tokenBufferSize = 100;  // a number token holds at most 99 characters

// Whether position i (from 1) lies between the first character and the
// terminator of the string; reads no character after the terminator.
bool validPosition(const char* string, int i) {
  if (i < 1) return false;
  size_t before = static_cast<size_t>(i) - 1;
  return strnlen(string, before) == before;
}

// Character at position i (from 1); the position must be valid.
inline char at(const char* string, int i) { return string[i - 1]; }

int skipSpace(const char* string, int i) {
  while (at(string, i) != '\0' && isSpaceC(at(string, i))) ++i;
  return i;
}

int digitsAt(const char* string, int i) {
  int n = 0;
  while (at(string, i + n) != '\0' && isDigitC(at(string, i + n))) ++n;
  return n;
}

// A copy of length characters from position i (from 1) in the simple-string area.
const char* copyText(const char* string, int i, int length) {
  char* text = ModelicaAllocateString(static_cast<size_t>(length));
  std::memcpy(text, string + (i - 1), static_cast<size_t>(length));
  text[length] = '\0';
  return text;
}

// Copies a number token into a terminated local buffer; false when it is too long.
bool copyToken(char* buffer, const char* string, int i, int length) {
  if (length < 1 || length >= tokenBufferSize) return false;
  std::memcpy(buffer, string + (i - 1), static_cast<size_t>(length));
  buffer[length] = '\0';
  return true;
}

}  // namespace

int ModelicaInternal_skipWhiteSpace(const char* string, int i) {
  if (!validPosition(string, i)) return i;
  return skipSpace(string, i);
}

int countDigits(const char* string, int i) {
  if (!validPosition(string, i)) return 0;
  return digitsAt(string, i);
}

void ModelicaInternal_scanIdentifier(const char* string, int startIndex, int* nextIndex,
                                     const char** identifier) {
  if (validPosition(string, startIndex)) {
    int t = skipSpace(string, startIndex);
    if (isAlphaC(at(string, t))) {
      int length = 1;
      for (;;) {
        char c = at(string, t + length);
        if (c == '\0' || !(isAlphaC(c) || isDigitC(c) || c == '_')) break;
        ++length;
      }
      *identifier = copyText(string, t, length);
      *nextIndex = t + length;
      return;
    }
  }
  *identifier = ModelicaAllocateString(0);
  *nextIndex = startIndex;
}

void ModelicaInternal_scanInteger(const char* string, int startIndex, int unsignedOnly,
                                  int* nextIndex, int* number) {
  if (validPosition(string, startIndex)) {
    int t = skipSpace(string, startIndex);
    int sign = at(string, t) == '+' || at(string, t) == '-' ? 1 : 0;
    if (unsignedOnly == 0 || (unsignedOnly == 1 && !sign)) {
      int digits = digitsAt(string, t + sign);
      char after = at(string, t + sign + digits);
      char token[tokenBufferSize];
      int value = 0;
      // A digit string followed by a point or an exponent letter is a real number.
      if (digits > 0 && after != '.' && after != 'e' && after != 'E' &&
          copyToken(token, string, t, sign + digits) && scanIntC(token, &value) == 1) {
        *number = value;
        *nextIndex = t + sign + digits;
        return;
      }
    }
  }
  *number = 0;
  *nextIndex = startIndex;
}

void ModelicaInternal_scanReal(const char* string, int startIndex, int unsignedOnly,
                               int* nextIndex, double* number) {
  if (validPosition(string, startIndex)) {
    int t = skipSpace(string, startIndex);
    int length = 0;
    bool accepted = true;
    if (at(string, t) == '+' || at(string, t) == '-') {
      accepted = unsignedOnly != 1;
      length = 1;
    }
    if (accepted) {
      length += digitsAt(string, t + length);
      if (at(string, t + length) == '.') {
        ++length;
        length += digitsAt(string, t + length);
      }
      char c = at(string, t + length);
      if (c == 'e' || c == 'E') {
        ++length;
        c = at(string, t + length);
        if (c == '+' || c == '-') ++length;
        int exponentDigits = digitsAt(string, t + length);
        // An exponent without digits fails the whole scan.
        accepted = exponentDigits > 0;
        length += exponentDigits;
      }
    }
    char token[tokenBufferSize];
    double value = 0.0;
    if (accepted && copyToken(token, string, t, length) && scanDoubleC(token, &value) == 1) {
      *number = value;
      *nextIndex = t + length;
      return;
    }
  }
  *number = 0.0;
  *nextIndex = startIndex;
}

void ModelicaInternal_scanString(const char* string, int startIndex, int* nextIndex,
                                 const char** result) {
  if (validPosition(string, startIndex)) {
    int t = skipSpace(string, startIndex);
    if (at(string, t) == '"') {
      // A quote ends the literal unless a backslash stands right before it.
      int close = t + 1;
      while (at(string, close) != '\0' &&
             !(at(string, close) == '"' && at(string, close - 1) != '\\')) {
        ++close;
      }
      int length = close - t - 1;
      if (at(string, close) == '"' && length > 0) {
        *result = copyText(string, t + 1, length);
        *nextIndex = close + 1;
        return;
      }
    }
  }
  *result = ModelicaAllocateString(0);
  *nextIndex = startIndex;
}
