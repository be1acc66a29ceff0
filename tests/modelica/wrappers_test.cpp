// Call wrappers (results, the function stack, marks of temporary storage) and
// the smooth splice weight with its derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "modelica/ModelicaInternal.h"
#include "source/runtime.h"
#include "support/guard.h"
#include "support/logcapture.h"
#include "support/modelicafixture.h"
#include "tempdir.h"

namespace {

// Second line of the expected reports when a message precedes it, first line otherwise; the tests
// run at time 0.
const char* const timeLine = "The following error was detected at time: 0";

// Compares addresses, not contents: two marks agree when all four storage areas have their next
// free place at the same element.
bool samePlaces(const StorageMarkPlaces& a, const StorageMarkPlaces& b) {
  return a.Realbuffer == b.Realbuffer && a.Integerbuffer == b.Integerbuffer &&
         a.Sizebuffer == b.Sizebuffer && a.Stringbuffer == b.Stringbuffer;
}

// Works on a copy, so the caller's mark is unchanged. A one-dimensional array of n strings takes
// one size and n string places, hence advanced(p, 1, n).
StorageMarkPlaces advanced(StorageMarkPlaces p, int sizes, int strings) {
  p.Sizebuffer += sizes;
  p.Stringbuffer += strings;
  return p;
}

using ModelicaWrappersTest = ModelicaStateTest;

// The empty classes give each group of tests its own suite name while sharing one fixture.
class GetenvCall : public ModelicaWrappersTest {};
class ScanWrappers : public ModelicaWrappersTest {};
class ReadLineCall : public ModelicaWrappersTest {};
class Splice : public ModelicaWrappersTest {};

// ---------------------------------------------------------------------------
// readDirectoryCall

class ReadDirectoryCallTest : public ModelicaWrappersTest {
 protected:
  // The base fixture is set up first, then the directory gets exactly two files; the counts 2 and
  // 3 used below depend on that.
  void SetUp() override {
    ModelicaWrappersTest::SetUp();
    dir_.write("first", "");
    dir_.write("second", "");
    path_ = dir_.path();
  }
  // GoogleTest builds a new fixture object for each test, so every test here starts with its own
  // directory.
  TempDir     dir_;
  std::string path_;
};

TEST_F(ReadDirectoryCallTest, ReturnsNamesAndKeepsEarlierTemporaries) {
  // A temporary array of the calling code, taken before the call.
  StringArray earlier;
  // guarded gives true when the call ended in an error, so false means the allocation and the fill
  // ran to their end.
  ASSERT_FALSE(guarded([&] {
    earlier = allocStringArrayDims(1, 3);
    fillStringArray(1, earlier.dims, earlier.data, "keep");
  }));
  // Taken after the earlier array was allocated, so that array lies below the mark and must
  // survive the call.
  StorageMark before = currentMark;

  StringArray names;
  EXPECT_FALSE(guarded([&] { names = readDirectoryCall(path_.c_str(), 2); }));
  // Fatal, because the next lines read dims[0] and two elements of data.
  ASSERT_EQ(names.ndims, 1);
  EXPECT_EQ(names.dims[0], 2);
  // The order of a directory listing is not specified, so the names are compared as a set.
  EXPECT_EQ((std::set<std::string>{names.data[0], names.data[1]}),
            (std::set<std::string>{"first", "second"}));
  for (int k = 0; k < 3; ++k) EXPECT_STREQ(earlier.data[k], "keep");

  // The array stays taken; the mark's starts are as they were before the call.
  EXPECT_EQ(names.dims, before.place.Sizebuffer);
  // The result begins exactly at the old mark: the wrapper leaves no gap and nothing of its own
  // beneath it.
  EXPECT_EQ(names.data, before.place.Stringbuffer);
  EXPECT_TRUE(samePlaces(currentMark.place, advanced(before.place, 1, 2)));
  EXPECT_TRUE(samePlaces(currentMark.start, before.start));
}

TEST_F(ReadDirectoryCallTest, ZeroNamesForEmptyDirectory) {
  TempDir empty;
  StringArray names;
  // Zero is a valid count when the directory has no entries; a negative count is refused in a
  // later test.
  EXPECT_FALSE(guarded([&] { names = readDirectoryCall(empty.path().c_str(), 0); }));
  EXPECT_EQ(names.ndims, 1);
  EXPECT_EQ(names.dims[0], 0);
}

TEST_F(ReadDirectoryCallTest, FailureLeavesArrayAndMarkTaken) {
  LogCapture log;
  StorageMark before = currentMark;
  char* stringsBefore = stringmark;
  // One more name is requested than there are files, so the error comes after two names have been
  // stored.
  EXPECT_TRUE(guarded([&] { readDirectoryCall(path_.c_str(), 3); }));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{timeLine, "Not possible to get file names of \"" + path_ +
                                                    "\":\nLess files (= 2) found as defined by "
                                                    "argument nNames (= 3)"}));
  // The abandoned wrapper released nothing: the array and its mark stay taken
  // until the end-of-pass reset, and so do the names already stored.
  StorageMarkPlaces taken = advanced(before.place, 1, 3);
  // Three string places are taken, the number requested, not the two that were filled.
  EXPECT_TRUE(samePlaces(currentMark.place, taken));
  // Here the starts have moved up to the end of the array as well, whereas a successful call puts
  // them back.
  EXPECT_TRUE(samePlaces(currentMark.start, taken));
  // The names take 5 + 1 and 6 + 1 bytes, 13 together. The sum is the same whichever file is
  // listed first.
  EXPECT_EQ(stringmark, stringsBefore + std::string("first").size() + 1 +
                            std::string("second").size() + 1);
  EXPECT_EQ(functionStack, nullptr);
}

