// Row-wise writing of a growing matrix: the header on disk counts the rows after
// every row, in the binary and the text form, and failures keep the file sound.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "matfixture.h"
#include "results/results.h"

namespace {

class AmatRowsTest : public ScratchDirTest {
 protected:
  void open(int format = 1, int layout = binTrans, const char* path = "g.mat") {
    ASSERT_EQ(amatPutOpen(path, format, layout, nullptr, nullptr, nullptr, &file_), 0)
        << amatError;
  }
  void TearDown() override {
    amatPutClose(&file_);
    ScratchDirTest::TearDown();
  }
  static std::vector<float> row(int n, float base) {
    std::vector<float> r;
    for (int i = 0; i < n; ++i) r.push_back(base + 0.25f * static_cast<float>(i));
    return r;
  }
  AmatFile file_{};
};

TEST_F(AmatRowsTest, BinaryHeaderCountsTheRowsAfterEveryRow) {
  open();
  ASSERT_EQ(amatPutRinit(&file_, "x", 6, realMatrix), 0) << amatError;
  ByteBuilder start;
  start.header(10, 6, 0, "x");
  EXPECT_EQ(readBytes("g.mat"), start.bytes) << "the started matrix is on disk";

  std::vector<std::vector<float>> rows;
  for (int k = 1; k <= 3; ++k) {
    rows.push_back(row(6, 10.0f * static_cast<float>(k)));
    ASSERT_EQ(amatPutRfloat(&file_, rows.back().data()), 0) << amatError;
    ByteBuilder expected;
    expected.header(10, 6, k, "x");
    for (const auto& r : rows)
      for (float v : r) expected.f32(v);
    ASSERT_EQ(readBytes("g.mat"), expected.bytes) << "after row " << k;
    EXPECT_EQ(file_.rowHeader[2], k);
  }
  Bytes beforeClose = readBytes("g.mat");
  EXPECT_EQ(amatPutRclose(&file_), 0);
  EXPECT_EQ(file_.rowName, nullptr);
  EXPECT_EQ(readBytes("g.mat"), beforeClose);

  MatFile mat = readWithMatio("g.mat");
  ASSERT_TRUE(mat.opened);
  const MatData& x = mat.matrices["x"];
  EXPECT_EQ(x.rows, 6);
  EXPECT_EQ(x.cols, 3);
  EXPECT_EQ(x.at(5, 2), 30.0f + 1.25f);
}

TEST_F(AmatRowsTest, BinaryWithoutRowsClosesAsEmptyMatrix) {
  open();
  ASSERT_EQ(amatPutRinit(&file_, "x", 6, realMatrix), 0);
  EXPECT_EQ(amatPutRclose(&file_), 0);
  amatPutClose(&file_);
  ByteBuilder expected;
  expected.header(10, 6, 0, "x");
  EXPECT_EQ(readBytes("g.mat"), expected.bytes);
}

// A float row under a header of 8-byte values is written widened to doubles.
TEST_F(AmatRowsTest, DoubleRowMatrixStartsAsDoubleAndRowsAreWidened) {
  open();
  ASSERT_EQ(amatPutRinit(&file_, "d", 3, doubleRowMatrix), 0);
  EXPECT_EQ(file_.rowType, doubleMatrix);
  const float values[3] = {1.5f, 0.1f, -2.0f};
  ASSERT_EQ(amatPutRfloat(&file_, values), 0);
  ASSERT_EQ(amatPutRfloat(&file_, values), 0);
  EXPECT_EQ(amatPutRclose(&file_), 0);
  ByteBuilder expected;
  expected.header(0, 3, 2, "d");
  for (int k = 0; k < 2; ++k)
    for (float v : values) expected.f64(static_cast<double>(v));
  EXPECT_EQ(readBytes("g.mat"), expected.bytes);
}

// Same bytes as the plain sequence: write the row, tell, seek to the header,
// write it, seek back, flush.
TEST_F(AmatRowsTest, BinaryBytesEqualThoseOfTheSeekingSequence) {
  open();
  AmatFile bare{};
  ASSERT_EQ(amatPutOpen("bare.mat", 1, binTrans, nullptr, nullptr, nullptr, &bare), 0);
  ASSERT_EQ(amatPutRinit(&file_, "data_2", 6, realMatrix), 0);
  ASSERT_EQ(amatPutRinit(&bare, "data_2", 6, realMatrix), 0);
  for (int k = 0; k < 40; ++k) {
    std::vector<float> r = row(6, static_cast<float>(k));
    ASSERT_EQ(amatPutRfloat(&file_, r.data()), 0);
    ASSERT_EQ(std::fwrite(r.data(), sizeof(float), 6, bare.stream), 6u);
    bare.rowHeader[2] += 1;
    long end = std::ftell(bare.stream);
    ASSERT_EQ(std::fseek(bare.stream, bare.rowHeaderPos, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bare.rowHeader, sizeof(int), 5, bare.stream), 5u);
    ASSERT_EQ(std::fseek(bare.stream, end, SEEK_SET), 0);
    ASSERT_EQ(std::fflush(bare.stream), 0);
    ASSERT_EQ(readBytes("g.mat"), readBytes("bare.mat")) << "after row " << k + 1;
  }
  amatPutClose(&bare);
}

std::string floatField(float v) {
  char text[32];
  std::snprintf(text, sizeof text, " %14.7E", static_cast<double>(v));
  return text;
}

TEST_F(AmatRowsTest, TextHeaderLineKeepsItsLengthWhileRowsAreCounted) {
  open(0);
  ASSERT_EQ(amatPutRinit(&file_, "x", 6, realMatrix), 0) << amatError;
  const std::string blanks29(29, ' ');
  EXPECT_EQ(readText("g.mat"), "#1\nfloat x (0,6)" + blanks29 + "\n");

  std::string rowsText;
  for (int k = 0; k < 2; ++k) {
    std::vector<float> r = row(6, static_cast<float>(k) + 0.5f);
    ASSERT_EQ(amatPutRfloat(&file_, r.data()), 0);
    for (int i = 0; i < 6; ++i) rowsText += floatField(r[i]) + (i == 4 ? "\n    " : "");
    rowsText += "\n";
  }
  const std::string counted = "#1\nfloat x(2,6)" + std::string(30, ' ') + "\n";
  EXPECT_EQ(counted.size(), ("#1\nfloat x (0,6)" + blanks29 + "\n").size());
  EXPECT_EQ(readText("g.mat"), counted + rowsText);
  EXPECT_EQ(amatPutRclose(&file_), 0);
  EXPECT_EQ(readText("g.mat"), counted + rowsText + "\n");
}

TEST_F(AmatRowsTest, TextRowBreaksAfterFiveValuesAndDoubleTypeWord) {
  open(0);
  ASSERT_EQ(amatPutRinit(&file_, "r", 7, doubleRowMatrix), 0);
  const float values[7] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(amatPutRfloat(&file_, values), 0);
  std::string expected = "#1\ndouble r(1,7)" + std::string(30, ' ') + "\n";
  for (int i = 0; i < 7; ++i) expected += floatField(values[i]) + (i == 4 ? "\n    " : "");
  EXPECT_EQ(readText("g.mat"), expected + "\n");
}

// The text of one row of a growing text matrix: five values on a line, then
// a newline and four blanks before the next values.
std::string textRow(const std::vector<float>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    text += floatField(values[i]);
    if ((i + 1) % 5 == 0 && i + 1 < values.size()) text += "\n    ";
  }
  return text + "\n";
}

