// Runtime messages, value printing and the model-error exit, as the host's
// logger receives them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/model.h"
#include "source/runtime.h"
#include "support/guard.h"
#include "support/logcapture.h"

namespace {

using Lines = std::vector<std::string>;

// The runtime keeps its state in globals, so SetUp returns them to a known start before each test.
// The capture is a member, so it exists from before SetUp until after the test body, and messages
// have an instance to go to.
class RuntimeMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0.25 is exact in binary, so the error header prints it as "0.25" without rounding digits.
    currentTime = 0.25;
    printFlags = 0;
    terminateCode = 0;
    // The error tests point this at nodes in their own frames, so a pointer left over from an
    // earlier test would dangle.
    functionStack = nullptr;
    capture.clear();
  }
  // One entry stands for one message: the closing newline is not shown, but a newline inside a
  // text stays, as in "Division by zero\nin x".
  Lines lines() const { return capture.lines(); }
  LogCapture capture;
};

// Reads messages() and not lines(), because the closing newline is what tells the two calls apart.
TEST_F(RuntimeMessages, EachTextIsOneOkMessageWithItsNewlineWhenAsked) {
  runtimeMessage("first");
  runtimeMessageNoNewline("second");
  runtimeMessage("100% %s %d");  // percent signs reach the host unchanged
  ASSERT_EQ(capture.messages().size(), 3u);
  EXPECT_EQ(capture.messages()[0].text, "first\n");
  EXPECT_EQ(capture.messages()[1].text, "second");
  EXPECT_EQ(capture.messages()[2].text, "100% %s %d\n");
  for (const LoggedMessage& m : capture.messages()) {
    EXPECT_EQ(m.status, fmiOK);
    EXPECT_EQ(m.category, "");
    EXPECT_EQ(m.instanceName, "capture");
  }
}

// A plain TEST on purpose: the fixture's capture member would keep an instance alive, and the
// first and last message need there to be none.
TEST(RuntimeMessagesDropped, WhileLoggingIsOffOrWithoutInstance) {
  runtimeMessage("no instance exists");  // must simply be dropped
  {
    LogCapture silent(false);
    runtimeMessage("logging off");
    messageWithReal("logging off", 1.0);
    EXPECT_TRUE(silent.messages().empty());
    // Turning logging on affects later messages only; the two texts dropped before are not
    // delivered afterwards.
    fmiSetDebugLogging(silent.instance(), fmiTrue);
    runtimeMessage("logging on");
    EXPECT_EQ(silent.lines(), Lines{"logging on"});
  }
  // The inner block has destroyed the instance by now. Nothing is checked here: the call only has
  // to return without using the instance that is gone.
  runtimeMessage("freed again");
}

// The call is kept as a function so that each row can use another printing routine; it runs in the
// test body, after SetUp has reset the state.
struct FormatCase {
  const char*           name;
  std::function<void()> print;
  std::string           expected;
};
// GoogleTest finds this by argument-dependent lookup and shows the case name; otherwise it would
// dump the bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

const std::string longText(300, 't');

// RuntimeMessages already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LineFormats : public RuntimeMessages, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(LineFormats, GiveOneLine) {
  GetParam().print();
  // Comparing with a one-element list also proves that the text went out as a single message.
  EXPECT_EQ(lines(), Lines{GetParam().expected});
}

