// Helpers shared by the sources of the matrix file writer and the trajectory
// object (amatfile, amatrows, amatascii, atraj). Private to results/: the
// subsystem's interface is results/results.h.
#pragma once

#include <cerrno>
#include <cstring>

#include "results/results.h"

// Type flags of a binary record (MAT-file version 4, little-endian IEEE data).
constexpr int amatTypeFlagDouble = 0;
constexpr int amatTypeFlagFloat  = 10;
constexpr int amatTypeFlagInt    = 20;
constexpr int amatTypeFlagText   = 51;

// Bytes of a record header: type flag, mrows, ncols, imagf, namlen.
constexpr long amatRecordHeaderBytes = sizeof(AmatFile::rowHeader);

inline bool amatIsOpen(const AmatFile* file) { return file && file->stream; }

// The file name that messages show: the path, or "stdout" for the standard output.
inline const char* amatShownName(const AmatFile* file) {
  return file->fileName ? file->fileName : "stdout";
}

// The system's text for the current error number, taken right after the call
// that failed.
inline const char* amatSystemErrorText() { return std::strerror(errno); }

// A writer handed a record that is not open refuses without writing: "Error
// when writing <subject>:\nThe matrix file is not open.\n" in amatError.
// Returns 1.
int amatRefuseClosed(const char* subject);

// A failed write of the matrix: "Error when writing matrix \"name(nrow,ncol)\"
// to file \"...\":\n<errorText>\n" in amatError, a null errorText standing for
// the system's text for the current error number. Returns 1.
int amatWriteFailed(const AmatFile* file, const char* name, long nrow, long ncol,
                    const char* errorText = nullptr);

// Fills rowHeader and writes it with the name and its zero byte; false when a
// write fails.
bool amatPutRecordHeader(AmatFile* file, int typeFlag, int mrows, int ncols, const char* name);
