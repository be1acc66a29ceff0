// Text form of matrix files: the exact text of each writer, the failure
// message and its independence of the host's locale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "results/results.h"
#include "support/hostlocale.h"
#include "support/scratchdir.h"

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// put serves the four numeric kinds and answers -1 for Char, whose rows are strings that Numeric
// has no field for; putCase writes those itself.
enum class Writer { Int, Float, Double, DoubleRows, Char };

// An open text-form record on a stream of the test's choosing.
AmatFile textRecord(FILE* stream) {
  // The record still points to this name after the function has returned, so the array is static.
  // failureMessage spells the same name, and the two must change together.
  static char fileName[] = "text.mat";
  AmatFile file{};
  file.fileName = fileName;
  // May be null: one test passes no stream at all to see the writers refuse the record.
  file.stream = stream;
  file.format = 0;
  file.bstruct = binTrans;
  file.isFile = 1;
  return file;
}

// One numeric matrix to write: values row by row, as one reads them.
struct Numeric {
  Writer                    writer;
  int                       nrow;
  int                       ncol;
  // Must hold nrow * ncol values, because put indexes it by row and column without checking its
  // length.
  std::vector<double>       rowWise;
  const char*               comment = nullptr;
  // An empty list reaches the writer as a null pointer. Otherwise there is one entry per row, and
  // a single entry may be null.
  std::vector<const char*>  rowComments = {};
  int                       commentColumn = 0;
};

// Writes the matrix with its writer; the values are handed over column-major
// (or as row pointers for DoubleRows) in the writer's element type.
int put(AmatFile* file, const Numeric& m) {
  const long n = static_cast<long>(m.nrow) * (m.ncol > 0 ? m.ncol : 0);
  // At least one element is kept, so data() points to real storage even for a 0 x 3 or a 2 x 0
  // matrix.
  std::vector<double> columnMajor(n > 0 ? n : 1);
  // For the 2 x 3 values {1, 2, 3, 40, 5, 6} the 40 stands at r = 1, c = 0 and goes to index 1 + 0
  // * 2 = 1; the whole result is {1, 40, 2, 5, 3, 6}.
  for (int r = 0; r < m.nrow; ++r)
    for (int c = 0; c < m.ncol; ++c) columnMajor[r + c * m.nrow] = m.rowWise[r * m.ncol + c];
  const char* const* comments = m.rowComments.empty() ? nullptr : m.rowComments.data();
  switch (m.writer) {
    case Writer::Int: {
      // The double -2147483648.0 is exact and lies within int, so the smallest integer survives
      // this conversion unchanged.
      std::vector<int> data(columnMajor.begin(), columnMajor.end());
      return amatPutAsciiInt(file, "m", m.nrow, m.ncol, data.data(), m.comment, comments,
                             m.commentColumn);
    }
    case Writer::Float: {
      // Narrowing could round a value and change the expected digits; the cases keep to numbers
      // that float holds exactly, such as 100001 and 2.5.
      std::vector<float> data(columnMajor.begin(), columnMajor.end());
      return amatPutAsciiFloat(file, "m", m.nrow, m.ncol, data.data(), m.comment, comments,
                               m.commentColumn);
    }
    case Writer::Double:
      return amatPutAsciiDouble(file, "m", m.nrow, m.ncol, columnMajor.data(), m.comment,
                                comments, m.commentColumn);
    case Writer::DoubleRows: {
      // A copy, because the row pointers are pointers to non-const double and m is const.
      std::vector<double> rowWise = m.rowWise;
      std::vector<double*> rows;
      // Row r starts at offset r * ncol, so with two columns row 2 points to element 4.
      for (int r = 0; r < m.nrow; ++r) rows.push_back(rowWise.data() + r * m.ncol);
      // The descriptor carries the array of row pointers, not the values. Both local vectors must
      // therefore live until the writer has returned.
      AmatMatrix matrix{"m", m.nrow, m.ncol, doubleRowMatrix, rows.data(), 0, 0};
      return amatPutAsciiDoubleRows(file, "m", m.nrow, m.ncol, matrix, m.comment, comments,
                                    m.commentColumn);
    }
    case Writer::Char:
      break;
  }
  // Differs from the 0 and the 1 that the tests expect of a writer, so a kind that is not handled
  // here cannot pass as a success or as an expected failure.
  return -1;
}

