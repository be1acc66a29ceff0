// Temporary storage: marks, index arithmetic, the exact capacity of each area
// and the overflow and refusal reports as the host's logger receives them.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "model/model.h"
#include "source/matrixop.h"
#include "source/runtime.h"
#include "support/guard.h"
#include "support/logcapture.h"

namespace {

using Lines = std::vector<std::string>;

// The time is the 0.5 that SetUp stores in currentTime; change both together.
const char timeLine[] = "The following error was detected at time: 0.5";
// Compared character by character with the logged line, as is stringMessage, so a change of
// wording in the allocators has to be repeated here.
const char sizeMessage[] =
    "Out of memory for array dimensions\nIt could due to too many matrices, infinite recursion, "
    "or uninitialized variables.\nYou can increase the size of 'Sizebuffer' in "
    "quorvane/source/matrixop.";
const char stringMessage[] =
    "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Stringbuffer' in "
    "quorvane/source/matrixop.";

// Compares the pointers into the four buffers, not what the buffers hold.
bool samePlaces(const StorageMarkPlaces& a, const StorageMarkPlaces& b) {
  return a.Realbuffer == b.Realbuffer && a.Integerbuffer == b.Integerbuffer &&
         a.Sizebuffer == b.Sizebuffer && a.Stringbuffer == b.Stringbuffer;
}

// A mark consists of the next free places and of the places where the current section started; two
// marks are the same only if both parts agree.
bool sameMark(const StorageMark& a, const StorageMark& b) {
  return samePlaces(a.place, b.place) && samePlaces(a.start, b.start);
}

// The buffers, marks and log settings are global, so each test starts from a reset and leaves one
// behind. Tests that call an allocator through guarded read its report from capture.
class TemporaryStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTemporaries();
    currentTime = 0.5;
    printFlags = 0;
    // Cleared so that the value 1 seen after a refusal must come from that refusal.
    terminateCode = 0;
    capture.clear();
  }
  // Also drops a functionStack that a failed test may have left pointing to its own local nodes.
  void TearDown() override { resetTemporaries(); }
  Lines lines() const { return capture.lines(); }
  LogCapture capture;
};

TEST_F(TemporaryStorage, LoadStateIsTheInitialMark) {
  EXPECT_TRUE(sameMark(currentMark, initialMark));
  EXPECT_EQ(initialMark.place.Sizebuffer, Sizebuffer);
  EXPECT_EQ(initialMark.start.Stringbuffer, Stringbuffer);
  EXPECT_EQ(stringmark, simplestring);
}

TEST_F(TemporaryStorage, TakeAndReleaseAtOnceRestoresPlacesAndStarts) {
  // Taking something first moves the places away from the buffer starts; otherwise old and new
  // starts would be equal and the check below would prove nothing.
  const int dims[] = {3};
  allocStringArray(1, dims);
  StorageMark before = currentMark;
  StorageMark mark = takeMark();
  // takeMark returns the state from before the call, and that is what releaseMark needs to restore
  // the starts as well as the places.
  EXPECT_TRUE(sameMark(mark, before));
  EXPECT_TRUE(samePlaces(currentMark.start, before.place));  // starts follow the places
  releaseMark(mark);
  EXPECT_TRUE(sameMark(currentMark, before));
}

TEST_F(TemporaryStorage, NestedMarks) {
  const int dims[] = {2, 2};
  StorageMark outer = takeMark();
  StringArray first = allocStringArray(2, dims);
  StorageMark inner = takeMark();
  allocStringArray(2, dims);
  releaseMark(inner);  // keeps what was taken between the marks
  // The 2 x 2 array took 2 sizes and 2 * 2 = 4 strings before the inner mark, so the release goes
  // back to just behind them.
  EXPECT_EQ(currentMark.place.Sizebuffer, first.dims + 2);
  EXPECT_EQ(currentMark.place.Stringbuffer, first.data + 4);
  releaseMark(outer);  // gives back both
  EXPECT_TRUE(sameMark(currentMark, initialMark));
}

TEST_F(TemporaryStorage, ReleasingAMarkKeepsTheSimpleStrings) {
  StorageMark mark = takeMark();
  char* text = allocSimpleString(10);
  releaseMark(mark);
  // The 10 characters and their terminator take 11 places. They lie in a buffer of their own that
  // marks do not rewind, so a string can outlive the section in which it was made.
  EXPECT_EQ(stringmark, text + 11);
}

