// The driver tests' model: two states, two relations (four event indicators),
// one sample operator, and behaviour chosen per test through testModel.
#include "testmodel.h"

#include <cstring>

#include "model/model.h"

// Gives the driver a model whose passes follow a script. A test clears testModel, sets the
// behaviour it wants and calls the driver; modelEquations then reads the instructions in each pass
// and writes back what it saw. Instructions are tied to pass numbers counted in testModel itself,
// so the reset has to come before they are set. The relation, indicator and sample arrays are
// globals shared with the driver, and their sizes have to agree with the dimensions reported here.
TestModelControl testModel;

// Zeroing the bytes works because the struct holds only integers and doubles; a member with a
// constructor would need another way. Zero also means no instruction: passes count from 1, so a
// pass number of 0 never matches.
void resetTestModel() { std::memset(&testModel, 0, sizeof testModel); }

// The last column numbers p0, p1 and s0, s1 in the order in which modelEquations indexes the
// parameters and states.
const ModelVariable modelVariables[] = {
    {0x4601, "p0", "", 0.25, 0},
    {0x4601, "p1", "", -0.5, 1},
    {0x4005, "u", "", 0.0, 0},
    {0x4402, "s0", "", 0.0, 0},
    {0x4003, "der(s0)", "", 0.0, 0},
    {0x4402, "s1", "", 0.0, 1},
    {0x4003, "der(s1)", "", 0.0, 0},
    {0x4004, "out", "", 0.0, 0},
    {0x4006, "aux", "", 0.0, 0},
};
const int modelVariableCount = sizeof modelVariables / sizeof modelVariables[0];
const char modelGuid[] = "{00000000-0000-4000-8000-00000000d71e}";
const fmiValueReference stateValueReferences[] = {0x02000000u, 0x02000001u};

// These counts have to cover every index that modelEquations uses, for instance parameters[1] and
// inputs[0].
void modelDimensions(int* nx, int* unused2, int* nu, int* ny, int* nw, int* np, int* nrelOut,
                     int* unused8, int* unused9) {
  *nx = 2;
  *unused2 = 0;
  *nu = 1;
  *ny = 1;
  *nw = 1;
  *np = 2;
  *nrelOut = testRelations;
  *unused8 = 0;
  *unused9 = 0;
}

void driverDimensions(int* nx, int* unused2, int* nu, int* ny, int* nw, int* np,
                      int* nrelPredictOut, int* nrelOut, int* unused9, int* unused10) {
  *nx = 2;
  *unused2 = 0;
  *nu = 1;
  *ny = 1;
  *nw = 1;
  *np = 2;
  *nrelPredictOut = testRelations;
  *nrelOut = testRelations;
  *unused9 = 0;
  *unused10 = 0;
}

int skipInitialEquations = 0;
int sectionHookSwitch    = 0;

int    relationEvaluated[testRelations];
int    relationState[testRelations];
double savedIndicators[2 * testRelations];
// Four sets of two indicators per relation, 16 values for two relations.
double indicatorHistory[4 * 2 * testRelations];
int    relationPredictable[testRelations];

double sampleCounter[testSamples];
double sampleNextCounter[testSamples];
int    sampleInitialized[testSamples];
int    sampleActive[testSamples];

void clearSampleActive() {
  for (int k = 0; k < testSamples; ++k) sampleActive[k] = 0;
}

void equationSectionHook(double*, double*, double*, double*, double*, int*, int*, double*,
                         double*, double*, double*, double*, int*, int*, int, int, int, int) {}

