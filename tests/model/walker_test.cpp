// declare_ over a variable table of its own: every kind, the record-once bit of
// outputs, inputs and auxiliary variables, a skipped entry, and aliases of every
// kind with positive, zero and negative signs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "walkfixture.h"

namespace {

// The bit lies above the three low bits that tell the kinds apart, so it can be ORed onto an
// input, output or auxiliary kind without changing which kind it is.
constexpr int recordOnce = 0x20;
// An alias keeps its target code from bit 3 up, so codes 4 to 7 also set the bit 0x20: aliasOf(5)
// adds 0x28. In an alias that bit belongs to the code, and wAlias still lands in matrix 2. The
// codes are not the kind numbers: code 1 reaches s, which is kind 2.
constexpr int aliasOf(int code) { return kindAlias | (code << 3); }

}  // namespace

// The table this program brings in place of a generated model's.
const ModelVariable modelVariables[] = {
    {kindNone, "skipped", "", 5.0, 0},
    {0x4601, "p", "parameter", 2.5, 0},
    {kindInput | recordOnce, "uOnce", "", 0.0, 0},
    {kindInput, "u", "", 0.0, 1},
    {kindOutput | recordOnce, "yOnce", "", 0.0, 0},
    {kindOutput, "y", "", 0.0, 1},
    {kindAuxiliary | recordOnce, "wOnce", "", 0.0, 0},
    {kindAuxiliary, "w", "", 0.0, 1},
    {0x4402, "s", "", 4.0, 0},
    {kindDerivative | recordOnce, "der(s)", "", 0.0, 0},  // the bit means nothing here
    {aliasOf(1), "sNegated", "", -1.0, 0},
    {aliasOf(1), "sZeroSign", "", 0.0, 0},
    {aliasOf(7), "pNegated", "", -1.0, 0},
    {aliasOf(3), "yOnceAlias", "", 1.0, 0},
    {aliasOf(5), "wAlias", "", 1.0, 1},
    {aliasOf(2), "uOnceNegated", "", -0.5, 0},
    {aliasOf(6), "derNegated", "", -2.0, 0},
};
// 17 entries, the skipped one included.
const int modelVariableCount = sizeof modelVariables / sizeof modelVariables[0];

