/*
 * Checks with plain reads, before anything is mapped, that a file is a complete ELF shared object
 * for the architecture this program was built for. The entry point opens the file, lets only a
 * regular one through and passes its size on. The header is judged first, because the place and
 * length of the program header table are taken from it; then each used segment is measured against
 * the file size.
 */
#include "host/libraryfile.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

#if __SIZEOF_POINTER__ == 8
constexpr unsigned char ownClass = ELFCLASS64;
#else
constexpr unsigned char ownClass = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char ownByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char ownByteOrder = ELFDATA2MSB;
#endif
#if defined(__x86_64__)
constexpr int ownMachine = EM_X86_64;
#elif defined(__i386__)
constexpr int ownMachine = EM_386;
#elif defined(__aarch64__)
constexpr int ownMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int ownMachine = EM_ARM;
#elif defined(__riscv)
constexpr int ownMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int ownMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr int ownMachine = EM_S390;
#else
constexpr int ownMachine = -1;  // not checked
#endif

// Reads exactly size bytes at offset.
bool readAt(int fd, void* buffer, size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    // pread may deliver fewer bytes than asked, so the loop goes on from done. A result of 0 is
    // the end of the file before size bytes were read, and counts as failure.
    const ssize_t n = pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// [offset, offset + size) within a file of fileSize bytes, without overflow.
bool within(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // The sum offset + size could wrap around to a small number. The first test keeps the
  // subtraction from going below zero.
  return offset <= fileSize && size <= fileSize - offset;
}

// The entry size must match because the table is read straight into an array of ProgramHeader.
// PN_XNUM marks a count that is stored elsewhere, so e_phnum would not be the number of entries.
bool headerFits(const Header& h) {
  return std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 && h.e_ident[EI_CLASS] == ownClass &&
         h.e_ident[EI_DATA] == ownByteOrder && h.e_ident[EI_VERSION] == EV_CURRENT &&
         h.e_type == ET_DYN && (ownMachine < 0 || h.e_machine == ownMachine) &&
         h.e_version == EV_CURRENT && h.e_phentsize == sizeof(ProgramHeader) && h.e_phnum > 0 &&
         h.e_phnum != PN_XNUM;
}

bool wholeObject(int fd, uint64_t fileSize) {
  Header h{};
  if (fileSize < sizeof h || !readAt(fd, &h, sizeof h, 0) || !headerFits(h)) return false;
  const uint64_t tableSize = static_cast<uint64_t>(h.e_phnum) * sizeof(ProgramHeader);
  if (!within(h.e_phoff, tableSize, fileSize)) return false;
  std::vector<ProgramHeader> table(h.e_phnum);
  if (!readAt(fd, table.data(), tableSize, static_cast<off_t>(h.e_phoff))) return false;
  for (const ProgramHeader& p : table) {
    // p_filesz and not p_memsz: the part of a segment beyond its file bytes is zero-filled memory
    // and needs nothing from the file.
    if (p.p_type != PT_NULL && !within(p.p_offset, p.p_filesz, fileSize)) return false;
  }
  return true;
}

}  // namespace

bool isWholeSharedObject(const char* path, std::string* error) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type is tested only
  // afterwards, on the open descriptor.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = std::string("cannot load ") + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                     wholeObject(fd, static_cast<uint64_t>(st.st_size));
  close(fd);
  if (!whole) *error = std::string(path) + " is truncated or not a shared library";
  return whole;
}
