// Matrix descriptor and matrix file writer: opening, the class matrix, the
// dispatch on type and the records of the binary form, byte by byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "matfixture.h"
#include "results/results.h"
#include "support/freshprocess.h"

namespace {

// The buffer holds "No message." until the first failure of the process;
// checked in a fresh one, since other tests fail on purpose.
TEST(AmatError, HoldsNoMessageAtLoad) {
  // A fresh process is needed because the buffer keeps the last failure's text, and no later
  // success would bring "No message." back.
  expectInFreshProcess([] { EXPECT_STREQ(amatError, "No message."); });
}

// ---------------------------------------------------------------------------
// Descriptor

TEST(AmatMatrixTest, SetFillsEveryFieldAndLeavesWhatItHeldToTheCaller) {
  AmatMatrix m;
  // Fills the descriptor with non-zero garbage first, so a field that amatSet failed to write
  // would not pass for 0 in the checks on reserved1 and reserved2.
  std::memset(&m, 0x5a, sizeof m);
  char* heldName = static_cast<char*>(std::malloc(8));
  std::strcpy(heldName, "held");
  int values[6] = {};
  EXPECT_EQ(amatSet(heldName, 1, 1, realMatrix, values, &m), &m);
  // The second call overwrites the only pointer the descriptor had to heldName. Had amatSet
  // released that block, the free at the end would be a double free.
  EXPECT_EQ(amatSet("next", 2, 3, integerMatrix, values, &m), &m);
  EXPECT_STREQ(m.name, "next");
  EXPECT_EQ(m.nrow, 2);
  EXPECT_EQ(m.ncol, 3);
  EXPECT_EQ(m.type, integerMatrix);
  EXPECT_EQ(m.data, values);
  EXPECT_EQ(m.reserved1, 0);
  EXPECT_EQ(m.reserved2, 0);
  std::free(heldName);  // still ours: amatSet released nothing
}

TEST(AmatMatrixTest, ClearedDescriptorReleasesNothing) {
  AmatMatrix m;
  int stackData[2];
  // Name and data are a literal and a stack array, neither of which may reach free. amatClear has
  // to drop the pointers without releasing them.
  amatSet("fixed", 1, 2, integerMatrix, stackData, &m);
  EXPECT_EQ(amatClear(&m), &m);
  EXPECT_EQ(m.name, nullptr);
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.type, voidMatrix);
  // One sum covers four fields. amatSet stored nrow 1 and ncol 2, so leaving either one in place
  // would make the sum non-zero.
  EXPECT_EQ(m.nrow + m.ncol + m.reserved1 + m.reserved2, 0);
  amatDel(&m);  // would free the literal and the stack array if it held them
  // A null descriptor is accepted and ignored.
  amatDel(nullptr);
}

// Under the leak checker: every owned block is released exactly once.
TEST(AmatMatrixTest, DelReleasesNameRowsAndArrays) {
  // amatDel releases the name along with the data, so each descriptor here gets a heap copy of its
  // name instead of a literal.
  auto copy = [](const char* t) { return resultCopyText(t); };

  AmatMatrix text;
  auto** rows = static_cast<char**>(std::calloc(3, sizeof(char*)));
  rows[0] = copy("ab");
  rows[2] = copy("abcd");  // rows[1] stays null: skipped
  amatSet(copy("text"), 3, 0, charMatrix, rows, &text);
  amatDel(&text);
  EXPECT_EQ(text.name, nullptr);
  EXPECT_EQ(text.data, nullptr);
  EXPECT_EQ(text.nrow, 0);

  // Five rows are announced but there is no row table. amatDel has to test the data pointer before
  // it walks the rows, and still release the name.
  AmatMatrix noData;
  amatSet(copy("empty"), 5, 0, charMatrix, nullptr, &noData);
  amatDel(&noData);

  // Three levels to release: the two row blocks, the table that points to them, and the name. The
  // table must go after the rows, since it holds their only addresses.
  AmatMatrix doubleRows;
  auto** drows = static_cast<double**>(std::calloc(2, sizeof(double*)));
  drows[0] = static_cast<double*>(std::calloc(3, sizeof(double)));
  drows[1] = static_cast<double*>(std::calloc(3, sizeof(double)));
  amatSet(copy("rows"), 2, 3, doubleRowMatrix, drows, &doubleRows);
  amatDel(&doubleRows);

  // A doubleMatrix is one block of nrow * ncol values, so unlike the row types there is nothing to
  // walk before it is released.
  AmatMatrix plain;
  amatSet(copy("plain"), 2, 2, doubleMatrix, std::calloc(4, sizeof(double)), &plain);
  amatDel(&plain);
}

// ---------------------------------------------------------------------------
// Opening and the class matrix

class AmatFileTest : public ScratchDirTest {};