// The first two lines of a text file with the growing float matrix "x" after
// `rows` rows of `length` values: the header line keeps the length it had when
// the matrix was started.
std::string textHead(long rows, int length) {
  const std::string started =
      "#1\nfloat x (0," + std::to_string(length) + ")" + std::string(29, ' ') + "\n";
  std::string counted = "#1\nfloat x(" + std::to_string(rows) + "," + std::to_string(length) + ")";
  return counted + std::string(started.size() - counted.size() - 1, ' ') + "\n";
}

// Runs `call` while a file of this process can grow to `size` bytes only: a
// write past it fails with EFBIG ("File too large") instead of raising SIGXFSZ.
template <class Call>
int withFileSizeLimit(rlim_t size, Call&& call) {
  sighandler_t previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = size;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  int result = call();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);
  return result;
}

// Text form: a row the file takes only part of is reported with its number
// (rows so far + 1) and not counted; the stream goes back to the row's start,
// so the next row takes the place of the part that reached the file.
TEST_F(AmatRowsTest, TextFailedRowIsNumberedNotCountedAndTheNextRowTakesItsPlace) {
  open(0);
  ASSERT_EQ(amatPutRinit(&file_, "x", 6, realMatrix), 0) << amatError;
  std::vector<float> first = row(6, 1.0f), second = row(6, 2.0f), lost = row(6, -3.0f),
                     next = row(6, 4.0f);
  ASSERT_EQ(amatPutRfloat(&file_, first.data()), 0);
  ASSERT_EQ(amatPutRfloat(&file_, second.data()), 0);
  const std::string twoRows = textHead(2, 6) + textRow(first) + textRow(second);
  ASSERT_EQ(readText("g.mat"), twoRows);

  int result =
      withFileSizeLimit(twoRows.size() + 10, [&] { return amatPutRfloat(&file_, lost.data()); });
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(amatError,
               "Error when writing row 3 of matrix \"x\" row-wise\nto file \"g.mat\": File too "
               "large\n");
  EXPECT_EQ(file_.rowsWritten, 2);
  EXPECT_EQ(readText("g.mat"), twoRows) << "the file holds the two counted rows and nothing else";

  ASSERT_EQ(amatPutRfloat(&file_, next.data()), 0) << amatError;
  EXPECT_EQ(readText("g.mat"), textHead(3, 6) + textRow(first) + textRow(second) + textRow(next));
  ASSERT_EQ(amatPutRclose(&file_), 0) << amatError;
  EXPECT_EQ(readText("g.mat"),
            textHead(3, 6) + textRow(first) + textRow(second) + textRow(next) + "\n");
}

