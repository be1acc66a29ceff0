// Writer of the result file "dsres.mat". It works in phases: 1 numbers the
// result columns, 2 allocates the buffers and points the trajectory's
// descriptors at them, 3 fills names, descriptions and the data-info table,
// 4 checks the row count, 5 gathers the constant values, 6 opens the file,
// 7 gathers one row, 8 appends it, 9 closes the file and releases everything.
// The per-variable work of phases 1, 3, 5 and 7 is done by the walk declare_,
// which reads and writes the module-level walk state set up here.
//
// A failure while preparing or starting the file is printed to the standard
// error stream, releases everything and leaves the writer idle: the library runs
// inside the host's process and must not end it.
#include <cstdio>
#include <cstdlib>

#include "model/model.h"
#include "results/results.h"

const char* resultFailureText = nullptr;

namespace {

const char resultFileName[]   = "dsres.mat";
const char timeName[]         = "Time";
const char timeDescription[]  = "Time in seconds";
const char nameMatrixName[]   = "name";
const char descriptionName[]  = "description";
const char dataInfoName[]     = "dataInfo";
const char data1Name[]        = "data_1";
const char data2Name[]        = "data_2";
const char outOfMemory[]      = "Out of memory";
const char internalError[]    = "Internal error";
const char openFailed[]       = "Failed to open result dsres.mat";

// The trajectory's descriptors point at fixed names and at the writer's buffers,
// which the trajectory must not release; names it made itself stay its own.
void disown(AmatMatrix* m, const char* fixedName) {
  if (m->name == fixedName) m->name = nullptr;
  m->data = nullptr;
}

// Releases every buffer and the trajectory, whatever phase got how far.
void releaseWriter(ResultFileState* state) {
  if (columnArrays == state->columnArrays) resetWalkState();
  std::free(state->names);
  std::free(state->descriptions);
  std::free(state->dataInfo);
  std::free(state->data1);
  std::free(state->data2Row);
  state->names = nullptr;
  state->descriptions = nullptr;
  state->dataInfo = nullptr;
  state->data1 = nullptr;
  state->data2Row = nullptr;
  for (int k = 0; k < 7; ++k) {
    std::free(state->columnArrays[k]);
    state->columnArrays[k] = nullptr;
  }
  AtrajObject& traj = state->traj;
  disown(&traj.name, nameMatrixName);
  disown(&traj.description, descriptionName);
  disown(&traj.info, dataInfoName);
  if (traj.data && traj.nData >= 2) {
    disown(&traj.data[0], data1Name);
    disown(&traj.data[1], data2Name);
  }
  atrajDel(&traj);
  state->headerAllocated = 0;
}

int fail(ResultFileState* state, const char* text) {
  std::fputs(text, stderr);
  amatPutClose(&state->file);
  releaseWriter(state);
  state->fileOpen = 0;
  resultPhase = 0;
  resultFailureText = text;
  return 1;
}

void pointCursorsAtColumns(ResultFileState* state) {
  columnArrays = state->columnArrays;
  for (int k = 0; k < 7; ++k) columnCursors[k] = state->columnArrays[k];
}

void pointCursorsAtValues(const double* parameters, const double* states,
                          const double* derivatives, const double* outputs,
                          const double* inputs, const double* auxiliaries) {
  valueCursors[0] = nullptr;
  valueCursors[1] = parameters;
  valueCursors[2] = states;
  valueCursors[3] = derivatives;
  valueCursors[4] = outputs;
  valueCursors[5] = inputs;
  valueCursors[6] = auxiliaries;
}

// Phase 1: column arrays for the kinds 1 to 6, all requested before any is tested.
int countColumns(ResultFileState* state) {
  state->fileOpen = 0;
  state->headerAllocated = 0;
  nData1Signals = 0;
  nData2Signals = 0;
  nAliasSignals = 0;
  int nx, unused2, nu, ny, nw, np, nrelations, unused8, unused9;
  modelDimensions(&nx, &unused2, &nu, &ny, &nw, &np, &nrelations, &unused8, &unused9);
  const int counts[7] = {0, np, nx, nx, ny, nu, nw};
  state->columnArrays[0] = nullptr;
  for (int k = 1; k < 7; ++k)
    state->columnArrays[k] =
        static_cast<int*>(resultAllocate(static_cast<size_t>(counts[k]), sizeof(int)));
  for (int k = 1; k < 7; ++k)
    if (!state->columnArrays[k]) return fail(state, outOfMemory);
  pointCursorsAtColumns(state);
  return 0;
}

// Phase 2: the trajectory and the buffers its descriptors point at.
int allocateHeader(ResultFileState* state) {
  AtrajObject& traj = state->traj;
  if (atrajInit(&traj, 2, 0) != 0) return fail(state, outOfMemory);
  const int rows = nData1Signals + nData2Signals + nAliasSignals + 1;
  state->nRows = rows;

  state->names = static_cast<const char**>(resultAllocate(static_cast<size_t>(rows), sizeof(char*)));
  state->descriptions =
      static_cast<const char**>(resultAllocate(static_cast<size_t>(rows), sizeof(char*)));
  state->dataInfo = static_cast<int*>(resultAllocate(4 * static_cast<size_t>(rows), sizeof(int)));
  if (!state->names || !state->descriptions || !state->dataInfo) return fail(state, outOfMemory);
  std::free(const_cast<char*>(traj.name.name));
  amatSet(nameMatrixName, rows, 0, charMatrix, state->names, &traj.name);
  std::free(const_cast<char*>(traj.description.name));
  amatSet(descriptionName, rows, 0, charMatrix, state->descriptions, &traj.description);
  std::free(const_cast<char*>(traj.info.name));
  amatSet(dataInfoName, rows, 4, integerMatrix, state->dataInfo, &traj.info);
  traj.nData = 2;

  state->data1 = static_cast<float*>(
      resultAllocate(2 * (static_cast<size_t>(nData1Signals) + 1), sizeof(float)));
  state->data2Row =
      static_cast<float*>(resultAllocate(static_cast<size_t>(nData2Signals) + 1, sizeof(float)));
  if (!state->data1 || !state->data2Row) return fail(state, outOfMemory);
  std::free(const_cast<char*>(traj.data[0].name));
  amatSet(data1Name, 2, nData1Signals + 1, realMatrix, state->data1, &traj.data[0]);
  std::free(const_cast<char*>(traj.data[1].name));
  amatSet(data2Name, 1, nData2Signals + 1, realMatrix, state->data2Row, &traj.data[1]);
  state->headerAllocated = 1;
  return 0;
}

// Phase 3: row 0 is the time, the abscissa of both data matrices (column 1).
int startRows(ResultFileState* state) {
  if (!state->headerAllocated) return fail(state, internalError);  // not prepared
  pointCursorsAtColumns(state);
  const int rows = state->nRows;
  nRows = rows;
  state->names[0] = timeName;
  state->descriptions[0] = timeDescription;
  state->dataInfo[0] = 0;
  state->dataInfo[rows] = 1;
  state->dataInfo[2 * rows] = 0;
  state->dataInfo[3 * rows] = -1;
  currentDataInfo = state->dataInfo;
  currentNames = state->names;
  currentDescriptions = state->descriptions;
  rowsFilled = 1;
  return 0;
}

// Phases 5 and 7: the buffer the walk fills, with the time in element 0.
void startValues(ResultFileState* state, float* buffer, double time, const double* parameters,
                 const double* states, const double* derivatives, const double* outputs,
                 const double* inputs, const double* auxiliaries) {
  pointCursorsAtColumns(state);
  currentValues = buffer;
  buffer[0] = nearestFloat(time);
  pointCursorsAtValues(parameters, states, derivatives, outputs, inputs, auxiliaries);
}

int openFile(ResultFileState* state, double time, double secondTime) {
  clearWalkCursors();
  if (!state->headerAllocated) return fail(state, internalError);  // not prepared
  state->data1[1] = nearestFloat(secondTime);
  currentValues = nullptr;
  if (atrajPutOpen(resultFileName, &state->traj, 1, 1, &state->file) != 0)
    return fail(state, openFailed);
  state->rowCycle = 0;
  state->openTime = time;
  state->fileOpen = 1;
  return 0;
}

int appendRow(ResultFileState* state) {
  clearWalkCursors();
  currentValues = nullptr;
  if (!state->fileOpen) return 1;
  state->rowCycle += 1;
  if (state->rowCycle > 10) state->rowCycle = 0;
  return atrajPutRow(&state->file, state->data2Row);
}

int closeFile(ResultFileState* state) {
  int status = 0;
  if (state->fileOpen) {
    status = atrajPutClose(&state->file, &state->traj, 1);
    state->fileOpen = 0;
  }
  releaseWriter(state);
  resultPhase = 0;
  return status;
}

// The walk over the variable table; in the writer's phases it reads neither
// array, which is why the instance's arrays can be passed as they are.
void walk(const double* states, const double* parameters) {
  declare_(const_cast<double*>(states), const_cast<double*>(parameters), nullptr);
}

}  // namespace

