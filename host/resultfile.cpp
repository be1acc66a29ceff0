#include "host/resultfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int openFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "something else";
}

std::string notARegularFile(mode_t mode) {
  return std::string(resultFileName) + " is " + kindOfFile(mode) + ", not a regular file";
}

std::string systemCause(int error) {
  return std::string(resultFileName) + ": " + std::strerror(error);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name still leads to the open file whose status is given.
bool nameLeadsTo(const struct stat& open) {
  struct stat named {};
  return stat(resultFileName, &named) == 0 && sameFile(named, open);
}

// Opens the file for reading and writing, so that the rows can be counted
// through the held descriptor; for writing alone where the file's mode does
// not let this user read it, as the unit's own open needs no more.
int openHeld(int flags, bool* readable) {
  *readable = true;
  const int fd = open(resultFileName, O_RDWR | openFlags | flags, 0666);
  if (fd >= 0 || errno != EACCES) return fd;
  *readable = false;
  return open(resultFileName, O_WRONLY | openFlags | flags, 0666);
}

// The standard output or error stream of this run is the file of the status
// given: a redirection to it by any name (a hard link, a linked directory).
bool streamIsTheFile(int stream, const struct stat& file) {
  struct stat st {};
  return fstat(stream, &st) == 0 && sameFile(st, file);
}

std::string isAStandardStream(const HoldRefusal& refusal) {
  const char* const which = refusal.outputIsTheFile && refusal.errorIsTheFile
                                ? "the standard output and error"
                            : refusal.outputIsTheFile ? "the standard output"
                                                      : "the standard error";
  return std::string(resultFileName) + " is " + which + " of this run";
}

enum class Attempt { held, refused, again };

Attempt tryToHold(HeldResultFile* file, HoldRefusal* refusal) {
  std::string* const reason = &refusal->reason;
  // What is there is looked at before it is opened: opening a FIFO, a socket
  // or a device can block, fail obscurely or act on the device.
  struct stat st {};
  if (stat(resultFileName, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *reason = notARegularFile(st.st_mode);
      return Attempt::refused;
    }
  } else if (errno == ENOENT && lstat(resultFileName, &st) == 0 && S_ISLNK(st.st_mode)) {
    // Creating through it would make a file where the link points.
    *reason = std::string(resultFileName) + " is a link to nowhere";
    return Attempt::refused;
  }

  bool created = false;
  bool readable = false;
  int fd = openHeld(0, &readable);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL: a name that appeared meanwhile (a link among them) is not followed.
    fd = openHeld(O_CREAT | O_EXCL, &readable);
    if (fd < 0 && errno == EEXIST) return Attempt::again;
    created = fd >= 0;
  }
  if (fd < 0) {
    const int error = errno;
    *reason = stat(resultFileName, &st) == 0 && !S_ISREG(st.st_mode) ? notARegularFile(st.st_mode)
                                                                     : systemCause(error);
    return Attempt::refused;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced after the look
    const int error = errno;
    close(fd);
    *reason = S_ISREG(st.st_mode) ? systemCause(error) : notARegularFile(st.st_mode);
    return Attempt::refused;
  }
  // Checked before the lock, so that the refusal never goes into a file that
  // another run holds. Such a file existed before this open: it was not created.
  refusal->outputIsTheFile = streamIsTheFile(STDOUT_FILENO, st);
  refusal->errorIsTheFile = streamIsTheFile(STDERR_FILENO, st);
  if (refusal->outputIsTheFile || refusal->errorIsTheFile) {
    close(fd);
    *reason = isAStandardStream(*refusal);
    return Attempt::refused;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    *reason = std::string(resultFileName) + " is in use by another run";
    return Attempt::refused;
  }
  // A run that ended meanwhile may have removed the file it created: the lock
  // counts only on the file that the name leads to.
  if (!nameLeadsTo(st)) {
    close(fd);
    return Attempt::again;
  }
  file->fd = fd;
  file->readable = readable;
  file->created = created;
  return Attempt::held;
}

}  // namespace

bool holdResultFile(HeldResultFile* file, HoldRefusal* refusal) {
  *file = HeldResultFile{};
  *refusal = HoldRefusal{};
  for (int attempt = 0; attempt < 8; ++attempt) {
    switch (tryToHold(file, refusal)) {
      case Attempt::held: return true;
      case Attempt::refused: return false;
      case Attempt::again: break;
    }
  }
  refusal->reason = std::string(resultFileName) + " keeps being replaced while it is opened";
  return false;
}

int failedStartCause(const HeldResultFile& file) {
  struct stat st {};
  if (file.fd < 0 || fstat(file.fd, &st) != 0) return 0;
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(st.st_size) >= limit.rlim_cur) {
    return EFBIG;
  }
  struct statvfs fs {};
  if (fstatvfs(file.fd, &fs) == 0) {
    // Blocks kept for root count for root only.
    const fsblkcnt_t available = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    if (available == 0) return ENOSPC;
  }
  return 0;
}

void releaseResultFile(HeldResultFile* file) {
  if (file->fd < 0) return;
  struct stat st {};
  if (file->created && fstat(file->fd, &st) == 0 && st.st_size == 0 && nameLeadsTo(st)) {
    unlink(resultFileName);
  }
  close(file->fd);
  *file = HeldResultFile{};
}