// Text form: the empty line that ends the matrix cannot be written. Closing
// fails with the growing matrix's name, and the matrix is finished all the same.
TEST_F(AmatRowsTest, TextCloseFailsWhenTheEndingLineCannotBeWritten) {
  open(0);
  ASSERT_EQ(amatPutRinit(&file_, "x", 2, realMatrix), 0) << amatError;
  const std::vector<float> values = {1.0f, 2.0f};
  ASSERT_EQ(amatPutRfloat(&file_, values.data()), 0);
  const std::string written = readText("g.mat");
  ASSERT_EQ(written, textHead(1, 2) + textRow(values));

  int result = withFileSizeLimit(written.size(), [&] { return amatPutRclose(&file_); });
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"x\" row-wise to file \"g.mat\":\nFile too large\n");
  EXPECT_EQ(file_.rowName, nullptr);
  EXPECT_EQ(readText("g.mat"), written);
  EXPECT_EQ(amatPutRfloat(&file_, values.data()), 1) << "no matrix grows any more";
}

// Text form: closing rewrites the dimensions once more, on a descriptor where
// positioned writes fail (a pipe put in place of the file after the rows): the
// empty line goes out, the rewrite fails, and closing reports it.
TEST_F(AmatRowsTest, TextCloseFailsWhenTheDimensionsCannotBeRewritten) {
  open(0);
  ASSERT_EQ(amatPutRinit(&file_, "x", 2, realMatrix), 0) << amatError;
  const float values[2] = {1, 2};
  ASSERT_EQ(amatPutRfloat(&file_, values), 0) << amatError;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_GE(dup2(pipeEnds[1], fileno(file_.stream)), 0);
  close(pipeEnds[1]);
  std::strcpy(amatError, "No message.");
  EXPECT_EQ(amatPutRclose(&file_), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"x\" row-wise to file \"g.mat\":\nIllegal seek\n");
  EXPECT_EQ(file_.rowName, nullptr);
  char ending[4] = {};
  EXPECT_EQ(read(pipeEnds[0], ending, sizeof ending), 1);
  EXPECT_STREQ(ending, "\n") << "the empty line that ends the matrix went out first";
  close(pipeEnds[0]);
}

struct RinitRefusal {
  const char* name;
  int format;        // -1: the standard output, binary
  int layout;
  int type;
  int rowLength;
  int allocationCountdown;
  const char* message;
  friend void PrintTo(const RinitRefusal& c, std::ostream* os) { *os << c.name; }
};

class AmatRinitRefusalTest : public AmatRowsTest,
                             public ::testing::WithParamInterface<RinitRefusal> {};