int resultWriterStep(int phase, ResultFileState* state, double time, double secondTime,
                     const double* parameters, const double* states, const double* derivatives,
                     const double* outputs, const double* inputs, const double* auxiliaries) {
  resultPhase = phase;
  switch (phase) {
    case 1: return countColumns(state);
    case 2: return allocateHeader(state);
    case 3: return startRows(state);
    case 4: return rowsFilled != state->nRows ? fail(state, internalError) : 0;
    case 5:
      if (state->headerAllocated)
        startValues(state, state->data1, time, parameters, states, derivatives, outputs, inputs,
                    auxiliaries);
      return 0;
    case 6: return openFile(state, time, secondTime);
    case 7:
      if (state->fileOpen)
        startValues(state, state->data2Row, time, parameters, states, derivatives, outputs,
                    inputs, auxiliaries);
      return 0;
    case 8: return appendRow(state);
    case 9: return closeFile(state);
    default: return 0;
  }
}

int resultPrepare(ResultFileState* state) {
  if (resultWriterStep(1, state, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return 1;
  walk(nullptr, nullptr);
  return resultWriterStep(2, state, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int resultStart(ResultFileState* state, double time, double secondTime, const double* parameters,
                const double* states, const double* derivatives, const double* outputs,
                const double* inputs, const double* auxiliaries) {
  if (resultWriterStep(3, state, time, secondTime, parameters, states, derivatives, outputs,
                       inputs, auxiliaries))
    return 1;
  walk(states, parameters);
  if (resultWriterStep(4, state, time, secondTime, parameters, states, derivatives, outputs,
                       inputs, auxiliaries))
    return 1;
  resultWriterStep(5, state, time, secondTime, parameters, states, derivatives, outputs, inputs,
                   auxiliaries);
  walk(states, parameters);
  return resultWriterStep(6, state, time, secondTime, parameters, states, derivatives, outputs,
                          inputs, auxiliaries);
}

int resultAppendRow(ResultFileState* state, double time, double secondTime,
                    const double* parameters, const double* states, const double* derivatives,
                    const double* outputs, const double* inputs, const double* auxiliaries) {
  if (!state->fileOpen) return 1;  // changes nothing
  resultWriterStep(7, state, time, secondTime, parameters, states, derivatives, outputs, inputs,
                   auxiliaries);
  walk(states, parameters);
  return resultWriterStep(8, state, time, secondTime, parameters, states, derivatives, outputs,
                          inputs, auxiliaries);
}

int resultClose(ResultFileState* state) {
  return resultWriterStep(9, state, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void resultRelease(ResultFileState* state) {
  if (state->fileOpen || state->headerAllocated) resultClose(state);
}
