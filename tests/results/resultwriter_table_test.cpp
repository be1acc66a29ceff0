// The writer of "dsres.mat" on a small model of its own: no parameters (so
// "data_1" holds only the two times), kinds without variables, an entry of no
// kind, and an alias with a negative sign.
#include <gtest/gtest.h>

#include "matfixture.h"
#include "model/model.h"
#include "results/results.h"

// ---------------------------------------------------------------------------
// The model: one state s with its derivative, an output o, the negated alias
// of s, and an entry of no kind that gets no row.
const ModelVariable modelVariables[] = {
    {0x4402, "s", "the state", 2.0, 0},
    {0x0000, "skipped", "", 0.0, 0},
    {0x4003, "der(s)", "", 0.0, 0},
    {0x4004, "o", "", 0.0, 0},
    {0x000F, "minus_s", "", -1.0, 0},
};
// Counts table entries, not rows of the file: it is 5 because the entry of no kind is included.
// The file also has 5 names, but those are Time and the four entries that get a row.
const int modelVariableCount = sizeof modelVariables / sizeof modelVariables[0];
const char modelGuid[] = "{00000000-0000-0000-0000-000000000000}";
const fmiValueReference stateValueReferences[] = {0x02000000u};

void modelDimensions(int* nx, int* unused2, int* nu, int* ny, int* nw, int* np, int* nrelOut,
                     int* unused8, int* unused9) {
  *nx = 1;
  *unused2 = 0;
  *nu = 0;
  *ny = 1;
  *nw = 0;
  *np = 0;
  *nrelOut = 0;
  *unused8 = 0;
  *unused9 = 0;
}

void driverDimensions(int* nx, int* unused2, int* nu, int* ny, int* nw, int* np,
                      int* nrelPredictOut, int* nrelOut, int* unused9, int* unused10) {
  // modelDimensions has no parameter for nrelPredictOut, so this call leaves it unwritten and the
  // next line must set it.
  modelDimensions(nx, unused2, nu, ny, nw, np, nrelOut, unused9, unused10);
  *nrelPredictOut = 0;
  *nrelOut = 0;
}

// The rest of what a generated model provides; the writer uses none of it.
int    skipInitialEquations = 0;
int    sectionHookSwitch = 0;
// The dimensions above report no relations, but C++ has no arrays of length zero, so these keep
// one element.
int    relationEvaluated[1];
int    relationState[1];
double savedIndicators[2];
double indicatorHistory[8];
int    relationPredictable[1];
double sampleCounter[1];
double sampleNextCounter[1];
int    sampleInitialized[1];
int    sampleActive[1];
void modelEquations(int*, int*, double*, double*, double*, double*, double*, int*, int*,
                    double*, double*, double*, double*, double*, int*, int*, int*) {}
void equationSectionHook(double*, double*, double*, double*, double*, int*, int*, double*,
                         double*, double*, double*, double*, int*, int*, int, int, int, int) {}
void clearModelMemory() {}
void stateDeltaHook(int, double*, double*) {}
int modelStructureInfo(int*, int*, int*, int*, void*, double*, void*, double*, void*, void*,
                       void*, int*, void*, int*) {
  return 0;
}
void clearSampleActive() {}

namespace {

// Holds one writer state and the arrays passed to it. The state starts zeroed, so the close in
// TearDown also works when a test stops before preparing, and a second close after the test's own
// returns 0.
class TableWriterTest : public ScratchDirTest {
 protected:
  void TearDown() override {
    resultClose(&state_);
    ScratchDirTest::TearDown();
  }
  ResultFileState state_{};
  double parameters_[1] = {};
  double states_[1] = {0.75};
  double derivatives_[1] = {-3.0};
  double outputs_[1] = {12.5};
  double inputs_[1] = {};
  double auxiliaries_[1] = {};
};

TEST_F(TableWriterTest, NoConstantSignalsAndANegatedAlias) {
  ASSERT_EQ(resultPrepare(&state_), 0);
  EXPECT_EQ(state_.nRows, 5);
  // Every kind from 1 to 6 gets a column array, even those without a variable in this model; index
  // 0 is left out of the check.
  for (int k = 1; k < 7; ++k) EXPECT_NE(state_.columnArrays[k], nullptr) << "kind " << k;
  ASSERT_EQ(resultStart(&state_, 0.5, 1e-9, parameters_, states_, derivatives_, outputs_,
                        inputs_, auxiliaries_),
            0)
      << amatError;
  ASSERT_EQ(resultAppendRow(&state_, 0.5, 1e-9, parameters_, states_, derivatives_, outputs_,
                            inputs_, auxiliaries_),
            0);
  ASSERT_EQ(resultClose(&state_), 0);

  MatFile mat = readWithMatio("dsres.mat");
  ASSERT_TRUE(mat.opened);
  EXPECT_EQ(mat.matrices["name"].columnTexts(),
            (std::vector<std::string>{"Time", "s", "der(s)", "o", "minus_s"}));
  std::vector<std::string> descriptions = mat.matrices["description"].columnTexts();
  ASSERT_EQ(descriptions.size(), 5u);
  EXPECT_EQ(descriptions[1], "the state");

  const MatData& info = mat.matrices["dataInfo"];
  ASSERT_EQ(info.rows, 4);
  ASSERT_EQ(info.cols, 5);
  // One line per name: the matrix (0 for Time, 1 for data_1, 2 for data_2), then the signed
  // column. The last line, {2, -2, 0, -1}, makes minus_s the negative of column 2, which is s. The
  // file stores the table transposed, hence at(j, i).
  const int expectedInfo[5][4] = {
      {0, 1, 0, -1}, {2, 2, 0, -1}, {2, 3, 0, -1}, {2, 4, 0, -1}, {2, -2, 0, -1}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(info.at(j, i), expectedInfo[i][j]) << i << "," << j;

  const MatData& data1 = mat.matrices["data_1"];
  ASSERT_EQ(data1.rows, 1);
  ASSERT_EQ(data1.cols, 2);
  EXPECT_EQ(data1.at(0, 0), 0.5f);
  // The file holds floats, so the expected value must be 1e-9f; the double 1e-9 would not compare
  // equal.
  EXPECT_EQ(data1.at(0, 1), 1e-9f);

  const MatData& data2 = mat.matrices["data_2"];
  ASSERT_EQ(data2.rows, 4);
  ASSERT_EQ(data2.cols, 1);
  // Time, s, der(s) and o, taken from the arrays: s is 0.75 from states_, not the 2.0 of its table
  // entry. The alias adds no fifth value, since it reads column 2 with its sign turned.
  EXPECT_EQ(data2.values, (std::vector<double>{0.5, 0.75, -3.0, 12.5}));
}

}  // namespace
