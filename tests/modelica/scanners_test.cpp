// String scanners: one table of cases over all scanners, positions outside the
// string, the token bound, and independence from the host's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdio>
#include <string>

#include "modelica/ModelicaInternal.h"
#include "source/runtime.h"
#include "support/hostlocale.h"

namespace {

// Names the function under test and decides which outputs are compared. The first two return their
// result directly; the other four write a position and a value through pointers.
enum class Scanner { skipWhiteSpace, countDigits, identifier, integer, real, string };

// The rows of the table fill these fields by position, so a field moved or inserted here shifts
// the values in the rows after it. A case leaves the fields its scanner does not use at "" or 0,
// and expectScan does not look at them.
struct ScanCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table and
  // made of letters, digits and underscores.
  const char* name;
  Scanner     scanner;
  // Owns its characters, which lets a row build a long token from pieces without leaving a
  // dangling pointer behind.
  std::string text;
  // Counted from 1, so length + 1 is the terminator. Values outside that range are deliberate
  // inputs in the last group of rows.
  int         start;
  // The two number scanners differ for values other than 0 and 1: with 2, the integer scan of "12"
  // fails although it has no sign, while the real scan of "-2" still accepts the minus.
  int         unsignedOnly;
  // A failed scan is expected to give back the start itself, not the position after any blanks.
  // countDigits is the exception: it gives 0 when it finds no digit or starts outside the string.
  int         next;        // nextIndex, or the result of skipWhiteSpace / countDigits
  std::string textValue;   // identifier or literal
  // A double holds every 32-bit int exactly, so the cast back to int in expectScan loses nothing.
  double      number;      // integer or real
};

// GoogleTest prints a parameter through this operator when a case fails. It has to live in the
// namespace of ScanCase to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const ScanCase& c) { return os << c.name; }

// Runs the case's scanner; checks both outputs.
void expectScan(const ScanCase& c) {
  const char* s = c.text.c_str();
  switch (c.scanner) {
    case Scanner::skipWhiteSpace:
      EXPECT_EQ(ModelicaInternal_skipWhiteSpace(s, c.start), c.next);
      break;
    case Scanner::countDigits:
      EXPECT_EQ(countDigits(s, c.start), c.next);
      break;
    case Scanner::identifier: {
      // No row expects -99, so a scanner that returns without writing its position is caught.
      int next = -99;
      const char* value = nullptr;
      ModelicaInternal_scanIdentifier(s, c.start, &next, &value);
      EXPECT_EQ(next, c.next);
      // A failed scan must still deliver an empty string, not null. The fatal check leaves
      // expectScan here, because building a std::string from a null pointer is undefined
      // behaviour.
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(std::string(value), c.textValue);
      break;
    }
    case Scanner::string: {
      int next = -99;
      const char* value = nullptr;
      ModelicaInternal_scanString(s, c.start, &next, &value);
      EXPECT_EQ(next, c.next);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(std::string(value), c.textValue);
      break;
    }
    case Scanner::integer: {
      // Failing rows expect the number 0. Starting from -99 shows that the scanner itself stored
      // that 0.
      int next = -99, number = -99;
      ModelicaInternal_scanInteger(s, c.start, c.unsignedOnly, &next, &number);
      EXPECT_EQ(next, c.next);
      EXPECT_EQ(number, static_cast<int>(c.number));
      break;
    }
    case Scanner::real: {
      int next = -99;
      double number = -99;
      ModelicaInternal_scanReal(s, c.start, c.unsignedOnly, &next, &number);
      EXPECT_EQ(next, c.next);
      // Allows a difference of four units in the last place, so the table does not demand
      // bit-for-bit equal conversion.
      EXPECT_DOUBLE_EQ(number, c.number);
      break;
    }
  }
}

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, GivesPositionAndValue) { expectScan(GetParam()); }

using S = Scanner;
// Both strings must stay above scanCases: objects in one source file are initialised in order of
// definition, and the table copies them. The longest accepted number has 99 characters, sign
// included, and 100 make the scan fail.
const std::string zeros99(99, '0');
const std::string zeros100(100, '0');