// The cut at 160 applies to the name alone: 300 letters become 160, and the number still follows
// whole. The two leading spaces of a matrix element are not counted in the 160. The empty vector
// passes null with a count of 0, so its data must not be read.
INSTANTIATE_TEST_SUITE_P(
    Messages, LineFormats,
    ::testing::Values(
        FormatCase{"RealWithSixteenDigits", [] { messageWithReal("x", 1.0 / 3.0); },
                   "x 0.3333333333333333"},
        FormatCase{"RealTextCutAt160", [] { messageWithReal(longText.c_str(), 0.25); },
                   std::string(160, 't') + " 0.25"},
        FormatCase{"RealLargeExponent", [] { messageWithReal("big", -1.5e300); },
                   "big -1.5E+300"},
        FormatCase{"Integer", [] { messageWithInteger("n", -42); }, "n -42"},
        FormatCase{"IntegerTextCutAt160", [] { messageWithInteger(longText.c_str(), 7); },
                   std::string(160, 't') + " 7"},
        FormatCase{"MatrixElement", [] { printMatrixElement("A", 2, 3, 1.5); },
                   "  A[2, 3] = 1.5"},
        FormatCase{"MatrixElementNameCutAt160",
                   [] { printMatrixElement(longText.c_str(), 12, 345, -2.5e-10); },
                   "  " + std::string(160, 't') + "[12, 345] = -2.5E-10"},
        FormatCase{"RealValue", [] { EXPECT_EQ(printRealValue("v", 2.5), 0); }, "v 2.5"},
        FormatCase{"EmptyVector", [] { printRealVector("v", nullptr, 0); }, "v = {}"},
        FormatCase{"Vector",
                   [] {
                     const double values[] = {1, 2.5, 3};
                     printRealVector("v", values, 3);
                   },
                   "v = {1, 2.5, 3}"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Joins the lines of a message sent in pieces.
std::string joined(const Lines& pieces) {
  // Adds no separator, so a character lost, doubled or inserted at a split shows up in the
  // comparison.
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

TEST_F(RuntimeMessages, LongVectorIsSentInPiecesWithoutLosingValues) {
  std::vector<double> values(400);
  std::string expected = "v = {";
  for (size_t k = 0; k < values.size(); ++k) {
    // Each number takes up to 13 characters, as in "-1.23456E-300", plus 2 for the separator. 400
    // of them make about 6000 characters, which cannot fit in one piece of under 2000.
    values[k] = -1.23456e-300 * static_cast<double>(k + 1);  // wide %G fields
    char number[32];
    std::snprintf(number, sizeof number, "%G", values[k]);
    expected += (k > 0 ? ", " : "") + std::string(number);
  }
  expected += "}";
  printRealVector("v", values.data(), static_cast<int>(values.size()));
  Lines pieces = lines();
  ASSERT_GT(pieces.size(), 1u);
  for (const std::string& piece : pieces) EXPECT_LT(piece.size(), 2000u);
  EXPECT_EQ(joined(pieces), expected);
}

TEST_F(RuntimeMessages, LongNamesAreCutToTheirLine) {
  const std::string name(5000, 'n');
  const double one = 1;
  printRealVector(name.c_str(), &one, 1);
  // 1995 letters and the 4 characters of " = {" give 1999, just below the 2000 of a vector piece,
  // so the value starts the next one. For the matrix heading below, 295 + 4 = 299 stays below 300.
  EXPECT_EQ(lines(), (Lines{std::string(1995, 'n') + " = {", "1}"}));
  capture.clear();
  printRealMatrix(name.c_str(), &one, 1, 1, 1);
  EXPECT_EQ(lines(), (Lines{std::string(295, 'n') + " = {", "", "{1}", "", "};"}));
}

TEST_F(RuntimeMessages, MatrixRowsInBraces) {
  // Column-major with a leading dimension of 3: rows (1, 2) and (3, 4).
  const double values[] = {1, 3, 99, 2, 4, 99};
  // Element (i, j), counted from 0, is values[i + 3 * j]: row 0 takes indices 0 and 3, row 1 takes
  // 1 and 4. The 99s at 2 and 5 are padding and must not be printed.
  printRealMatrix("A", values, 2, 2, 3);
  EXPECT_EQ(lines(), (Lines{"A = {", "", "{1, 2}, ", "{3, 4}", "", "};"}));
}

TEST_F(RuntimeMessages, MatrixWithoutRows) {
  // With no rows the data pointer may be null; the heading, both blank lines and the closing brace
  // are still sent.
  printRealMatrix("E", nullptr, 0, 3, 1);
  EXPECT_EQ(lines(), (Lines{"E = {", "", "", "};"}));
}

TEST_F(RuntimeMessages, LongMatrixRowIsSplitBeforeTheNextNumber) {
  const int columns = 60;
  std::vector<double> values(columns, 123456);
  std::string row = "{";
  // The row has 1 + 60 * 6 + 59 * 2 + 1 = 480 characters, so pieces of under 300 need at least one
  // split.
  for (int j = 0; j < columns; ++j) row += (j > 0 ? ", " : "") + std::string("123456");
  row += "}";
  printRealMatrix("R", values.data(), 1, columns, 1);
  Lines all = lines();
  // Heading, blank line, two or more row pieces, blank line and closing brace make six. The check
  // must come before the iterator arithmetic that strips two entries from each end.
  ASSERT_GE(all.size(), 6u);
  Lines pieces(all.begin() + 2, all.end() - 2);
  ASSERT_GT(pieces.size(), 1u);
  // The last piece is left out, as it may be short and ends in "}" instead of a separator.
  for (size_t k = 0; k + 1 < pieces.size(); ++k) {
    EXPECT_GT(pieces[k].size(), 200u);
    EXPECT_LT(pieces[k].size(), 300u);
    EXPECT_EQ(pieces[k].substr(pieces[k].size() - 2), ", ");
  }
  EXPECT_EQ(joined(pieces), row);
}

TEST(ScatterToColumns, WritesOneElementPerColumn) {
  double matrix[6] = {9, 9, 9, 9, 9, 9};  // 2 rows, leading dimension 2
  const int rows[] = {2, 1};
  const double values[] = {5, 7};
  scatterToColumns(matrix, 2, -1, rows, values, 0);
  EXPECT_EQ(std::vector<double>(matrix, matrix + 6), std::vector<double>(6, 9));
  // Value k lands at index 2 * k + rows[k] - 1: 5 goes to 0 + 2 - 1 = 1 and 7 to 2 + 1 - 1 = 2.
  // The third column is beyond the count and keeps its 9s.
  scatterToColumns(matrix, 2, -1, rows, values, 2);
  EXPECT_EQ(std::vector<double>(matrix, matrix + 6), (std::vector<double>{9, 5, 7, 9, 9, 9}));
}

TEST_F(RuntimeMessages, ModelErrorReportsTimeAndTextAndUnwinds) {
  bool unwound = guarded([] { modelError("Division by zero\nin x"); });
  EXPECT_TRUE(unwound);
  EXPECT_EQ(terminateCode, 1);
  EXPECT_EQ(lines(),
            (Lines{"The following error was detected at time: 0.25", "Division by zero\nin x"}));
}

TEST_F(RuntimeMessages, ModelErrorPrintsAndEmptiesTheFunctionStack) {
  // The nodes live in this frame, outside the guarded call, so they remain valid while the error
  // walks them from the innermost outward.
  FunctionStackNode outer{"outerFunction", nullptr};
  FunctionStackNode inner{"innerFunction", &outer};
  functionStack = &inner;
  EXPECT_TRUE(guarded([] { modelError("failed"); }));
  EXPECT_EQ(functionStack, nullptr);
  EXPECT_EQ(lines(), (Lines{"The following error was detected at time: 0.25", "failed",
                            "The stack of functions is:", "innerFunction", "outerFunction"}));
}

TEST_F(RuntimeMessages, SilencedModelErrorStillUnwindsAndEmptiesTheStack) {
  FunctionStackNode node{"wrapped", nullptr};
  functionStack = &node;
  // With this bit set the header, the text and the stack listing are all left out, while the
  // unwinding and the state changes remain.
  printFlags = 0x400;
  EXPECT_TRUE(guarded([] { modelError("quiet"); }));
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(functionStack, nullptr);
  EXPECT_EQ(terminateCode, 1);
}

TEST_F(RuntimeMessages, ModelAssert) {
  EXPECT_FALSE(guarded([] { modelAssert(1, "x>0", "never shown"); }));
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(terminateCode, 0);
  EXPECT_TRUE(guarded([] { modelAssert(0, "x>0", "x must be positive"); }));
  // The condition text is logged ahead of the error header, and the message after it.
  EXPECT_EQ(lines(), (Lines{"x>0", "The following error was detected at time: 0.25",
                            "x must be positive"}));
  EXPECT_EQ(terminateCode, 1);
}

TEST_F(RuntimeMessages, TerminateRequests) {
  // Called without guarded: a terminate request only sets the code and returns, unlike modelError.
  modelTerminate("goal reached");
  EXPECT_EQ(terminateCode, -999);
  modelTerminate("again");  // a second request in the same call logs nothing
  EXPECT_EQ(lines(), (Lines{"Simulation successfully terminated", "goal reached"}));
  capture.clear();

  terminateWithoutMessage();  // overrides -999, logs nothing
  EXPECT_EQ(terminateCode, -998);
  EXPECT_TRUE(lines().empty());
  // Only a pending -999 keeps a request quiet; after -998 the request is logged and the code
  // replaced.
  modelTerminate("after silent");
  EXPECT_EQ(terminateCode, -999);
  EXPECT_EQ(lines(), (Lines{"Simulation successfully terminated", "after silent"}));
}

}  // namespace