TEST(LinearIndex, LastIndexVariesFastest) {
  const int dims2[] = {2, 3};
  const int at21[] = {2, 1};
  // Indices count from 1 and the result from 0: (2 - 1) * 3 + (1 - 1) = 3.
  EXPECT_EQ(linearIndex(2, dims2, at21), 3);
  const int dims3[] = {2, 3, 4};
  const int at234[] = {2, 3, 4};
  // The last element of 2 * 3 * 4 = 24: ((1 * 3) + 2) * 4 + 3 = 23.
  EXPECT_EQ(linearIndex(3, dims3, at234), 23);
  // Without dimensions the only element is number 0, and null arrays are accepted.
  EXPECT_EQ(linearIndex(0, nullptr, nullptr), 0);
}

TEST_F(TemporaryStorage, IndexOutOfBoundsIsReportedAndChangesNothing) {
  const int dims[] = {2, 3};
  // The nearest values outside the valid range 1 to 3, one on each side.
  for (int second : {0, 4}) {
    capture.clear();
    const int indices[] = {1, second};
    // guarded returns true when the call was broken off by an error and false when it ran to its
    // end.
    EXPECT_TRUE(guarded([&] { linearIndex(2, dims, indices); })) << second;
    EXPECT_EQ(lines(), (Lines{"(j>=1)&&(j<=dim)", timeLine, "Index out of bounds"}));
    EXPECT_TRUE(sameMark(currentMark, initialMark));
  }
}

// ---------------------------------------------------------------------------
// Capacities: each area refuses the allocation that would fill it to its end.

struct CapacityCase {
  const char*                     name;
  std::function<void(long count)> allocate;  // takes count elements of the area
  // One less than the size of the area, because the conditions demand that the new place stays
  // strictly below the end.
  long                            capacity;  // the most that fits at once
  const char*                     condition;
  const char*                     message;
};
void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class Capacity : public TemporaryStorage, public ::testing::WithParamInterface<CapacityCase> {
 protected:
  void allocate(long count) { GetParam().allocate(count); }
};

std::vector<int> manyOnes(long count) { return std::vector<int>(static_cast<size_t>(count), 1); }
// Shared source of sizes for the allocDims cases, long enough for requests of sizeBufferSize
// entries. The ones are valid sizes, so a refusal can only come from their number.
std::vector<int> sizeBuffer = manyOnes(sizeBufferSize);

TEST_P(Capacity, TheWholeCapacityFitsInOneAndInTwoAllocations) {
  const CapacityCase& c = GetParam();
  EXPECT_FALSE(guarded([&] { allocate(c.capacity); }));
  resetTemporaries();
  EXPECT_FALSE(guarded([&] {
    // For 49999 the parts are 24999 and 25000, which shows that the second allocation continues
    // exactly where the first ended.
    allocate(c.capacity / 2);
    allocate(c.capacity - c.capacity / 2);
  }));
  EXPECT_TRUE(lines().empty());
}

TEST_P(Capacity, OneMoreIsRefusedWithItsReport) {
  const CapacityCase& c = GetParam();
  EXPECT_TRUE(guarded([&] { allocate(c.capacity + 1); }));
  EXPECT_EQ(lines(), (Lines{c.condition, timeLine, c.message}));
  EXPECT_EQ(terminateCode, 1);
  capture.clear();
  // The refused call has used up its area, so the second round needs a reset, and an empty log to
  // show a report of its own.
  resetTemporaries();
  EXPECT_TRUE(guarded([&] {
    allocate(c.capacity / 2);
    // For 49999 this asks for 25001 after 24999. One report is expected for the pair, so the first
    // part must have passed silently.
    allocate(c.capacity - c.capacity / 2 + 1);
  }));
  EXPECT_EQ(lines(), (Lines{c.condition, timeLine, c.message}));
}

TEST_P(Capacity, TheReportNamesTheActiveFunctions) {
  FunctionStackNode outer{"ModelicaInternal_readLine", nullptr};
  // inner points to outer as its caller, and the report lists the innermost function first.
  FunctionStackNode inner{"ModelicaInternal_getenv", &outer};
  functionStack = &inner;
  EXPECT_TRUE(guarded([&] { allocate(GetParam().capacity + 1); }));
  EXPECT_EQ(lines(),
            (Lines{GetParam().condition, timeLine, GetParam().message,
                   "The stack of functions is:", "ModelicaInternal_getenv",
                   "ModelicaInternal_readLine"}));
  // The error path must clear the stack, because the nodes are local variables that are gone when
  // the test returns.
  EXPECT_EQ(functionStack, nullptr);
}

