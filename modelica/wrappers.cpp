// Call wrappers through which generated model code calls the utility
// functions, returning all outputs at once, and the smooth splice weight with
// its time derivatives.
#include <cmath>

#include "modelica/ModelicaInternal.h"
#include "source/runtime.h"

// ---------------------------------------------------------------------------
// Call wrappers

ReadLineResult readLineCall(const char* fileName, int lineNumber) {
  ReadLineResult result;
  result.line = ModelicaInternal_readLine(fileName, lineNumber, &result.endOfFile);
  return result;
}

GetenvResult getenvCall(const char* name, int convertToSlash) {
  // The node stays on the stack if the call raises, so that the error report
  // names this function.
  FunctionStackNode node;
  node.name = "ModelicaInternal_getenv";
  node.next = functionStack;
  functionStack = &node;
  GetenvResult result;
  result.value = ModelicaInternal_getenv(name, convertToSlash, &result.exist);
  functionStack = node.next;
  return result;
}

// The array is taken before the mark, so releasing the mark keeps it; the
// names lie in the simple-string area, which marks do not cover.
StringArray readDirectoryCall(const char* directory, int nNames) {
  if (nNames < 0) {
    ModelicaFormatError(
        "Not possible to get file names of \"%s\":\nNegative number of files requested "
        "(nNames = %d)",
        directory, nNames);
  }
  StringArray names = allocStringArrayDims(1, nNames);
  StorageMark mark = takeMark();
  fillStringArray(1, names.dims, names.data, "");
  ModelicaInternal_readDirectory(directory, nNames, names.data);
  releaseMark(mark);
  return names;
}

ScanIntegerResult scanIntegerCall(const char* string, int startIndex, int unsignedOnly) {
  ScanIntegerResult result;
  ModelicaInternal_scanInteger(string, startIndex, unsignedOnly, &result.nextIndex,
                               &result.number);
  return result;
}

ScanRealResult scanRealCall(const char* string, int startIndex, int unsignedOnly) {
  ScanRealResult result;
  ModelicaInternal_scanReal(string, startIndex, unsignedOnly, &result.nextIndex,
                            &result.number);
  return result;
}

ScanTextResult scanStringCall(const char* string, int startIndex) {
  ScanTextResult result;
  ModelicaInternal_scanString(string, startIndex, &result.nextIndex, &result.text);
  return result;
}

ScanTextResult scanIdentifierCall(const char* string, int startIndex) {
  ScanTextResult result;
  ModelicaInternal_scanIdentifier(string, startIndex, &result.nextIndex, &result.text);
  return result;
}

// ---------------------------------------------------------------------------
// Smooth splice: the weight rises from 0 at x = -|deltax| to 1 at x = |deltax|;
// a negative deltax runs the blend the other way.

double spliceWeight(double x, double deltax) {
  const double h = std::asin(1.0);
  double X = x;
  double D = deltax;
  if (deltax < 0) {
    X = -x;
    D = -deltax;
  }
  if (X <= -D) return 0.0;
  if (X >= D) return 1.0;
  return (std::tanh(std::tan(h * (X / D))) + 1.0) / 2.0;
}

double spliceWeightDerivative(double x, double deltax, double dx, double ddeltax) {
  const double h = std::asin(1.0);
  double X = x, D = deltax, dX = dx, dD = ddeltax;
  if (deltax < 0) {
    X = -x;
    D = -deltax;
    dX = -dx;
    dD = -ddeltax;
  }
  if (X <= -D || X >= D) return 0.0;
  double s = X / D;
  double a = h * s;
  double c = std::cos(a) * std::cosh(std::tan(a));
  return h * (dX - s * dD) / (2.0 * D) / (c * c);
}

// The tests are made on the computed weight: where it is exactly 0 the positive
// branch's rate does not reach the result, where it is exactly 1 the negative
// branch's rate does not, even when that rate is not finite.
double spliceFunctionDerivative(double pos, double neg, double x, double deltax, double dpos,
                                double dneg, double dx, double ddeltax) {
  double y = spliceWeight(x, deltax);
  double p = y > 0 ? dpos : 0.0;
  double n = y < 1 ? dneg : 0.0;
  double w = y > 0 && y < 1 ? spliceWeightDerivative(x, deltax, dx, ddeltax) * (pos - neg)
                            : 0.0;
  return (y * p + (1 - y) * n) + w;
}