// Returns the whole stream from its beginning, wherever the writer left the position. The stream
// must be open for reading as well as writing.
std::string readAll(FILE* stream) {
  // C requires a flush or a repositioning between writing and reading on the same stream; without
  // it the last output could be missing from the text.
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
  return text;
}

// The text that one writer call leaves in a fresh file.
struct Written {
  // The writer's own return value, or -1 when no temporary file could be opened.
  int         result;
  std::string text;
};

// Runs one writer call on a new temporary file and returns its result together with the text. The
// callable gets the AmatFile and returns the writer's int. The text is read after a failed call
// too, so a test can check how far the writer got.
template <class Put>
Written writeToTemporary(Put&& putMatrix) {
  FILE* stream = std::tmpfile();
  // EXPECT and an explicit return, because the ASSERT macros return without a value and so do not
  // compile in a function that returns Written.
  EXPECT_NE(stream, nullptr);
  if (!stream) return {-1, ""};
  AmatFile file = textRecord(stream);
  int result = putMatrix(&file);
  // Read before the close, since a file from tmpfile is removed when it is closed.
  Written w{result, readAll(stream)};
  std::fclose(stream);
  return w;
}

// Builds the message for a failure that has an errno value. The first argument is the name with
// the dimensions, such as "m(2,8)". The system's text comes from strerror, so the comparison does
// not depend on the wording of one platform.
std::string failureMessage(const char* matrix, int errorNumber) {
  return std::string("Error when writing matrix \"") + matrix + "\" to file \"text.mat\":\n" +
         std::strerror(errorNumber) + "\n";
}

// ---------------------------------------------------------------------------
// Layout of numeric matrices

struct LayoutCase {
  const char* name;
  Numeric     matrix;
  const char* expected;
};

// GoogleTest finds this overload by argument type and prints the case name; otherwise it would
// dump the bytes of the structure.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class NumericLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(NumericLayout, WritesExactText) {
  const LayoutCase& c = GetParam();
  Written w = writeToTemporary([&](AmatFile* file) { return put(file, c.matrix); });
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.text, c.expected);
}

