// The row count of a result file, read from the headers of its MATLAB version 4
// records. Nothing in the file is trusted: every header is checked before its
// sizes are used, and a record must lie within the file.
#include "host/resultrows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Longest record name accepted (the terminator included).
constexpr int32_t maxNameLength = 4096;

// Bytes per element by the precision digit of the type: double, float, 32-bit
// integer, 16-bit integer, unsigned 16-bit integer, unsigned byte.
constexpr int elementBytes[] = {8, 4, 4, 2, 2, 1};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char text[512 + 4 * maxNameLength];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// A record name as a message shows it: printable ASCII as it is, a quote and
// a backslash after a backslash, any other byte as \xHH, so that a message
// stays one line whatever the file holds.
std::string escapedName(const char* name) {
  std::string shown;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      shown += '\\';
      shown += static_cast<char>(*p);
    } else if (*p >= 0x20 && *p < 0x7f) {
      shown += static_cast<char>(*p);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", *p);
      shown += hex;
    }
  }
  return shown;
}

// The type is M*1000 + O*100 + P*10 + T: M 0 (little-endian IEEE, as the
// writer on this machine stores it), O 0, P the precision (0 to 5), T 0 full,
// 1 text or 2 sparse.
bool knownType(int32_t type) {
  return type >= 0 && type < 100 && type / 10 <= 5 && type % 10 <= 2;
}

// The file's size now. A file that a run is growing gains rows before their
// count is rewritten, so a size taken after a header covers what the header
// counts.
bool currentSize(FILE* f, off_t* size, std::string* error) {
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) {
    *error = format("cannot read the size: %s", std::strerror(errno));
    return false;
  }
  *size = st.st_size;
  return true;
}

bool readRows(FILE* f, long long* rows, std::string* error) {
  off_t position = 0;
  for (int record = 1;; ++record) {
    int32_t header[5];
    const size_t got = std::fread(header, 1, sizeof header, f);
    if (got == 0 && std::feof(f)) {
      *error = "no matrix \"data_2\"";
      return false;
    }
    if (got != sizeof header) {
      *error = format("record %d: truncated header", record);
      return false;
    }
    position += static_cast<off_t>(sizeof header);
    off_t size = 0;
    if (!currentSize(f, &size, error)) return false;
    const int32_t type = header[0], mrows = header[1], ncols = header[2], imagf = header[3],
                  namlen = header[4];
    if (!knownType(type)) {
      *error = format("record %d: unknown type %d", record, type);
      return false;
    }
    if (mrows < 0 || ncols < 0) {
      *error = format("record %d: negative size %d x %d", record, mrows, ncols);
      return false;
    }
    if (imagf != 0 && imagf != 1) {
      *error = format("record %d: imaginary flag %d", record, imagf);
      return false;
    }
    if (namlen <= 0 || namlen > maxNameLength) {
      *error = format("record %d: name length %d", record, namlen);
      return false;
    }
    if (namlen > size - position) {
      *error = format("record %d: name runs past the end of the file", record);
      return false;
    }
    char name[maxNameLength];
    if (std::fread(name, 1, static_cast<size_t>(namlen), f) != static_cast<size_t>(namlen)) {
      *error = format("record %d: cannot read the name", record);
      return false;
    }
    position += namlen;
    if (name[namlen - 1] != '\0') {
      *error = format("record %d: name not terminated", record);
      return false;
    }
    // Compared by division, so that no product of the header's sizes can
    // overflow: at most 2^62 elements of at most 16 bytes.
    const uint64_t elements = static_cast<uint64_t>(mrows) * static_cast<uint64_t>(ncols);
    const uint64_t bytesPerElement =
        static_cast<uint64_t>(elementBytes[type / 10]) * (imagf ? 2u : 1u);
    const uint64_t remaining = static_cast<uint64_t>(size - position);
    if (elements > remaining / bytesPerElement) {
      *error = format("record %d (\"%s\"): %d x %d elements run past the end of the file", record,
                      escapedName(name).c_str(), mrows, ncols);
      return false;
    }
    if (std::strcmp(name, "data_2") == 0) {
      *rows = ncols;
      return true;
    }
    const off_t bytes = static_cast<off_t>(elements * bytesPerElement);
    if (fseeko(f, bytes, SEEK_CUR) != 0) {
      *error = format("cannot seek: %s", std::strerror(errno));
      return false;
    }
    position += bytes;
  }
}

}  // namespace

bool readResultRows(const char* path, long long* rows, std::string* error) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = format("cannot open: %s", std::strerror(errno));
    return false;
  }
  const bool ok = readResultRowsFrom(fd, rows, error);
  close(fd);
  return ok;
}

bool readResultRowsFrom(int fd, long long* rows, std::string* error) {
  // A stream of its own on a copy of the descriptor: closing it leaves fd open.
  const int own = dup(fd);
  FILE* f = own >= 0 ? fdopen(own, "rb") : nullptr;
  if (!f) {
    *error = format("cannot read: %s", std::strerror(errno));
    if (own >= 0) close(own);
    return false;
  }
  bool ok = false;
  if (std::fseek(f, 0, SEEK_SET) != 0) {
    *error = format("cannot seek: %s", std::strerror(errno));
  } else {
    ok = readRows(f, rows, error);
  }
  std::fclose(f);
  return ok;
}
