// The simulate program's reader of the row count of a result file: on
// crafted files, and on the file of a live run, which grows by a row every
// few microseconds while it is read.
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "craftedresults.h"
#include "host/resultrows.h"
#include "simulatelaunch.h"

namespace {

// One crafted file and the result expected of it. The sign of the expected count chooses the
// branch that the test takes, so a refused file needs -1 and a reason, and an accepted one leaves
// the reason empty.
struct ReaderCase {
  const char* name;
  Bytes       bytes;
  long long   rows;   // -1: the reader refuses the file
  const char* error;  // its reason
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of dumping the bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ResultRowsReader : public ScratchDirTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ResultRowsReader, ReadsOrRefuses) {
  const ReaderCase& c = GetParam();
  writeBytes("crafted.mat", c.bytes);
  // No case expects -7 or "untouched", so a reader that returns without setting the count or the
  // reason fails the comparison below.
  long long rows = -7;
  std::string error = "untouched";
  const bool ok = readResultRows("crafted.mat", &rows, &error);
  if (c.rows >= 0) {
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(rows, c.rows);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
  }
}

// The count must not exceed the size of the well-formed file, or the unsigned subtraction wraps.
Bytes truncatedBy(size_t n) {
  Bytes bytes = wellFormed();
  bytes.resize(bytes.size() - n);
  return bytes;
}

// The added bytes are zero. Seven of them make neither a row of 24 bytes nor a header of 20, and
// the count must still be 3.
Bytes withTrailingBytes(size_t n) {
  Bytes bytes = wellFormed();
  bytes.resize(bytes.size() + n, 0);
  return bytes;
}

Bytes nameWithoutTerminator() {
  Bytes bytes = wellFormed();
  // The header takes 20 bytes and the four letters follow, so byte 24 is the zero that ends the
  // name. The length word still says 5.
  bytes[20 + 4] = 'x';  // the terminator of "name"
  return bytes;
}

// The 4 x 1000 elements exceed the 8 bytes supplied, which forces a refusal that has to quote the
// name. Line feed, quote, backslash, 0x7f and 0xff must all come out escaped.
Bytes oddName() {
  ByteBuilder b;
  record(b, 51, 4, 1000, std::string("a\nb\"\\\x7f\xff", 7), 8);
  return b.bytes;
}

// The element count is 2^62 - 2^32 + 1. Cut to 32 bits it is 1, which would fit in the 16 bytes;
// as doubles its byte count exceeds 64 bits. A good "data_2" follows, so a refusal for lack of
// that matrix would give a different reason.
Bytes huge(int type) {
  ByteBuilder b;
  record(b, type, 0x7fffffff, 0x7fffffff, "big", 16);
  record(b, 10, 6, 1, "data_2", 24);
  return b.bytes;
}

Bytes onlyTextRecord() {
  ByteBuilder b;
  record(b, 51, 4, 2, "name", 8);
  return b.bytes;
}

// Result rows are the columns of the stored matrix: 6 x 0 is a valid file with no row yet, not an
// error.
Bytes emptyData2() {
  ByteBuilder b;
  record(b, 10, 6, 0, "data_2", 0);
  return b.bytes;
}

// Comes to 33, the offset of the header of "data_2"; withHeaderWord counts its word index from
// there.
constexpr size_t secondRecord = 20 + 5 + 8;  // header, "name" and its 8 bytes

// Header words are numbered type, rows, columns, imaginary flag, name length, and each header case
// changes one of them. "NameRunsPastTheEnd" keeps 22 bytes, a full header and two of the name's
// five. "RowsPastTheEnd" lacks just the last byte of the last row.
INSTANTIATE_TEST_SUITE_P(
    Files, ResultRowsReader,
    ::testing::Values(
        ReaderCase{"WellFormed", wellFormed(), 3, ""},
        ReaderCase{"NoRowsYet", emptyData2(), 0, ""},
        ReaderCase{"PartialRowAfterTheLast", withTrailingBytes(7), 3, ""},
        ReaderCase{"Empty", {}, -1, "no matrix \"data_2\""},
        ReaderCase{"NoData2", onlyTextRecord(), -1, "no matrix \"data_2\""},
        ReaderCase{"TruncatedHeader", Bytes(10, 0), -1, "record 1: truncated header"},
        ReaderCase{"NegativeType", withHeaderWord(0, -10), -1, "record 1: unknown type -10"},
        ReaderCase{"UnknownPrecision", withHeaderWord(0, 61), -1, "record 1: unknown type 61"},
        ReaderCase{"UnknownMatrixKind", withHeaderWord(0, 13), -1, "record 1: unknown type 13"},
        ReaderCase{"BigEndian", withHeaderWord(0, 1051), -1, "record 1: unknown type 1051"},
        ReaderCase{"ReservedDigit", withHeaderWord(0, 151), -1, "record 1: unknown type 151"},
        ReaderCase{"NegativeRows", withHeaderWord(1, -4), -1, "record 1: negative size -4 x 2"},
        ReaderCase{"NegativeColumns", withHeaderWord(2, -1, secondRecord), -1,
                   "record 2: negative size 6 x -1"},
        ReaderCase{"ImaginaryFlag", withHeaderWord(3, 2), -1, "record 1: imaginary flag 2"},
        ReaderCase{"NameLengthZero", withHeaderWord(4, 0), -1, "record 1: name length 0"},
        ReaderCase{"NameLengthHuge", withHeaderWord(4, 0x40000000), -1,
                   "record 1: name length 1073741824"},
        ReaderCase{"NameNotTerminated", nameWithoutTerminator(), -1,
                   "record 1: name not terminated"},
        ReaderCase{"NameRunsPastTheEnd", truncatedBy(wellFormed().size() - 22), -1,
                   "record 1: name runs past the end of the file"},
        ReaderCase{"SizeOverflowsDoubles", huge(0), -1,
                   "record 1 (\"big\"): 2147483647 x 2147483647 elements run past the end of "
                   "the file"},
        ReaderCase{"SizeOverflowsBytes", huge(51), -1,
                   "record 1 (\"big\"): 2147483647 x 2147483647 elements run past the end of "
                   "the file"},
        ReaderCase{"NameShownEscaped", oddName(), -1,
                   "record 1 (\"a\\x0ab\\\"\\\\\\x7f\\xff\"): 4 x 1000 elements run past the end "
                   "of the file"},
        ReaderCase{"OtherRecordPastTheEnd", withHeaderWord(2, 1000), -1,
                   "record 1 (\"name\"): 4 x 1000 elements run past the end of the file"},
        ReaderCase{"RowsPastTheEnd", truncatedBy(1), -1,
                   "record 2 (\"data_2\"): 6 x 3 elements run past the end of the file"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

class ResultRowsFile : public ScratchDirTest {};

TEST_F(ResultRowsFile, MissingFileIsRefused) {
  long long rows = -7;
  std::string error;
  EXPECT_FALSE(readResultRows("missing.mat", &rows, &error));
  EXPECT_EQ(error, "cannot open: No such file or directory");
}

// A live run's file read many times: every read gives the rows that the file
// counts, and the count never falls. The rows are appended before their count
// is rewritten, so the size that the reader takes after a header covers it.
TEST_F(Simulate, LiveFileReadsGiveItsCountedRows) {
  Launch l = longRun();
  RunningProgram program(l);
  // Reading starts once a row is counted, so that a file still missing or half begun is not taken
  // for a refusal.
  ASSERT_TRUE(program.waitUntil([&] { return resultRowsIn(program.directory()) >= 1; }))
      << program.err();
  constexpr int reads = 2000;
  int done = 0, refused = 0, fell = 0;
  long long last = 0, first = -1;
  std::string firstRefusal;
  const bool finished = program.waitUntil([&] {
    // Twenty reads per call of the predicate, so 2000 reads need 100 calls. A refused read counts
    // as well, since continue still runs the increments; refusals cannot keep the loop going.
    for (int k = 0; k < 20 && done < reads; ++k, ++done) {
      long long rows = -1;
      std::string error;
      if (!readResultRows("dsres.mat", &rows, &error)) {
        if (refused++ == 0) firstRefusal = error;
        continue;
      }
      if (first < 0) first = rows;
      // Compared with the read just before, not with the highest so far.
      if (rows < last) ++fell;
      last = rows;
    }
    return done == reads;
  });
  // Not an assertion that returns, so the program is still stopped and its output collected when
  // this fails.
  EXPECT_TRUE(finished) << "the run ended while it was read: " << program.err();
  program.send(SIGTERM);
  const Finished run = program.finish();
  EXPECT_EQ(refused, 0) << "of " << reads << " reads; the first: " << firstRefusal;
  EXPECT_EQ(fell, 0) << "reads whose count fell below the one before";
  // Without growth the check for a falling count would prove nothing.
  EXPECT_GT(last, first) << "the file did not grow while it was read";
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  long long rows = -1;
  std::string error;
  ASSERT_TRUE(readResultRows("dsres.mat", &rows, &error)) << error;
  EXPECT_GE(rows, last);
  // The newlines on both sides make this a whole line of the output, with the same count as the
  // closed file gives.
  EXPECT_NE(run.out.find("\ndsres.mat: " + std::to_string(rows) + " rows\n"), std::string::npos)
      << run.out;
}

}  // namespace
