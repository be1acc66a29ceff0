// The check of a library file before the loader maps it: damaged copies of the
// unit are refused with one line instead of ending the process with SIGBUS,
// whole ones load, both by the host layer and through the simulate program.
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "craftedresults.h"
#include "host/fmihost.h"
#include "host/libraryfile.h"
#include "simulatelaunch.h"
#include "support/subprocess.h"

namespace {

namespace fs = std::filesystem;

// The built unit, read once: the cases below are made from it when the
// program starts, also when it only lists them.
const Bytes& unitBytes() {
  static const Bytes bytes = readBytes(WENDREL_LIBRARY_PATH);
  return bytes;
}

// Where the unit's last segment ends in its file.
size_t segmentsEnd(const Bytes& bytes) {
  ElfW(Ehdr) header;
  std::memcpy(&header, bytes.data(), sizeof header);
  size_t end = 0;
  for (int k = 0; k < header.e_phnum; ++k) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, bytes.data() + header.e_phoff + k * sizeof segment, sizeof segment);
    end = std::max<size_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

Bytes truncatedTo(size_t size) {
  Bytes bytes = unitBytes();
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

Bytes cutInLastSegment() { return truncatedTo(segmentsEnd(unitBytes()) - 1); }
// Cut after the segments: the section headers that the loader does not read
// are gone, and the library loads.
Bytes cutAfterSegments() { return truncatedTo(segmentsEnd(unitBytes())); }

template <class T>
Bytes withField(size_t offset, T value) {
  Bytes bytes = unitBytes();
  std::memcpy(bytes.data() + offset, &value, sizeof value);
  return bytes;
}

Bytes withIdentByte(int index, unsigned char value) {
  Bytes bytes = unitBytes();
  bytes[index] = value;
  return bytes;
}

Bytes text() {
  const std::string t = "INPUT(-lm)\n";
  return Bytes(t.begin(), t.end());
}

struct LibraryCase {
  const char* name;
  Bytes       bytes;
  bool        whole;         // checked as a whole shared object, and it loads
  bool        fifo = false;  // the file is a FIFO instead, which no one writes to
};
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

class LibraryFile : public Simulate, public ::testing::WithParamInterface<LibraryCase> {};

// The check and the load run in a child bounded in time, so that one that
// blocks on the file (a FIFO opened for reading waits for a writer) or
// crashes on it fails the case instead of hanging or ending the program.
TEST_P(LibraryFile, IsCheckedBeforeItIsLoaded) {
  const LibraryCase& c = GetParam();
  if (c.fifo) {
    ASSERT_EQ(mkfifo("t.so", 0600), 0);
  } else {
    writeBytes("t.so", c.bytes);
  }
  const std::string path = fs::absolute("t.so").string();
  const ChildOutcome outcome = inChild(60, [&](int fd) {
    std::string checkError = "untouched", loadError;
    const bool whole = isWholeSharedObject(path.c_str(), &checkError);
    FmiLibrary fmi;
    const bool loaded = loadFmiLibrary(path.c_str(), &fmi, &loadError);
    if (loaded) unloadFmiLibrary(&fmi);
    sendText(fd, std::string(whole ? "1" : "0") + (loaded ? "1" : "0") + checkError + '\n' +
                     loadError);
  });
  ASSERT_TRUE(outcome.ok()) << describe(outcome);
  const std::string& told = outcome.output;
  ASSERT_GE(told.size(), 2u);
  const size_t lineEnd = told.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << told;
  const std::string checkError = told.substr(2, lineEnd - 2), loadError = told.substr(lineEnd + 1);
  EXPECT_EQ(told[0] == '1', c.whole) << checkError;
  const bool loaded = told[1] == '1';
  EXPECT_EQ(loaded, c.whole) << loadError;
  if (!loaded) {
    EXPECT_EQ(loadError, path + " is truncated or not a shared library");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, LibraryFile,
    ::testing::Values(
        LibraryCase{"Whole", unitBytes(), true},
        LibraryCase{"CutAfterItsSegments", cutAfterSegments(), true},
        LibraryCase{"Empty", {}, false},
        LibraryCase{"CutInTheHeader", truncatedTo(20), false},
        LibraryCase{"OnlyTheHeader", truncatedTo(sizeof(ElfW(Ehdr))), false},
        LibraryCase{"CutAt1000", truncatedTo(1000), false},
        LibraryCase{"CutAt20000", truncatedTo(20000), false},
        LibraryCase{"CutAt50000", truncatedTo(50000), false},
        LibraryCase{"CutInItsLastSegment", cutInLastSegment(), false},
        LibraryCase{"Text", text(), false},
        LibraryCase{"OtherClass", withIdentByte(EI_CLASS, ELFCLASS32), false},
        LibraryCase{"OtherByteOrder", withIdentByte(EI_DATA, ELFDATA2MSB), false},
        LibraryCase{"NotAnElfFile", withIdentByte(EI_MAG1, 'X'), false},
        LibraryCase{"Relocatable",
                    withField(offsetof(ElfW(Ehdr), e_type), static_cast<ElfW(Half)>(ET_REL)),
                    false},
        LibraryCase{"OtherMachine",
                    withField(offsetof(ElfW(Ehdr), e_machine), static_cast<ElfW(Half)>(EM_SPARC)),
                    false},
        LibraryCase{"HeaderTablePastTheEnd",
                    withField(offsetof(ElfW(Ehdr), e_phoff), static_cast<ElfW(Off)>(1) << 40),
                    false},
        LibraryCase{"HeaderEntriesOfAnotherSize",
                    withField(offsetof(ElfW(Ehdr), e_phentsize), static_cast<ElfW(Half)>(32)),
                    false},
        LibraryCase{"Fifo", {}, false, true}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

TEST_F(Simulate, LibraryThatCannotBeOpenedIsNamedOnce) {
  std::string error;
  FmiLibrary fmi;
  EXPECT_FALSE(loadFmiLibrary("./missing.so", &fmi, &error));
  EXPECT_EQ(error, "cannot load ./missing.so: No such file or directory");
  ASSERT_EQ(mkdir("lib.so", 0700), 0);
  EXPECT_FALSE(loadFmiLibrary("./lib.so", &fmi, &error));
  EXPECT_EQ(error, "./lib.so is truncated or not a shared library");
}

// Through the program: one line, exit status 1, no crash, nothing simulated.
TEST_F(Simulate, TruncatedLibraryIsRefused) {
  for (size_t size : {size_t{1000}, size_t{20000}, size_t{50000}}) {
    SCOPED_TRACE(size);
    writeBytes("t.so", truncatedTo(size));
    const Finished run = simulate({"--library", "./t.so", "--stop", "0.01"});
    EXPECT_FALSE(run.signalled) << "ended by signal " << run.status - 128;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "simulate: ./t.so is truncated or not a shared library\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists("dsres.mat"));
  }
}

}  // namespace
