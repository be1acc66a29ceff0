// Formatted errors and string allocation for external functions, and the
// classification, scanning and formatting that stay in the "C" locale whatever
// locale the host process has set.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/model.h"
#include "source/runtime.h"
#include "support/freshprocess.h"
#include "support/guard.h"
#include "support/hostlocale.h"
#include "support/logcapture.h"

namespace {

// Checked in a fresh process, where nothing has used the "C" locale yet.
TEST(CLocaleObjectTest, IsCreatedOnFirstUseAndReused) {
  expectInFreshProcess([] {
    // At load the flag is 1 and the pointer null. The first classification call creates the object
    // and clears the flag. Comparing the pointer after a formatting call and a scanning call shows
    // that both reuse that object.
    EXPECT_EQ(cLocaleNeeded, 1);
    EXPECT_EQ(cLocale, nullptr);
    EXPECT_NE(isDigitC('1'), 0);
    EXPECT_EQ(cLocaleNeeded, 0);
    locale_t first = cLocale;
    ASSERT_NE(first, nullptr);
    char buffer[8];
    sprintfC(buffer, sizeof buffer, "%d", 1);
    int value;
    scanIntC("3", &value);
    EXPECT_EQ(cLocale, first);
  });
}

// ---------------------------------------------------------------------------
// Formatted errors and strings

TEST(ModelicaFormatErrorTest, ReportsTheFormattedTextAsModelErrorCutTo3999Characters) {
  LogCapture log;
  std::string longText(5000, 'e');
  // The string lives outside the guarded callable, which captures only the raw pointer: a model
  // error leaves by a jump, so an object with a destructor must not be created inside.
  const char* text = longText.c_str();
  // Cleared first, so that the 1 read afterwards can only come from this call.
  terminateCode = 0;
  EXPECT_TRUE(guarded([text] { ModelicaFormatError("%s", text); }));
  EXPECT_EQ(terminateCode, 1);
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string(3999, 'e'));

  // Without this the two lines of the first error would still be counted below.
  log.clear();
  EXPECT_TRUE(guarded([] { ModelicaFormatError("file %s line %d", "a.txt", 12); }));
  lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "file a.txt line 12");
}

// The marks are reset on both sides of a test, because some tests move stringmark almost to the
// end of the area and later allocations would otherwise fail.
class StringAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override { resetMarks(); }
  void TearDown() override { resetMarks(); }
};

TEST_F(StringAllocationTest, EmptyStringTakesOneCharacter) {
  char* before = stringmark;
  char* s = nullptr;
  ASSERT_FALSE(guarded([&] { s = ModelicaAllocateString(0); }));
  EXPECT_EQ(s, before);
  EXPECT_STREQ(s, "");
  // A length of 0 still takes one byte for the terminator. The next request, for 3 characters,
  // takes 4 more, which puts the mark at before + 5.
  EXPECT_EQ(stringmark, before + 1);
  char* t = ModelicaAllocateStringWithErrorReturn(3);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "");
  EXPECT_EQ(stringmark, before + 5);
}

// The string and its terminator must end before Endsimplestring.
TEST_F(StringAllocationTest, ErrorReturnRefusesAtTheEndOfTheAreaAndChangesNothing) {
  // With 10 bytes left, length 9 needs 10 and would end exactly at Endsimplestring, which is
  // refused. Length 8 needs 9 and ends one byte short of it, which is the longest string that
  // fits.
  stringmark = Endsimplestring - 10;
  EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(9), nullptr);
  // Adding 1 for the terminator to the largest size_t wraps to 0, so a limit check by plain
  // addition would accept this length.
  EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(static_cast<size_t>(-1)), nullptr);
  EXPECT_EQ(stringmark, Endsimplestring - 10);
  char* fits = ModelicaAllocateStringWithErrorReturn(8);
  EXPECT_EQ(fits, Endsimplestring - 10);
  EXPECT_EQ(stringmark, Endsimplestring - 1);
  // The same limit for the other allocator, which reports a full area by unwinding instead of
  // returning null, hence the guard.
  stringmark = Endsimplestring - 10;
  char* last = nullptr;
  EXPECT_FALSE(guarded([&] { last = ModelicaAllocateString(8); }));
  EXPECT_NE(last, nullptr);
}

TEST_F(StringAllocationTest, FullAreaIsAModelErrorAndLeavesTheMarkAlone) {
  LogCapture log;
  stringmark = Endsimplestring - 10;
  EXPECT_TRUE(guarded([] { ModelicaAllocateString(9); }));
  // A refused request must take no storage, so the mark stays where the test put it.
  EXPECT_EQ(stringmark, Endsimplestring - 10);
  std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "stringmark+len+1<Endsimplestring");
  EXPECT_EQ(lines[2], "Room to allocate string");
}

// ---------------------------------------------------------------------------
// Classification