// The integer width is the digits of the longest value, a place for a sign if there is a negative
// value, and one blank: 5, -12, 300 give 3 + 1 + 1 = 5. An integer column of a double matrix is
// its digits plus 2 wide, so 300 gives 5 and 12345 gives 7. Other double columns take 24, and a
// line breaks once it is longer than 70: 3 * 24 = 72 breaks after the third value, while 7 + 2 *
// 24 = 55 still has room for a fourth, which ends at 79.
const LayoutCase layoutCases[] = {
    // Integers: one width for the whole matrix.
    {"IntWidthFromLargestAndSign", {Writer::Int, 1, 3, {5, -12, 300}},
     "int m(1,3)\n"
     "    5  -12  300\n"
     "\n"},
    {"IntSevenPerLine", {Writer::Int, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
     "int m(1,8)\n"
     " 1 2 3 4 5 6 7\n"
     "     8\n"
     "\n"},
    {"IntSevenFitOneLine", {Writer::Int, 1, 7, {1, 2, 3, 4, 5, 6, 7}},
     "int m(1,7)\n"
     " 1 2 3 4 5 6 7\n"
     "\n"},
    {"IntRowsOfColumnMajorData", {Writer::Int, 2, 3, {1, 2, 3, 40, 5, 6}},
     "int m(2,3)\n"
     "  1  2  3\n"
     " 40  5  6\n"
     "\n"},
    {"IntSmallestValue", {Writer::Int, 1, 2, {-2147483648.0, 0}},
     "int m(1,2)\n"
     " -2147483648           0\n"
     "\n"},
    {"IntNoRows", {Writer::Int, 0, 3, {}},
     "int m(0,3)\n"
     "\n"},
    {"IntNoColumns", {Writer::Int, 2, 0, {}},
     "int m(2,0)\n"
     "\n"
     "\n"
     "\n"},

    // Floats: whole numbers within +-100000 as integers, five per line.
    {"FloatWholeFractionAndLarge", {Writer::Float, 1, 3, {2, 2.5, 100001}},
     "float m(1,3)\n"
     "       2         2.5000000E+00  1.0000100E+05\n"
     "\n"},
    {"FloatBoundsAndNegativeZero", {Writer::Float, 1, 3, {-100000, 100000, -0.0}},
     "float m(1,3)\n"
     " -100000         100000              0       \n"
     "\n"},
    {"FloatFivePerLine", {Writer::Float, 1, 6, {1, 2, 3, 4, 5, 0.5}},
     "float m(1,6)\n"
     "       1              2              3              4              5       \n"
     "      5.0000000E-01\n"
     "\n"},
    {"FloatNotANumberAndInfinities", {Writer::Float, 1, 3, {notANumber, infinity, -infinity}},
     "float m(1,3)\n"
     "            NAN            INF           -INF\n"
     "\n"},
    {"FloatNoRows", {Writer::Float, 0, 2, {}},
     "float m(0,2)\n"
     "\n"},

    // Doubles: integer columns in their own width, other values in 24 characters.
    {"DoubleIntegerColumnBesideFraction", {Writer::Double, 3, 2, {1, 0.5, 20, 0.25, 300, 2.5}},
     "double m(3,2)\n"
     "    1   5.000000000000000E-01\n"
     "   20   2.500000000000000E-01\n"
     "  300   2.500000000000000E+00\n"
     "\n"},
    {"DoubleEightDigitsIsNoIntegerColumn", {Writer::Double, 2, 1, {10000000, 3}},
     "double m(2,1)\n"
     "   1.000000000000000E+07\n"
     "       3                \n"
     "\n"},
    {"DoubleSevenDigitsAndNegativeZero", {Writer::Double, 2, 2, {-9999999, -0.0, 12, 5}},
     "double m(2,2)\n"
     " -9999999  0\n"
     "       12  5\n"
     "\n"},
    {"DoubleWholeBesideFractionInOneColumn", {Writer::Double, 2, 1, {100000, 0.5}},
     "double m(2,1)\n"
     "  100000                \n"
     "   5.000000000000000E-01\n"
     "\n"},
    {"DoubleBreakAbove70Characters", {Writer::Double, 1, 4, {0.5, 1.5, 2.5, 3.5}},
     "double m(1,4)\n"
     "   5.000000000000000E-01   1.500000000000000E+00   2.500000000000000E+00\n"
     "   3.500000000000000E+00\n"
     "\n"},
    // The integer column counts 7 characters, so the break comes after 79, not 72.
    {"DoubleBreakCountsIntegerWidth", {Writer::Double, 1, 5, {12345, 0.5, 0.5, 0.5, 0.5}},
     "double m(1,5)\n"
     "  12345   5.000000000000000E-01   5.000000000000000E-01   5.000000000000000E-01\n"
     "   5.000000000000000E-01\n"
     "\n"},
    {"DoubleNotANumberAndInfinities", {Writer::Double, 2, 2, {1, infinity, notANumber, -infinity}},
     "double m(2,2)\n"
     "       1                                     INF\n"
     "                     NAN                    -INF\n"
     "\n"},
    {"DoubleNoRows", {Writer::Double, 0, 2, {}},
     "double m(0,2)\n"
     "\n"},
    {"DoubleRowsLikeColumnMajor", {Writer::DoubleRows, 3, 2, {1, 0.5, 20, 0.25, 300, 2.5}},
     "double m(3,2)\n"
     "    1   5.000000000000000E-01\n"
     "   20   2.500000000000000E-01\n"
     "  300   2.500000000000000E+00\n"
     "\n"},

    // Comments: a comment line, row comments behind "# " at the comment
    // column, or directly behind the numbers for column 0.
    {"IntRowCommentsAtColumn4", {Writer::Int, 2, 2, {1, 2, 3, 4}, nullptr, {"first", "second"}, 4},
     "int m(2,2)\n"
     " 1 2   # first\n"
     " 3 4   # second\n"
     "\n"},
    {"IntRowCommentsAtColumn0", {Writer::Int, 2, 2, {1, 2, 3, 4}, nullptr, {"first", "second"}, 0},
     "int m(2,2)\n"
     " 1 2first\n"
     " 3 4second\n"
     "\n"},
    {"IntRowCommentBehindWrappedRow",
     {Writer::Int, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr, {"eight"}, 1},
     "int m(1,8)\n"
     " 1 2 3 4 5 6 7\n"
     "     8# eight\n"
     "\n"},
    {"FloatRowCommentAndMissingOne", {Writer::Float, 2, 1, {1, 2}, nullptr, {"one", nullptr}, 4},
     "float m(2,1)\n"
     "       1          # one\n"
     "       2          # \n"
     "\n"},
    {"DoubleRowCommentAndCommentLine",
     {Writer::Double, 1, 2, {7, 0.5}, "two\nlines", {"row"}, 4},
     "two\nlines\n"
     "double m(1,2)\n"
     "  7   5.000000000000000E-01   # row\n"
     "\n"},
    {"EmptyCommentWritesNoLine", {Writer::Float, 1, 1, {3}, ""},
     "float m(1,1)\n"
     "       3       \n"
     "\n"},
};

// GoogleTest builds the test name from this string, so each case name must be unique within the
// suite and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(TextForm, NumericLayout, ::testing::ValuesIn(layoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Text matrices

struct CharCase {
  const char*              name;
  int                      nrow;
  // With 0 the writer takes the width from the longest row. A given width changes the header and
  // neither pads nor cuts the rows.
  int                      ncol;
  std::vector<const char*> rows;  // empty: no array of rows at all
  const char*              comment;
  const char*              expected;
};

void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

class CharLayout : public ::testing::TestWithParam<CharCase> {};

TEST_P(CharLayout, WritesExactText) {
  const CharCase& c = GetParam();
  Written w = writeToTemporary([&](AmatFile* file) {
    // An empty list becomes a null array while nrow keeps its value, so a case can announce two
    // rows and supply none.
    return amatPutAsciiChar(file, "t", c.nrow, c.ncol, c.rows.empty() ? nullptr : c.rows.data(),
                            c.comment);
  });
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.text, c.expected);
}

