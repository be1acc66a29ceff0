// Directory listing over the POSIX directory stream. The stream is opened by
// the first read, not by dirOpen, and closed when the listing reaches its end,
// so that a listing that is not being read holds no descriptor.
#include "modelica/dirlisting.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Ends the running search, if any; the result is that of closedir (0 when none).
int endSearch(DirListing* listing) {
  int result = 0;
  if (listing->handle) result = closedir(listing->handle);
  listing->handle = nullptr;
  return result;
}

// Puts the listing at its end without an error.
void markEnd(DirListing* listing) {
  endSearch(listing);
  listing->position = -1;
  errno = 0;
}

// Copies the name of a directory record into the listing's entry, cut to the
// room of the name buffer.
void takeName(DirListing* listing, const struct dirent* record) {
  size_t length = std::strlen(record->d_name);
  if (length > sizeof listing->entryName - 1) length = sizeof listing->entryName - 1;
  std::memcpy(listing->entryName, record->d_name, length);
  listing->entryName[length] = '\0';
  listing->entry.nameLength = static_cast<unsigned short>(length);
}

}  // namespace

DirListing* dirOpen(const char* path) {
  errno = 0;
  if (!path) {
    errno = EFAULT;
    return nullptr;
  }
  if (path[0] == '\0') {
    errno = ENOTDIR;
    return nullptr;
  }
  struct stat status;
  if (stat(path, &status) != 0) {
    errno = ENOENT;
    return nullptr;
  }
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }

  // The directory stream searches by path, not by wildcard: the path is kept as
  // given, a trailing separator included.
  size_t length = std::strlen(path);
  auto* listing =
      static_cast<DirListing*>(std::malloc(offsetof(DirListing, path) + length + 1));
  if (!listing) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(listing->path, path, length + 1);
  listing->entryName[0] = '\0';
  listing->handle = nullptr;
  listing->position = 0;
  listing->entry.serial = 0;
  listing->entry.recordLength = 0;
  listing->entry.nameLength = 0;
  listing->entry.name = listing->entryName;
  errno = 0;
  return listing;
}

DirEntry* dirRead(DirListing* listing) {
  errno = 0;
  if (!listing) {
    errno = EFAULT;
    return nullptr;
  }
  if (listing->entry.name != listing->entryName) {
    errno = EINVAL;
    return nullptr;
  }
  if (listing->position < 0) return nullptr;

  if (listing->position == 0) {
    // A search that cannot be started is an empty listing, not an error.
    listing->handle = opendir(listing->path);
    if (!listing->handle) {
      markEnd(listing);
      return nullptr;
    }
  } else if (listing->position == 32767) {
    // The position is 16 bits wide: no entry after the 32767th is handed out,
    // and the listing ends as after the last entry.
    markEnd(listing);
    return nullptr;
  }

  errno = 0;
  const struct dirent* record = readdir(listing->handle);
  if (!record) {
    // The end of the directory, or a search that cannot go on: no error.
    markEnd(listing);
    return nullptr;
  }
  takeName(listing, record);
  ++listing->position;
  errno = 0;
  return &listing->entry;
}

int dirClose(DirListing* listing) {
  errno = 0;
  if (!listing) {
    errno = EFAULT;
    return -1;
  }
  int result = endSearch(listing);
  std::free(listing);
  return result;
}

void dirRewind(DirListing* listing) {
  errno = 0;
  if (!listing) {
    errno = EFAULT;
    return;
  }
  endSearch(listing);
  listing->position = 0;
  errno = 0;
}

int dirTell(DirListing* listing) {
  errno = 0;
  if (!listing) {
    errno = EFAULT;
    return -1;
  }
  return listing->position;
}

void dirSeek(DirListing* listing, int position) {
  errno = 0;
  if (!listing) {
    errno = EFAULT;
    return;
  }
  if (position < -1) {
    errno = EINVAL;
    return;
  }
  if (position == -1) {
    markEnd(listing);
    return;
  }
  dirRewind(listing);
  while (listing->position < position) {
    if (!dirRead(listing)) break;
  }
}
