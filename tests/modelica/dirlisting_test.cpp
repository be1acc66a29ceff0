// Directory listing layer: states, positions, order, error numbers.
#include "modelica/dirlisting.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "modelica/ModelicaInternal.h"
#include "source/runtime.h"
#include "support/guard.h"
#include "tempdir.h"

namespace {

// Reads the listing to its end; every name handed out, in order.
std::vector<std::string> readAll(DirListing* listing) {
  std::vector<std::string> names;
  // A null ends the loop both at the end and on a failure, so callers look at errno to tell them
  // apart.
  while (DirEntry* entry = dirRead(listing)) {
    EXPECT_EQ(entry->nameLength, std::string(entry->name).size());
    // The name is copied, since the entry lies inside the listing and the next read reuses it.
    names.push_back(entry->name);
  }
  return names;
}

class DirListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("a", "");
    dir_.write("b", "");
    dir_.makeDir("c");
  }
  TempDir dir_;
};

TEST_F(DirListingTest, HandsOutEveryEntryThenEndsWithoutError) {
  DirListing* listing = dirOpen(dir_.path().c_str());
  ASSERT_NE(listing, nullptr);
  // Success is expected to leave errno at 0, so a caller can test it without clearing it first.
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(dirTell(listing), 0);

  std::vector<std::string> names = readAll(listing);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{".", "..", "a", "b", "c"}));
  // The set above would hide a name handed out twice; the count shows it.
  EXPECT_EQ(names.size(), 5u);
  // -1 is the position of a listing at its end.
  EXPECT_EQ(dirTell(listing), -1);

  // Every further read hands out nothing, still without an error.
  EXPECT_EQ(dirRead(listing), nullptr);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(dirClose(listing), 0);
  EXPECT_EQ(errno, 0);
}

TEST_F(DirListingTest, EntryHasFixedFieldsAndLivesInTheListing) {
  DirListing* listing = dirOpen(dir_.path().c_str());
  ASSERT_NE(listing, nullptr);
  DirEntry* entry = dirRead(listing);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, &listing->entry);
  // This compares addresses, not text: the name must point at the listing's own buffer.
  EXPECT_EQ(entry->name, listing->entryName);
  EXPECT_EQ(entry->serial, 0);
  EXPECT_EQ(entry->recordLength, 0);
  dirClose(listing);
}

TEST_F(DirListingTest, TrailingSeparatorListsTheSameEntries) {
  // Two listings of one directory are open at once, each with its own position and entry.
  DirListing* plain = dirOpen(dir_.path().c_str());
  DirListing* slashed = dirOpen((dir_.path() + "/").c_str());
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(slashed, nullptr);
  EXPECT_EQ(readAll(plain), readAll(slashed));
  dirClose(plain);
  dirClose(slashed);
}

TEST_F(DirListingTest, TellCountsEntriesHandedOut) {
  DirListing* listing = dirOpen(dir_.path().c_str());
  ASSERT_NE(listing, nullptr);
  for (int k = 1; k <= 3; ++k) {
    ASSERT_NE(dirRead(listing), nullptr);
    EXPECT_EQ(dirTell(listing), k);
  }
  dirClose(listing);
}

TEST_F(DirListingTest, RewindAndSeekReturnToPositions) {
  DirListing* listing = dirOpen(dir_.path().c_str());
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> order = readAll(listing);
  // Asserted because order[k] is indexed up to 4 below.
  ASSERT_EQ(order.size(), 5u);

  // Rewind after two entries: the first entry comes again.
  dirRewind(listing);
  EXPECT_EQ(dirTell(listing), 0);
  ASSERT_NE(dirRead(listing), nullptr);
  ASSERT_NE(dirRead(listing), nullptr);
  dirRewind(listing);
  EXPECT_EQ(errno, 0);
  DirEntry* entry = dirRead(listing);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, order[0]);

  // A seek to k: the next read hands out entry k + 1.
  for (int k = 0; k < 5; ++k) {
    dirSeek(listing, k);
    EXPECT_EQ(errno, 0);
    // The position is k at once, before any read has followed the seek.
    EXPECT_EQ(dirTell(listing), k);
    entry = dirRead(listing);
    ASSERT_NE(entry, nullptr) << k;
    EXPECT_EQ(entry->name, order[k]);
  }

  // A position reported by tell brings the listing back to the same place.
  dirSeek(listing, 1);
  ASSERT_NE(dirRead(listing), nullptr);
  ASSERT_NE(dirRead(listing), nullptr);
  // Seek to 1 and two reads give 3, so the next name is the fourth entry.
  int told = dirTell(listing);
  // Copied into a string, as the read after the seek overwrites the entry.
  std::string next = dirRead(listing)->name;
  dirSeek(listing, told);
  EXPECT_EQ(dirRead(listing)->name, next);

  // Beyond the last entry: the listing is at its end.
  dirSeek(listing, 99);
  // A target past the five entries is not kept as 99; the listing reports its end straight away.
  EXPECT_EQ(dirTell(listing), -1);
  EXPECT_EQ(dirRead(listing), nullptr);
  EXPECT_EQ(errno, 0);
  dirClose(listing);
}

