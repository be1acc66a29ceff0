// Access by value reference on the test model, whose outputs, auxiliary
// variables, pass counter and chosen failures show what the generated model
// cannot: refusal order, conversions, the single lazy evaluation per getter and
// the status of a failed evaluation.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "modelfixture.h"

namespace {

using Access = TestModelInstance;

// Test model sizes: np 2, nx 2, ny 1, nu 1, nw 1.
constexpr fmiValueReference p0 = testReference(1, 0);
constexpr fmiValueReference p1 = testReference(1, 1);
constexpr fmiValueReference s0 = testReference(2, 0);
constexpr fmiValueReference s1 = testReference(2, 1);
// The third argument is the evaluation level a reference asks for, held in the top four bits; the
// kind sits in the next four and the index in the low 24. Kind 3, index 0, level 2 gives
// 0x23000000, which is the decimal 587202560 found in the refusal messages below.
constexpr fmiValueReference der0 = testReference(3, 0, 2);
constexpr fmiValueReference out0 = testReference(4, 0, 1);
constexpr fmiValueReference u0 = testReference(5, 0);
constexpr fmiValueReference aux0 = testReference(6, 0, 3);

// ---------------------------------------------------------------------------
// Setters

struct SetCase {
  const char*                    name;
  bool                           initialized;
  std::vector<fmiValueReference> references;
  // Also the position of the refused reference when the case is refused: {p0, kind7, p1} with
  // stored 1 means p0 is written, kind7 is refused and p1 is not reached.
  size_t                         stored;   // references stored before the refusal
  std::string                    message;  // empty: accepted
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SetCase. Without it, a failing case would be printed as raw bytes instead of its name.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class Setting : public Access, public ::testing::WithParamInterface<SetCase> {};

// The kind is tested first, then the lock while initialised, then the index.
TEST_P(Setting, RefusesAtTheFirstBadReference) {
  const SetCase& c = GetParam();
  if (c.initialized) initialize();
  std::vector<fmiReal> values;
  // The value encodes the position (10.0, 11.0, 12.0), so a stored number shows which element of
  // the call it came from.
  for (size_t i = 0; i < c.references.size(); ++i) values.push_back(10.0 + i);
  // A marker that tells the two outcomes apart: an accepted call resets it to 0, a refused one
  // leaves 3. It is set after initialize(), so that nothing done there can replace it.
  m->computedLevel = 3;
  const double p1Before = m->parameters[1];
  hostClearMessages();

  fmiStatus status = fmiSetReal(m, c.references.data(), c.references.size(), values.data());
  if (c.message.empty()) {
    EXPECT_EQ(status, fmiOK);
    EXPECT_EQ(m->computedLevel, 0);
    EXPECT_TRUE(messages().empty());
  } else {
    EXPECT_EQ(status, fmiError);
    EXPECT_EQ(m->computedLevel, 3) << "a refused call leaves the computed level";
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, c.message);
    EXPECT_EQ(messages()[0].status, fmiError);
  }
  // What was stored: the references before the refusal, nothing after it.
  for (size_t i = 0; i < c.references.size(); ++i) {
    const fmiValueReference r = c.references[i];
    // p1 is the one variable watched for a write after the refusal. In Kind7InTheMiddle it stands
    // at position 2 with stored 1, so parameters[1] must keep its earlier value and not become
    // 12.0.
    if (r == p1 && i >= c.stored) {
      EXPECT_EQ(m->parameters[1], p1Before) << i;
    }
    if (i < c.stored) {
      const unsigned kind = valueReferenceKind(r), index = valueReferenceIndex(r);
      // Indexed by the kind, 1 to 6, with a null entry for kind 0. Kinds 7 and above would lie
      // outside the table; the test on c.stored keeps them out, as those references are refused
      // and never counted as stored.
      const fmiReal* arrays[] = {nullptr,         m->parameters, m->states,     m->derivatives,
                                 m->outputs,      m->inputs,     m->auxiliaries};
      EXPECT_EQ(arrays[kind][index], 10.0 + i) << i;
    }
  }
}

// The first kind above the valid range 1 to 6, with index 0 and level 0; in decimal it is
// 117440512.
const fmiValueReference kind7 = 0x07000000u;

// The numbers in the messages are the whole reference in decimal. With two parameters, index 2 is
// the first one too large: testReference(1, 2) is 0x01000002, or 16777218. Before initialisation
// it fails on the index and reads "cannot set"; afterwards the lock answers first and it reads
// "may not change". States and inputs are not locked, so testReference(2, 2) reads "cannot set"
// even while initialised.
INSTANTIATE_TEST_SUITE_P(
    Cases, Setting,
    ::testing::Values(
        SetCase{"EveryKindBeforeInitialization", false,
                {p0, s1, der0, out0, u0, aux0}, 6, ""},
        SetCase{"StatesAndInputsWhileInitialized", true, {s0, s1, u0}, 3, ""},
        SetCase{"LevelBitsAreIgnored", false, {p1 | 0xF0000000u}, 1, ""},
        SetCase{"Kind7InTheMiddle", false, {p0, kind7, p1}, 1,
                "fmiSetReal: cannot set #r117440512#  \n"},
        SetCase{"Kind0", false, {0x00000000u}, 0, "fmiSetReal: cannot set #r0#  \n"},
        SetCase{"Kind15", true, {s0, 0x0F000000u}, 1, "fmiSetReal: cannot set #r251658240#  \n"},
        SetCase{"ParameterIndexBeyondCount", false, {p0, testReference(1, 2)}, 1,
                "fmiSetReal: cannot set #r16777218#  \n"},
        SetCase{"LockComesBeforeIndex", true, {testReference(1, 2)}, 0,
                "fmiSetReal: may not change #r16777218# after initialization\n"},
        SetCase{"ParameterWhileInitialized", true, {s0, p1}, 1,
                "fmiSetReal: may not change #r16777217# after initialization\n"},
        SetCase{"DerivativeWhileInitialized", true, {der0}, 0,
                "fmiSetReal: may not change #r587202560# after initialization\n"},
        SetCase{"OutputWhileInitialized", true, {out0}, 0,
                "fmiSetReal: may not change #r335544320# after initialization\n"},
        SetCase{"AuxiliaryWhileInitialized", true, {aux0}, 0,
                "fmiSetReal: may not change #r905969664# after initialization\n"},
        SetCase{"StateIndexBeyondCountWhileInitialized", true, {testReference(2, 2)}, 0,
                "fmiSetReal: cannot set #r33554434#  \n"},
        SetCase{"LargeIndex", false, {testReference(5, 0x800000)}, 0,
                "fmiSetReal: cannot set #r92274688#  \n"}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// With a count of zero the setters accept null arrays, and the reset of the level does not depend
// on anything having been stored. The level is raised again before each call so that each of the
// three setters is tested by itself.
TEST_F(Access, EmptySetStillInvalidatesTheComputedLevel) {
  initialize();
  m->computedLevel = 4;
  EXPECT_EQ(fmiSetReal(m, nullptr, 0, nullptr), fmiOK);
  EXPECT_EQ(m->computedLevel, 0);
  m->computedLevel = 4;
  EXPECT_EQ(fmiSetInteger(m, nullptr, 0, nullptr), fmiOK);
  EXPECT_EQ(m->computedLevel, 0);
  m->computedLevel = 4;
  EXPECT_EQ(fmiSetBoolean(m, nullptr, 0, nullptr), fmiOK);
  EXPECT_EQ(m->computedLevel, 0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Access, IntegerAndBooleanSettersConvertAndNameTheirLetter) {
  const fmiValueReference refs[] = {p0, p1, s0, s1};
  // Both ends of the 32-bit range are exactly representable in a double, so the comparisons below
  // can be exact.
  const fmiInteger integers[] = {-7, INT32_MAX, INT32_MIN, 0};
  ASSERT_EQ(fmiSetInteger(m, refs, 4, integers), fmiOK);
  EXPECT_EQ(m->parameters[0], -7.0);
  EXPECT_EQ(m->parameters[1], 2147483647.0);
  EXPECT_EQ(m->states[0], -2147483648.0);
  EXPECT_EQ(m->states[1], 0.0);

  // The byte is converted as a signed number and is not normalised to 0 or 1: 0xFF is stored as
  // -1.0 and 0x80 as -128.0.
  const fmiBoolean booleans[] = {fmiTrue, fmiFalse, static_cast<fmiBoolean>(0xFF),
                                 static_cast<fmiBoolean>(0x80)};
  ASSERT_EQ(fmiSetBoolean(m, refs, 4, booleans), fmiOK);
  EXPECT_EQ(m->parameters[0], 1.0);
  EXPECT_EQ(m->parameters[1], 0.0);
  EXPECT_EQ(m->states[0], -1.0);
  EXPECT_EQ(m->states[1], -128.0);

  // These two refusals are checked by status alone. The count of two further down covers just the
  // calls after initialize(), so it relies on the message list having been emptied in between.
  const fmiValueReference bad[] = {kind7};
  EXPECT_EQ(fmiSetInteger(m, bad, 1, integers), fmiError);
  EXPECT_EQ(fmiSetBoolean(m, bad, 1, booleans), fmiError);
  initialize();
  EXPECT_EQ(fmiSetInteger(m, refs, 1, integers), fmiError);
  EXPECT_EQ(fmiSetBoolean(m, refs, 1, booleans), fmiError);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0].text, "fmiSetInteger: may not change #i16777216# after initialization\n");
  EXPECT_EQ(messages()[1].text, "fmiSetBoolean: may not change #b16777216# after initialization\n");
}

TEST_F(Access, SetterMessagesOfTheIntegerAndBooleanKindRefusal) {
  const fmiValueReference bad[] = {kind7};
  const fmiInteger i = 1;
  const fmiBoolean b = fmiTrue;
  EXPECT_EQ(fmiSetInteger(m, bad, 1, &i), fmiError);
  EXPECT_EQ(fmiSetBoolean(m, bad, 1, &b), fmiError);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0].text, "fmiSetInteger: cannot set #i117440512#  \n");
  EXPECT_EQ(messages()[1].text, "fmiSetBoolean: cannot set #b117440512#  \n");
}