TEST_F(ReadDirectoryCallTest, NegativeCountIsRefusedBeforeAnyStorageIsTaken) {
  LogCapture log;
  StorageMark before = currentMark;
  char* stringsBefore = stringmark;
  EXPECT_TRUE(guarded([&] { readDirectoryCall(path_.c_str(), -1); }));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             timeLine, "Not possible to get file names of \"" + path_ +
                                           "\":\nNegative number of files requested (nNames = "
                                           "-1)"}));
  // Unlike the call with too large a count, this one leaves even the array unallocated, so the
  // places and starts have not moved.
  EXPECT_TRUE(samePlaces(currentMark.place, before.place));
  EXPECT_TRUE(samePlaces(currentMark.start, before.start));
  EXPECT_EQ(stringmark, stringsBefore);
}

// ---------------------------------------------------------------------------
// getenvCall and the function stack

TEST_F(GetenvCall, ReturnsValueAndRestoresTheStack) {
  ASSERT_EQ(setenv("WENDREL_TEST_DIR", "a\\b", 1), 0);
  // The node lives in this test's frame, so the global pointer must be cleared before the test
  // returns.
  FunctionStackNode outer{"outerFunction", nullptr};
  functionStack = &outer;
  GetenvResult result;
  EXPECT_FALSE(guarded([&] { result = getenvCall("WENDREL_TEST_DIR", 1); }));
  // The variable holds a, one backslash and b; the second argument 1 has the backslash turned into
  // a slash.
  EXPECT_STREQ(result.value, "a/b");
  EXPECT_EQ(result.exist, 1);
  EXPECT_EQ(functionStack, &outer);
  unsetenv("WENDREL_TEST_DIR");
  // A missing variable is no error: it gives an empty string and exist 0, and the stack is
  // restored as before.
  EXPECT_FALSE(guarded([&] { result = getenvCall("WENDREL_TEST_DIR", 1); }));
  EXPECT_STREQ(result.value, "");
  EXPECT_EQ(result.exist, 0);
  EXPECT_EQ(functionStack, &outer);
  functionStack = nullptr;
}

TEST_F(GetenvCall, ErrorReportNamesTheFunction) {
  ASSERT_EQ(setenv("WENDREL_TEST_LONG", "a long value", 1), 0);
  LogCapture log;
  FunctionStackNode outer{"outerFunction", nullptr};
  functionStack = &outer;
  // Leaves 4 characters of room, while the value needs 12 and a terminator, so the allocation
  // inside the call must fail.
  stringmark = Endsimplestring - 4;
  EXPECT_TRUE(guarded([&] { getenvCall("WENDREL_TEST_LONG", 0); }));
  // The failed condition comes first, then the time and the message. The stack is listed from the
  // innermost function outwards, which shows that the wrapper had put its own node above outer.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"stringmark+len+1<Endsimplestring", timeLine,
                                      "Room to allocate string", "The stack of functions is:",
                                      "ModelicaInternal_getenv", "outerFunction"}));
  // The error path empties the stack, so no pointer to outer remains and no reset is needed here.
  EXPECT_EQ(functionStack, nullptr);
}

