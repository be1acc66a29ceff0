// A small model with relations for the driver tests. It provides everything a
// generated model provides, and each test tells it what to do in its passes
// through testModel: keep crossingChanged set, ask for repeated passes, start a
// two-stage initialisation, evaluate relations, register time events, take
// temporary storage, request termination or fail with a model error.
#pragma once

constexpr int testRelations    = 2;
constexpr int testSamples      = 1;
constexpr int testPassRecord   = 64;
// The pass after this many (since the last resetTestModel) raises a model
// error, so that a driver that does not bound its iteration fails a test
// instead of holding it forever.
constexpr int testRunawayPasses = 1000;

struct TestModelControl {
  // Behaviour; pass numbers count the passes since the last resetTestModel, from 1.
  int    crossingPasses;          // crossingChanged is set in passes 1 to this
  int    redoPasses;              // redoPass is set in passes 1 to this
  int    startTwoStageInit;       // sets initPhase 1 in the next initial pass (once)
  int    keepInitPhase;           // when non-zero, every pass sets initPhase to this
  int    evaluateMask;            // bit k: relation k is evaluated and its indicators written
  double indicators[2 * testRelations];
  double timeEvent;               // registered in every event pass when above 0
  int    localEventDetection;     // copied into the driver's switch in every pass
  int    stepPrediction;          // copied into stepPredictionEnabled in every pass
  int    storageAtPass;           // takes temporary storage in this pass
  int    terminateAtPass;         // modelTerminate in this pass
  int    silentTerminateAtPass;   // terminateWithoutMessage in this pass
  int    errorAtPass;             // modelError in this pass, after the above

  // What the passes saw.
  int passes;
  int evaluatedSeen[testPassRecord];    // relationEvaluated[0] at the start of each pass
  int initialFlagSeen[testPassRecord];
  int initPhaseSeen[testPassRecord];
  int eventFlagSeen[testPassRecord];
  int requestSeen[testPassRecord];
  int printFlagsSeen[testPassRecord];
  int derivativeSections;               // passes that computed the derivatives
};

extern TestModelControl testModel;

// Clears every instruction and record.
void resetTestModel();
