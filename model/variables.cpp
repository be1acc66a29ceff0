// Generated data of the model Wendrel: variable table, dimensions and
// identification block.
#include "model/model.h"
#include "model/references.h"

#ifndef WENDREL_GUID
#error "WENDREL_GUID must be defined by the build"
#endif

const char modelGuid[] = WENDREL_GUID;
// sizeof counts the terminating zero too, so 38 characters give 39; a GUID of any other length
// stops the build here.
static_assert(sizeof(WENDREL_GUID) == 39, "the GUID has 38 characters");

const fmiValueReference stateValueReferences[] = {vrX1, vrX2};

// For the parameters, the input and the states, the last column equals the low 24 bits of the
// value reference: x2 has 1, from 0x02000001.
const ModelVariable modelVariables[] = {
    {0x4601, "w", "", 1.0, 0},
    {0x4601, "z", "", 0.3, 1},
    {0x4601, "x1_0", "", 0.0, 2},
    {0x4601, "x2_0", "", 0.0, 3},
    {0x4005, "u", "", 0.0, 0},
    {0x4402, "x1", "", 0.0, 0},
    {0x4003, "der(x1)", "", 0.0, 0},
    {0x4402, "x2", "", 0.0, 1},
    {0x4003, "der(x2)", "", 0.0, 0},
    {0x000F, "y", "", 1.0, 0},  // alias of the state x1, same sign
};
const int modelVariableCount = sizeof modelVariables / sizeof modelVariables[0];

// np covers the first four table rows; ny is 0 although y is listed, as y shares the reference of
// x1.
void modelDimensions(int* nx, int* unused2, int* nu, int* ny, int* nw, int* np, int* nrelOut,
                     int* unused8, int* unused9) {
  *nx = 2;
  *unused2 = 0;
  *nu = 1;
  *ny = 0;
  *nw = 0;
  *np = 4;
  *nrelOut = 0;
  *unused8 = 0;
  *unused9 = 0;
}

// An extra output follows np here, so the later pointers sit one place further along than in
// modelDimensions.
void driverDimensions(int* nx, int* unused2, int* nu, int* ny, int* nw, int* np,
                      int* nrelPredictOut, int* nrelOut, int* unused9, int* unused10) {
  *nx = 2;
  *unused2 = 0;
  *nu = 1;
  *ny = 0;
  *nw = 0;
  *np = 4;
  *nrelPredictOut = 0;
  *nrelOut = 0;
  *unused9 = 0;
  *unused10 = 0;
}