// ---------------------------------------------------------------------------
// The plain wrappers return what the function gives

TEST_F(ScanWrappers, ReturnTheScanResults) {
  ScanIntegerResult i;
  ScanRealResult r, failed;
  ScanTextResult s, id;
  // All five calls share one guard, and a failure is fatal because some results would then be
  // unset.
  ASSERT_FALSE(guarded([&] {
    i = scanIntegerCall(" -12;", 1, 0);
    r = scanRealCall("  -1.5e+3x", 1, 0);
    failed = scanRealCall("  x", 2, 0);
    s = scanStringCall(" \"q\" ", 1);
    id = scanIdentifierCall("  abc_1+2", 1);
  }));
  EXPECT_EQ(i.nextIndex, 5);
  EXPECT_EQ(i.number, -12);
  EXPECT_EQ(r.nextIndex, 10);
  EXPECT_EQ(r.number, -1500.0);
  // The scan starts on the blank at 2 and meets x at 3. Failure gives back 2, not the position
  // after the blank.
  EXPECT_EQ(failed.nextIndex, 2);
  EXPECT_EQ(failed.number, 0.0);
  // The blank is at 1 and the literal with its quotes takes 2 to 4, so the next index is 5; the
  // text comes without the quotes.
  EXPECT_EQ(s.nextIndex, 5);
  EXPECT_STREQ(s.text, "q");
  EXPECT_EQ(id.nextIndex, 8);
  EXPECT_STREQ(id.text, "abc_1");
}

TEST_F(ReadLineCall, ReturnsLineAndEndOfFile) {
  TempDir dir;
  std::string file = dir.write("f", "abc\n");
  ReadLineResult line;
  EXPECT_FALSE(guarded([&] { line = readLineCall(file.c_str(), 1); }));
  EXPECT_STREQ(line.line, "abc");
  EXPECT_EQ(line.endOfFile, 0);
  EXPECT_FALSE(guarded([&] { line = readLineCall(file.c_str(), 2); }));
  EXPECT_STREQ(line.line, "");
  EXPECT_EQ(line.endOfFile, 1);
}

// ---------------------------------------------------------------------------
// Smooth splice

