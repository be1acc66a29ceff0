// Modelica utility functions that model code may call: directory listing, line
// reading with an open-file cache, environment lookup, string scanners, the
// call wrappers that return all outputs at once, and the smooth splice derivative.
#pragma once

#include <cstdio>

#include "source/matrixop.h"

// Directory, line and environment functions
void ModelicaInternal_readDirectory(const char* directory, int nNames, const char** names);
const char* ModelicaInternal_readLine(const char* fileName, int lineNumber, int* endOfFile);
const char* ModelicaInternal_getenv(const char* name, int convertToSlash, int* exist);
// A matching cached stream is taken out of the cache, so the caller owns the result and must close
// it or hand it to cacheFileForReading.
FILE* openFileForReading(const char* fileName, int skipLines);
void cacheFileForReading(FILE* stream, const char* fileName, int lineNumber);
void convertToSlashes(char* string);

// The name and line number describe a stream only while cachedStream is not null; the number
// counts the lines already consumed.
extern FILE* cachedStream;
extern char  cachedFileName[300];
extern int   cachedLineNumber;

// String scanners; positions count from 1
int ModelicaInternal_skipWhiteSpace(const char* string, int i);
int countDigits(const char* string, int i);
void ModelicaInternal_scanIdentifier(const char* string, int startIndex, int* nextIndex,
                                     const char** identifier);
// A digit run followed by a point or exponent letter is refused: "12.5" gives number 0 and
// nextIndex equal to startIndex.
void ModelicaInternal_scanInteger(const char* string, int startIndex, int unsignedOnly,
                                  int* nextIndex, int* number);
void ModelicaInternal_scanReal(const char* string, int startIndex, int unsignedOnly,
                               int* nextIndex, double* number);
// Backslashes stay in the copied text, and an empty literal counts as a failed scan.
void ModelicaInternal_scanString(const char* string, int startIndex, int* nextIndex,
                                 const char** result);

// Call wrappers
struct ReadLineResult    { const char* line; int endOfFile; };
struct GetenvResult      { const char* value; int exist; };
struct ScanIntegerResult { int nextIndex; int number; };
struct ScanRealResult    { int nextIndex; double number; };
struct ScanTextResult    { int nextIndex; const char* text; };

ReadLineResult readLineCall(const char* fileName, int lineNumber);
GetenvResult getenvCall(const char* name, int convertToSlash);
// nNames must equal the number of entries without "." and ".."; a larger or smaller count raises
// an error.
StringArray readDirectoryCall(const char* directory, int nNames);
ScanIntegerResult scanIntegerCall(const char* string, int startIndex, int unsignedOnly);
ScanRealResult scanRealCall(const char* string, int startIndex, int unsignedOnly);
ScanTextResult scanStringCall(const char* string, int startIndex);
ScanTextResult scanIdentifierCall(const char* string, int startIndex);

// Smooth splice
double spliceWeight(double x, double deltax);
double spliceWeightDerivative(double x, double deltax, double dx, double ddeltax);
// Product rule: the weighted rates of both branches plus the weight's own rate times (pos - neg).
double spliceFunctionDerivative(double pos, double neg, double x, double deltax, double dpos,
                                double dneg, double dx, double ddeltax);