TEST_F(DirListingTest, SeekToEndAndInvalidTarget) {
  DirListing* listing = dirOpen(dir_.path().c_str());
  ASSERT_NE(listing, nullptr);
  ASSERT_NE(dirRead(listing), nullptr);
  ASSERT_NE(dirRead(listing), nullptr);

  // Targets below -1 are refused and the position stays, so reading goes on with the third entry.
  dirSeek(listing, -2);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(dirTell(listing), 2);  // unchanged
  ASSERT_NE(dirRead(listing), nullptr);
  EXPECT_EQ(dirTell(listing), 3);

  // -1 is a valid target, which lets a position told at the end be handed back to seek.
  dirSeek(listing, -1);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(dirTell(listing), -1);
  EXPECT_EQ(dirRead(listing), nullptr);
  EXPECT_EQ(dirRead(listing), nullptr);
  EXPECT_EQ(dirTell(listing), -1);

  // A listing at its end can be brought back.
  dirSeek(listing, 0);
  EXPECT_NE(dirRead(listing), nullptr);
  dirClose(listing);
}

TEST_F(DirListingTest, ListingNotBeingReadHoldsNoDescriptor) {
  // New descriptors take the lowest free number, so this value changes while the listing holds one
  // that was free before.
  int before = lowestFreeDescriptor();
  DirListing* listing = dirOpen(dir_.path().c_str());
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(lowestFreeDescriptor(), before);
  ASSERT_NE(dirRead(listing), nullptr);
  // The first read, not the open, takes the descriptor; reaching the end gives it back.
  EXPECT_NE(lowestFreeDescriptor(), before);
  readAll(listing);
  EXPECT_EQ(lowestFreeDescriptor(), before);
  dirSeek(listing, 2);
  dirRewind(listing);
  EXPECT_EQ(lowestFreeDescriptor(), before);
  // This read takes a descriptor again, so the close below has one to release in mid-listing.
  ASSERT_NE(dirRead(listing), nullptr);
  EXPECT_EQ(dirClose(listing), 0);
  EXPECT_EQ(lowestFreeDescriptor(), before);
}

TEST_F(DirListingTest, EntryNameNotPointingIntoListingIsRefused) {
  DirListing* listing = dirOpen(dir_.path().c_str());
  ASSERT_NE(listing, nullptr);
  ASSERT_NE(dirRead(listing), nullptr);
  char elsewhere[8] = "x";
  // The read checks that the name still points into the listing before it moves on. With a foreign
  // pointer it hands out nothing and sets EINVAL, and restoring the pointer makes the listing
  // usable again.
  listing->entry.name = elsewhere;
  EXPECT_EQ(dirRead(listing), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(dirTell(listing), 1);  // unchanged
  listing->entry.name = listing->entryName;
  EXPECT_NE(dirRead(listing), nullptr);
  dirClose(listing);
}

// ---------------------------------------------------------------------------
// Order

// The names as the platform's own directory stream delivers them.
std::vector<std::string> platformOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* stream = opendir(path.c_str());
  EXPECT_NE(stream, nullptr) << path;
  // ASSERT cannot be used in a function that returns a value. The empty result makes the size
  // check in SetUp fail instead.
  if (!stream) return names;
  while (const dirent* record = readdir(stream)) names.push_back(record->d_name);
  closedir(stream);
  return names;
}

// A directory of enough names, made in a scrambled order, that neither the
// sorted order nor the order of creation is the platform's, so that a listing
// that sorted or reordered the names would show it.
class DirOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTemporaries();
    for (int k = 0; k < 24; ++k) {
      // 7 and 24 have no common factor, so n takes each value from 0 to 23 once: 5, 12, 19, 2 and
      // so on. Adding 10 keeps all numbers at two digits.
      const int n = (k * 7 + 5) % 24;
      dir_.write("n" + std::to_string(10 + n), "");
    }
    dir_.makeDir("sub");
    // Taken after the last entry is made, because adding an entry may change the platform's order.
    expected_ = platformOrder(dir_.path());
    // 24 files, "sub", "." and "..".
    ASSERT_EQ(expected_.size(), 27u);
    std::vector<std::string> sorted = expected_;
    std::sort(sorted.begin(), sorted.end());
    // A fatal failure in SetUp keeps the test body from running, so no order test passes on a
    // directory that proves nothing.
    ASSERT_NE(expected_, sorted) << "the platform hands out the names sorted; the order of "
                                    "the listing cannot be told from a sorted one here";
  }
  void TearDown() override { resetTemporaries(); }

  TempDir                  dir_;
  std::vector<std::string> expected_;  // ".", ".." included, where the platform puts them
};