// Each entry turns n into a request for n elements of its area. 49999 sizes leave the place one
// below EndSizebuffer, and one more would reach it, which the strict comparison refuses.
INSTANTIATE_TEST_SUITE_P(
    Areas, Capacity,
    ::testing::Values(
        CapacityCase{"Sizebuffer",
                     [](long n) { allocDims(static_cast<int>(n), sizeBuffer.data()); }, 49999,
                     "currentMark.place.Sizebuffer<EndSizebuffer", sizeMessage},
        CapacityCase{"Stringbuffer",
                     [](long n) {
                       // The local array may end with the lambda, since the allocator stores the
                       // sizes in Sizebuffer.
                       const int dims[] = {static_cast<int>(n)};
                       allocStringArray(1, dims);
                     },
                     9999, "currentMark.place.Stringbuffer<EndStringbuffer", stringMessage},
        CapacityCase{"StringbufferTwoDimensions",
                     [](long n) { allocStringArrayDims(2, 1, static_cast<int>(n)); }, 9999,
                     "currentMark.place.Stringbuffer<EndStringbuffer", stringMessage},
        // Characters including the terminator: a string of n - 1 characters.
        CapacityCase{"SimpleString",
                     [](long n) { allocSimpleString(static_cast<size_t>(n - 1)); }, 99999,
                     "stringmark+len+1<Endsimplestring", "Room to allocate string"}),
    [](const ::testing::TestParamInfo<CapacityCase>& info) { return std::string(info.param.name); });

TEST_F(TemporaryStorage, AfterAnOverflowEveryAllocationFromThatBufferFailsUntilReset) {
  EXPECT_TRUE(guarded([] { allocDims(sizeBufferSize, sizeBuffer.data()); }));
  EXPECT_EQ(currentMark.place.Sizebuffer, EndSizebuffer);  // at the end, not beyond
  capture.clear();
  // Even a request for no sizes is refused, as the place already stands at the end and the
  // condition is checked all the same.
  EXPECT_TRUE(guarded([] { allocDims(0, nullptr); }));
  EXPECT_EQ(lines(), (Lines{"currentMark.place.Sizebuffer<EndSizebuffer", timeLine, sizeMessage}));
  EXPECT_EQ(currentMark.place.Sizebuffer, EndSizebuffer);

  // The product is 2 to the power of 60. Only the two sizes fit, so Sizebuffer moves by 2 while
  // Stringbuffer is set to its end.
  const int huge[] = {1 << 30, 1 << 30};  // a product far beyond any area
  // Fails although it needs no size, because Sizebuffer is still full from the first overflow.
  EXPECT_TRUE(guarded([] { allocStringArray(0, nullptr); }));
  resetTemporaries();
  EXPECT_TRUE(guarded([&] { allocStringArray(2, huge); }));
  EXPECT_EQ(currentMark.place.Stringbuffer, EndStringbuffer);
  EXPECT_EQ(currentMark.place.Sizebuffer, Sizebuffer + 2);
  // The same request as above, now stopped by the full Stringbuffer.
  EXPECT_TRUE(guarded([] { allocStringArray(0, nullptr); }));

  resetTemporaries();
  EXPECT_FALSE(guarded([] { allocStringArray(0, nullptr); }));
}

TEST_F(TemporaryStorage, SizeOverflowIsReportedBeforeTheElements) {
  // The product of the ones is 1, so the elements would fit and the number of sizes is the sole
  // reason for the refusal.
  std::vector<int> ones = manyOnes(sizeBufferSize);
  EXPECT_TRUE(guarded([&] { allocStringArray(sizeBufferSize, ones.data()); }));
  EXPECT_EQ(lines(), (Lines{"currentMark.place.Sizebuffer<EndSizebuffer", timeLine, sizeMessage}));
  EXPECT_EQ(currentMark.place.Stringbuffer, Stringbuffer);
}

TEST_F(TemporaryStorage, FailedSimpleStringLeavesStringmarkSoAShorterOneFits) {
  char* first = nullptr;
  EXPECT_FALSE(guarded([&] { first = allocSimpleString(50000); }));
  char* before = stringmark;
  // 50001 places are taken and 49998 + 1 more would reach 100000, the end itself. One character
  // less stops at 99999 and fits. Unlike the other buffers, this one does not go to its end after
  // a refusal.
  EXPECT_TRUE(guarded([] { allocSimpleString(49998); }));
  EXPECT_EQ(stringmark, before);
  char* second = nullptr;
  EXPECT_FALSE(guarded([&] { second = allocSimpleString(49997); }));
  EXPECT_EQ(second, first + 50001);
  EXPECT_EQ(stringmark, Endsimplestring - 1);
}