// The width in the header is that of the longest row, where a null row counts as empty: "ab",
// null, "abcd" give t(3,4). Without an array the header keeps nrow but no row lines follow, and
// with nrow 0 even a given width of 7 is written as 0.
const CharCase charCases[] = {
    {"WidthFromLongestRow", 2, 0, {"ab", "abc"}, nullptr, "char t(2,3)\nab\nabc\n\n"},
    {"WidthGiven", 2, 10, {"ab", "abc"}, nullptr, "char t(2,10)\nab\nabc\n\n"},
    {"LongerRowsWrittenInFull", 2, 2, {"ab", "abcd"}, nullptr, "char t(2,2)\nab\nabcd\n\n"},
    {"NullRowIsEmptyLine", 3, 0, {"ab", nullptr, "abcd"}, nullptr,
     "char t(3,4)\nab\n\nabcd\n\n"},
    {"NoArrayOfRows", 2, 0, {}, nullptr, "char t(2,0)\n\n"},
    {"NoArrayOfRowsWidthGiven", 2, 5, {}, nullptr, "char t(2,5)\n\n"},
    {"NoRowsIgnoresWidth", 0, 7, {}, nullptr, "char t(0,0)\n\n"},
    {"CommentLine", 1, 0, {"x"}, "about t", "about t\nchar t(1,1)\nx\n\n"},
};

