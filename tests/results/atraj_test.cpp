// Trajectory object: its descriptors, their allocation and release, and the
// order and layout of the matrices it writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "matfixture.h"
#include "results/results.h"

namespace {

// Checks trajectory objects from allocation to the finished file, comparing descriptors, error
// texts in amatError and stored bytes with exact expectations. The first tests drive atrajInit,
// atrajResize and atrajDel, including refused arguments and failing allocations. The writing tests
// share a fixture whose trajectory points at fixed arrays; the data pass through atrajPutOpen,
// atrajPutRow and atrajPutClose into a scratch file, which is then read back raw or through
// libmatio. The row index given to open and again to close picks the matrix that grows by rows:
// matrices before it are written at open, those after it at close.
TEST(AtrajCommentTest, HasTwentyFourLinesIn1201Characters) {
  const std::string comment = atrajDataInfoComment;
  EXPECT_EQ(comment.size(), 1201u);
  // Twenty-three newlines make 24 lines because the text ends without one; a writer has to add the
  // final line end itself.
  EXPECT_EQ(std::count(comment.begin(), comment.end(), '\n'), 23);
  // Searching backwards from position 0 can match at position 0 alone, so this is a starts-with
  // test that does not scan the whole text.
  EXPECT_EQ(comment.rfind("\n# Matrix with 4 columns defining the data of the signals:\n#\n", 0), 0u);
  EXPECT_NE(comment.find("\n# dataInfo(i,1)=    j: name i data is stored in matrix \"data_j\".\n"),
            std::string::npos);
  EXPECT_NE(comment.find("\n#                      It touches the polygon in the middle of every "
                         "segment\n"),
            std::string::npos);
  const std::string tail = "points outside\n#                      of time range.\n#";
  EXPECT_EQ(comment.substr(comment.size() - tail.size()), tail);
}

// Does not look at eval, so a test that sets eval has to check it separately.
void expectEmpty(const AtrajObject& t) {
  EXPECT_EQ(t.nData, 0);
  EXPECT_EQ(t.data, nullptr);
  EXPECT_EQ(t.name.name, nullptr);
  EXPECT_EQ(t.description.name, nullptr);
  EXPECT_EQ(t.info.name, nullptr);
  EXPECT_EQ(t.descriptionText, nullptr);
}

TEST(AtrajInitTest, WithoutDataMatricesNamesAndTypesTheSignalMatrices) {
  AtrajObject t;
  // The fill makes every pointer non-null, so the null checks below pass only if atrajInit really
  // assigns those fields.
  std::memset(&t, 0x5a, sizeof t);  // nothing it held is released
  EXPECT_EQ(atrajInit(&t, 0, 0), 0);
  EXPECT_STREQ(t.name.name, "name");
  EXPECT_EQ(t.name.type, charMatrix);
  EXPECT_STREQ(t.description.name, "description");
  EXPECT_EQ(t.description.type, charMatrix);
  EXPECT_STREQ(t.info.name, "dataInfo");
  EXPECT_EQ(t.info.type, integerMatrix);
  EXPECT_EQ(t.info.ncol, 4);
  EXPECT_EQ(t.info.nrow, 0);
  EXPECT_EQ(t.info.data, nullptr);
  EXPECT_EQ(t.nData, 0);
  EXPECT_EQ(t.data, nullptr);
  EXPECT_EQ(t.eval, nullptr);
  EXPECT_EQ(t.evalParameter, 201);
  EXPECT_EQ(t.descriptionText, nullptr);
  atrajDel(&t);
  expectEmpty(t);
  // A null object is accepted and reported as success, even with a count that would otherwise need
  // descriptors.
  EXPECT_EQ(atrajInit(nullptr, 2, 0), 0);
}

TEST(AtrajInitTest, NegativeCountIsRefusedAndLeavesItEmpty) {
  AtrajObject t{};
  EXPECT_EQ(atrajInit(&t, -2, 0), 1);
  EXPECT_STREQ(amatError, "Input argument nData=-2 of function atrajInit must be >= 0.\n");
  expectEmpty(t);
}

TEST(AtrajResizeTest, ZeroChangesNothingAndMoreNeedsATrajectoryWithoutData) {
  AtrajObject t{};
  ASSERT_EQ(atrajInit(&t, 2, 0), 0);
  AmatMatrix* data = t.data;
  // Zero succeeds although two matrices exist, so this case is settled before the rule that nData
  // must be zero is applied.
  EXPECT_EQ(atrajResize(&t, 0, 1), 0);
  EXPECT_EQ(t.data, data);
  EXPECT_EQ(t.nData, 2);
  EXPECT_EQ(atrajResize(&t, 3, 0), 1);
  EXPECT_STREQ(amatError, "traj->nData (=2) of function atrajResize must be zero.\n");
  // With nData still 2 both rules are broken; the message shows that the sign of the new count is
  // tested first.
  EXPECT_EQ(atrajResize(&t, -1, 0), 1);
  EXPECT_STREQ(amatError, "Input argument nDataNew=-1 of function atrajResize must be >= 0.\n");
  EXPECT_EQ(t.data, data);
  atrajDel(&t);
}

struct PrecisionCase {
  const char* name;
  int precision;
  AmatType type;
  // GoogleTest finds this friend through argument-dependent lookup and prints the case name in
  // failure messages instead of the raw bytes of the struct.
  friend void PrintTo(const PrecisionCase& c, std::ostream* os) { *os << c.name; }
};

class AtrajPrecisionTest : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(AtrajPrecisionTest, NamesCountFromOneWithoutLeadingZeros) {
  AtrajObject t{};
  ASSERT_EQ(atrajInit(&t, 10, GetParam().precision), 0);
  ASSERT_EQ(t.nData, 10);
  // Ten matrices are the smallest count that reaches two digits: i = 0 must give "data_1" and i =
  // 9 "data_10", not "data_01" and "data_010".
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(std::string(t.data[i].name), "data_" + std::to_string(i + 1));
    EXPECT_EQ(t.data[i].type, GetParam().type);
    EXPECT_EQ(t.data[i].nrow, 0);
    EXPECT_EQ(t.data[i].data, nullptr);
  }
  atrajDel(&t);
  expectEmpty(t);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtrajPrecisionTest,
                         ::testing::Values(PrecisionCase{"Floats", 0, realMatrix},
                                           PrecisionCase{"Doubles", 1, doubleMatrix},
                                           PrecisionCase{"DoubleRows", 2, doubleRowMatrix}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtrajPrecisionRefusalTest, OutsideTheTableIsRefusedAndLeavesItEmpty) {
  AtrajObject t{};
  EXPECT_EQ(atrajInit(&t, 2, 3), 1);
  // The message names atrajResize because atrajInit leaves the data descriptors, and with them the
  // precision check, to that function.
  EXPECT_STREQ(amatError, "Input argument precision=3 of function atrajResize must be 0, 1 or 2.\n");
  expectEmpty(t);
  EXPECT_EQ(atrajInit(&t, 0, -1), 0) << "without data matrices no type is needed";
  atrajDel(&t);
}

// Every allocation of atrajInit in turn fails; the leak checker sees the rest.
TEST(AtrajInitTest, EachFailedAllocationLeavesItEmpty) {
  const int allocations = 3 + 1 + 2;  // three names, the descriptor array, two data names
  // The extra round, k = 7, lets all six allocations succeed. Together with k = 6 it pins the
  // count: one allocation more would fail round 7, one fewer would let round 6 succeed.
  for (int k = 1; k <= allocations + 1; ++k) {
    SCOPED_TRACE(k);
    AtrajObject t{};
    resultAllocationCountdown = k;
    int result = atrajInit(&t, 2, 0);
    // Switched off before the checks so that a countdown that has not run out cannot hit a later
    // allocation.
    resultAllocationCountdown = 0;
    if (k <= allocations) {
      EXPECT_EQ(result, 1);
      EXPECT_STREQ(amatError,
                   "Not possible to allocate enough storage for a trajectory:\nCannot allocate "
                   "memory\n");
      expectEmpty(t);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(t.nData, 2);
    }
    // Runs after failed rounds too, so releasing an object that atrajInit left empty has to be
    // harmless.
    atrajDel(&t);
  }
}

TEST(AtrajDelTest, ReleasesEverythingItOwnsAndCanBeInitialisedAgain) {
  AtrajObject t{};
  ASSERT_EQ(atrajInit(&t, 2, 2), 0);
  // The contents come from resultAllocate and resultCopyText because atrajDel takes them over;
  // pointers to literals or locals must not be hung on the descriptors here.
  auto** rows = static_cast<char**>(resultAllocate(2, sizeof(char*)));
  rows[0] = resultCopyText("a");
  rows[1] = resultCopyText("bc");
  t.name.nrow = 2;
  t.name.data = rows;
  auto** drows = static_cast<double**>(resultAllocate(1, sizeof(double*)));
  drows[0] = static_cast<double*>(resultAllocate(3, sizeof(double)));
  // A row matrix holds an array of row pointers, so there are two levels to release: the pointer
  // array and the row of three doubles.
  amatSet(t.data[1].name, 1, 3, doubleRowMatrix, drows, &t.data[1]);
  t.info.data = resultAllocate(4, sizeof(int));
  t.descriptionText = resultCopyText("a description");
  t.eval = resultAllocate(1, 64);
  atrajDel(&t);
  expectEmpty(t);
  EXPECT_EQ(t.eval, nullptr);
  // The same object is used again without being zeroed, so atrajDel must leave no stale state
  // behind.
  EXPECT_EQ(atrajInit(&t, 1, 0), 0);
  atrajDel(&t);
}

// ---------------------------------------------------------------------------
// Writing

// A trajectory of three signals and two float data matrices, its descriptors
// pointing at the test's own data.
struct SmallTrajectory {
  AtrajObject traj{};
  const char* names[3] = {"Time", "a", "bb"};
  const char* descriptions[3] = {"Time in seconds", "", "of b"};
  // Read across, signal by signal, the rows are (0, 1, 0, -1), (1, 2, 0, -1) and (2, -3, 0, -1).
  // The first column gives the data matrix number, so "bb" is taken from "data_2".
  int info[12] = {0, 1, 2, 1, 2, -3, 0, 0, 0, -1, -1, -1};  // 3 x 4, column-major
  // The two rows are 0, 10, 20 and 1, 11, 21; the tens digit gives the column and the units digit
  // the row, which makes a wrong storage order easy to spot.
  float data1[6] = {0.0f, 1.0f, 10.0f, 11.0f, 20.0f, 21.0f};  // 2 x 3, column-major
  float data2[3] = {0.5f, 1.5f, 2.5f};                        // 1 x 3
  SmallTrajectory() {
    // EXPECT rather than ASSERT, because a fatal assertion contains a return statement that a
    // constructor does not allow.
    EXPECT_EQ(atrajInit(&traj, 2, 0), 0);
    // Text matrices are given with zero columns; the stored width is that of the longest row, 4
    // for the names and 15 for the descriptions.
    point(&traj.name, "name", 3, 0, charMatrix, names);
    point(&traj.description, "description", 3, 0, charMatrix, descriptions);
    point(&traj.info, "dataInfo", 3, 4, integerMatrix, info);
    point(&traj.data[0], "data_1", 2, 3, realMatrix, data1);
    point(&traj.data[1], "data_2", 1, 3, realMatrix, data2);
  }
  ~SmallTrajectory() {
    // The descriptors point at arrays inside this struct, which must not be freed. They are
    // cleared first, so that atrajDel is left with the descriptor array that atrajInit allocated.
    for (AmatMatrix* m : {&traj.name, &traj.description, &traj.info, &traj.data[0], &traj.data[1]})
      amatClear(m);
    atrajDel(&traj);
  }
  static void point(AmatMatrix* m, const char* name, int nrow, int ncol, AmatType type,
                    const void* data) {
    // Frees the name that atrajInit allocated, since amatSet overwrites the descriptor and the
    // pointer would be lost.
    std::free(const_cast<char*>(m->name));
    amatSet(name, nrow, ncol, type, const_cast<void*>(data), m);
  }
};

// The expected stored bytes of a text matrix, built as a width x n table.
std::string storedText(const std::vector<std::string>& rows, bool trans) {
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  std::vector<std::string> filled;
  for (const auto& r : rows) {
    std::string f = r;
    // Untransposed, a short row gets one zero byte and then blanks, while a row of full width has
    // no terminator. In width 4, "a" becomes a, zero, blank, blank; transposed it is padded with
    // blanks alone.
    if (!trans && f.size() < width) f.push_back('\0');
    f.resize(width, ' ');
    filled.push_back(f);
  }
  std::string out;
  if (trans) {
    for (const auto& f : filled) out += f;
  } else {
    // Emits the first character of every row, then the second, and so on. "Time", "a" and "bb"
    // therefore start with the bytes "Tab", where the transposed form starts with "Timea".
    for (size_t p = 0; p < width; ++p)
      for (const auto& f : filled) out.push_back(f[p]);
  }
  return out;
}

ByteBuilder& textRecord(ByteBuilder& b, const std::string& name,
                        const std::vector<std::string>& rows, bool trans) {
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  int n = static_cast<int>(rows.size()), w = static_cast<int>(width);
  // Transposing swaps the dimensions as well as the bytes: the names are 3 x 4 untransposed and 4
  // x 3 transposed, one text per column.
  return b.header(51, trans ? w : n, trans ? n : w, name).raw(storedText(rows, trans));
}

// Everything up to and including "dataInfo", in the layout of the file.
ByteBuilder leadingRecords(bool trans) {
  ByteBuilder b;
  // The class matrix is stored untransposed in both modes; its fourth row tells a reader how the
  // other matrices are laid out.
  textRecord(b, "Aclass", {"Atrajectory", "1.1", " ", trans ? "binTrans" : "binNormal"}, false);
  textRecord(b, "name", {"Time", "a", "bb"}, trans);
  textRecord(b, "description", {"Time in seconds", "", "of b"}, trans);
  if (trans) {
    b.header(20, 4, 3, "dataInfo");
    // The same numbers as in the other branch, but with the four entries of one signal next to
    // each other.
    for (int v : {0, 1, 0, -1, 1, 2, 0, -1, 2, -3, 0, -1}) b.i32(v);
  } else {
    b.header(20, 3, 4, "dataInfo");
    for (int v : {0, 1, 2, 1, 2, -3, 0, 0, 0, -1, -1, -1}) b.i32(v);
  }
  return b;
}

class AtrajWriteTest : public ScratchDirTest {
 protected:
  SmallTrajectory small_;
  AmatFile file_{};
  void TearDown() override {
    // Closes the file before the base class removes the directory. It also runs after tests whose
    // file is already closed, where the stream is null.
    amatPutClose(&file_);
    ScratchDirTest::TearDown();
  }
};

TEST_F(AtrajWriteTest, NegativeRowIndexWritesEveryMatrixUntransposedAndCloses) {
  ASSERT_EQ(atrajPutOpen("t.mat", &small_.traj, -1, 1, &file_), 0) << amatError;
  // With no matrix left to grow, the open call completes the file and closes it itself, so no
  // atrajPutClose follows.
  EXPECT_EQ(file_.stream, nullptr);
  ByteBuilder expected = leadingRecords(false);
  expected.header(10, 2, 3, "data_1");
  for (float v : small_.data1) expected.f32(v);
  expected.header(10, 1, 3, "data_2");
  for (float v : small_.data2) expected.f32(v);
  EXPECT_EQ(readBytes("t.mat"), expected.bytes);
}

TEST_F(AtrajWriteTest, RowIndexOneGrowsTheSecondMatrixAndCloseWritesNothingMore) {
  ASSERT_EQ(atrajPutOpen("t.mat", &small_.traj, 1, 1, &file_), 0) << amatError;
  ByteBuilder expected = leadingRecords(true);
  expected.header(10, 3, 2, "data_1");
  for (float v : {0.0f, 10.0f, 20.0f, 1.0f, 11.0f, 21.0f}) expected.f32(v);
  // Kept without the "data_2" header, because that header changes once rows are added and the
  // final expectation needs it with a different count.
  Bytes beforeRows = expected.bytes;
  // In the transposed layout one trajectory row is one column, so the growing matrix starts as 3 x
  // 0 and two rows make it 3 x 2. The values in data2 are not written.
  expected.header(10, 3, 0, "data_2");
  // Read while the stream is still open, so this passes only if atrajPutOpen has flushed
  // everything so far.
  EXPECT_EQ(readBytes("t.mat"), expected.bytes);

  const float rowA[3] = {0.0f, 1.0f, 2.0f}, rowB[3] = {0.5f, 3.0f, 4.0f};
  ASSERT_EQ(atrajPutRow(&file_, rowA), 0);
  ASSERT_EQ(atrajPutRow(&file_, rowB), 0);
  EXPECT_EQ(atrajPutClose(&file_, &small_.traj, 1), 0);
  EXPECT_EQ(file_.stream, nullptr);
  ByteBuilder full;
  full.bytes = beforeRows;
  full.header(10, 3, 2, "data_2");
  for (float v : rowA) full.f32(v);
  for (float v : rowB) full.f32(v);
  EXPECT_EQ(readBytes("t.mat"), full.bytes);
}

TEST_F(AtrajWriteTest, RowIndexZeroWritesTheLaterMatrixAtClose) {
  ASSERT_EQ(atrajPutOpen("t.mat", &small_.traj, 0, 1, &file_), 0) << amatError;
  const float row[3] = {7.0f, 8.0f, 9.0f};
  ASSERT_EQ(atrajPutRow(&file_, row), 0);
  // "data_2" comes after the growing matrix and cannot be written until the number of rows in
  // "data_1" is final, so it goes out here, from the trajectory passed in.
  ASSERT_EQ(atrajPutClose(&file_, &small_.traj, 0), 0);
  MatFile mat = readWithMatio("t.mat");
  ASSERT_TRUE(mat.opened);
  EXPECT_EQ(mat.order, (std::vector<std::string>{"Aclass", "name", "description", "dataInfo",
                                                 "data_1", "data_2"}));
  EXPECT_EQ(mat.matrices["data_1"].rows, 3);
  EXPECT_EQ(mat.matrices["data_1"].cols, 1);
  // Row 2, column 0 is the third value of the single row put, since rows arrive as columns.
  EXPECT_EQ(mat.matrices["data_1"].at(2, 0), 9.0);
  EXPECT_EQ(mat.matrices["data_2"].rows, 3);
  EXPECT_EQ(mat.matrices["data_2"].cols, 1);
  EXPECT_EQ(mat.matrices["name"].columnTexts(), (std::vector<std::string>{"Time", "a", "bb"}));
  EXPECT_EQ(mat.matrices["Aclass"].rows, 4);
}

TEST_F(AtrajWriteTest, RowIndexBeyondTheDataMatricesIsRefusedBeforeTheFileIsMade) {
  // Indices count from zero, so with two data matrices 2 is the first value out of range.
  EXPECT_EQ(atrajPutOpen("t.mat", &small_.traj, 2, 1, &file_), 1);
  EXPECT_STREQ(amatError,
               "Input argument rowIndex=2 of function atrajPutOpen must be below traj->nData "
               "(=2).\n");
  EXPECT_FALSE(std::filesystem::exists("t.mat"));
}

TEST_F(AtrajWriteTest, FileThatCannotBeCreatedLeavesNoStream) {
  // A directory of the same name makes creation fail whatever the user's permissions, which a
  // read-only file would not do for root.
  ASSERT_EQ(mkdir("t.mat", 0700), 0);
  EXPECT_EQ(atrajPutOpen("t.mat", &small_.traj, 1, 1, &file_), 1);
  EXPECT_STREQ(amatError, "Error opening file \"t.mat\": Is a directory\n");
  EXPECT_EQ(file_.stream, nullptr);
}

// Without a growing matrix the data reach the device only when the file is
// closed; that failure is reported rather than lost.
TEST_F(AtrajWriteTest, FailedWriteAtTheEndIsReported) {
  // Writes to /dev/full fail with "No space left on device", but this little data stays in the
  // stream buffer until the final flush, so the error names the last matrix.
  EXPECT_EQ(atrajPutOpen("/dev/full", &small_.traj, -1, 1, &file_), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"data_2(1,3)\" to file \"/dev/full\":\nNo space left "
               "on device\n");
  EXPECT_EQ(file_.stream, nullptr);

  // With a growing matrix the start is flushed, so the failure shows at once.
  EXPECT_EQ(atrajPutOpen("/dev/full", &small_.traj, 1, 1, &file_), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"data_2\" row-wise to file \"/dev/full\":\nNo space "
               "left on device\n");
  EXPECT_EQ(file_.stream, nullptr);
}

TEST_F(AtrajWriteTest, FailedCloseOfTheGrowingMatrixClosesTheFile) {
  ASSERT_EQ(atrajPutOpen("t.mat", &small_.traj, 1, 1, &file_), 0);
  int readOnly = open("t.mat", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  // Replaces the descriptor beneath the open stream, which stays usable while the system refuses
  // writes with "Bad file descriptor". The extra descriptor can be closed because the duplicate
  // keeps the file open.
  dup2(readOnly, fileno(file_.stream));  // positioned writes now fail
  close(readOnly);
  EXPECT_EQ(atrajPutClose(&file_, &small_.traj, 1), 1);
  EXPECT_STREQ(amatError,
               "Error when writing matrix \"data_2\" row-wise to file \"t.mat\":\nBad file "
               "descriptor\n");
  // The failure must still release the stream and the row-writing state, as callers get no second
  // chance to close.
  EXPECT_EQ(file_.stream, nullptr);
  EXPECT_EQ(file_.rowName, nullptr);
}

// A whole trajectory file in the text form: the class matrix with its three
// rows, the signal matrices, the data-info comment and the names as row comments
// at column 4, "data_1" whole, and "data_2" grown row by row with its header
// line rewritten in place.
TEST_F(AtrajWriteTest, TextFormFileHasTheExactText) {
  // The last number before the file selects the form, 0 for text here and 1 for binary in the
  // other tests. Text is written untransposed, so "data_1" stays 2 x 3 although a matrix grows.
  ASSERT_EQ(atrajPutOpen("t.txt", &small_.traj, 1, 0, &file_), 0) << amatError;
  const float row[3] = {0.5f, 1.5f, 2.5f};
  ASSERT_EQ(atrajPutRow(&file_, row), 0) << amatError;
  ASSERT_EQ(atrajPutClose(&file_, &small_.traj, 1), 0) << amatError;

  // The literals are wrapped in a std::string so that the comment can be appended with +. The
  // blank line inside "description" is its empty second row, not the separator, and the blanks
  // after "data_2(1,3)" reserve room for a larger row count.
  const std::string expected = std::string(
      "#1\n"
      "char Aclass(3,11)\n"
      "Atrajectory\n"
      "1.1\n"
      " \n"
      "\n"
      "char name(3,4)\n"
      "Time\n"
      "a\n"
      "bb\n"
      "\n"
      "char description(3,15)\n"
      "Time in seconds\n"
      "\n"
      "of b\n"
      "\n") +
      atrajDataInfoComment + "\n" +
      "int dataInfo(3,4)\n"
      "  0  1  0 -1   # Time\n"
      "  1  2  0 -1   # a\n"
      "  2 -3  0 -1   # bb\n"
      "\n"
      "float data_1(2,3)\n"
      "       0             10             20       \n"
      "       1             11             21       \n"
      "\n"
      "float data_2(1,3)                              \n"
      "  5.0000000E-01  1.5000000E+00  2.5000000E+00\n"
      "\n";
  EXPECT_EQ(readText("t.txt"), expected);
}

}  // namespace