// The class rows across four rows, character position by position, as stored in
// the binNormal layout: a shorter row ends in one zero byte, then blanks.
std::string aclassData(bool trans) {
  // Each four-character group is one position of the rows "Atrajectory", "1.1", " " and
  // "binTrans". In the second group, "t.\0i", the blank third row has already ended, which gives
  // its zero byte. "Atrajectory" sets the width of 11 and so gets no zero byte. The length 44 = 4
  // * 11 is passed explicitly because the literal contains zero bytes that would otherwise end it.
  if (trans)
    return std::string("A1 b" "t.\0i" "r1 n" "a\0 T" "j  r" "e  a" "c  n" "t  s" "o  \0"
                       "r   " "y   ", 44);
  // "binNormal" is one character longer than "binTrans", so its zero byte comes at position 9
  // instead of 8.
  return std::string("A1 b" "t.\0i" "r1 n" "a\0 N" "j  o" "e  r" "c  m" "t  a" "o  l"
                     "r  \0" "y   ", 44);
}

// The class matrix has 4 rows and 11 columns in both layouts. Only the layout name in its fourth
// row differs, which lets a reader find out the layout before interpreting the other matrices.
TEST_F(AmatFileTest, ClassMatrixIsStoredUntransposedInBothLayouts) {
  for (int layout : {binTrans, binNormal}) {
    SCOPED_TRACE(layout == binTrans ? "binTrans" : "binNormal");
    AmatFile file{};
    ASSERT_EQ(amatPutOpen("c.mat", 1, layout, "Atrajectory", "1.1", nullptr, &file), 0) << amatError;
    EXPECT_EQ(file.bstruct, layout);
    EXPECT_EQ(file.isFile, 1);
    EXPECT_STREQ(file.fileName, "c.mat");
    amatPutClose(&file);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(file.fileName, nullptr);

    ByteBuilder expected;
    expected.header(51, 4, 11, "Aclass").raw(aclassData(layout == binTrans));
    EXPECT_EQ(readBytes("c.mat"), expected.bytes);

    // Reads the file through matio as well, so that the header is confirmed by a reader
    // independent of the expected bytes built above.
    MatFile mat = readWithMatio("c.mat");
    ASSERT_TRUE(mat.opened);
    const MatData& a = mat.matrices["Aclass"];
    EXPECT_EQ(a.rows, 4);
    EXPECT_EQ(a.cols, 11);
  }
}

TEST_F(AmatFileTest, ClassMatrixCarriesTheDescriptionAndBlanksForMissingRows) {
  AmatFile file{};
  ASSERT_EQ(amatPutOpen("c.mat", 1, binNormal, "K", nullptr, "dd", &file), 0);
  amatPutClose(&file);
  // Rows "K", " ", "dd", "binNormal": width 9.
  std::string data;
  // The missing version becomes a single blank, not an empty row, and the layout name is the
  // longest text and sets the width.
  const char* rows[4] = {"K", " ", "dd", "binNormal"};
  for (size_t p = 0; p < 9; ++p)
    for (const char* r : rows) {
      size_t len = std::strlen(r);
      // For "K" this gives 'K', one zero byte and seven blanks. "binNormal" fills the whole width,
      // so p never reaches its length and it has no zero byte.
      data.push_back(p < len ? r[p] : (p == len ? '\0' : ' '));
    }
  ByteBuilder expected;
  expected.header(51, 4, 9, "Aclass").raw(data);
  EXPECT_EQ(readBytes("c.mat"), expected.bytes);
}

// The binary form then starts with no bytes at all, while the text form still gets its first line
// "#1". A null and an empty class name both count as no name.
TEST_F(AmatFileTest, NoClassNameWritesNoClassMatrix) {
  AmatFile file{};
  ASSERT_EQ(amatPutOpen("b.mat", 1, binTrans, nullptr, "1.1", nullptr, &file), 0);
  EXPECT_EQ(file.bstruct, binTrans);
  amatPutClose(&file);
  EXPECT_TRUE(readBytes("b.mat").empty());

  ASSERT_EQ(amatPutOpen("t.txt", 0, binNormal, "", "1.1", nullptr, &file), 0);
  amatPutClose(&file);
  EXPECT_EQ(readText("t.txt"), "#1\n");
}

TEST_F(AmatFileTest, ExistingFileIsReplaced) {
  {
    // The old content is far longer than the 26 bytes written below (20 of header, 2 of name, 4 of
    // value), so a file opened without truncation would show leftover 'x' bytes.
    std::ofstream old("r.mat");
    old << std::string(5000, 'x');
  }
  AmatFile file{};
  ASSERT_EQ(amatPutOpen("r.mat", 1, binTrans, nullptr, nullptr, nullptr, &file), 0);
  int v = 7;
  ASSERT_EQ(amatPutBinInt(&file, "v", 1, 1, &v), 0);
  amatPutClose(&file);
  ByteBuilder expected;
  expected.header(20, 1, 1, "v").i32(7);
  EXPECT_EQ(readBytes("r.mat"), expected.bytes);
}