namespace {

using Row = std::array<int, 4>;

// Counts per kind: parameters 1, states 1, derivatives 1, outputs 2, inputs 2,
// auxiliary variables 2.
class OwnTable : public ::testing::Test {
 protected:
  OwnTable() : w({0, 1, 1, 1, 2, 2, 2}) {
    // These assignments replace whole vectors of the fixture, so each list ends with a 0 for the
    // spare element. They must come before a walk, which takes the data pointers anew.
    w.values[1] = {2.5, 0};
    w.values[2] = {4.0, 0};
    w.values[3] = {-1.25, 0};
    w.values[4] = {10, 20, 0};
    w.values[5] = {0.1, 0.2, 0};
    w.values[6] = {30, 1e39, 0};  // beyond the float range
  }
  WalkFixture w;
};

TEST_F(OwnTable, IdleAppliesStartValuesByIndex) {
  double parameters[2] = {9, 9};
  double states[2] = {9, 9};
  // Set by hand, since walk() passes null for both arrays and this phase writes to them.
  resultPhase = 0;
  int QiErr = 0;
  declare_(states, parameters, &QiErr);
  EXPECT_EQ(parameters[0], 2.5);
  EXPECT_EQ(states[0], 4.0);
  // Slot 1 keeps its 9: neither the aliases of p and s nor any other entry writes a start value
  // there.
  EXPECT_EQ(parameters[1], 9);
  EXPECT_EQ(states[1], 9);
}

TEST_F(OwnTable, Phase1SendsRecordOnceSignalsToData1) {
  w.walk(1);
  // p, uOnce, yOnce and wOnce. The five for the second matrix are u, y, w, s and der(s), which
  // ignores its record-once bit.
  EXPECT_EQ(nData1Signals, 4);
  EXPECT_EQ(nData2Signals, 5);
  EXPECT_EQ(nAliasSignals, 7);
  // A negative column means data1, a positive one data2. Both count from 1 in table order, so the
  // inputs uOnce and u get -2 and 1, ahead of the outputs.
  EXPECT_EQ(w.columnsOf(1), (std::vector<int>{-1}));
  EXPECT_EQ(w.columnsOf(5), (std::vector<int>{-2, 1}));
  EXPECT_EQ(w.columnsOf(4), (std::vector<int>{-3, 2}));
  EXPECT_EQ(w.columnsOf(6), (std::vector<int>{-4, 3}));
  EXPECT_EQ(w.columnsOf(2), (std::vector<int>{4}));
  EXPECT_EQ(w.columnsOf(3), (std::vector<int>{5}));
  EXPECT_TRUE(w.guardsIntact());
}

TEST_F(OwnTable, Phase3AliasesRepeatTheirVariablesRowWithTheirSign) {
  // Phase 1 has to run first: its three counters size the phase 3 tables, here 1 + 4 + 5 + 7 = 17
  // rows with the time row.
  w.walk(1);
  w.walk(3);
  ASSERT_EQ(w.rows, 17);  // the skipped entry gets no row
  EXPECT_EQ(rowsFilled, 17);
  struct Expected {
    const char* name;
    Row         info;
  };
  // Column 1 of both matrices is time, so a signal's column is one more than its phase 1 number:
  // uOnce, -2, becomes {1, 3}. An alias copies that row and negates the column if its start value
  // is negative, whatever the size: -0.5 gives {1, -3}. Zero counts as positive.
  const Expected rows[] = {
      {"p", {1, 2, 0, -1}},           {"uOnce", {1, 3, 0, -1}},
      {"u", {2, 2, 0, -1}},           {"yOnce", {1, 4, 0, -1}},
      {"y", {2, 3, 0, -1}},           {"wOnce", {1, 5, 0, -1}},
      {"w", {2, 4, 0, -1}},           {"s", {2, 5, 0, -1}},
      {"der(s)", {2, 6, 0, -1}},      {"sNegated", {2, -5, 0, -1}},
      {"sZeroSign", {2, 5, 0, -1}},   {"pNegated", {1, -2, 0, -1}},
      {"yOnceAlias", {1, 4, 0, -1}},  {"wAlias", {2, 4, 0, -1}},
      {"uOnceNegated", {1, -3, 0, -1}}, {"derNegated", {2, -6, 0, -1}},
  };
  // Row 0 is the time row, filled by the fixture, so table row r matches rows[r - 1].
  for (int r = 1; r < 17; ++r) {
    const Expected& e = rows[r - 1];
    ASSERT_NE(w.names[r], nullptr) << r;
    EXPECT_EQ(std::string(w.names[r]), e.name);
    EXPECT_EQ(w.dataInfoRow(r), e.info) << e.name;
  }
  EXPECT_EQ(std::string(w.descriptions[1]), "parameter");
  EXPECT_TRUE(w.guardsIntact());
}

TEST_F(OwnTable, Phases5And7GatherTheirSignals) {
  w.walk(1);
  w.walk(5);
  const float g = WalkFixture::guardValue;
  // Two rows for time and four signals plus the guard make 11 floats. The walk leaves the time
  // column at the guard value and stores each signal twice, once per row.
  EXPECT_EQ(w.data1, (std::vector<float>{g, g, 2.5f, 2.5f, 0.1f, 0.1f, 10, 10, 30, 30, g}));
  w.walk(7);
  // Time, five signals and the guard. The size is asserted because the lines below index up to 6.
  ASSERT_EQ(w.data2.size(), 7u);
  EXPECT_EQ(w.data2[0], g);
  EXPECT_EQ(w.data2[1], 0.2f);
  EXPECT_EQ(w.data2[2], 20.0f);
  EXPECT_TRUE(std::isinf(w.data2[3]) && w.data2[3] > 0);  // 1e39 as the nearest float
  EXPECT_EQ(w.data2[4], 4.0f);
  EXPECT_EQ(w.data2[5], -1.25f);
  EXPECT_EQ(w.data2[6], g);
}

}  // namespace