TEST_P(AmatRinitRefusalTest, RefusesWithItsMessageAndStartsNothing) {
  const RinitRefusal& c = GetParam();
  if (c.format < 0) {
    ASSERT_EQ(amatPutOpen(nullptr, 1, c.layout, nullptr, nullptr, nullptr, &file_), 0);
  } else {
    open(c.format, c.layout);
  }
  std::fflush(file_.stream);
  Bytes before = readBytes("g.mat");
  resultAllocationCountdown = c.allocationCountdown;
  EXPECT_EQ(amatPutRinit(&file_, "x", c.rowLength, static_cast<AmatType>(c.type)), 1);
  EXPECT_STREQ(amatError, c.message);
  const float values[6] = {};
  EXPECT_EQ(amatPutRfloat(&file_, values), 1) << "no matrix grows";
  EXPECT_EQ(amatPutRclose(&file_), 0);
  std::fflush(file_.stream);
  if (c.format >= 0) {
    EXPECT_EQ(readBytes("g.mat"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmatRinitRefusalTest,
    ::testing::Values(
        RinitRefusal{"StandardOutputBeforeWrongType", -1, binTrans, charMatrix, 6, 0,
                     "Not possible to use functions amatPutRxxx, in order to write\nmatrix "
                     "\"x\" row-wise, because output stream is no file, but stdout.\n"},
        RinitRefusal{"WrongType", 1, binTrans, integerMatrix, 6, 0,
                     "Wrong argument \"type\" (= 1) in function amatPutRinit,\nwhen "
                     "initializing writing of matrix \"x\" to file \"g.mat\".\n(type = "
                     "realMatrix or doubleMatrix required).\n"},
        RinitRefusal{"BinNormalBinary", 1, binNormal, realMatrix, 6, 0,
                     "In order to write matrix \"x\" row-wise to file \"g.mat\",\nthe file has "
                     "to be opened with \"bstruct = binTrans\" and not\nwith \"bstruct = "
                     "binNormal\" (function amatPutOpen).\n"},
        RinitRefusal{"BinNormalText", 0, binNormal, realMatrix, 6, 0,
                     "In order to write matrix \"x\" row-wise to file \"g.mat\",\nthe file has "
                     "to be opened with \"bstruct = binTrans\" and not\nwith \"bstruct = "
                     "binNormal\" (function amatPutOpen).\n"},
        RinitRefusal{"NegativeRowLength", 1, binTrans, realMatrix, -3, 0,
                     "Wrong argument \"rowLength\" (= -3) in function amatPutRinit,\nwhen "
                     "initializing writing of matrix \"x\" to file \"g.mat\".\n(rowLength >= 0 "
                     "required).\n"},
        RinitRefusal{"CopyOfTheNameFails", 1, binTrans, realMatrix, 6, 1,
                     "Not possible to allocate enough storage in order to open\nfile \"g.mat\" "
                     "for writing of matrix \"x\":\nCannot allocate memory\n"},
        RinitRefusal{"OtherFormat", 2, binTrans, realMatrix, 6, 0,
                     "Error should never occur when writing matrix \"x\" to\nfile \"g.mat\" "
                     "(file.format = 2)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows and closing without a growing matrix never touch a header.
TEST_F(AmatRowsTest, WithoutGrowingMatrixRowsAreRefusedAndCloseWritesNothing) {
  open();
  const float values[2] = {1, 2};
  EXPECT_EQ(amatPutRfloat(&file_, values), 1);
  EXPECT_STREQ(amatError,
               "Not possible to write a row to file \"g.mat\":\nno matrix is written row-wise "
               "(function amatPutRinit).\n");
  EXPECT_EQ(amatPutRclose(&file_), 0);

  ASSERT_EQ(amatPutRinit(&file_, "x", 2, realMatrix), 0);
  ASSERT_EQ(amatPutRfloat(&file_, values), 0);
  ASSERT_EQ(amatPutRclose(&file_), 0);
  int after = 5;
  ASSERT_EQ(amatPutBinInt(&file_, "n", 1, 1, &after), 0);
  std::fflush(file_.stream);
  Bytes written = readBytes("g.mat");
  EXPECT_EQ(amatPutRfloat(&file_, values), 1);
  EXPECT_EQ(amatPutRclose(&file_), 0);
  std::fflush(file_.stream);
  EXPECT_EQ(readBytes("g.mat"), written);
  ByteBuilder expected;
  expected.header(10, 2, 1, "x").f32(1).f32(2).header(20, 1, 1, "n").i32(5);
  EXPECT_EQ(written, expected.bytes);
}

TEST_F(AmatRowsTest, ClosedRecordIsLeftAlone) {
  open();
  ASSERT_EQ(amatPutRinit(&file_, "x", 2, realMatrix), 0);
  amatPutClose(&file_);
  EXPECT_EQ(file_.rowName, nullptr);
  EXPECT_EQ(amatPutRclose(&file_), 0);
  const float values[2] = {1, 2};
  EXPECT_EQ(amatPutRfloat(&file_, values), 1);
  EXPECT_STREQ(amatError, "Error when writing a row row-wise:\nThe matrix file is not open.\n");
  EXPECT_EQ(amatPutRinit(&file_, "x", 2, realMatrix), 1);
  EXPECT_STREQ(amatError, "Error when writing matrix \"x\" row-wise:\nThe matrix file is not open.\n");
}

// A descriptor on which positioned writes fail (a pipe) while plain writes work:
// the row counts, the rewrite of the header is reported.
TEST_F(AmatRowsTest, FailedHeaderRewriteKeepsTheRowAndLeavesItsMessage) {
  open();
  ASSERT_EQ(amatPutRinit(&file_, "x", 2, realMatrix), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  dup2(pipeEnds[1], fileno(file_.stream));
  close(pipeEnds[1]);
  const float values[2] = {1, 2};
  EXPECT_EQ(amatPutRfloat(&file_, values), 0);
  EXPECT_EQ(file_.rowHeader[2], 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"x\" row-wise to file \"g.mat\":\nIllegal seek\n");
  std::strcpy(amatError, "No message.");
  EXPECT_EQ(amatPutRclose(&file_), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"x\" row-wise to file \"g.mat\":\nIllegal seek\n");
  EXPECT_EQ(file_.rowName, nullptr);
  close(pipeEnds[0]);
}

// The file may take only part of a row (a size limit here): the row is reported
// and not counted, and the next row takes its place, so the file stays complete.
TEST_F(AmatRowsTest, FailedRowIsNotCountedAndTheNextRowTakesItsPlace) {
  open();
  ASSERT_EQ(amatPutRinit(&file_, "x", 6, realMatrix), 0);
  std::vector<float> first = row(6, 1.0f), lost = row(6, 2.0f), next = row(6, 3.0f);
  ASSERT_EQ(amatPutRfloat(&file_, first.data()), 0);
  const rlim_t size = readBytes("g.mat").size();

  int result = withFileSizeLimit(size + 10, [&] { return amatPutRfloat(&file_, lost.data()); });
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(amatError,
               "Error when writing row 2 of matrix \"x\" row-wise\nto file \"g.mat\": File too "
               "large\n");
  EXPECT_EQ(file_.rowHeader[2], 1);
  ByteBuilder oneRow;
  oneRow.header(10, 6, 1, "x");
  for (float v : first) oneRow.f32(v);
  EXPECT_EQ(readBytes("g.mat"), oneRow.bytes)
      << "the file holds the counted row and nothing of the lost one";
  MatFile read = readWithMatio("g.mat");
  ASSERT_TRUE(read.opened);
  ASSERT_EQ(read.order, std::vector<std::string>{"x"});
  EXPECT_EQ(read.matrices["x"].rows, 6);
  EXPECT_EQ(read.matrices["x"].cols, 1);
  EXPECT_EQ(read.matrices["x"].values, std::vector<double>(first.begin(), first.end()));

  ASSERT_EQ(amatPutRfloat(&file_, next.data()), 0) << amatError;
  ByteBuilder expected;
  expected.header(10, 6, 2, "x");
  for (float v : first) expected.f32(v);
  for (float v : next) expected.f32(v);
  EXPECT_EQ(readBytes("g.mat"), expected.bytes);
}

// A row cut part-way in a file whose matrix is followed by nothing: the cut
// part is removed whatever the row length, so that the file is always whole
// records, and once the limit is lifted the next row lands in place.
struct CutCase {
  const char* name;
  int         format;
  int         rowLength;
  long        room;  // bytes of the lost row that fit
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class AmatRowsCutTest : public AmatRowsTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(AmatRowsCutTest, CutRowLeavesTheFileAsItWas) {
  const CutCase& c = GetParam();
  open(c.format);
  ASSERT_EQ(amatPutRinit(&file_, "x", c.rowLength, realMatrix), 0) << amatError;
  const std::vector<float> first = row(c.rowLength, 1.0f), lost = row(c.rowLength, -2.0f),
                           next = row(c.rowLength, 3.0f);
  ASSERT_EQ(amatPutRfloat(&file_, first.data()), 0) << amatError;
  const Bytes before = readBytes("g.mat");

  const rlim_t limit = before.size() + static_cast<rlim_t>(c.room);
  EXPECT_EQ(withFileSizeLimit(limit, [&] { return amatPutRfloat(&file_, lost.data()); }), 1);
  EXPECT_EQ(readBytes("g.mat"), before);
  // A second row refused under the same limit changes nothing either.
  EXPECT_EQ(withFileSizeLimit(limit, [&] { return amatPutRfloat(&file_, lost.data()); }), 1);
  EXPECT_EQ(readBytes("g.mat"), before);

  ASSERT_EQ(amatPutRfloat(&file_, next.data()), 0) << amatError;
  ASSERT_EQ(amatPutRclose(&file_), 0) << amatError;
  amatPutClose(&file_);
  if (c.format == 1) {
    ByteBuilder expected;
    expected.header(10, c.rowLength, 2, "x");
    for (float v : first) expected.f32(v);
    for (float v : next) expected.f32(v);
    EXPECT_EQ(readBytes("g.mat"), expected.bytes);
  } else {
    EXPECT_EQ(readText("g.mat"), textHead(2, c.rowLength) + textRow(first) + textRow(next) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmatRowsCutTest,
    ::testing::Values(CutCase{"BinaryOneByte", 1, 6, 1}, CutCase{"BinaryAllButOneByte", 1, 6, 23},
                      CutCase{"BinaryLongRowAcrossTheBuffer", 1, 3000, 9000},
                      CutCase{"TextOneByte", 0, 6, 1}, CutCase{"TextSecondLine", 0, 7, 90},
                      CutCase{"TextLongRowAcrossTheBuffer", 0, 3000, 20000}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// The row count is a 32-bit int in both forms: the ncols field of the binary
// header, rowsWritten in text form. Set just below the largest count, one row
// still fits; the next is refused and leaves the file as it was, so the header
// never wraps to a negative count. The binary matrix has rows of no values, so
// that a header counting 2147483647 rows is also what the file holds.
struct FullCase {
  const char* name;
  int         format;
  int         rowLength;
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class AmatRowsFullTest : public AmatRowsTest, public ::testing::WithParamInterface<FullCase> {
 protected:
  int& rowCount() { return GetParam().format == 1 ? file_.rowHeader[2] : file_.rowsWritten; }
};

TEST_P(AmatRowsFullTest, RowPastTheLargestCountIsRefusedAndChangesNothing) {
  const FullCase& c = GetParam();
  open(c.format);
  ASSERT_EQ(amatPutRinit(&file_, "x", c.rowLength, realMatrix), 0) << amatError;
  rowCount() = INT_MAX - 1;
  const float values[2] = {1.5f, -2.0f};
  ASSERT_EQ(amatPutRfloat(&file_, values), 0) << "the last row that fits: " << amatError;
  EXPECT_EQ(rowCount(), INT_MAX);
  const Bytes full = readBytes("g.mat");

  std::strcpy(amatError, "No message.");
  EXPECT_EQ(amatPutRfloat(&file_, values), 1);
  EXPECT_STREQ(amatError,
               "Error when writing row 2147483648 of matrix \"x\" row-wise\nto file \"g.mat\": "
               "the matrix is full (2147483647 rows)\n");
  EXPECT_EQ(rowCount(), INT_MAX);
  std::fflush(file_.stream);
  EXPECT_EQ(readBytes("g.mat"), full) << "file and header unchanged";

  ASSERT_EQ(amatPutRclose(&file_), 0) << amatError;
  if (c.format == 1) {
    int after = 5;
    ASSERT_EQ(amatPutBinInt(&file_, "n", 1, 1, &after), 0);
    amatPutClose(&file_);
    ByteBuilder expected;
    expected.header(10, 0, INT_MAX, "x").header(20, 1, 1, "n").i32(5);
    EXPECT_EQ(readBytes("g.mat"), expected.bytes);
    MatFile mat = readWithMatio("g.mat");
    ASSERT_TRUE(mat.opened);
    EXPECT_EQ(mat.order, (std::vector<std::string>{"x", "n"}));
    EXPECT_EQ(mat.matrices["x"].rows, 0);
    EXPECT_EQ(mat.matrices["x"].cols, INT_MAX);
    ASSERT_EQ(mat.matrices["n"].values.size(), 1u);
    EXPECT_EQ(mat.matrices["n"].values[0], 5.0);
  } else {
    amatPutClose(&file_);
    EXPECT_EQ(readText("g.mat"), "#1\nfloat x(2147483647,2)" + std::string(21, ' ') + "\n" +
                                     floatField(values[0]) + floatField(values[1]) + "\n\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AmatRowsFullTest,
                         ::testing::Values(FullCase{"Binary", 1, 0}, FullCase{"Text", 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