INSTANTIATE_TEST_SUITE_P(TextForm, CharLayout, ::testing::ValuesIn(charCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Column-major data through the descriptor of amatPutAsciiDoubleRows

TEST(TextForm, DoubleRowsWithColumnMajorDescriptorMatchesDouble) {
  double data[] = {1, 2, 0.5, 300};  // 2 x 2, column-major
  // The type doubleMatrix says that data points to the values themselves, whereas put passes
  // doubleRowMatrix with row pointers. The writer has to tell the two apart by this field.
  AmatMatrix matrix{"m", 2, 2, doubleMatrix, data, 0, 0};
  Written rows = writeToTemporary([&](AmatFile* file) {
    return amatPutAsciiDoubleRows(file, "m", 2, 2, matrix, nullptr, nullptr, 0);
  });
  Written plain = writeToTemporary([&](AmatFile* file) {
    return amatPutAsciiDouble(file, "m", 2, 2, data, nullptr, nullptr, 0);
  });
  // Both results are checked as well, since two calls that failed in the same way would also leave
  // equal texts.
  EXPECT_EQ(rows.result, 0);
  EXPECT_EQ(plain.result, 0);
  EXPECT_EQ(rows.text, plain.text);
  // The first column holds 1 and 2 and is 1 + 2 = 3 characters wide. The second contains 0.5 and
  // so takes 24: the whole number 300 is set in the first 8 characters and followed by 16 blanks.
  EXPECT_EQ(plain.text,
            "double m(2,2)\n"
            "  1   5.000000000000000E-01\n"
            "  2     300                \n"
            "\n");
}

// ---------------------------------------------------------------------------
// Failures

// Every write is checked: on a stream that takes only the first `limit` bytes
// each writer fails, with the message of the failed write, for every limit
// short of the whole text, and succeeds when the whole text fits.
struct FailureCase {
  const char* name;
  const char* matrix;  // name and dimensions in the message
  // For the Char case only the writer and the comment are used; putCase supplies the rows and
  // dimensions.
  Numeric     numeric;
};

// Must stay above failureCases, which copies it during static initialization; within one source
// file that runs in order of definition.
const std::vector<const char*> twoRowComments = {"first", "second"};

// The numeric cases have a comment line and row comments, and the 8 integers and 6 floats per row
// exceed the 7 and 5 that fit on a line. The failing write thus falls in turn on comment, header,
// values, line breaks and row comments.
const FailureCase failureCases[] = {
    {"Int", "m(2,8)",
     {Writer::Int, 2, 8, std::vector<double>(16, 3), "c", twoRowComments, 4}},
    {"Float", "m(2,6)",
     {Writer::Float, 2, 6, {1, 2.5, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0.5}, "c", twoRowComments, 4}},
    {"Double", "m(2,4)",
     {Writer::Double, 2, 4, {1, 0.5, 1.5, 2.5, 2, 3, 4, 5}, "c", twoRowComments, 4}},
    {"DoubleRows", "m(2,4)",
     {Writer::DoubleRows, 2, 4, {1, 0.5, 1.5, 2.5, 2, 3, 4, 5}, "c", twoRowComments, 4}},
    {"Char", "t(3,4)", {Writer::Char, 3, 0, {}, "c"}},
};

int putCase(AmatFile* file, const FailureCase& c) {
  if (c.numeric.writer != Writer::Char) return put(file, c.numeric);
  // The longest row has 4 characters, which gives the "t(3,4)" of the expected message; the null
  // row adds the write of an empty line.
  const char* rows[] = {"ab", nullptr, "abcd"};
  return amatPutAsciiChar(file, "t", 3, 0, rows, c.numeric.comment);
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, EveryShortWriteFailsWithMessage) {
  const FailureCase& c = GetParam();
  Written full = writeToTemporary([&](AmatFile* file) { return putCase(file, c); });
  // The length of the full text sets the range of the loop below, so the test stops here if the
  // plain write fails.
  ASSERT_EQ(full.result, 0);
  // A memory stream that has no room left fails a write with ENOSPC.
  const std::string expectedMessage = failureMessage(c.matrix, ENOSPC);

  // One byte more than the text, for the null byte that fmemopen adds after the written data when
  // there is room.
  std::vector<char> buffer(full.text.size() + 1);
  // Starts at 1 because fmemopen may refuse a buffer of size 0.
  for (size_t limit = 1; limit <= buffer.size(); ++limit) {
    SCOPED_TRACE("bytes the stream takes: " + std::to_string(limit));
    FILE* stream = fmemopen(buffer.data(), limit, "w");
    ASSERT_NE(stream, nullptr);
    // Without buffering each write reaches the limit at once. With a buffer the writer could
    // return 0 and the failure would only show up in fclose.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    // A known text before each call: a message left by the previous limit cannot satisfy the
    // failure check, and a successful call can be seen to leave amatError alone.
    std::strcpy(amatError, "No message.");
    AmatFile file = textRecord(stream);
    int result = putCase(&file, c);
    std::fclose(stream);
    // For a text of 30 bytes the limits 1 to 29 must fail and 31 must succeed. At 30 the text fits
    // but the added null byte does not, and nothing is asserted.
    if (limit < full.text.size()) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(std::string(amatError), expectedMessage);
    } else if (limit == buffer.size()) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(std::string(buffer.data(), full.text.size()), full.text);
      EXPECT_EQ(std::string(amatError), "No message.");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TextForm, WriteFailure, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextForm, ReadOnlyStreamFailsWithSystemText) {
  ScratchDirectory directory("textform", false);
  ASSERT_TRUE(directory.ok());
  const std::string path = (directory.path() / "readonly.txt").string();
  // The file is created first, since mode "r" opens only files that exist.
  FILE* created = std::fopen(path.c_str(), "w");
  ASSERT_NE(created, nullptr);
  std::fclose(created);

  FILE* readOnly = std::fopen(path.c_str(), "r");
  ASSERT_NE(readOnly, nullptr);
  // The write is refused because of the mode of the stream, not because of file permissions, so
  // the test also works for a privileged user.
  AmatFile file = textRecord(readOnly);
  int data[] = {5, -12, 300};
  EXPECT_EQ(amatPutAsciiInt(&file, "m", 1, 3, data, nullptr, nullptr, 0), 1);
  EXPECT_EQ(std::string(amatError), failureMessage("m(1,3)", EBADF));
  std::fclose(readOnly);
}

// The double writers' table of column widths comes from the result file's
// allocator; without it the matrix is refused with "not enough memory".
TEST(TextForm, DoubleWidthTableWithoutMemoryFails) {
  const double data[] = {1.0, 0.5};
  // Set directly before the call, so that the request for the width table is the one that fails,
  // and put back to 0 before the checks, so that later tests allocate normally.
  resultAllocationCountdown = 1;
  Written w = writeToTemporary([&](AmatFile* file) {
    return amatPutAsciiDouble(file, "m", 1, 2, data, nullptr, nullptr, 0);
  });
  resultAllocationCountdown = 0;
  EXPECT_EQ(w.result, 1);
  // Spelled out because this reason is not a strerror text and ends with two line breaks, which
  // failureMessage cannot produce.
  EXPECT_EQ(std::string(amatError),
            "Error when writing matrix \"m(1,2)\" to file \"text.mat\":\nnot enough memory\n\n");
  // The header is already in the file when the table is requested, so a refused matrix leaves this
  // line behind.
  EXPECT_EQ(w.text, "double m(1,2)\n");
}

TEST(TextForm, RecordWithoutStreamWritesNothingAndFails) {
  AmatFile file = textRecord(nullptr);
  double data[] = {1.0};
  const char* rows[] = {"ab"};
  EXPECT_EQ(amatPutAsciiDouble(&file, "m", 1, 1, data, nullptr, nullptr, 0), 1);
  EXPECT_EQ(std::string(amatError), failureMessage("m(1,1)", EBADF));
  EXPECT_EQ(amatPutAsciiChar(&file, "t", 1, 0, rows, nullptr), 1);
  // The width 2 comes from the row "ab": the dimensions are worked out for the message although
  // nothing can be written.
  EXPECT_EQ(std::string(amatError), failureMessage("t(1,2)", EBADF));
}

// ---------------------------------------------------------------------------
// Host locale

// The locale before the test is in force again after it.
TEST(TextForm, CommaLocaleKeepsDecimalPoint) {
  // Copied into a string, because a later setlocale call may overwrite the text that the pointer
  // refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  float floats[] = {2.5f, 3.0f};
  double doubles[] = {0.5, 1234567.0};
  // Declared outside the block so that the results outlive HostLocale and are compared after the
  // locale has been put back.
  Written f{}, d{};
  {
    HostLocale host("de_DE.UTF-8");
    if (!host.ok()) GTEST_SKIP() << host.message();
    char probe[16];
    // Proves that the comma is in force. Under a locale with a decimal point the expectations
    // below would hold without testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "the locale should write a decimal comma";
    f = writeToTemporary([&](AmatFile* file) {
      return amatPutAsciiFloat(file, "f", 1, 2, floats, nullptr, nullptr, 0);
    });
    d = writeToTemporary([&](AmatFile* file) {
      return amatPutAsciiDouble(file, "d", 2, 1, doubles, nullptr, nullptr, 0);
    });
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before) << "the locale before the test is back";
  EXPECT_EQ(f.text,
            "float f(1,2)\n"
            "  2.5000000E+00       3       \n"
            "\n");
  // The column holds a fraction, so 1234567 is written with an exponent: in such a column whole
  // numbers appear as integers up to 100000. Both values therefore have a decimal point that the
  // locale could have changed.
  EXPECT_EQ(d.text,
            "double d(2,1)\n"
            "   5.000000000000000E-01\n"
            "   1.234567000000000E+06\n"
            "\n");
}

}  // namespace