// ---------------------------------------------------------------------------
// Negative counts lie outside the data model: refused before any place moves.

struct NegativeCase {
  const char*           name;
  std::function<void()> allocate;
  const char*           condition;
  const char*           message;
};
void PrintTo(const NegativeCase& c, std::ostream* os) { *os << c.name; }

class NegativeCounts : public TemporaryStorage,
                       public ::testing::WithParamInterface<NegativeCase> {};

const char negativeDims[] = "Negative number of array dimensions";
const char negativeSize[] = "Negative array dimension";
// The first size is valid, so a check made while the sizes are being stored would already have
// moved Sizebuffer.
const int  withNegative[] = {3, -1};

TEST_P(NegativeCounts, AreRefusedWithoutMovingAnyPlace) {
  const int dims[] = {2};
  allocStringArray(1, dims);  // places away from the starts of their buffers
  allocSimpleString(3);
  StorageMark before = currentMark;
  char* stringBefore = stringmark;
  std::function<void()> allocate = GetParam().allocate;
  EXPECT_TRUE(guarded([&] { allocate(); }));
  EXPECT_EQ(lines(), (Lines{GetParam().condition, timeLine, GetParam().message}));
  // Nothing may have moved, in contrast to an overflow, which leaves the place at the end of its
  // buffer.
  EXPECT_TRUE(sameMark(currentMark, before));
  EXPECT_EQ(stringmark, stringBefore);
}

