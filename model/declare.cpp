// The walk over the variable table. Its work depends on the result writer's
// phase: start values while idle, result columns, names and values otherwise.
#include "model/model.h"
#include "results/results.h"

const int aliasKindMap[8] = {0, 2, 5, 4, 0, 6, 3, 1};

int           resultPhase   = 0;
int           nData1Signals = 0;
int           nData2Signals = 0;
int           nAliasSignals = 0;
int**         columnArrays  = nullptr;
int*          columnCursors[7];
const double* valueCursors[7];
int           nRows = 0;
const char**  currentNames        = nullptr;
const char**  currentDescriptions = nullptr;
int*          currentDataInfo     = nullptr;
int           rowsFilled          = 0;
float*        currentValues       = nullptr;

void clearWalkCursors() {
  for (int k = 0; k < 7; ++k) {
    columnCursors[k] = nullptr;
    valueCursors[k] = nullptr;
  }
}

void resetWalkState() {
  columnArrays = nullptr;
  clearWalkCursors();
  currentNames = nullptr;
  currentDescriptions = nullptr;
  currentDataInfo = nullptr;
  currentValues = nullptr;
}

namespace {

constexpr int recordOnceFlag = 0x20;

int kindOf(const ModelVariable& v) { return v.flags & 7; }

// Phase 1: number the result columns; negative columns go to "data_1".
void numberColumn(const ModelVariable& v) {
  int kind = kindOf(v);
  bool constantSignal = kind == kindParameter ||
                        (kind >= kindOutput && kind <= kindAuxiliary && (v.flags & recordOnceFlag));
  if (kind == kindNone) return;
  if (kind == kindAlias) {
    ++nAliasSignals;
    return;
  }
  *columnCursors[kind]++ = constantSignal ? -++nData1Signals : ++nData2Signals;
}

// Phase 3: one name, description and data-info row per variable.
void fillRow(const ModelVariable& v) {
  int kind = kindOf(v);
  int column;
  int sign = 1;
  if (kind == kindNone) return;
  if (kind == kindAlias) {
    int aliased = aliasKindMap[(v.flags >> 3) & 7];
    column = columnArrays[aliased][v.index];
    if (v.value < 0) sign = -1;
  } else {
    column = *columnCursors[kind]++;
  }
  int matrix = 2;
  if (column <= 0) {
    matrix = 1;
    column = -column;
  }
  int r = rowsFilled++;
  currentNames[r] = v.name;
  currentDescriptions[r] = v.description;
  currentDataInfo[r] = matrix;
  currentDataInfo[nRows + r] = (column + 1) * sign;
  currentDataInfo[2 * nRows + r] = 0;
  currentDataInfo[3 * nRows + r] = -1;
}

// Phases 5 and 7: the current value of each "data_1" (or "data_2") signal.
void gatherValue(const ModelVariable& v, bool constants) {
  int kind = kindOf(v);
  if (kind == kindNone || kind == kindAlias) return;
  int column = *columnCursors[kind]++;
  float value = nearestFloat(*valueCursors[kind]++);
  if (constants && column < 0) {
    currentValues[2 * -column] = value;
    currentValues[2 * -column + 1] = value;
  } else if (!constants && column > 0) {
    currentValues[column] = value;
  }
}

}  // namespace

void declare_(double* states, double* parameters, int* QiErr) {
  visitVariableTable(states, parameters, QiErr);
}

void visitVariableTable(double* states, double* parameters, int* /*QiErr*/) {
  const int phase = resultPhase;
  for (int k = 0; k < modelVariableCount; ++k) {
    const ModelVariable& v = modelVariables[k];
    switch (phase) {
      case 0:
        if (kindOf(v) == kindParameter) parameters[v.index] = v.value;
        if (kindOf(v) == kindState) states[v.index] = v.value;
        break;
      case 1: numberColumn(v); break;
      case 3: fillRow(v); break;
      case 5: gatherValue(v, true); break;
      case 7: gatherValue(v, false); break;
      default: return;  // the resting phases and any other value do nothing
    }
  }
}
