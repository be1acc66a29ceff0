// The generated variable table of the model, its dimensions and identification
// block, and every phase of declare_ over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "model/model.h"
#include "walkfixture.h"

namespace {

using Row = std::array<int, 4>;

TEST(ModelData, Dimensions) {
  int d[9];
  // No expected count is -1, so an output that the function fails to write shows up in the
  // comparison.
  for (int& v : d) v = -1;
  modelDimensions(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]);
  EXPECT_EQ(std::vector<int>(d, d + 9), (std::vector<int>{2, 0, 1, 0, 0, 4, 0, 0, 0}));
  int e[10];
  for (int& v : e) v = -1;
  driverDimensions(&e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6], &e[7], &e[8], &e[9]);
  EXPECT_EQ(std::vector<int>(e, e + 10), (std::vector<int>{2, 0, 1, 0, 0, 4, 0, 0, 0, 0}));
}

TEST(ModelData, GuidIsABraceEnclosedLowerCaseGuid) {
  // Two braces around 36 characters make 38. The length is asserted first because the checks below
  // index up to 37.
  ASSERT_EQ(std::strlen(modelGuid), 38u);
  EXPECT_EQ(modelGuid[0], '{');
  EXPECT_EQ(modelGuid[37], '}');
  for (int i = 1; i < 37; ++i) {
    char c = modelGuid[i];
    // The groups have 8, 4, 4, 4 and 12 digits. With the brace at index 0 the first group fills 1
    // to 8, which puts the dashes at 9, 14, 19 and 24.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      EXPECT_EQ(c, '-') << i;
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)) << i;
    }
  }
}

TEST(ModelData, StateValueReferences) {
  EXPECT_EQ(stateValueReferences[0], 0x02000000u);
  EXPECT_EQ(stateValueReferences[1], 0x02000001u);
}

// Counts per kind: parameters 4, states 2, derivatives 2, outputs 0, inputs 1,
// auxiliary variables 0.
class Walk : public ::testing::Test {
 protected:
  // The position in this list is the kind number that also indexes the fixture's columns and
  // values and the global columnCursors: 1 for parameters, 2 for states, 3 for derivatives, 5 for
  // inputs.
  Walk() : w({0, 4, 2, 2, 0, 1, 0}) {}
  WalkFixture w;
};

TEST_F(Walk, IdleAppliesStartValuesToParametersAndStatesOnly) {
  // Each array has one element more than the model uses; its 9 has to survive, which catches a
  // write past the end.
  double parameters[5] = {9, 9, 9, 9, 9};
  double states[3] = {9, 9, 9};
  w.prepare(1);  // walk state as phase 1 left it
  nData1Signals = 77;
  resultPhase = 0;
  int QiErr = 0;
  declare_(states, parameters, &QiErr);
  EXPECT_EQ(std::vector<double>(parameters, parameters + 5),
            (std::vector<double>{1.0, 0.3, 0.0, 0.0, 9}));
  EXPECT_EQ(std::vector<double>(states, states + 3), (std::vector<double>{0.0, 0.0, 9}));
  EXPECT_EQ(QiErr, 0);
  EXPECT_EQ(nData1Signals, 77);
  EXPECT_EQ(columnCursors[1], w.columns[1].data());
  EXPECT_EQ(w.columns[1][0], WalkFixture::guardColumn);
  EXPECT_EQ(resultPhase, 0);
}

// Parameters get negative numbers for the first data matrix, the other variables positive ones for
// the second. These follow the table order: u 1, x1 2, der(x1) 3, x2 4, der(x2) 5. The output y is
// an alias of x1 and takes no column of its own.
TEST_F(Walk, Phase1NumbersTheColumns) {
  w.walk(1);
  EXPECT_EQ(nData1Signals, 4);
  EXPECT_EQ(nData2Signals, 5);
  EXPECT_EQ(nAliasSignals, 1);
  EXPECT_EQ(w.columnsOf(1), (std::vector<int>{-1, -2, -3, -4}));
  EXPECT_EQ(w.columnsOf(2), (std::vector<int>{2, 4}));
  EXPECT_EQ(w.columnsOf(3), (std::vector<int>{3, 5}));
  EXPECT_EQ(w.columnsOf(5), (std::vector<int>{1}));
  // Each cursor has to stop on the last element of its array, just behind the entries it has
  // written.
  for (int k : {1, 2, 3, 5}) EXPECT_EQ(columnCursors[k], w.columns[k].data() + w.columns[k].size() - 1);
  EXPECT_TRUE(w.guardsIntact());
  EXPECT_EQ(resultPhase, 1);
}