// ---------------------------------------------------------------------------
// Getters

TEST_F(Access, GettersRefuseAnInstanceThatIsNotInitialized) {
  const fmiValueReference refs[] = {s0};
  // The 5 in each variable is a marker: it must survive both rounds, as a refused getter writes
  // nothing.
  fmiReal r = 5.0;
  fmiInteger i = 5;
  fmiBoolean b = 5;
  for (int round = 0; round < 2; ++round) {  // before initialisation, after termination
    hostClearMessages();
    EXPECT_EQ(fmiGetReal(m, refs, 1, &r), fmiError);
    EXPECT_EQ(fmiGetInteger(m, refs, 1, &i), fmiError);
    EXPECT_EQ(fmiGetBoolean(m, refs, 1, &b), fmiError);
    // An empty read is refused as well, so the state of the instance is tested before the count
    // matters. This call supplies the fourth message.
    EXPECT_EQ(fmiGetReal(m, nullptr, 0, nullptr), fmiError);
    ASSERT_EQ(messages().size(), 4u);
    EXPECT_EQ(messages()[0].text, "fmiGetReal: comp is not initialized\n");
    EXPECT_EQ(messages()[1].text, "fmiGetInteger: comp is not initialized\n");
    EXPECT_EQ(messages()[2].text, "fmiGetBoolean: comp is not initialized\n");
    for (const HostMessage& msg : messages()) EXPECT_EQ(msg.status, fmiError);
    // Brings the instance into the terminated state that the second round needs; the first round
    // has already run on the new instance.
    initialize();
    EXPECT_EQ(fmiTerminate(m), fmiOK);
  }
  EXPECT_EQ(r, 5.0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(b, 5);
}

TEST_F(Access, EveryKindCanBeRead) {
  initialize();
  // Written past the setter, so the computed level is not reset here. The expected der0 of -0.5 +
  // 0.125 = -0.375 therefore requires that the evaluation takes place in the getter, after this
  // line.
  m->inputs[0] = 0.125;
  // testReference(3, 1) carries level 0 and asks for no evaluation itself. Its value is current
  // because der0, out0 and aux0 in the same call raise the level to 3.
  const fmiValueReference refs[] = {p0, p1, s0, s1, der0, testReference(3, 1), out0, u0, aux0};
  fmiReal values[9] = {};
  ASSERT_EQ(fmiGetReal(m, refs, 9, values), fmiOK);
  // Initialised states are the parameters; der0 = s1 + u, der1 = -s0, out = s0, aux = s0 + s1.
  const std::vector<fmiReal> expected = {0.25, -0.5, 0.25, -0.5, -0.375, -0.25, 0.25, 0.125, -0.25};
  EXPECT_EQ(std::vector<fmiReal>(values, values + 9), expected);
}

TEST_F(Access, OneEvaluationForTheHighestLevelOfAllReferences) {
  initialize();
  const int before = passes();
  // The levels are 2, 3, 1 and 0. The highest is neither first nor last, so a getter that looked
  // at one end of the list, or evaluated once per reference, would fail the checks below.
  const fmiValueReference refs[] = {der0, aux0, out0, s0};
  fmiReal values[4];
  ASSERT_EQ(fmiGetReal(m, refs, 4, values), fmiOK);
  EXPECT_EQ(passes(), before + 1);
  EXPECT_EQ(testModel.requestSeen[passes() - 1], 3);
  EXPECT_EQ(m->computedLevel, 3);

  // The level is valid now: further getters up to it evaluate nothing.
  fmiInteger integers[4];
  fmiBoolean booleans[4];
  ASSERT_EQ(fmiGetInteger(m, refs, 4, integers), fmiOK);
  ASSERT_EQ(fmiGetBoolean(m, refs, 4, booleans), fmiOK);
  EXPECT_EQ(passes(), before + 1);

  // A successful setter makes every computed value stale.
  const fmiReal u = 1.0;
  const fmiValueReference input[] = {u0};
  ASSERT_EQ(fmiSetReal(m, input, 1, &u), fmiOK);
  // Only der0 is read this time, so the new pass is asked for level 2 and not for the 3 of the
  // earlier call.
  ASSERT_EQ(fmiGetReal(m, refs, 1, values), fmiOK);
  EXPECT_EQ(passes(), before + 2);
  EXPECT_EQ(testModel.requestSeen[passes() - 1], 2);
  EXPECT_EQ(values[0], -0.5 + 1.0);
}

TEST_F(Access, ReferencesOfLevel0NeverEvaluate) {
  initialize();
  m->computedLevel = 0;
  const int before = passes();
  // The last entry names derivative 0 without a level. The level in the reference, not the kind,
  // decides whether a pass runs, so this one is read as it is stored.
  const fmiValueReference refs[] = {p0, s0, s1, u0, testReference(3, 0)};
  fmiReal values[5];
  EXPECT_EQ(fmiGetReal(m, refs, 5, values), fmiOK);
  EXPECT_EQ(fmiGetReal(m, nullptr, 0, nullptr), fmiOK);
  EXPECT_EQ(passes(), before);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Access, InvalidReferenceRaisesTheLevelAndIsRefusedAfterTheEvaluation) {
  initialize();
  const int before = passes();
  // The model has one output, so index 1 is invalid, yet its level 4 still counts: the highest
  // level is found before any reference is checked. The pass runs at level 4, s1 is copied, the
  // second reference is refused and s0 is not reached, which leaves two of the 7.0 markers.
  const fmiValueReference refs[] = {s1, testReference(4, 1, 4), s0};
  fmiReal values[3] = {7.0, 7.0, 7.0};
  EXPECT_EQ(fmiGetReal(m, refs, 3, values), fmiError);
  EXPECT_EQ(passes(), before + 1);
  EXPECT_EQ(m->computedLevel, 4);
  EXPECT_EQ(values[0], -0.5);
  EXPECT_EQ(values[1], 7.0);
  EXPECT_EQ(values[2], 7.0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "fmiGetReal: cannot get r#1140850689#\n");
  EXPECT_EQ(messages()[0].status, fmiError);

  fmiInteger i[3] = {};
  fmiBoolean b[3] = {};
  const fmiValueReference kind0[] = {0x00000001u};
  EXPECT_EQ(fmiGetInteger(m, kind0, 1, i), fmiError);
  EXPECT_EQ(fmiGetBoolean(m, kind0, 1, b), fmiError);
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[1].text, "fmiGetInteger: cannot get i#1#\n");
  EXPECT_EQ(messages()[2].text, "fmiGetBoolean: cannot get b#1#\n");
}