// Positions can be checked by counting from 1. In "  abc_1+2" the blanks take 1 and 2 and the name
// takes 3 to 7, so the next index is 8. In "  -1.5e+3x" the number takes 3 to 9, which gives 10. A
// row with only blanks fails and gives 1, the start.
const ScanCase scanCases[] = {
    // White space and digits
    {"skip_blanks_before_x", S::skipWhiteSpace, "  x", 1, 0, 3, "", 0},
    {"skip_only_blanks", S::skipWhiteSpace, "   ", 1, 0, 4, "", 0},
    {"skip_all_classes", S::skipWhiteSpace, " \t\n\v\f\ry", 1, 0, 7, "", 0},
    {"skip_nothing", S::skipWhiteSpace, "x  ", 1, 0, 1, "", 0},
    {"skip_high_byte_is_no_space", S::skipWhiteSpace, "\xa0x", 1, 0, 1, "", 0},
    {"digits_counted", S::countDigits, "a123b", 2, 0, 3, "", 0},
    {"digits_none", S::countDigits, "a123b", 1, 0, 0, "", 0},
    {"digits_at_terminator", S::countDigits, "12", 3, 0, 0, "", 0},

    // Identifiers
    {"identifier_after_blanks", S::identifier, "  abc_1+2", 1, 0, 8, "abc_1", 0},
    {"identifier_to_terminator", S::identifier, "Ab9", 1, 0, 4, "Ab9", 0},
    {"identifier_from_middle", S::identifier, "x = y2", 4, 0, 7, "y2", 0},
    {"identifier_underscore_first", S::identifier, "_abc", 1, 0, 1, "", 0},
    {"identifier_digit_first", S::identifier, "1abc", 1, 0, 1, "", 0},
    {"identifier_high_byte", S::identifier, "\xe9t\xe9", 1, 0, 1, "", 0},
    {"identifier_stops_at_high_byte", S::identifier, "a\xe9", 1, 0, 2, "a", 0},
    {"identifier_only_blanks", S::identifier, "  ", 1, 0, 1, "", 0},

    // Integers
    {"integer_negative", S::integer, " -12;", 1, 0, 5, "", -12},
    {"integer_negative_unsigned_only", S::integer, " -12;", 1, 1, 1, "", 0},
    {"integer_plus", S::integer, "+7", 1, 0, 3, "", 7},
    {"integer_unsigned_only_two", S::integer, "12", 1, 2, 1, "", 0},
    {"integer_unsigned_only_one", S::integer, "12", 1, 1, 3, "", 12},
    {"integer_followed_by_point", S::integer, "12.5", 1, 0, 1, "", 0},
    {"integer_followed_by_e", S::integer, "12e3", 1, 0, 1, "", 0},
    {"integer_followed_by_E", S::integer, "12E3", 1, 0, 1, "", 0},
    {"integer_followed_by_letters", S::integer, "12abc", 1, 0, 3, "", 12},
    {"integer_sign_then_blank", S::integer, "+ 5", 1, 0, 1, "", 0},
    {"integer_lone_sign", S::integer, "-", 1, 0, 1, "", 0},
    {"integer_99_characters", S::integer, zeros99, 1, 0, 100, "", 0},
    {"integer_sign_and_98_digits", S::integer, "-" + std::string(97, '0') + "7", 1, 0, 100, "",
     -7},
    {"integer_100_characters", S::integer, zeros100, 1, 0, 1, "", 0},
    {"integer_sign_and_99_digits", S::integer, "-" + zeros99, 1, 0, 1, "", 0},

    // Reals
    {"real_full", S::real, "  -1.5e+3x", 1, 0, 10, "", -1500.0},
    {"real_point_first", S::real, ".5", 1, 0, 3, "", 0.5},
    {"real_point_last", S::real, "5.", 1, 0, 3, "", 5.0},
    {"real_point_then_exponent", S::real, "5.e2", 1, 0, 5, "", 500.0},
    {"real_exponent_minus", S::real, "25E-1 ", 1, 0, 6, "", 2.5},
    {"real_integer", S::real, "42", 1, 0, 3, "", 42.0},
    {"real_exponent_without_digits", S::real, "1e", 1, 0, 1, "", 0},
    {"real_exponent_sign_without_digits", S::real, "1e+", 1, 0, 1, "", 0},
    {"real_exponent_letter_then_x", S::real, "1ex", 1, 0, 1, "", 0},
    {"real_lone_plus", S::real, "+", 1, 0, 1, "", 0},
    {"real_lone_point", S::real, ".", 1, 0, 1, "", 0},
    {"real_minus_point", S::real, "-.", 1, 0, 1, "", 0},
    {"real_point_exponent", S::real, ".e5", 1, 0, 1, "", 0},
    {"real_exponent_first", S::real, "e5", 1, 0, 1, "", 0},
    {"real_negative_unsigned_only", S::real, "-2", 1, 1, 1, "", 0},
    {"real_negative_other_switch", S::real, "-2", 1, 2, 3, "", -2.0},
    {"real_words_not_numbers", S::real, "inf", 1, 0, 1, "", 0},
    {"real_comma_ends_number", S::real, "1,5", 1, 0, 2, "", 1.0},
    {"real_99_characters", S::real, "1." + std::string(97, '0'), 1, 0, 100, "", 1.0},
    {"real_100_characters", S::real, "1." + std::string(98, '0'), 1, 0, 1, "", 0},
    {"real_from_middle", S::real, "a=2.5", 3, 0, 6, "", 2.5},

    // String literals
    {"string_with_escaped_quote", S::string, "  \"ab\\\"c\" rest", 1, 0, 10, "ab\\\"c", 0},
    {"string_plain", S::string, "\"x y\"", 1, 0, 6, "x y", 0},
    {"string_empty_literal", S::string, "\"\"", 1, 0, 1, "", 0},
    {"string_unclosed", S::string, "\"abc", 1, 0, 1, "", 0},
    {"string_unclosed_after_escape", S::string, "\"abc\\\"", 1, 0, 1, "", 0},
    {"string_no_quote", S::string, "abc", 1, 0, 1, "", 0},
    {"string_lone_quote", S::string, "\"", 1, 0, 1, "", 0},

    // Every scanner started at the terminator fails there
    {"terminator_skip", S::skipWhiteSpace, "ab", 3, 0, 3, "", 0},
    {"terminator_identifier", S::identifier, "ab", 3, 0, 3, "", 0},
    {"terminator_integer", S::integer, "12", 3, 0, 3, "", 0},
    {"terminator_real", S::real, "12", 3, 0, 3, "", 0},
    {"terminator_string", S::string, "\"a\"", 4, 0, 4, "", 0},
    {"terminator_empty_text", S::identifier, "", 1, 0, 1, "", 0},

    // Start positions outside 1 ... length + 1 are failed scans
    {"outside_zero_identifier", S::identifier, "abc", 0, 0, 0, "", 0},
    {"outside_negative_integer", S::integer, "12", -5, 0, -5, "", 0},
    {"outside_lowest_real", S::real, "1.5", INT_MIN, 0, INT_MIN, "", 0},
    {"outside_past_terminator_real", S::real, "1.5", 5, 0, 5, "", 0},
    {"outside_past_terminator_string", S::string, "\"a\"", 5, 0, 5, "", 0},
    {"outside_highest_integer", S::integer, "1", INT_MAX, 0, INT_MAX, "", 0},
    {"outside_past_terminator_identifier", S::identifier, "", 2, 0, 2, "", 0},
    {"outside_skip", S::skipWhiteSpace, "  ", 0, 0, 0, "", 0},
    {"outside_skip_past_terminator", S::skipWhiteSpace, "  ", 4, 0, 4, "", 0},
    {"outside_digits", S::countDigits, "12", 0, 0, 0, "", 0},
    {"outside_digits_past_terminator", S::countDigits, "12", 4, 0, 0, "", 0},
};