// Each allocator is tried with a negative number of dimensions and with a negative size. The two
// have separate conditions and messages.
INSTANTIATE_TEST_SUITE_P(
    Allocators, NegativeCounts,
    ::testing::Values(
        NegativeCase{"AllocDimsNdims", [] { allocDims(-1, withNegative); }, "ndims>=0",
                     negativeDims},
        NegativeCase{"AllocDimsSize", [] { allocDims(2, withNegative); }, "dim>=0", negativeSize},
        NegativeCase{"StringArrayNdims", [] { allocStringArray(-5, withNegative); }, "ndims>=0",
                     negativeDims},
        NegativeCase{"StringArraySize", [] { allocStringArray(2, withNegative); }, "dim>=0",
                     negativeSize},
        NegativeCase{"StringArrayDimsNdims", [] { allocStringArrayDims(-1, 3); }, "ndims>=0",
                     negativeDims},
        NegativeCase{"StringArrayDimsSize", [] { allocStringArrayDims(3, 2, -4, 1); }, "dim>=0",
                     negativeSize}),
    [](const ::testing::TestParamInfo<NegativeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Descriptors

TEST_F(TemporaryStorage, StringArraysTakeSizesAndElementSlots) {
  const int dims[] = {2, 3};
  StringArray a = allocStringArray(2, dims);
  EXPECT_EQ(a.ndims, 2);
  EXPECT_EQ(a.dims, Sizebuffer);
  EXPECT_EQ(a.dims[0], 2);
  EXPECT_EQ(a.dims[1], 3);
  EXPECT_EQ(a.data, Stringbuffer);
  StringArray b = allocStringArrayDims(3, 4, 0, 5);  // 0 elements
  EXPECT_EQ(b.dims, Sizebuffer + 2);
  EXPECT_EQ(std::vector<int>(b.dims, b.dims + 3), (std::vector<int>{4, 0, 5}));
  // The first array took 2 * 3 = 6 elements. This one has 4 * 0 * 5 = 0, so its data is the next
  // free slot, and the scalar below gets the same address.
  EXPECT_EQ(b.data, Stringbuffer + 6);
  StringArray scalar = allocStringArray(0, nullptr);  // no size, one element
  EXPECT_EQ(scalar.ndims, 0);
  EXPECT_EQ(scalar.data, Stringbuffer + 6);
  // 2 + 3 + 0 sizes and 6 + 0 + 1 elements have been taken so far.
  EXPECT_EQ(currentMark.place.Sizebuffer, Sizebuffer + 5);
  EXPECT_EQ(currentMark.place.Stringbuffer, Stringbuffer + 7);

  StringArray d = allocDims(2, dims);
  EXPECT_EQ(d.ndims, 2);
  EXPECT_EQ(d.dims, Sizebuffer + 5);
  // allocDims takes sizes only, so the string place stays where the scalar left it.
  EXPECT_EQ(currentMark.place.Stringbuffer, Stringbuffer + 7);
}

TEST(FillStringArray, SetsEveryElementToTheSameText) {
  // One slot more than the 2 * 3 elements, to catch a write behind the array.
  const char* data[7] = {};
  int dims[] = {2, 3};
  const char* text = "same";
  StringArray a = fillStringArray(2, dims, data, text);
  EXPECT_EQ(a.ndims, 2);
  EXPECT_EQ(a.dims, dims);
  EXPECT_EQ(a.data, data);
  // Compares pointers, not characters: each element must refer to the very text that was passed
  // in.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], text) << k;
  EXPECT_EQ(data[6], nullptr);

  const char* untouched[2] = {};
  int empty[] = {0};
  fillStringArray(1, empty, untouched, text);
  EXPECT_EQ(untouched[0], nullptr);
  fillStringArray(0, nullptr, untouched, text);  // a scalar: one element
  EXPECT_EQ(untouched[0], text);
  EXPECT_EQ(untouched[1], nullptr);
}

// Sizes whose running product overflows a long before a size of 0 (or a
// negative one, which counts as 0) is multiplied in: no element is written.
struct FillCase {
  const char*      name;
  std::vector<int> dims;
  // Number of elements expected to be written, counted from the start of the data.
  int              count;
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillStringArrayCount : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillStringArrayCount, WritesExactlyTheElementCount) {
  const FillCase& c = GetParam();
  const char* const untouched = "untouched";
  const char* const text = "text";
  // More slots than the largest count of 6, so that a write beyond the count shows up as a changed
  // marker.
  std::vector<const char*> data(16, untouched);
  std::vector<int> dims = c.dims;
  StringArray a = fillStringArray(static_cast<int>(dims.size()), dims.data(), data.data(), text);
  EXPECT_EQ(a.ndims, static_cast<int>(dims.size()));
  EXPECT_EQ(a.dims, dims.data());
  EXPECT_EQ(a.data, data.data());
  // The sizes belong to the caller; a negative one counts as 0 but must not be replaced by it.
  EXPECT_EQ(dims, c.dims);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(data[k], k < c.count ? text : untouched) << k;
}

// Two such factors stay just below 2 to the power of 62 and fit a 64-bit long; the third goes
// beyond it.
constexpr int big = INT_MAX;

// The zero or negative size stands before, between and behind the huge ones, because the count
// must be 0 wherever it appears and whatever the product has become by then.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FillStringArrayCount,
    ::testing::Values(FillCase{"Scalar", {}, 1}, FillCase{"TwoByThree", {2, 3}, 6},
                      FillCase{"OnesAroundFive", {1, 5, 1}, 5}, FillCase{"Empty", {0}, 0},
                      FillCase{"ZeroAfterOverflowingSizes", {big, big, big, 0}, 0},
                      FillCase{"ZeroBetweenOverflowingSizes", {big, big, big, 0, big}, 0},
                      FillCase{"ZeroBeforeHugeSizes", {0, big, big, big}, 0},
                      FillCase{"ZeroAfterTwoHugeSizes", {big, big, 0}, 0},
                      FillCase{"NegativeAfterOverflowingSizes", {big, big, big, -1}, 0},
                      FillCase{"MostNegativeAfterOverflowingSizes", {big, big, big, INT_MIN}, 0},
                      FillCase{"NegativeFirst", {-3, 2}, 0}, FillCase{"NegativeLast", {2, -3}, 0}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(TemporaryStorage, ResetTemporariesEmptiesEverything) {
  FunctionStackNode node{"f", nullptr};
  functionStack = &node;
  const int dims[] = {4};
  allocStringArray(1, dims);
  // The mark is dropped without a release: a reset has to work in the middle of open sections too.
  takeMark();
  allocSimpleString(20);
  resetTemporaries();
  EXPECT_TRUE(sameMark(currentMark, initialMark));
  EXPECT_EQ(functionStack, nullptr);
  // An empty string still takes one place for its terminator. It gets the very first place, which
  // shows that the 21 places taken before were given back.
  EXPECT_EQ(allocSimpleString(0), simplestring);
  EXPECT_EQ(stringmark, simplestring + 1);
}

}  // namespace
