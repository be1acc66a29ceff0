// Fuzz target: every string scanner on arbitrary bytes from arbitrary start
// positions. The text is a terminated copy of the input, so that the harness
// itself reads no byte past it; the sanitizers catch any read past the string
// inside the scanners, and the checks below catch results outside the string.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/model.h"
#include "modelica/ModelicaInternal.h"
#include "source/runtime.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// A string handed out by a scanner lies in the simple-string area.
void requireTemporary(const char* text) {
  require(text >= simplestring && text < stringmark);
  require(std::strlen(text) < static_cast<size_t>(stringmark - text));
}

bool inRange(int start, int length) { return start >= 1 && start <= length + 1; }

// Checks the outputs of one token scan: a failure keeps the start position, a
// success ends within the string, after the start.
void requireScan(int start, int length, int next, bool failed) {
  if (failed) {
    require(next == start);
  } else {
    require(inRange(start, length));
    require(next > start && next <= length + 1);
  }
}

void runScanners(const char* text, int start, int unsignedOnly) {
  int length = static_cast<int>(std::strlen(text));
  bool valid = inRange(start, length);

  int skipped = ModelicaInternal_skipWhiteSpace(text, start);
  if (valid) {
    require(skipped >= start && skipped <= length + 1);
    for (int i = start; i < skipped; ++i) require(isSpaceC(text[i - 1]));
  } else {
    require(skipped == start);
  }

  int digits = countDigits(text, start);
  require(digits >= 0);
  if (valid) require(start + digits <= length + 1);
  else require(digits == 0);

  int next = 0;
  const char* token = nullptr;
  ModelicaInternal_scanIdentifier(text, start, &next, &token);
  requireTemporary(token);
  requireScan(start, length, next, token[0] == '\0');
  if (token[0] != '\0') {
    size_t n = std::strlen(token);
    require(static_cast<int>(n) <= next - start);
    require(std::memcmp(token, text + (next - 1 - n), n) == 0);
  }

  ModelicaInternal_scanString(text, start, &next, &token);
  requireTemporary(token);
  requireScan(start, length, next, token[0] == '\0');
  if (token[0] != '\0') require(text[next - 2] == '"');

  int integer = -1;
  ModelicaInternal_scanInteger(text, start, unsignedOnly, &next, &integer);
  if (next == start) require(integer == 0);
  requireScan(start, length, next, next == start);
  if (next != start) require(next - skipped <= 99);

  double real = -1.0;
  ModelicaInternal_scanReal(text, start, unsignedOnly, &next, &real);
  if (next == start) require(real == 0.0);
  requireScan(start, length, next, next == start);
  if (next != start) require(next - skipped <= 99);  // a number token holds at most 99
}

}  // namespace

// Input: four bytes of start position, one byte of mode, then the text. With
// the mode's top bit set the start position is taken as it stands (mostly
// outside the string); otherwise it is folded into 1 ... length + 2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t raw;
  std::memcpy(&raw, data, sizeof raw);
  uint8_t mode = data[4];
  size_t length = size - 5;
  char* text = static_cast<char*>(std::malloc(length + 1));
  if (!text) return 0;
  std::memcpy(text, data + 5, length);
  text[length] = '\0';

  int start;
  if (mode & 0x80) {
    std::memcpy(&start, &raw, sizeof start);
  } else {
    uint32_t span = static_cast<uint32_t>(std::strlen(text)) + 2;
    start = 1 + static_cast<int>(raw % span);
  }
  int unsignedOnly = (mode & 0x3) - 1;  // -1, 0, 1 or 2

  // Scanners raise only when the simple-string area is full, which inputs of
  // the bounded length cannot reach: a model error is a fault here.
  if (armRecoveryPoint(errorJump) != 0) __builtin_trap();
  runScanners(text, start, unsignedOnly);

  resetTemporaries();
  std::free(text);
  return 0;
}