TEST_F(AmatFileTest, NullOrEmptyPathSelectsTheStandardOutputAndCloseLeavesItOpen) {
  // The cast gives both list elements the type const char*; a bare nullptr beside the literal
  // would leave the list without a common type.
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    AmatFile file{};
    ASSERT_EQ(amatPutOpen(path, 1, binTrans, nullptr, nullptr, nullptr, &file), 0);
    EXPECT_EQ(file.stream, stdout);
    EXPECT_EQ(file.isFile, 0);
    EXPECT_EQ(file.fileName, nullptr);
    amatPutClose(&file);
    EXPECT_EQ(file.stream, nullptr);
    // fcntl with F_GETFD returns -1 for a closed descriptor, so this checks the descriptor itself
    // and not just the state of the stream.
    EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1) << "the standard output was closed";
  }
}

// One way for amatPutOpen to fail. prepare may be null when the directory needs no setup. An
// allocationCountdown of 1 makes the next result allocation fail, and 0 lets them all succeed.
// PrintTo makes GoogleTest show the case name instead of the raw bytes of the struct.
struct OpenFailureCase {
  const char* name;
  void (*prepare)();
  int allocationCountdown;
  const char* message;
  friend void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }
};

class AmatOpenFailureTest : public ScratchDirTest,
                            public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(AmatOpenFailureTest, LeavesTheRecordClosedWithItsMessage) {
  const OpenFailureCase& c = GetParam();
  // Runs in the test body and not when the table is built, so the directory it makes is there when
  // this case opens its path.
  if (c.prepare) c.prepare();
  // Set directly before the call under test, because the countdown is used up by whichever result
  // allocation comes next.
  resultAllocationCountdown = c.allocationCountdown;
  AmatFile file{};
  EXPECT_EQ(amatPutOpen("m.mat", 1, binTrans, "Atrajectory", "1.1", nullptr, &file), 1);
  EXPECT_STREQ(amatError, c.message);
  EXPECT_EQ(file.stream, nullptr);
  EXPECT_EQ(file.fileName, nullptr);
}

// The lambda in the table captures nothing, which is what allows it to convert to the plain
// function pointer prepare. The last argument turns the case name into the test name, so names
// have to be unique and made of characters valid in an identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmatOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"PathIsADirectory", [] { mkdir("m.mat", 0700); }, 0,
                        "Error opening file \"m.mat\": Is a directory\n"},
        OpenFailureCase{"CopyOfThePathFails", nullptr, 1,
                        "Not possible to allocate enough storage in order to open\nfile "
                        "\"m.mat\" for writing of matrices:\nCannot allocate memory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The standard output pointed at a full device, unbuffered, so that the first
// write fails at once. Results are checked after it is restored, where a
// failure can be reported.
TEST(AmatFullStdoutTest, FailedClassMatrixOrFirstLineClosesTheRecord) {
  // Output still pending in the buffer has to leave before the descriptor is redirected, or it
  // would go to the full device and be lost.
  std::fflush(stdout);
  int saved = dup(fileno(stdout));
  int full = open("/dev/full", O_WRONLY);
  // Checked before dup2, so that a failure here ends the test with the standard output still in
  // place.
  ASSERT_GE(full, 0);
  dup2(full, fileno(stdout));
  close(full);
  // With a buffer the few bytes of the class matrix would be accepted in memory and both opens
  // would appear to succeed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  AmatFile binary{};
  int binaryResult = amatPutOpen(nullptr, 1, binTrans, "Atrajectory", "1.1", nullptr, &binary);
  // Copied at once, since the second open writes its own message into the same buffer.
  std::string binaryMessage = amatError;
  AmatFile text{};
  // There is no class name here, so the write that fails is the first line of the text form. The
  // message shows the null name as "".
  int textResult = amatPutOpen("", 0, binNormal, nullptr, nullptr, nullptr, &text);
  std::string textMessage = amatError;

  // The error flag of a stream stays set until cleared, and would make later checks on stdout see
  // a failure that is over.
  std::clearerr(stdout);
  dup2(saved, fileno(stdout));
  close(saved);

  EXPECT_EQ(binaryResult, 1);
  EXPECT_EQ(binaryMessage,
            "Error writing class description of class \"Atrajectory\" to\nfile "
            "\"stdout\":\nNo space left on device\n");
  EXPECT_EQ(binary.stream, nullptr);
  EXPECT_EQ(textResult, 1);
  EXPECT_EQ(textMessage,
            "Error writing class description of class \"\" to\nfile \"stdout\":\nNo space "
            "left on device\n");
  EXPECT_EQ(text.stream, nullptr);
  EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1);
}

// ---------------------------------------------------------------------------
// Binary writers

class AmatBinaryTest : public ScratchDirTest {
 protected:
  // Writes through fn into a fresh binary file of the given layout, returns its bytes.
  template <class F>
  Bytes written(int layout, F fn) {
    // The checks in this helper are EXPECT because an ASSERT returns without a value and does not
    // compile in a function that returns Bytes. The file is closed before it is read, so buffered
    // data is included. Each call replaces w.mat, so two calls in one test do not add up.
    AmatFile file{};
    EXPECT_EQ(amatPutOpen("w.mat", 1, layout, nullptr, nullptr, nullptr, &file), 0);
    fn(&file);
    amatPutClose(&file);
    return readBytes("w.mat");
  }
};

