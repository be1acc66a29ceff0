// Temporary storage for model code: fixed areas filled by bump allocation,
// marks that give back everything taken since, and 1-based index arithmetic.
// All of it is reset at the end of every completed equation pass.
#pragma once

#include <cstddef>

// How far the four counted buffers are filled.
struct StorageMarkPlaces {
  double*      Realbuffer;
  int*         Integerbuffer;
  int*         Sizebuffer;
  const char** Stringbuffer;
};

struct StorageMark {
  StorageMarkPlaces place;  // next free element of each buffer
  StorageMarkPlaces start;  // the places at the most recent takeMark
};

// A string array in temporary storage; the elements point to texts owned elsewhere.
struct StringArray {
  int          ndims;
  int*         dims;  // ndims sizes in Sizebuffer
  const char** data;  // element pointers in Stringbuffer, last index fastest
};

constexpr int realBufferSize    = 50000;
constexpr int integerBufferSize = 10000;
constexpr int sizeBufferSize    = 50000;
constexpr int stringBufferSize  = 10000;
constexpr int simpleStringSize  = 100000;

extern double      Realbuffer[realBufferSize];
extern int         Integerbuffer[integerBufferSize];
extern int         Sizebuffer[sizeBufferSize];
extern const char* Stringbuffer[stringBufferSize];
extern char        simplestring[simpleStringSize];

extern int* const         EndSizebuffer;
extern const char** const EndStringbuffer;
extern char* const        Endsimplestring;

extern StorageMark       currentMark;
extern const StorageMark initialMark;
extern char*             stringmark;  // next free character of the simple-string area

StorageMark takeMark();
void releaseMark(StorageMark mark);

// Offset (from 0) of the element with the 1-based indices; the last index varies fastest.
int linearIndex(int ndims, const int* dims, const int* indices);

StringArray allocDims(int ndims, const int* dims);
StringArray allocStringArray(int ndims, const int* dims);
StringArray allocStringArrayDims(int ndims, ...);
StringArray fillStringArray(int ndims, int* dims, const char** data, const char* text);
char* allocSimpleString(size_t len);

void resetMarks();
void resetTemporaries();