// Stored values as the integer and boolean getters return them.
struct ConversionCase {
  const char* name;
  double      stored;
  fmiInteger  integer;
  // The low byte of the integer result: -2.9 becomes -2, whose low byte is 0xFE, and 256.0 becomes
  // 0x100, whose low byte is 0. A value that is not zero can thus read as false.
  int         booleanByte;  // the byte returned, 0 to 255
};
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public Access, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversion, TruncatesTowardZero) {
  const ConversionCase& c = GetParam();
  initialize();
  // Written directly into the state. s0 has level 0, so the getters run no pass and read exactly
  // this value.
  m->states[0] = c.stored;
  const fmiValueReference refs[] = {s0};
  fmiReal r = 0;
  fmiInteger i = 12345;
  fmiBoolean b = 99;
  ASSERT_EQ(fmiGetReal(m, refs, 1, &r), fmiOK);
  ASSERT_EQ(fmiGetInteger(m, refs, 1, &i), fmiOK);
  ASSERT_EQ(fmiGetBoolean(m, refs, 1, &b), fmiOK);
  // NaN compares unequal to itself, so EXPECT_EQ could not confirm it.
  if (std::isnan(c.stored)) {
    EXPECT_TRUE(std::isnan(r));
  } else {
    EXPECT_EQ(r, c.stored);
  }
  EXPECT_EQ(i, c.integer);
  // Compared as an unsigned byte, because a signed fmiBoolean would deliver 0xFE as -2 and not
  // match the 254 of the table.
  EXPECT_EQ(static_cast<unsigned char>(b), c.booleanByte);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The rows around 2^31 separate truncation from saturation: 2147483647.75 truncates to INT32_MAX,
// while 2147483648.0 no longer fits and is held at INT32_MAX. The byte follows from the held
// integer, hence 0xFF at the upper end and 0 for INT32_MIN (0x80000000). NaN gives 0 in both.
INSTANTIATE_TEST_SUITE_P(
    Values, Conversion,
    ::testing::Values(ConversionCase{"One", 1.0, 1, 1}, ConversionCase{"Zero", 0.0, 0, 0},
                      ConversionCase{"PointSeven", 0.7, 0, 0},
                      ConversionCase{"PointFive", 0.5, 0, 0},
                      ConversionCase{"TwoPointNine", 2.9, 2, 2},
                      ConversionCase{"MinusTwoPointNine", -2.9, -2, 0xFE},
                      ConversionCase{"MinusTwoPointFive", -2.5, -2, 0xFE},
                      ConversionCase{"Two", 2.0, 2, 2}, ConversionCase{"Two56", 256.0, 256, 0},
                      ConversionCase{"MinusOne", -1.0, -1, 0xFF},
                      ConversionCase{"LargestInteger", 2147483647.0, INT32_MAX, 0xFF},
                      ConversionCase{"JustBelowTwoTo31", 2147483647.75, INT32_MAX, 0xFF},
                      ConversionCase{"TwoTo31Saturates", 2147483648.0, INT32_MAX, 0xFF},
                      ConversionCase{"MinusTwoTo31", -2147483648.0, INT32_MIN, 0},
                      ConversionCase{"JustBeyondMinusTwoTo31", -2147483648.75, INT32_MIN, 0},
                      ConversionCase{"HugeSaturates", 1e300, INT32_MAX, 0xFF},
                      ConversionCase{"MinusHugeSaturates", -1e300, INT32_MIN, 0},
                      ConversionCase{"Infinity", inf, INT32_MAX, 0xFF},
                      ConversionCase{"MinusInfinity", -inf, INT32_MIN, 0},
                      ConversionCase{"NaN", nan, 0, 0}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
      // The name becomes part of the test's name, where GoogleTest takes only letters, digits and
      // underscores, and it must be unique within the suite.
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// A failed evaluation behind a getter: nothing is written.

struct GetFailureCase {
  const char* name;
  int         function;  // 0 real, 1 integer, 2 boolean
  PassOutcome outcome;
  int         QiErr;
  // The same model error gives fmiDiscard from the real getter but fmiError from the integer and
  // boolean getters.
  fmiStatus   status;
};
void PrintTo(const GetFailureCase& c, std::ostream* os) { *os << c.name; }

class GetFailure : public Access, public ::testing::WithParamInterface<GetFailureCase> {};

TEST_P(GetFailure, StatusAndMessage) {
  const GetFailureCase& c = GetParam();
  for (fmiBoolean logging : {fmiTrue, fmiFalse}) {
    SCOPED_TRACE(logging ? "logging on" : "logging off");
    initialize();
    fmiSetDebugLogging(m, logging);
    // Chosen after initialize(), so that the failure meets the getter's pass and not one made
    // during initialisation.
    nextPass(c.outcome);
    // der0, at level 2, is what forces the pass. s0 stands first and needs none, so its untouched
    // 9 shows that the evaluation comes before the first write.
    const fmiValueReference refs[] = {s0, der0};
    fmiReal r[2] = {9, 9};
    fmiInteger i[2] = {9, 9};
    fmiBoolean b[2] = {9, 9};
    fmiStatus status = c.function == 0   ? fmiGetReal(m, refs, 2, r)
                       : c.function == 1 ? fmiGetInteger(m, refs, 2, i)
                                         : fmiGetBoolean(m, refs, 2, b);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(r[0], 9);
    EXPECT_EQ(i[0], 9);
    EXPECT_EQ(b[0], 9);
    const char* names[] = {"fmiGetReal", "fmiGetInteger", "fmiGetBoolean"};
    // For RealModelError this gives "fmiGetReal: dsblock_ failed, QiErr = 1" and a newline.
    const std::string expected = std::string(names[c.function]) +
                                 ": dsblock_ failed, QiErr = " + std::to_string(c.QiErr) + "\n";
    // A Discard reaches the host only while logging is on.
    if (logging || c.status >= fmiError) {
      EXPECT_EQ(lastText(), expected);
      EXPECT_EQ(lastStatus(), c.status);
    } else {
      EXPECT_TRUE(messages().empty());
    }
    resetTestModel();
    fmiTerminate(m);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, GetFailure,
    ::testing::Values(
        GetFailureCase{"RealModelError", 0, PassOutcome::modelError, 1, fmiDiscard},
        GetFailureCase{"RealTerminate", 0, PassOutcome::terminate, -999, fmiError},
        GetFailureCase{"RealSilentTerminate", 0, PassOutcome::silentTerminate, -998, fmiError},
        GetFailureCase{"IntegerModelError", 1, PassOutcome::modelError, 1, fmiError},
        GetFailureCase{"IntegerTerminate", 1, PassOutcome::terminate, -999, fmiError},
        GetFailureCase{"BooleanModelError", 2, PassOutcome::modelError, 1, fmiError},
        GetFailureCase{"BooleanSilentTerminate", 2, PassOutcome::silentTerminate, -998, fmiError}),
    [](const ::testing::TestParamInfo<GetFailureCase>& info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// Strings are not supported.

TEST_F(Access, StringFunctionsOnlyWarnInEveryState) {
  // kind7 would be refused by the other setters and getters. Here it brings no error, as the
  // references are not examined.
  const fmiValueReference refs[] = {kind7, s0};
  fmiString in[] = {"a", "b"};
  fmiString out[] = {"keep", "keep"};
  for (int state = 0; state < 3; ++state) {  // created, initialised, terminated
    // Each round builds on the state left by the one before, so the order created, initialised,
    // terminated cannot be changed.
    if (state == 1) initialize();
    if (state == 2) fmiTerminate(m);
    hostClearMessages();
    // A marker again: unlike the numeric setters, fmiSetString must not reset the level.
    m->computedLevel = 2;
    const double s0Before = m->states[0];
    EXPECT_EQ(fmiSetString(m, refs, 2, in), fmiWarning);
    EXPECT_EQ(fmiGetString(m, refs, 2, out), fmiWarning);
    EXPECT_EQ(m->computedLevel, 2);
    EXPECT_EQ(m->states[0], s0Before);
    EXPECT_STREQ(out[0], "keep");
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].text, "fmiSetString: not supported\n");
    EXPECT_EQ(messages()[1].text, "fmiGetString: not supported\n");
    EXPECT_EQ(messages()[0].status, fmiWarning);
  }
  // Switching logging off silences the message but leaves the returned status at fmiWarning.
  fmiSetDebugLogging(m, fmiFalse);
  hostClearMessages();
  EXPECT_EQ(fmiSetString(m, refs, 2, in), fmiWarning);
  EXPECT_EQ(fmiGetString(m, refs, 2, out), fmiWarning);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