TEST_F(AmatBinaryTest, CharMatrixInBothLayouts) {
  const char* rows[3] = {"ab", nullptr, "abcd"};
  AmatMatrix m;
  amatSet("t", 3, 0, charMatrix, rows, &m);
  ByteBuilder normal;
  // Position by position over "ab", the null row and "abcd": a, zero, a; then b, blank, b; then
  // zero, blank, c; then two blanks and d. The null row behaves like an empty one and has its zero
  // byte at position 0.
  normal.header(51, 3, 4, "t").raw(std::string("a\0ab b\0 c  d", 12));
  EXPECT_EQ(written(binNormal, [&](AmatFile* f) { EXPECT_EQ(amatPutMatrix(f, m), 0); }),
            normal.bytes);
  ByteBuilder trans;
  // Here the dimensions are swapped to width by rows and each row is filled to 4 characters. No
  // zero byte marks the end of a row in this layout.
  trans.header(51, 4, 3, "t").raw("ab      abcd");
  EXPECT_EQ(written(binTrans, [&](AmatFile* f) { EXPECT_EQ(amatPutMatrix(f, m), 0); }),
            trans.bytes);
}

TEST_F(AmatBinaryTest, CharMatrixUsesTheFillCharacterAndIgnoresNcol) {
  const char* rows[2] = {"a", "abc"};
  ByteBuilder trans;
  // The passed ncol of 40 has no effect: the width is 3, the length of "abc". The row "a" is
  // filled with dots to "a..".
  trans.header(51, 3, 2, "t").raw("a..abc");
  EXPECT_EQ(written(binTrans,
                    [&](AmatFile* f) { EXPECT_EQ(amatPutBinChar(f, "t", 2, 40, rows, '.'), 0); }),
            trans.bytes);
  ByteBuilder normal;
  // The row "a" is spread over the positions as 'a', zero, '.': the fill character starts only
  // after the zero byte.
  normal.header(51, 2, 3, "t").raw(std::string("aa\0b.c", 6));
  EXPECT_EQ(written(binNormal,
                    [&](AmatFile* f) { EXPECT_EQ(amatPutBinChar(f, "t", 2, 40, rows, '.'), 0); }),
            normal.bytes);
}

// A text record as the layouts define it: the width of the longest row; in
// binNormal position by position, a shorter row ended by one zero byte, then
// the fill; in binTrans row by row, filled to the width. Null rows (or no row
// pointers) are empty.
Bytes textRecord(int layout, const std::string& name, int nrow, const char* const* rows,
                 char fill) {
  // Builds the expected record from whole strings, independently of how the writer tracks its
  // rows, so that both have to agree on the layout and not on a shared method.
  std::vector<std::string> texts;
  size_t width = 0;
  for (int r = 0; r < nrow; ++r) {
    texts.emplace_back(rows && rows[r] ? rows[r] : "");
    width = std::max(width, texts.back().size());
  }
  const int w = static_cast<int>(width);
  ByteBuilder b;
  // binTrans stores the text as width by nrow and binNormal as nrow by width. Without rows, or
  // with empty ones only, the width is 0 and the record has a header and no characters.
  b.header(51, layout == binTrans ? w : nrow, layout == binTrans ? nrow : w, name);
  if (layout == binTrans) {
    for (const std::string& t : texts) b.raw(t + std::string(width - t.size(), fill));
  } else {
    for (size_t p = 0; p < width; ++p) {
      for (const std::string& t : texts) {
        // The zero byte exists only where a row is shorter than the width. For the longest row p
        // stays below t.size(), so it ends without one.
        const char c = p < t.size() ? t[p] : p == t.size() ? '\0' : fill;
        b.bytes.push_back(static_cast<unsigned char>(c));
      }
    }
  }
  return b.bytes;
}