TEST_F(DirOrderTest, ListingHandsOutTheNamesInThePlatformsOrder) {
  DirListing* listing = dirOpen(dir_.path().c_str());
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(readAll(listing), expected_);

  // Rewound, it hands them out in the same order again.
  dirRewind(listing);
  EXPECT_EQ(readAll(listing), expected_);
  EXPECT_EQ(dirClose(listing), 0);
}

TEST_F(DirOrderTest, ReadDirectoryStoresTheNamesInListingOrder) {
  std::vector<std::string> expected;
  for (const std::string& name : expected_) {
    // readDirectory leaves out the directory itself and its parent, so they are dropped from the
    // expected names too.
    if (name != "." && name != "..") expected.push_back(name);
  }
  const char* names[25] = {};
  const std::string path = dir_.path();
  // The count must be exact, 25 here: readDirectory raises an error for more or fewer names than
  // it is told.
  const int n = static_cast<int>(expected.size());
  ASSERT_FALSE(guarded([&] { ModelicaInternal_readDirectory(path.c_str(), n, names); }));
  std::vector<std::string> stored;
  // A string cannot be built from null; the placeholder turns an unfilled slot into a readable
  // mismatch.
  for (int k = 0; k < n; ++k) stored.push_back(names[k] ? names[k] : "(null)");
  EXPECT_EQ(stored, expected);
}

TEST(DirListing, DirectoryWithoutEntriesButItselfAndParent) {
  TempDir dir;
  DirListing* listing = dirOpen(dir.path().c_str());
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> names = readAll(listing);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{".", ".."}));
  dirClose(listing);
}

TEST(DirListing, OpenFailuresSetErrorNumbers) {
  TempDir dir;
  std::string file = dir.write("plain", "x");
  std::string missing = dir.file("missing");
  std::string underFile = file + "/inner";
  struct Case {
    const char* name;
    const char* path;
    int         error;
  };
  // Two numbers differ from what Linux itself reports when opening such paths: an empty path gives
  // ENOTDIR here, not ENOENT, and a path below a regular file gives ENOENT, not ENOTDIR.
  const Case cases[] = {
      {"null path", nullptr, EFAULT},
      {"empty path", "", ENOTDIR},
      {"regular file", file.c_str(), ENOTDIR},
      {"missing path", missing.c_str(), ENOENT},
      {"below a regular file", underFile.c_str(), ENOENT},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so an errno left untouched shows up.
    errno = 12345;
    EXPECT_EQ(dirOpen(c.path), nullptr) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
  }
}

TEST(DirListing, NullListingSetsFault) {
  // Cleared before each call, so that the fault seen comes from that call and not from the one
  // before.
  errno = 0;
  EXPECT_EQ(dirRead(nullptr), nullptr);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(dirClose(nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  // -1 is also the answer at the end of a listing; errno alone tells the two apart.
  EXPECT_EQ(dirTell(nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  dirRewind(nullptr);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  dirSeek(nullptr, 1);
  EXPECT_EQ(errno, EFAULT);
}

TEST(DirListing, DirectoryRemovedBeforeTheFirstReadIsEmpty) {
  TempDir dir;
  std::string gone = dir.makeDir("gone");
  DirListing* listing = dirOpen(gone.c_str());
  ASSERT_NE(listing, nullptr);
  // The open holds no descriptor, so the directory can vanish before the first read. That read
  // then reports a plain end, without even "." and "..", and no error.
  std::filesystem::remove(gone);
  EXPECT_EQ(dirRead(listing), nullptr);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(dirTell(listing), -1);
  EXPECT_EQ(dirClose(listing), 0);
}

// The position is 16 bits wide: no more than 32767 entries are handed out, and
// the listing then ends as at its last entry.
TEST(DirListing, HandsOutAtMost32767Entries) {
  TempDir dir;
  // With "." and ".." this makes 32772 entries, five more than can be handed out.
  for (int k = 0; k < 32770; ++k) {
    std::string name = dir.file(std::to_string(k));
    int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  int before = lowestFreeDescriptor();
  DirListing* listing = dirOpen(dir.path().c_str());
  ASSERT_NE(listing, nullptr);
  int handed = 0;
  while (dirRead(listing)) ++handed;
  EXPECT_EQ(handed, 32767);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(dirTell(listing), -1);
  EXPECT_EQ(dirRead(listing), nullptr);
  // The descriptor is given back at the limit too, although the directory still has entries left.
  EXPECT_EQ(lowestFreeDescriptor(), before);

  // The highest position is still a valid target and is told as such; the end shows only once a
  // read finds nothing more to hand out.
  dirSeek(listing, 32767);
  EXPECT_EQ(dirTell(listing), 32767);
  EXPECT_EQ(dirRead(listing), nullptr);
  EXPECT_EQ(dirTell(listing), -1);

  // Ending at the limit is not final: after a rewind the listing reads from its start again.
  dirRewind(listing);
  EXPECT_NE(dirRead(listing), nullptr);
  EXPECT_EQ(dirClose(listing), 0);
}

}  // namespace
