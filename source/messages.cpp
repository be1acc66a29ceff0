// Runtime messages, value printing and the model-error exit.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "fmi/fmi.h"
#include "model/model.h"
#include "source/runtime.h"

FunctionStackNode* functionStack = nullptr;

namespace {

bool appendText(char* line, size_t capacity, size_t* length, const char* text) {
  size_t room = capacity - 1 - *length;
  size_t n = std::strlen(text);
  bool fits = n <= room;
  if (!fits) n = room;
  std::memcpy(line + *length, text, n);
  *length += n;
  line[*length] = '\0';
  return fits;
}

// Appends one value formatted with %G.
void appendNumber(char* line, size_t capacity, size_t* length, double value) {
  char number[32];
  std::snprintf(number, sizeof number, "%G", value);
  appendText(line, capacity, length, number);
}

}  // namespace

void runtimeMessage(const char* text) { forwardRuntimeMessage(text, 1); }

void runtimeMessageNoNewline(const char* text) { forwardRuntimeMessage(text, 0); }

void messageWithReal(const char* text, double value) {
  char line[200];
  std::snprintf(line, sizeof line, "%.160s %.16G", text, value);
  runtimeMessage(line);
}

void messageWithInteger(const char* text, int value) {
  char line[200];
  std::snprintf(line, sizeof line, "%.160s %li", text, static_cast<long>(value));
  runtimeMessage(line);
}

void printMatrixElement(const char* name, int row, int column, double value) {
  char line[200];
  // A line longer than its buffer is cut.
  if (std::snprintf(line, sizeof line, "  %.160s[%li, %li] = %G", name, static_cast<long>(row),
                    static_cast<long>(column), value) < 0) {
    line[0] = '\0';
  }
  runtimeMessage(line);
}

int printRealValue(const char* name, double value) {
  messageWithReal(name, value);
  return 0;
}

// Cuts a name so that " = {" still fits into a line of the given capacity, and
// starts the line with both.
static size_t startNamedLine(char* line, size_t capacity, const char* name) {
  size_t length = 0;
  line[0] = '\0';
  appendText(line, capacity, &length, name);
  if (length + 5 > capacity) length = capacity - 5;
  line[length] = '\0';
  appendText(line, capacity, &length, " = {");
  return length;
}

// One line: name = {v1, v2, ...}. A line that would not fit its 2000 characters is
// sent in pieces: the full part is sent and the values continue on a new line.
void printRealVector(const char* name, const double* values, int n) {
  char line[2000];
  size_t length = startNamedLine(line, sizeof line, name);
  for (int k = 0; k < n; ++k) {
    // Room for the separator, the widest %G field and the closing brace.
    if (length + 2 + 16 + 2 > sizeof line) {
      runtimeMessage(line);
      length = 0;
      line[0] = '\0';
    }
    if (k > 0) appendText(line, sizeof line, &length, ", ");
    appendNumber(line, sizeof line, &length, values[k]);
  }
  appendText(line, sizeof line, &length, "}");
  runtimeMessage(line);
}

void printRealMatrix(const char* name, const double* values, int rows, int columns,
                     int leadingDimension) {
  char line[300];
  size_t length = 0;
  // A name too long for the first line is cut there.
  startNamedLine(line, sizeof line, name);
  runtimeMessage(line);
  runtimeMessage("");
  for (int i = 1; i <= rows; ++i) {
    length = 0;
    line[0] = '\0';
    appendText(line, sizeof line, &length, "{");
    for (int j = 1; j <= columns; ++j) {
      if (j > 1) appendText(line, sizeof line, &length, ", ");
      if (length > 200) {
        runtimeMessage(line);
        length = 0;
        line[0] = '\0';
      }
      appendNumber(line, sizeof line, &length,
                   values[(i - 1) + static_cast<long>(j - 1) * leadingDimension]);
    }
    appendText(line, sizeof line, &length, "}");
    if (i < rows) appendText(line, sizeof line, &length, ", ");
    runtimeMessage(line);
  }
  runtimeMessage("");
  runtimeMessage("};");
}

void scatterToColumns(double* matrix, int leadingDimension, int /*unused*/,
                      const int* rowIndices, const double* values, int n) {
  for (int i = 1; i <= n; ++i) {
    matrix[(rowIndices[i - 1] - 1) + static_cast<long>(i - 1) * leadingDimension] =
        values[i - 1];
  }
}

double modelError(const char* text) {
  if (!(printFlags & 0x400)) {
    messageWithReal("The following error was detected at time:", currentTime);
    runtimeMessage(text);
    if (functionStack) {
      runtimeMessage("The stack of functions is:");
      while (functionStack) {
        FunctionStackNode* node = functionStack;
        functionStack = node->next;
        runtimeMessage(node->name);
      }
    }
  }
  // The nodes live in frames that the jump abandons.
  functionStack = nullptr;
  terminateCode = 1;
  jumpToRecoveryPoint(errorJump);
}

void modelAssert(int condition, const char* conditionText, const char* message) {
  if (condition) return;
  runtimeMessage(conditionText);
  modelError(message);
}

void modelTerminate(const char* text) {
  if (terminateCode == -999) return;
  runtimeMessage("Simulation successfully terminated");
  runtimeMessage(text);
  terminateCode = -999;
}

void terminateWithoutMessage() { terminateCode = -998; }