// Random row sets in both layouts: few and many rows (beyond the writer's table
// on the stack), null and empty rows, rows of every length up to 40, any
// non-zero byte, no row pointers at all, and fills that include the zero byte.
// Each layout's records follow one another in one file, read once at the end:
// a file truncated and closed per record waits for the disk on a busy machine.
TEST_F(AmatBinaryTest, CharMatrixOfRandomRowsHasTheBytesOfItsLayout) {
  // The seed is fixed and the sequence of mt19937 is laid down by the standard, so a failing trial
  // number names the same rows on every run.
  std::mt19937 random(15032);
  // Returns 0 to n - 1 for a positive n. Plain modulo is used because the standard distributions
  // may give different values in different libraries.
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int layouts[2] = {binNormal, binTrans};
  const char* const paths[2] = {"normal.mat", "trans.mat"};
  OpenedFile files[2];
  for (int k : {0, 1}) {
    ASSERT_EQ(amatPutOpen(paths[k], 1, layouts[k], nullptr, nullptr, nullptr, &files[k].file), 0)
        << amatError;
  }
  struct Written {
    long  begin, end;  // the record's bytes in its file
    Bytes expected;
  };
  std::vector<Written> records[2];
  for (int trial = 0; trial < 300; ++trial) {
    // One trial in four on average has 50 to 149 rows, the others 0 to 12, so zero rows occur too.
    const int nrow = below(4) == 0 ? 50 + below(100) : below(13);
    const int longest = 1 + below(40);
    std::vector<std::string> texts(static_cast<size_t>(nrow));
    // The extra element keeps the vector non-empty when nrow is 0, so a null row table arises only
    // where it is chosen on purpose below.
    std::vector<const char*> rows(static_cast<size_t>(nrow) + 1, nullptr);
    for (int r = 0; r < nrow; ++r) {
      const int kind = below(8);
      if (kind == 0) continue;  // a null row
      const int length = kind == 1 ? 0 : below(longest + 1);
      // Values run from 1 to 255. A zero byte inside a row would end the C string early and change
      // its length.
      for (int i = 0; i < length; ++i) texts[r].push_back(static_cast<char>(1 + below(255)));
      // The pointer is taken after the row has its final length. texts has its full size from the
      // start, so its strings do not move afterwards.
      rows[r] = texts[r].c_str();
    }
    const char fills[] = {' ', '.', '\0', static_cast<char>(1 + below(255))};
    const char fill = fills[below(4)];
    // With no row table nrow keeps its value, so the writer has to treat all those rows as empty
    // instead of reading the table.
    const char* const* given = below(20) == 0 ? nullptr : rows.data();
    const int ncol = below(50);
    for (int k : {0, 1}) {
      AmatFile* f = &files[k].file;
      // ftell counts bytes still in the stream's buffer, so the record's range is known without a
      // flush after each trial.
      const long begin = std::ftell(f->stream);
      EXPECT_EQ(amatPutBinChar(f, "t", nrow, ncol, given, fill), 0) << "trial " << trial;
      records[k].push_back(
          {begin, std::ftell(f->stream), textRecord(layouts[k], "t", nrow, given, fill)});
    }
  }
  for (int k : {0, 1}) {
    SCOPED_TRACE(layouts[k] == binTrans ? "binTrans" : "binNormal");
    amatPutClose(&files[k].file);
    const Bytes bytes = readBytes(paths[k]);
    for (size_t trial = 0; trial < records[k].size(); ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      const Written& w = records[k][trial];
      // An ASSERT, because iterators outside the file's bytes must not be formed in the comparison
      // that follows.
      ASSERT_TRUE(0 <= w.begin && w.begin <= w.end && w.end <= static_cast<long>(bytes.size()))
          << w.begin << ".." << w.end << " of " << bytes.size() << " bytes";
      EXPECT_EQ(Bytes(bytes.begin() + w.begin, bytes.begin() + w.end), w.expected);
    }
  }
}

// Many rows in binNormal take a table of their lengths from the result
// allocator; when it fails, the matrix is refused with nothing written. A few
// rows (the class matrix) and binTrans take no allocation.
TEST_F(AmatBinaryTest, CharMatrixWithoutRoomForItsRowLengthsIsRefused) {
  std::vector<const char*> many(1000, "ab");
  const char* few[4] = {"K", "1.1", "dd", "binNormal"};
  AmatFile file{};
  ASSERT_EQ(amatPutOpen("w.mat", 1, binNormal, nullptr, nullptr, nullptr, &file), 0);
  // The next result allocation fails and brings the countdown to 0. The check after the refused
  // write therefore proves that the writer did ask for its table.
  resultAllocationCountdown = 1;
  EXPECT_EQ(amatPutBinChar(&file, "t", 1000, 0, many.data(), ' '), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"t(1000,0)\" to file \"w.mat\":\nnot enough "
               "memory\n\n");
  EXPECT_EQ(resultAllocationCountdown, 0);
  // Armed again, this time to prove the opposite: the countdown still stands at 1 after both
  // writes, so neither of them allocated.
  resultAllocationCountdown = 1;
  EXPECT_EQ(amatPutBinChar(&file, "c", 4, 0, few, ' '), 0);
  // The layout is taken from the open record at each write, so one file can receive records of
  // both layouts.
  file.bstruct = binTrans;
  EXPECT_EQ(amatPutBinChar(&file, "t", 1000, 0, many.data(), ' '), 0);
  EXPECT_EQ(resultAllocationCountdown, 1) << "no allocation for these";
  resultAllocationCountdown = 0;
  file.bstruct = binNormal;
  EXPECT_EQ(amatPutBinChar(&file, "t", 1000, 0, many.data(), ' '), 0);
  amatPutClose(&file);
  // Only the three accepted matrices are expected, in the order written. Any byte of the refused
  // one would shift everything after it.
  Bytes expected = textRecord(binNormal, "c", 4, few, ' ');
  for (const Bytes& b : {textRecord(binTrans, "t", 1000, many.data(), ' '),
                         textRecord(binNormal, "t", 1000, many.data(), ' ')})
    expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(readBytes("w.mat"), expected);
}