struct ClassCase {
  // Used as the suffix of the generated test name, so it must be unique within its table and made
  // of letters and digits only.
  const char* name;
  int (*classify)(int);
  int character;
  bool member;
  // Makes gtest show the case's name in its output; without it the raw bytes of the struct would
  // be printed.
  friend void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }
};

class ClassificationTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassificationTest, FollowsTheCLocale) {
  const ClassCase& c = GetParam();
  // Compared as a truth value, since a classifier may return any nonzero number for a member.
  EXPECT_EQ(c.classify(c.character) != 0, c.member);
}

// Taken as a plain char, this byte becomes -23 where char is signed. The table also passes it as
// 0xE9, which is 233, so both forms in which a caller can deliver the byte are covered.
const char accented[] = "\xE9";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassificationTest,
    ::testing::Values(ClassCase{"AlphaUpper", isAlphaC, 'A', true},
                      ClassCase{"AlphaLower", isAlphaC, 'z', true},
                      ClassCase{"AlphaDigit", isAlphaC, '5', false},
                      ClassCase{"AlphaSignedByteE9", isAlphaC, accented[0], false},
                      ClassCase{"AlphaUnsignedByteE9", isAlphaC, 0xE9, false},
                      ClassCase{"AlphaEndOfFile", isAlphaC, EOF, false},
                      ClassCase{"DigitSeven", isDigitC, '7', true},
                      ClassCase{"DigitLetter", isDigitC, 'a', false},
                      ClassCase{"DigitSuperscriptTwo", isDigitC, 0xB2, false},
                      ClassCase{"SpaceBlank", isSpaceC, ' ', true},
                      ClassCase{"SpaceTab", isSpaceC, '\t', true},
                      ClassCase{"SpaceLineFeed", isSpaceC, '\n', true},
                      ClassCase{"SpaceVerticalTab", isSpaceC, '\v', true},
                      ClassCase{"SpaceFormFeed", isSpaceC, '\f', true},
                      ClassCase{"SpaceReturn", isSpaceC, '\r', true},
                      ClassCase{"SpaceNoBreakA0", isSpaceC, 0xA0, false},
                      ClassCase{"SpaceLetter", isSpaceC, 'x', false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Scanning

struct ScanCase {
  const char* name;
  const char* text;
  // Counts as sscanf does: 1 when a number was stored, 0 when the text does not begin with one, -1
  // when the text ends before anything but white space was found.
  int result;
  double value;  // stored value when result is 1
  friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

class ScanIntTest : public ::testing::TestWithParam<ScanCase> {};
class ScanDoubleTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanIntTest, StoresOnlyWhatItScans) {
  const ScanCase& c = GetParam();
  // A marker that is no expected value in the table, so a store made by a failed scan would show.
  int value = -12345;
  EXPECT_EQ(scanIntC(c.text, &value), c.result);
  // The table keeps its values as double to serve both scanners; the integers in it convert
  // exactly.
  EXPECT_EQ(value, c.result == 1 ? static_cast<int>(c.value) : -12345);
}

TEST_P(ScanDoubleTest, StoresOnlyWhatItScans) {
  const ScanCase& c = GetParam();
  double value = -12345.0;
  EXPECT_EQ(scanDoubleC(c.text, &value), c.result);
  EXPECT_EQ(value, c.result == 1 ? c.value : -12345.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanIntTest,
    ::testing::Values(ScanCase{"BlankThenNumberThenLetters", " 42abc", 1, 42},
                      ScanCase{"Negative", "\t-17", 1, -17},
                      ScanCase{"Letters", "abc", 0, 0},
                      ScanCase{"OnlyBlanks", "   ", -1, 0},
                      ScanCase{"Empty", "", -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The comma must end the number, so "1,5" gives 1 and not 1.5. In " -2.5e3x" the exponent belongs
// to the number and the x ends it, which gives -2500.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanDoubleTest,
    ::testing::Values(ScanCase{"CommaStopsTheNumber", "1,5", 1, 1.0},
                      ScanCase{"PointAndExponent", " -2.5e3x", 1, -2500.0},
                      ScanCase{"Letters", "x1", 0, 0},
                      ScanCase{"OnlyWhiteSpace", " \t\n", -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Formatting

TEST(SprintfCTest, CutsAtCapacityAndAlwaysTerminates) {
  char buffer[16];
  // Filled with a marker, so that a write beyond the stated capacity can be seen.
  std::memset(buffer, 'Z', sizeof buffer);
  int n = sprintfC(buffer, 10, "%s", "abcdefghijklmnopqrst");
  EXPECT_STREQ(buffer, "abcdefghi");
  // The result is the number of characters stored, not the length of the full text: 20 characters
  // into a capacity of 10 give 9 and a terminator, where snprintf would return 20.
  EXPECT_EQ(n, 9);
  EXPECT_EQ(buffer[10], 'Z') << "wrote past the capacity";

  EXPECT_EQ(sprintfC(buffer, sizeof buffer, "%d-%.2f", 7, 0.5), 6);
  EXPECT_STREQ(buffer, "7-0.50");

  // With capacity 0 there is no room even for the terminator, so the buffer must stay untouched.
  buffer[0] = 'Z';
  EXPECT_EQ(sprintfC(buffer, 0, "%s", "x"), 0);
  EXPECT_EQ(buffer[0], 'Z');
}

TEST(FprintfCTest, WritesAndReportsAFailedStream) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(fprintfC(out, "%g|%s", 0.25, "ab"), 7);
  // A stream open for update needs a repositioning between writing and reading; this also flushes
  // the text.
  std::rewind(out);
  char text[16] = {};
  ASSERT_NE(std::fgets(text, sizeof text, out), nullptr);
  EXPECT_STREQ(text, "0.25|ab");
  std::fclose(out);

  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Writing to /dev/full fails for lack of space. Without a buffer the failure reaches the
  // fprintfC call itself; otherwise the text would wait in the buffer and the error would appear
  // only at the flush or close.
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_LT(fprintfC(full, "%s", "no room"), 0);
  std::fclose(full);
}

// ---------------------------------------------------------------------------
// A host locale with a decimal comma

class CommaLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host_.ok()) GTEST_SKIP() << host_.message();
    char probe[16];
    // Plain snprintf shows that the host locale really changes the decimal sign. If it did not,
    // the tests of this fixture would pass without proving anything.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "de_DE.UTF-8 should write a decimal comma";
  }

  // Built with the fixture, before SetUp, and destroyed with it, so the previous locale comes back
  // even when a failed ASSERT ends the test early.
  HostLocale host_{"de_DE.UTF-8"};
};

TEST_F(CommaLocaleTest, ScanningAndFormattingUseThePointAndLeaveTheHostLocale) {
  // Read with a decimal comma, these texts would give 1.5 and 2. The expected 1 and 2.75 are
  // possible only with the point.
  double value = 0;
  EXPECT_EQ(scanDoubleC("1,5", &value), 1);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(scanDoubleC("2.75", &value), 1);
  EXPECT_EQ(value, 2.75);

  char buffer[32];
  sprintfC(buffer, sizeof buffer, "%g %.2E", 0.5, 1234.5);
  EXPECT_STREQ(buffer, "0.5 1.23E+03");

  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  fprintfC(out, "%.3f", 0.125);
  std::rewind(out);
  char text[16] = {};
  ASSERT_NE(std::fgets(text, sizeof text, out), nullptr);
  EXPECT_STREQ(text, "0.125");
  std::fclose(out);

  // The host's locale is in force again after each call.
  std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
  EXPECT_STREQ(buffer, "0,5");
}

// External functions report their errors in the host's locale: the text is
// the host's, not the unit's "C"-locale text form.
TEST_F(CommaLocaleTest, ModelicaFormatErrorFormatsInTheHostLocale) {
  LogCapture log;
  terminateCode = 0;
  EXPECT_TRUE(guarded([] { ModelicaFormatError("x = %.2f, y = %g", 1.25, 0.5); }));
  EXPECT_EQ(terminateCode, 1);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "x = 1,25, y = 0,5");
  // This fixture resets no runtime state, so the test clears the code it caused.
  terminateCode = 0;

  char buffer[16];
  // The error left its call by a jump, so a locale switched on the way and not restored would show
  // here.
  std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
  EXPECT_STREQ(buffer, "0,5") << "the host's locale is still in force";
}

// ---------------------------------------------------------------------------
// A single-byte host locale in which bytes above 127 are letters

class Latin1LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host_.ok()) GTEST_SKIP() << host_.message();
  }

  HostLocale host_{"de_DE.ISO-8859-1"};
};

