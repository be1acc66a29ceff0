#include "host/standardstreams.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

bool keepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor: this one, as those below are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

void bufferStandardErrorByLine() { std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ); }

// A line-buffered stream writes out every line as it ends, so what it still
// holds is the start of a line.
void startLine() {
  if (__fpending(stderr) > 0) std::fputc('\n', stderr);
}

namespace {

void writeLine(FILE* stream, const char* format, va_list args) {
  std::fputs("simulate: ", stream);
  std::vfprintf(stream, format, args);
  std::fputc('\n', stream);
}

}  // namespace

void complain(const char* format, ...) {
  std::fflush(stdout);
  startLine();
  va_list args;
  va_start(args, format);
  writeLine(stderr, format, args);
  va_end(args);
}

void complainOnStandardOutput(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLine(stdout, format, args);
  va_end(args);
}