// The processor time of this thread, which waiting for a core on a busy
// machine does not add to.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// binNormal writes the same bytes as binTrans in another order, so it must take
// about as long: 10 rows of up to 300,000 characters. A writer that searched
// each row from its start at every position needs seconds (about 600 times
// binTrans); the bound allows 10 times binTrans plus a quarter of a second, on
// the fastest of three runs of each in processor time.
TEST_F(AmatBinaryTest, LongTextRowsTakeAboutAsLongInBothLayouts) {
  std::vector<std::string> texts;
  std::vector<const char*> rows;
  // Lengths fall from 300,000 to 291,000 in steps of 1,000, so the rows end at different positions
  // and the short ones need filling.
  for (int r = 0; r < 10; ++r) texts.push_back(std::string(300000 - 1000 * r, 'a' + r));
  // A separate loop, so that the pointers are taken once texts has stopped growing and moving its
  // strings.
  for (const std::string& t : texts) rows.push_back(t.c_str());
  // Indexed by the layout constants themselves, so binNormal and binTrans have to be 0 and 1 in
  // some order.
  double fastest[2] = {1e9, 1e9};
  for (int run = 0; run < 3; ++run) {
    for (int layout : {binNormal, binTrans}) {
      AmatFile file{};
      ASSERT_EQ(amatPutOpen("w.mat", 1, layout, nullptr, nullptr, nullptr, &file), 0);
      // The clock runs around the writer alone; opening and closing the file stay outside the
      // measurement.
      const double start = threadSeconds();
      EXPECT_EQ(amatPutBinChar(&file, "t", 10, 0, rows.data(), ' '), 0);
      fastest[layout] = std::min(fastest[layout], threadSeconds() - start);
      amatPutClose(&file);
      // Confirms that the full amount was written: 20 bytes of header, 2 for the name "t" with its
      // zero byte, and 10 rows filled to 300,000.
      EXPECT_EQ(std::filesystem::file_size("w.mat"), 20u + 2u + 10u * 300000u);
    }
  }
  // The fixed quarter of a second keeps the bound meaningful when the binTrans time is close to
  // zero.
  EXPECT_LT(fastest[binNormal], 10 * fastest[binTrans] + 0.25)
      << "binNormal " << fastest[binNormal] << " s, binTrans " << fastest[binTrans] << " s";
}

TEST_F(AmatBinaryTest, NumericMatricesInBothLayouts) {
  const int ints[6] = {1, 4, 2, 5, 3, 6};  // (1 2 3; 4 5 6), column-major
  const float floats[6] = {1.5f, 4.5f, 2.5f, 5.5f, 3.5f, 6.5f};
  const double doubles[6] = {0.1, 0.4, 0.2, 0.5, 0.3, 0.6};
  AmatMatrix mi, mf, md;
  amatSet("i", 2, 3, integerMatrix, const_cast<int*>(ints), &mi);
  amatSet("f", 2, 3, realMatrix, const_cast<float*>(floats), &mf);
  amatSet("d", 2, 3, doubleMatrix, const_cast<double*>(doubles), &md);
  auto all = [&](AmatFile* f) {
    EXPECT_EQ(amatPutMatrix(f, mi), 0);
    EXPECT_EQ(amatPutMatrix(f, mf), 0);
    EXPECT_EQ(amatPutMatrix(f, md), 0);
  };

  ByteBuilder trans;
  // The header gives 3 by 2 for a 2 by 3 matrix and the values follow row by row, which is the
  // transposed matrix in column-major order. The first number of the header is 20 for int, 10 for
  // float and 0 for double values.
  trans.header(20, 3, 2, "i");
  for (int v : {1, 2, 3, 4, 5, 6}) trans.i32(v);
  trans.header(10, 3, 2, "f");
  for (float v : {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}) trans.f32(v);
  trans.header(0, 3, 2, "d");
  for (double v : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) trans.f64(v);
  EXPECT_EQ(written(binTrans, all), trans.bytes);

  ByteBuilder normal;
  normal.header(20, 2, 3, "i");
  for (int v : ints) normal.i32(v);
  normal.header(10, 2, 3, "f");
  for (float v : floats) normal.f32(v);
  normal.header(0, 2, 3, "d");
  for (double v : doubles) normal.f64(v);
  EXPECT_EQ(written(binNormal, all), normal.bytes);

  // The last call of written used binNormal and replaced the file, so matio sees the matrices as 2
  // by 3, not transposed.
  MatFile mat = readWithMatio("w.mat");
  ASSERT_TRUE(mat.opened);
  EXPECT_EQ(mat.order, (std::vector<std::string>{"i", "f", "d"}));
  for (const char* name : {"i", "f", "d"}) {
    const MatData& d = mat.matrices[name];
    ASSERT_EQ(d.rows, 2) << name;
    ASSERT_EQ(d.cols, 3) << name;
  }
  // Indices start at 0: row 1, column 2 is the last value of (1 2 3; 4 5 6).
  EXPECT_EQ(mat.matrices["i"].at(1, 2), 6);
  EXPECT_EQ(mat.matrices["f"].at(0, 1), 2.5);
  EXPECT_EQ(mat.matrices["d"].at(1, 0), 0.4);
}