TEST_F(Walk, Phase3FillsNamesAndDataInfoRows) {
  w.walk(1);
  w.walk(3);
  // One row for the time, four parameters, five columns of the second matrix and one alias make
  // 11. The loops below index by this count, so a mismatch ends the test here.
  ASSERT_EQ(w.rows, 11);
  EXPECT_EQ(rowsFilled, 11);
  const std::vector<std::string> names = {"Time", "w", "z", "x1_0", "x2_0", "u", "x1",
                                          "der(x1)", "x2", "der(x2)", "y"};
  // The second number is the column from phase 1 plus one, since the time comes first: x1 has
  // column 2 and gets 3. Its alias y has the same row.
  const std::vector<Row> info = {WalkFixture::timeRow, {1, 2, 0, -1}, {1, 3, 0, -1},
                                 {1, 4, 0, -1}, {1, 5, 0, -1}, {2, 2, 0, -1}, {2, 3, 0, -1},
                                 {2, 4, 0, -1}, {2, 5, 0, -1}, {2, 6, 0, -1}, {2, 3, 0, -1}};
  for (int r = 0; r < 11; ++r) {
    ASSERT_NE(w.names[r], nullptr) << r;
    EXPECT_EQ(w.names[r], names[r]) << r;
    EXPECT_EQ(w.dataInfoRow(r), info[r]) << names[r];
  }
  // Row 0 is the time, which has no entry in the variable table, so row r belongs to entry r - 1.
  for (int r = 1; r < 11; ++r) {
    // The table's own texts, not copies.
    EXPECT_EQ(w.names[r], modelVariables[r - 1].name);
    EXPECT_EQ(w.descriptions[r], modelVariables[r - 1].description);
  }
  EXPECT_TRUE(w.guardsIntact());
}

TEST_F(Walk, Phase5StoresParametersAsFloatsInBothRowsOfData1) {
  // Phase 1 has to run first, because the later phases place values by the columns it assigns.
  w.walk(1);
  w.values[1] = {2.0, 0.3, -7.5, 1e-3, 0};  // read from the arrays, not the table
  w.values[2] = {11, 12, 0};
  w.walk(5);
  const float g = WalkFixture::guardValue;
  // Parameter k fills places 2k and 2k + 1, one for each matrix row, so z as the second is at 4
  // and 5. The first two places belong to the time and stay untouched, and the state values 11 and
  // 12 do not appear.
  EXPECT_EQ(w.data1, (std::vector<float>{g, g, 2.0f, 2.0f, 0.3f, 0.3f, -7.5f, -7.5f, 1e-3f,
                                         1e-3f, g}));
  EXPECT_NE(static_cast<double>(w.data1[4]), 0.3);  // a 32-bit float, not the double
}

TEST_F(Walk, Phase7StoresOneRowOfData2) {
  w.walk(1);
  w.values[1] = {1, 2, 3, 4, 0};
  w.values[2] = {0.5, -0.25, 0};   // x1, x2
  w.values[3] = {10, 20, 0};       // der(x1), der(x2)
  w.values[5] = {0.125, 0};        // u
  w.walk(7);
  const float g = WalkFixture::guardValue;
  // Each value stands at the index of its column, such as x2 at 4. Place 0 is left for the time,
  // and the alias y adds nothing.
  EXPECT_EQ(w.data2, (std::vector<float>{g, 0.125f, 0.5f, 10, -0.25f, 20, g}));
}

// Phases without work of their own change nothing, start values included.
class RestingPhase : public Walk, public ::testing::WithParamInterface<int> {};

// The working phases run first, so that all buffers hold real contents and a resting phase that
// cleared or rewrote them would be noticed.
TEST_P(RestingPhase, ChangesNothing) {
  w.values[1] = {1, 2, 3, 4, 0};
  w.walk(1);
  w.walk(3);
  w.walk(5);
  w.walk(7);
  const WalkFixture before = w;
  const int counts[] = {nData1Signals, nData2Signals, nAliasSignals, rowsFilled, nRows};
  int* cursors[7];
  std::copy(columnCursors, columnCursors + 7, cursors);
  // The idle phase would put start values here; a resting phase has to leave every 9 in place.
  double parameters[5] = {9, 9, 9, 9, 9};
  double states[3] = {9, 9, 9};

  resultPhase = GetParam();
  int QiErr = 0;
  declare_(states, parameters, &QiErr);

  EXPECT_EQ(std::vector<double>(parameters, parameters + 5), std::vector<double>(5, 9));
  EXPECT_EQ(std::vector<double>(states, states + 3), std::vector<double>(3, 9));
  EXPECT_EQ(w.columns, before.columns);
  EXPECT_EQ(w.names, before.names);
  EXPECT_EQ(w.dataInfo, before.dataInfo);
  EXPECT_EQ(w.data1, before.data1);
  EXPECT_EQ(w.data2, before.data2);
  const int countsAfter[] = {nData1Signals, nData2Signals, nAliasSignals, rowsFilled, nRows};
  EXPECT_TRUE(std::equal(counts, counts + 5, countsAfter));
  EXPECT_TRUE(std::equal(cursors, cursors + 7, columnCursors));
  EXPECT_EQ(resultPhase, GetParam());
  EXPECT_EQ(QiErr, 0);
}

INSTANTIATE_TEST_SUITE_P(Phases, RestingPhase, ::testing::Values(2, 4, 6, 8, 9, 10, -1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Test names cannot contain a minus sign. They must also be unique, so
                           // a second negative phase would need a name of its own.
                           return info.param < 0 ? std::string("Negative")
                                                 : "Phase" + std::to_string(info.param);
                         });

TEST_F(Walk, QiErrIsNeverWritten) {
  double parameters[5] = {};
  double states[3] = {};
  for (int given : {0, 42, -999}) {
    // The ascending order matters: phase 1 numbers the columns that phases 3, 5 and 7 use.
    for (int phase = 0; phase <= 9; ++phase) {
      if (phase == 0) {
        resultPhase = 0;
        int QiErr = given;
        declare_(states, parameters, &QiErr);
        EXPECT_EQ(QiErr, given);
      } else {
        EXPECT_EQ(w.walk(phase, given), given) << "phase " << phase;
      }
    }
  }
}

}  // namespace
