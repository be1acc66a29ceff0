#include "host/unitmessages.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/resultfile.h"
#include "host/standardstreams.h"

namespace {

constexpr size_t messageSize = 4096;

// A message kind that was printed, and how often it came again. Fixed
// storage: the logger runs inside the unit's calls.
struct MessageKind {
  fmiStatus status;
  char      key[2 * messageSize];
  char      source[64];  // the function that the text names first, else the sender
  long long repeats;
};
constexpr int maxKinds = 16;  // messages of further kinds are all printed
MessageKind messageKinds[maxKinds];
int messageKindCount = 0;

bool resultFileFailed = false;

// The text on one line: the unit breaks its longer texts in mid-sentence, so
// a line break (CR, LF or both) stands for a blank; trailing ones are dropped.
void oneLine(const char* text, char* line, size_t size) {
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  size_t n = 0;
  for (size_t i = 0; i < length && n + 1 < size; ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') continue;
    line[n++] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
  line[n] = '\0';
}

// The name a message starts with ("fmiCompletedIntegratorStep: ..."), else
// the sender's.
void messageSource(const char* line, const char* sender, char* source, size_t size) {
  size_t n = 0;
  while ((std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_') && n + 1 < size) ++n;
  if (n > 0 && line[n] == ':') {
    std::snprintf(source, size, "%.*s", static_cast<int>(n), line);
  } else {
    std::snprintf(source, size, "%s", sender);
  }
}

MessageKind* knownKind(const char* key) {
  for (int k = 0; k < messageKindCount; ++k) {
    if (std::strcmp(messageKinds[k].key, key) == 0) return &messageKinds[k];
  }
  return nullptr;
}

void registerKind(fmiStatus status, const char* key, const char* line, const char* sender) {
  if (messageKindCount == maxKinds) return;
  MessageKind& kind = messageKinds[messageKindCount++];
  kind.status = status;
  std::snprintf(kind.key, sizeof kind.key, "%s", key);
  messageSource(line, sender, kind.source, sizeof kind.source);
  kind.repeats = 0;
}

// The key under which a message counts as a kind: status, sender, category
// and the text with each number (a run of digits, whatever its length) as
// '#', so that "at t = 0.009" and "at t = 0.01" are the same kind.
void messageKindKey(fmiStatus status, const char* sender, const char* category, const char* line,
                    char* key, size_t size) {
  int n = std::snprintf(key, size, "%d\x1f%s\x1f%s\x1f", static_cast<int>(status), sender,
                        category);
  if (n < 0) n = 0;
  size_t at = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
  for (const char* p = line; *p && at + 1 < size; ++p) {
    const bool digit = *p >= '0' && *p <= '9';
    if (!digit) {
      key[at++] = *p;
    } else if (p == line || !(p[-1] >= '0' && p[-1] <= '9')) {
      key[at++] = '#';
    }
  }
  key[at] = '\0';
}

}  // namespace

const char* statusName(fmiStatus status) {
  switch (status) {
    case fmiOK: return "OK";
    case fmiWarning: return "Warning";
    case fmiDiscard: return "Discard";
    case fmiError: return "Error";
    case fmiFatal: return "Fatal";
    case fmiPending: return "Pending";
  }
  return "an unknown status";  // a unit may answer any number
}

// With logging on the unit also sends runtime texts and notes with status OK;
// they are not shown.
void printingLogger(fmiComponent, fmiString instanceName, fmiStatus status, fmiString category,
                    fmiString message, ...) {
  if (status == fmiOK) return;
  char text[messageSize];
  va_list args;
  va_start(args, message);
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  char line[messageSize];
  oneLine(text, line, sizeof line);
  const char* const sender = instanceName ? instanceName : "";
  const char* const categoryText = category ? category : "";
  if (status >= fmiError && std::strstr(line, resultFileName)) resultFileFailed = true;

  static char key[sizeof MessageKind::key];
  messageKindKey(status, sender, categoryText, line, key, sizeof key);
  if (MessageKind* kind = knownKind(key)) {
    ++kind->repeats;
    return;
  }
  registerKind(status, key, line, sender);
  startLine();
  std::fprintf(stderr, "%s [%s]%s%s: %s\n", sender, statusName(status),
               categoryText[0] ? " " : "", categoryText, line);
}

void reportRepeats() {
  for (int k = 0; k < messageKindCount; ++k) {
    const MessageKind& kind = messageKinds[k];
    if (kind.repeats == 0) continue;
    complain("%lld more %s%s like that of %s %s not shown", kind.repeats,
             statusName(kind.status), kind.repeats == 1 ? "" : "s", kind.source,
             kind.repeats == 1 ? "was" : "were");
  }
}

bool resultFileNamedInAnError() { return resultFileFailed; }