// Large enough that the transposed data pass the writer's own buffer several times.
TEST_F(AmatBinaryTest, LargeTransposedMatrixKeepsItsOrder) {
  const int nrow = 700, ncol = 3;
  std::vector<int> data(nrow * ncol);
  for (int i = 0; i < nrow * ncol; ++i) data[i] = i;
  Bytes bytes = written(binTrans, [&](AmatFile* f) {
    EXPECT_EQ(amatPutBinInt(f, "big", nrow, ncol, data.data()), 0);
  });
  ByteBuilder expected;
  expected.header(20, ncol, nrow, "big");
  // Element (r, c) lies at index r + c * 700 and holds that index as its value. The file therefore
  // starts 0, 700, 1400, 1, 701, 1401, and a value lost or repeated at a buffer boundary would
  // show.
  for (int r = 0; r < nrow; ++r)
    for (int c = 0; c < ncol; ++c) expected.i32(r + c * nrow);
  EXPECT_EQ(bytes, expected.bytes);
}

TEST_F(AmatBinaryTest, DoubleRowMatrixGivesTheBytesOfTheDoubleMatrix) {
  double row0[3] = {1.0, 2.0, 3.0};
  // 1e300 does not fit in a float, so passing the values through single precision would be
  // noticed.
  double row1[3] = {-4.0, 0.5, 1e300};
  double* rows[2] = {row0, row1};
  double columnMajor[6] = {1.0, -4.0, 2.0, 0.5, 3.0, 1e300};
  AmatMatrix byRows, byColumns;
  amatSet("m", 2, 3, doubleRowMatrix, rows, &byRows);
  amatSet("m", 2, 3, doubleMatrix, columnMajor, &byColumns);
  for (int layout : {binNormal, binTrans}) {
    // Both descriptors use the same name and dimensions, so the whole records can be compared,
    // header included.
    Bytes a = written(layout, [&](AmatFile* f) { EXPECT_EQ(amatPutMatrix(f, byRows), 0); });
    Bytes b = written(layout, [&](AmatFile* f) { EXPECT_EQ(amatPutMatrix(f, byColumns), 0); });
    EXPECT_EQ(a, b) << "layout " << layout;
    EXPECT_EQ(a.size(), 20u + 2u + 6u * 8u);
  }
}

TEST_F(AmatBinaryTest, EmptyMatricesGiveCompleteRecordsWithoutData) {
  AmatMatrix noRows, noColumns, noText;
  // Null data is allowed when a dimension is 0. The record still needs its header and name, or a
  // reader could not find the matrix that follows it.
  amatSet("r", 0, 4, realMatrix, nullptr, &noRows);
  amatSet("c", 3, 0, integerMatrix, nullptr, &noColumns);
  amatSet("s", 0, 0, charMatrix, nullptr, &noText);
  Bytes bytes = written(binTrans, [&](AmatFile* f) {
    EXPECT_EQ(amatPutMatrix(f, noRows), 0);
    EXPECT_EQ(amatPutMatrix(f, noColumns), 0);
    EXPECT_EQ(amatPutMatrix(f, noText), 0);
  });
  ByteBuilder expected;
  // The zero dimensions are swapped like any others: 0 by 4 becomes 4 by 0, and 3 by 0 becomes 0
  // by 3.
  expected.header(10, 4, 0, "r").header(20, 0, 3, "c").header(51, 0, 0, "s");
  EXPECT_EQ(bytes, expected.bytes);
}

// type is an int so that codes outside the enumeration, such as 6 and -1, can be listed; the test
// casts them. format goes straight to amatPutOpen, 1 for binary and 0 for text.
struct RefusedTypeCase {
  const char* name;
  int type;
  int format;
  const char* message;
  friend void PrintTo(const RefusedTypeCase& c, std::ostream* os) { *os << c.name; }
};

class AmatRefusedTypeTest : public AmatBinaryTest,
                            public ::testing::WithParamInterface<RefusedTypeCase> {};

TEST_P(AmatRefusedTypeTest, IsRefusedAndWritesNothing) {
  const RefusedTypeCase& c = GetParam();
  AmatFile file{};
  ASSERT_EQ(amatPutOpen("w.mat", c.format, binTrans, nullptr, nullptr, nullptr, &file), 0);
  // Sends the text form's first line to disk, so that before already contains it and the final
  // comparison sees only what the refused matrix might add.
  std::fflush(file.stream);
  Bytes before = readBytes("w.mat");
  double data[6] = {};
  AmatMatrix m;
  amatSet("m", 2, 3, static_cast<AmatType>(c.type), data, &m);
  EXPECT_EQ(amatPutMatrix(&file, m), 1);
  EXPECT_STREQ(amatError, c.message);
  amatPutClose(&file);
  // Compared after closing, when anything the refused write had left in the buffer would have
  // reached the file.
  EXPECT_EQ(readBytes("w.mat"), before);
}

