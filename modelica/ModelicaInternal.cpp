// Directory, line and environment functions for model code. Every failure is
// raised with ModelicaFormatError, which unwinds to the driver's recovery
// point: nothing in these frames may have a destructor, and every listing and
// stream is closed before a raise so that the jump leaks nothing.
#include "modelica/ModelicaInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modelica/dirlisting.h"
#include "source/runtime.h"

FILE* cachedStream = nullptr;
char  cachedFileName[300];
int   cachedLineNumber = 0;

// ---------------------------------------------------------------------------
// Directory

void ModelicaInternal_readDirectory(const char* directory, int nNames, const char** names) {
  DirListing* listing = dirOpen(directory);
  if (!listing) {
    ModelicaFormatError("1: Not possible to get file names of \"%s\":\n%s", directory,
                        std::strerror(errno));
  }

  errno = 0;
  int count = 0;
  for (;;) {
    DirEntry* entry = dirRead(listing);
    if (!entry) break;
    const char* name = entry->name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

    if (count >= nNames) {
      dirClose(listing);
      ModelicaFormatError(
          "Not possible to get file names of \"%s\":\nMore files in this directory as "
          "reported by nFiles (= %i)",
          directory, nNames);
    }

    size_t length = std::strlen(name);
    char* copy = ModelicaAllocateStringWithErrorReturn(length);
    if (!copy) {
      int error = errno;
      dirClose(listing);
      if (error == 0) {
        ModelicaFormatError("Not possible to get file names of \"%s\":\nNot enough storage",
                            directory);
      }
      ModelicaFormatError("Not possible to get file names of \"%s\":\n%s", directory,
                          std::strerror(error));
    }
    std::memcpy(copy, name, length + 1);
    names[count] = copy;
    ++count;
  }

  if (errno != 0) {
    int error = errno;
    dirClose(listing);
    ModelicaFormatError("Not possible to get file names of \"%s\":\n%s", directory,
                        std::strerror(error));
  }

  if (count != nNames) {
    dirClose(listing);
    ModelicaFormatError(
        "Not possible to get file names of \"%s\":\nLess files (= %d) found as defined by "
        "argument nNames (= %d)",
        directory, count, nNames);
  }

  if (dirClose(listing) != 0) {
    ModelicaFormatError("Not possible to get file names of \"%s\":\n%s", directory,
                        std::strerror(errno));
  }
}

// ---------------------------------------------------------------------------
// Lines of a text file, with the last stream kept open between calls

void cacheFileForReading(FILE* stream, const char* fileName, int lineNumber) {
  if (cachedStream) {
    FILE* previous = cachedStream;
    cachedStream = nullptr;
    std::fclose(previous);
  }
  if (fileName && std::strlen(fileName) + 1 < sizeof cachedFileName) {
    std::strcpy(cachedFileName, fileName);
    cachedStream = stream;
    cachedLineNumber = lineNumber;
  } else if (stream) {
    // A name that does not fit is read correctly but reopened for every line.
    std::fclose(stream);
  }
}

namespace {

// Closes the stream of a failed read and raises the failure. The stream is no
// longer in the cache, so the cache keeps only what it held besides it.
[[noreturn]] void raiseReadError(FILE* stream, const char* fileName, int lineNumber, int error) {
  std::fclose(stream);
  ModelicaFormatError("Error when reading line %i from file\n\"%s\":\n%s", lineNumber, fileName,
                      std::strerror(error));
}

// A stream in an error state never reaches end of file: every read loop below
// ends on either.
bool streamEnded(FILE* stream) { return std::feof(stream) || std::ferror(stream); }

}  // namespace

// Returns a stream positioned at the start of the line after skipLines lines.
// A negative count skips the whole file. Skipping stops at a read error too,
// which the stream's error flag then shows.
FILE* openFileForReading(const char* fileName, int skipLines) {
  FILE* stream = nullptr;
  if (cachedStream && skipLines != 0 && skipLines >= cachedLineNumber &&
      std::strncmp(fileName, cachedFileName, sizeof cachedFileName) == 0) {
    stream = cachedStream;
    cachedStream = nullptr;
    skipLines -= cachedLineNumber;
  } else {
    stream = std::fopen(fileName, "r");
    if (!stream) {
      ModelicaFormatError("Not possible to open file \"%s\" for reading:\n%s\n", fileName,
                          std::strerror(errno));
    }
  }

  while (skipLines != 0 && !streamEnded(stream)) {
    int c;
    do {
      c = std::fgetc(stream);
    } while (c != '\n' && c != EOF);
    if (skipLines > 0) --skipLines;
  }
  return stream;
}

const char* ModelicaInternal_readLine(const char* fileName, int lineNumber, int* endOfFile) {
  // Line numbers of 0 and below name no line; they skip the whole file.
  FILE* stream = openFileForReading(fileName, lineNumber > 0 ? lineNumber - 1 : -1);
  if (std::ferror(stream)) raiseReadError(stream, fileName, lineNumber, errno);

  if (!std::feof(stream)) {
    long start = std::ftell(stream);
    constexpr size_t bufferSize = 200;
    char buffer[bufferSize];
    size_t length = 0;
    int c;
    for (;;) {
      c = std::fgetc(stream);
      if (c == '\n' || c == EOF) break;
      if (length < bufferSize) buffer[length] = static_cast<char>(c);
      ++length;
    }
    if (std::ferror(stream)) raiseReadError(stream, fileName, lineNumber, errno);

    if (length > 0 || c != EOF) {
      char* line = ModelicaAllocateStringWithErrorReturn(length);
      bool readError = line == nullptr;
      if (!readError) {
        if (length <= bufferSize) {
          std::memcpy(line, buffer, length);
        } else if (std::fseek(stream, start, SEEK_SET) != 0 ||
                   std::fread(line, 1, length, stream) != length) {
          readError = true;
        } else {
          std::fgetc(stream);  // the character that ended the line
        }
      }
      if (readError) raiseReadError(stream, fileName, lineNumber, errno);
      cacheFileForReading(stream, fileName, lineNumber);
      line[length] = '\0';
      *endOfFile = 0;
      return line;
    }
  }

  // No such line.
  std::fclose(stream);
  *endOfFile = 1;
  return ModelicaAllocateString(0);
}

// ---------------------------------------------------------------------------
// Environment

void convertToSlashes(char* string) {
  for (char* c = string; *c; ++c) {
    if (*c == '\\') *c = '/';
  }
}

const char* ModelicaInternal_getenv(const char* name, int convertToSlash, int* exist) {
  const char* value = std::getenv(name);
  if (!value) {
    char* empty = ModelicaAllocateString(0);
    *exist = 0;
    return empty;
  }
  size_t length = std::strlen(value);
  char* copy = ModelicaAllocateString(length);
  std::memcpy(copy, value, length + 1);
  if (convertToSlash == 1) convertToSlashes(copy);
  *exist = 1;
  return copy;
}