// Turns each row into a separate test, so a fatal failure in one case does not hide the results of
// the others.
INSTANTIATE_TEST_SUITE_P(Scanners, ScanTable, ::testing::ValuesIn(scanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                           return std::string(info.param.name);
                         });

// A failing scan and each identifier or literal take their strings from the
// simple-string area, sized to the token.
TEST(Scanners, StringsComeFromTheSimpleStringArea) {
  // Later expectations are offsets from this mark, so the test does not depend on how much of the
  // area earlier tests have used.
  char* before = stringmark;
  int next;
  const char* text;
  ModelicaInternal_scanIdentifier("  name rest", 1, &next, &text);
  EXPECT_EQ(text, before);
  // Four characters of "name" and the terminator make 5; the skipped blanks take no room.
  EXPECT_EQ(stringmark, before + 5);
  // There is no opening quote, so the scan fails. Its empty result still costs one byte for the
  // terminator, which moves the mark from 5 to 6.
  ModelicaInternal_scanString("1", 1, &next, &text);
  EXPECT_EQ(text, before + 5);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(stringmark, before + 6);
  // Numbers take nothing.
  int number;
  ModelicaInternal_scanInteger("12", 1, 0, &next, &number);
  EXPECT_EQ(stringmark, before + 6);
}

// The host's locale (here one with a decimal comma) changes nothing; the
// locale before the test is in force again after it.
TEST(Scanners, HostLocaleDoesNotChangeWhatIsAccepted) {
  // Copied at once, because a later setlocale call may overwrite the string it returned.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  {
    // The inner block ends the life of host before the final check, which therefore sees the
    // locale left behind by its destructor.
    HostLocale host("de_DE.UTF-8");
    // Skipping returns from the whole test, so on a machine without this locale none of the checks
    // below run.
    if (!host.ok()) GTEST_SKIP() << host.message();
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Proves that the decimal comma is really in force. Without it, the scans below could pass in
    // a plain locale and show nothing.
    ASSERT_STREQ(probe, "0,5") << "de_DE.UTF-8 should write a decimal comma";
    int next;
    double number;
    ModelicaInternal_scanReal("1.5", 1, 0, &next, &number);
    // All three characters are taken, although strtod in this locale would stop at the point.
    EXPECT_EQ(next, 4);
    EXPECT_EQ(number, 1.5);
    ModelicaInternal_scanReal("1,5", 1, 0, &next, &number);
    // The comma ends the number after "1", just as the table expects without the foreign locale.
    EXPECT_EQ(next, 2);
    EXPECT_EQ(number, 1.0);
    const char* text;
    // The bytes are an accented letter in UTF-8, which this locale counts as a letter. The scan
    // must still refuse the first byte and stay at 1.
    ModelicaInternal_scanIdentifier("\xc3\xa9t\xc3\xa9", 1, &next, &text);
    EXPECT_EQ(next, 1);
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before) << "the locale before the test is back";
}

}  // namespace
