// Directory listing layer: hands out the entries of one directory one at a
// time, in the manner of a POSIX directory stream, with rewind, tell and seek.
// Failures are reported through errno; the end of a listing leaves errno 0.
#pragma once

#include <dirent.h>

struct DirEntry {
  int            serial;        // always 0
  unsigned short recordLength;  // always 0
  unsigned short nameLength;
  char*          name;          // points into the listing's own name buffer
};

struct DirListing {
  char     entryName[260];   // name of the current entry (at most 259 characters)
  DirEntry entry;
  DIR*     handle;           // the running search; null when none is open
  short    position;         // 0 not started, -1 at the end, k > 0 entries handed out
  char     path[1];          // the directory's path, stored at the end of the same block
};

DirListing* dirOpen(const char* path);
DirEntry* dirRead(DirListing* listing);
int dirClose(DirListing* listing);
void dirRewind(DirListing* listing);
int dirTell(DirListing* listing);
void dirSeek(DirListing* listing, int position);
