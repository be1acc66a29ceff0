// The block driver: request levels, the event and restart iteration, the error
// trap, and the per-relation bookkeeping around the generated equation pass.
#include <csetjmp>

#include "model/model.h"

std::jmp_buf errorJump;

double currentTime           = 0.0;
double startTime             = 0.0;
int    initialFlag           = 0;
int    eventFlag             = 0;
int    terminateCode         = 0;
int    printFlags            = 0;
int    maxEventIterations    = 0;
int    eventIteration        = 0;
int    firstEventFlag        = 0;
int    initCount             = 0;
int    lastInitCount         = 0;
int    newInitFlag           = 0;
int    crossingChanged       = 0;
int    redoPass              = 0;
int    initPhase             = 0;
int    localEventDetection   = 0;
int    stepPredictionEnabled = 0;
int    callEventUpdate       = 0;

int driverNx    = 0;
int nrelPredict = 0;
int nrel        = 0;