void modelEquations(int* requestLevel, int* computedLevel, double* /*time*/, double* states,
                    double* /*xd*/, double* inputs, double* parameters, int*, int*,
                    double* derivatives, double* outputs, double* auxiliaries,
                    double* eventIndicators, double*, int*, int*, int* QiErr) {
  TestModelControl& c = testModel;
  const int pass = ++c.passes;
  // Recording comes before the pass changes anything, so the entries show what the driver set up.
  // Pass 1 goes to index 0; passes after the 64th are counted but not recorded.
  if (pass <= testPassRecord) {
    c.evaluatedSeen[pass - 1] = relationEvaluated[0];
    c.initialFlagSeen[pass - 1] = initialFlag;
    c.initPhaseSeen[pass - 1] = initPhase;
    c.eventFlagSeen[pass - 1] = eventFlag;
    c.requestSeen[pass - 1] = *requestLevel;
    c.printFlagsSeen[pass - 1] = printFlags;
  }
  localEventDetection = c.localEventDetection;
  stepPredictionEnabled = c.stepPrediction;

  if (pass > testRunawayPasses) modelError("test model: runaway iteration");
  if (c.keepInitPhase) initPhase = c.keepInitPhase;
  // The instruction clears itself, so a later initial pass with initPhase back at 0 does not start
  // the two stages again. A non-zero keepInitPhase, applied just before, prevents the start
  // altogether.
  if (c.startTwoStageInit && initialFlag && initPhase == 0) {
    c.startTwoStageInit = 0;
    initPhase = 1;
  }
  // The states are replaced here, so the level returns to 0 and no result of the old states is
  // reused.
  if (initPhase != 0 || initialFlag) {
    *computedLevel = 0;
    states[0] = parameters[0];
    states[1] = parameters[1];
  }
  // Event passes and request 4 run all sections whatever was computed. Otherwise each section
  // checks its own level: request 3 at level 1 runs the second and third only.
  const bool all = eventFlag || *requestLevel == 4;
  if ((*requestLevel >= 1 && *computedLevel < 1) || all) {
    *computedLevel = 1;
    outputs[0] = states[0];
  }
  if ((*requestLevel >= 2 && *computedLevel < 2) || all) {
    *computedLevel = 2;
    derivatives[0] = states[1] + inputs[0];
    derivatives[1] = -states[0];
    ++c.derivativeSections;
  }
  if ((*requestLevel >= 3 && *computedLevel < 3) || all) {
    *computedLevel = 3;
    auxiliaries[0] = states[0] + states[1];
  }

  for (int k = 0; k < testRelations; ++k) {
    // A mask of 2 evaluates relation 1 alone and writes eventIndicators[2] and [3]. Relations left
    // out keep their flag and indicators.
    if (!(c.evaluateMask & (1 << k))) continue;
    relationEvaluated[k] = 1;
    eventIndicators[2 * k] = c.indicators[2 * k];
    eventIndicators[2 * k + 1] = c.indicators[2 * k + 1];
  }
  if (pass <= c.crossingPasses) crossingChanged = 1;
  if (pass <= c.redoPasses) redoPass = 1;
  if (eventFlag && c.timeEvent > 0) registerTimeEvent(c.timeEvent);
  // Storage is taken before the requests to stop or fail, so these can come while the pass still
  // holds it.
  if (pass == c.storageAtPass) {
    allocSimpleString(40);
    const int dims[2] = {3, 4};
    allocStringArray(2, dims);
  }
  if (pass == c.terminateAtPass) modelTerminate("test model asks to stop");
  if (pass == c.silentTerminateAtPass) terminateWithoutMessage();
  if (pass == c.errorAtPass) modelError("test model fails");

  resetTemporaries();
  // With no termination pending, QiErr keeps the value the caller gave it.
  if (terminateCode != 0) *QiErr = terminateCode;
}

// Leaves testModel alone, so instructions and the pass count survive when the model's memory is
// cleared.
void clearModelMemory() {
  for (int k = 0; k < testRelations; ++k) {
    relationEvaluated[k] = 0;
    relationState[k] = 0;
    relationPredictable[k] = 0;
  }
  for (double& v : savedIndicators) v = 0.0;
  for (double& v : indicatorHistory) v = 0.0;
  for (int k = 0; k < testSamples; ++k) {
    sampleCounter[k] = 0.0;
    sampleNextCounter[k] = 0.0;
    sampleInitialized[k] = 0;
    sampleActive[k] = 0;
  }
  releaseEntryTables();
}

void stateDeltaHook(int, double*, double*) {}

// Ignores the request code and fills none of the arrays; only a pending termination code is handed
// on.
int modelStructureInfo(int*, int*, int*, int*, void*, double*, void*, double*, void*, void*,
                       void*, int*, void*, int* QiErr) {
  if (terminateCode != 0) *QiErr = terminateCode;
  return 0;
}