// The binary and the text case of a type expect the same message: the refusal depends on the type
// and not on the format.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmatRefusedTypeTest,
    ::testing::Values(
        RefusedTypeCase{"VoidBinary", voidMatrix, 1,
                        "Error when writing matrix \"m(2,3)\" to file \"w.mat\":\nThe datatype "
                        "of the matrix is not specified (matrix.type = voidMatrix).\n"},
        RefusedTypeCase{"VoidText", voidMatrix, 0,
                        "Error when writing matrix \"m(2,3)\" to file \"w.mat\":\nThe datatype "
                        "of the matrix is not specified (matrix.type = voidMatrix).\n"},
        RefusedTypeCase{"Code6", 6, 1,
                        "Error should never occur when writing matrix \"m(2,3)\" to\nfile "
                        "\"w.mat\" (matrix.type = 6)\n"},
        RefusedTypeCase{"CodeMinus1", -1, 1,
                        "Error should never occur when writing matrix \"m(2,3)\" to\nfile "
                        "\"w.mat\" (matrix.type = -1)\n"},
        RefusedTypeCase{"Code6Text", 6, 0,
                        "Error should never occur when writing matrix \"m(2,3)\" to\nfile "
                        "\"w.mat\" (matrix.type = 6)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AmatBinaryTest, WritersRefuseARecordThatIsNotOpen) {
  AmatFile file{};
  ASSERT_EQ(amatPutOpen("w.mat", 1, binTrans, nullptr, nullptr, nullptr, &file), 0);
  amatPutClose(&file);
  int v[2] = {1, 2};
  const char* rows[1] = {"x"};
  AmatMatrix m;
  amatSet("m", 1, 2, integerMatrix, v, &m);
  // The message has no file name, because closing the record released it and set fileName to null.
  const char* closed = "Error when writing matrix \"m(1,2)\":\nThe matrix file is not open.\n";
  EXPECT_EQ(amatPutMatrix(&file, m), 1);
  EXPECT_STREQ(amatError, closed);
  EXPECT_EQ(amatPutBinInt(&file, "m", 1, 2, v), 1);
  EXPECT_EQ(amatPutBinChar(&file, "m", 1, 2, rows, ' '), 1);
  EXPECT_STREQ(amatError, closed);
  // A record that was zeroed but never opened has a null stream too and is refused like a closed
  // one.
  AmatFile never{};
  EXPECT_EQ(amatPutMatrix(&never, m), 1);
  EXPECT_TRUE(readBytes("w.mat").empty());
}

// Past the stream's buffer the full device refuses the data at once.
TEST_F(AmatBinaryTest, FailedWriteLeavesTheFileOpenWithItsMessage) {
  AmatFile file{};
  ASSERT_EQ(amatPutOpen("/dev/full", 1, binNormal, nullptr, nullptr, nullptr, &file), 0);
  // 6,000 doubles are 48,000 bytes, far more than a usual stream buffer, so the device's refusal
  // arrives during the call and not at closing.
  std::vector<double> big(3 * 2000, 1.0);
  EXPECT_EQ(amatPutBinDouble(&file, "big", 2000, 3, big.data()), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"big(2000,3)\" to file \"/dev/full\":\nNo space left "
               "on device\n");
  // A failed write does not close the file. The caller still owns the open record and has to close
  // it, as the end of this test does.
  EXPECT_NE(file.stream, nullptr);
  // The second write goes to a stream that has already failed once. It has to report its own
  // matrix and the reason again.
  std::vector<const char*> rows(9000, "abc");
  EXPECT_EQ(amatPutBinChar(&file, "txt", 9000, 0, rows.data(), ' '), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"txt(9000,0)\" to file \"/dev/full\":\nNo space left "
               "on device\n");
  amatPutClose(&file);
}

TEST_F(AmatBinaryTest, MessagesAreCutToTheBufferAndSuccessKeepsTheLastOne) {
  AmatFile file{};
  ASSERT_EQ(amatPutOpen("w.mat", 1, binTrans, nullptr, nullptr, nullptr, &file), 0);
  std::string longName(3000, 'n');
  AmatMatrix m;
  // voidMatrix is refused with a message containing the matrix name, so the 3,000-character name
  // makes the message longer than the buffer.
  amatSet(longName.c_str(), 1, 1, voidMatrix, nullptr, &m);
  EXPECT_EQ(amatPutMatrix(&file, m), 1);
  // A length of exactly amatErrorSize - 1 shows that the text was cut and that its last byte is
  // left for the terminating zero.
  EXPECT_EQ(std::strlen(amatError), static_cast<size_t>(amatErrorSize - 1));
  // A copy is needed, since amatError is the live buffer and comparing it with itself would prove
  // nothing.
  std::string kept = amatError;
  int v = 1;
  // Success is reported by the return value alone. Callers should look at amatError only after a
  // failure, as an old message may still be there.
  EXPECT_EQ(amatPutBinInt(&file, "ok", 1, 1, &v), 0);
  EXPECT_EQ(kept, amatError);
  amatPutClose(&file);
}

}  // namespace
