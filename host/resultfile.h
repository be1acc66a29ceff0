// "dsres.mat" held by the simulate program for its run. The unit opens and
// writes the file itself; the program opens it first, so that anything but a
// regular file is refused before the unit's own open could block on it or
// write into it, so that an exclusive lock keeps a second run in the same
// directory from writing into the same file, and so that the summary counts
// the rows of the file this run wrote, whatever its name is by then.
#pragma once

#include <string>

// The unit writes its result file under this name in the working directory.
constexpr char resultFileName[] = "dsres.mat";

struct HeldResultFile {
  int  fd = -1;
  bool readable = false;  // fd reads too (the file's mode allowed it)
  bool created = false;   // the program created it: there was no file of that name
};

// Why the file was not held, in one line ("dsres.mat is a FIFO, not a regular
// file"), and whether the standard output or error stream is the file itself:
// such a stream must not carry the line, nor anything else.
struct HoldRefusal {
  std::string reason;
  bool        outputIsTheFile = false;
  bool        errorIsTheFile = false;
};

// Opens "dsres.mat" in the working directory without blocking and without
// truncating it (created when absent), for reading and writing where its mode
// allows it, else for writing, and takes an exclusive advisory lock (flock) on
// it. A FIFO, socket, device, directory or a link to nowhere is refused
// without being opened, as is a file that is the standard output or error of
// this run (reached by any name) and a file that another run holds.
bool holdResultFile(HeldResultFile* file, HoldRefusal* refusal);

// Why the unit could not start the held file, as the system names the cause:
// EFBIG when the file reaches the file-size limit, ENOSPC when its file system
// has no free block left; 0 when neither holds.
int failedStartCause(const HeldResultFile& file);

// Unlocks and closes the file. A file that the program created and that
// nothing was written to is removed again.
void releaseResultFile(HeldResultFile* file);