const double quarterPi = std::atan(1.0);
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST_F(Splice, WeightValues) {
  struct Case {
    double x, deltax, weight;
  };
  // The values follow (tanh(tan(pi/2 * x/deltax)) + 1) / 2 inside the band. For x = 0.5 and deltax
  // = 1 the tangent is 1, which gives (0.76159 + 1) / 2 = 0.88080. With deltax 0 the weight is a
  // step, and x = 0 belongs to its lower side.
  const Case cases[] = {
      {0, 1, 0.5},
      {0.5, 1, 0.880797077977882},
      {0.5, -1, 0.119202922022118},
      {1, 1, 1},
      {-1, 1, 0},
      {2, 1, 1},
      {-2, 1, 0},
      {-1, -1, 1},  // a negative deltax runs the blend the other way
      {1, -1, 0},
      {0, 0, 0},
      {1e-300, 0, 1},
      {-1e-300, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(spliceWeight(c.x, c.deltax), c.weight, 1e-14) << c.x << ", " << c.deltax;
  }
  // Exactly the end values outside the band.
  EXPECT_EQ(spliceWeight(1, 1), 1.0);
  EXPECT_EQ(spliceWeight(-1, 1), 0.0);
  EXPECT_EQ(spliceWeight(0.5, 1), (std::tanh(1.0) + 1) / 2);
}

TEST_F(Splice, WeightDerivativeValues) {
  // The arguments are x, deltax and then their rates. In the middle of the band the slope is half
  // of pi/2, divided by deltax, so it is pi/4 here.
  EXPECT_NEAR(spliceWeightDerivative(0, 1, 1, 0), quarterPi, 1e-15);
  // With x fixed and deltax growing, x/deltax = 0.25 changes at -0.5/4 = -0.125. The slope with
  // respect to that ratio is about 0.7787, and the product is -0.0973.
  EXPECT_NEAR(spliceWeightDerivative(0.5, 2, 0, 1), -0.0973406, 1e-7);
  // Negating all four arguments gives the same rate.
  EXPECT_DOUBLE_EQ(spliceWeightDerivative(-0.5, -2, 0, -1),
                   spliceWeightDerivative(0.5, 2, 0, 1));
  struct Case {
    double x, deltax;
  };
  // Covers the edges themselves, points beyond them and a band of zero width. The rates 5 and 7
  // are not zero, so a result of 0 must come from the position.
  const Case outside[] = {{0, 0}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {3, 1}, {-3, 1},
                          {1, -1}, {-1, -1}};
  for (const Case& c : outside) {
    EXPECT_EQ(spliceWeightDerivative(c.x, c.deltax, 5, 7), 0.0) << c.x << ", " << c.deltax;
  }
  // Near the edges of the band the rate goes to 0 without becoming NaN.
  double nearEdge = spliceWeightDerivative(std::nextafter(1.0, 0.0), 1, 1, 0);
  EXPECT_FALSE(std::isnan(nearEdge));
  EXPECT_GE(nearEdge, 0.0);
}

TEST_F(Splice, FunctionDerivativeValues) {
  // The rates of both branches are 0, which leaves the difference of the branch values, 2 - 1,
  // times the weight's slope pi/4.
  EXPECT_NEAR(spliceFunctionDerivative(2, 1, 0, 1, 0, 0, 1, 0), quarterPi, 1e-15);
  // The weight is at rest at 0.5, so the rates mix evenly: 0.5 * 3 + 0.5 * 5 = 4.
  EXPECT_NEAR(spliceFunctionDerivative(2, 1, 0, 1, 3, 5, 0, 0), 4.0, 1e-15);
  // Outside the band only the branch with weight contributes, exactly, whatever
  // the other rate holds.
  const double others[] = {9.0, inf, -inf, nan};
  // Multiplying an infinite or NaN rate by a weight of 0 would give NaN, so these values show that
  // the unused branch is left out, not merely scaled to nothing.
  for (double other : others) {
    EXPECT_EQ(spliceFunctionDerivative(2, 1, 1, 1, 3, other, 1, 0), 3.0) << other;
    EXPECT_EQ(spliceFunctionDerivative(2, 1, 5, 1, 3, other, 1, 0), 3.0) << other;
    EXPECT_EQ(spliceFunctionDerivative(2, 1, -1, 1, other, 5, 1, 0), 5.0) << other;
    EXPECT_EQ(spliceFunctionDerivative(2, 1, -5, 1, other, 5, 1, 0), 5.0) << other;
  }
  // Inside the band, where the computed weight is already exactly 1 (x = 0.99)
  // or 0 (x = -0.99): the result is the saturated branch's rate alone, even
  // when the other rate is not finite.
  ASSERT_EQ(spliceWeight(0.99, 1), 1.0);
  ASSERT_EQ(spliceWeight(-0.99, 1), 0.0);
  for (double other : others) {
    EXPECT_EQ(spliceFunctionDerivative(2, 1, 0.99, 1, 3, other, 1, 0), 3.0) << other;
    EXPECT_EQ(spliceFunctionDerivative(2, 1, -0.99, 1, other, 5, 1, 0), 5.0) << other;
    // A negative deltax runs the blend the other way.
    EXPECT_EQ(spliceFunctionDerivative(2, 1, -0.99, -1, 3, other, 1, 0), 3.0) << other;
    EXPECT_EQ(spliceFunctionDerivative(2, 1, 0.99, -1, other, 5, 1, 0), 5.0) << other;
  }
  // A step with deltax 0.
  EXPECT_EQ(spliceFunctionDerivative(2, 1, 1e-300, 0, 3, nan, 1, 1), 3.0);
  // At x = 0 the step still takes the second branch, so its rate 5 is returned and the NaN of the
  // first must not reach the result.
  EXPECT_EQ(spliceFunctionDerivative(2, 1, 0, 0, nan, 5, 1, 1), 5.0);
}

}  // namespace