// The host's own classification takes these bytes for letters, so a helper
// that classified in the host's locale would fail here.
TEST_F(Latin1LocaleTest, BytesAbove127AreNoLettersForTheCLocaleHelpers) {
  const char text[] = "\xE4\xC4\xDF\xE9\xB5\xFC";
  for (const char* p = text; *p; ++p) {
    // std::isalpha is defined only for EOF and the values of unsigned char, so a negative char
    // must be converted first.
    const int byte = static_cast<unsigned char>(*p);
    SCOPED_TRACE(::testing::Message() << "byte 0x" << std::hex << byte);
    ASSERT_NE(std::isalpha(byte), 0) << "the host locale should take the byte for a letter";
    EXPECT_EQ(isAlphaC(byte), 0);
    EXPECT_EQ(isAlphaC(*p), 0) << "as a signed character delivers it";
    EXPECT_EQ(isDigitC(byte), 0);
    EXPECT_EQ(isSpaceC(byte), 0);
  }
  // The loop expects only zeros from the helpers; these calls rule out a helper that rejects
  // everything.
  EXPECT_NE(isAlphaC('a'), 0);
  EXPECT_NE(isAlphaC('Z'), 0);
  EXPECT_NE(isDigitC('7'), 0);
  EXPECT_NE(isSpaceC('\v'), 0);
  EXPECT_EQ(isSpaceC(0xA0), 0);
}

}  // namespace
