// A check of a library file before the system's loader maps it: the loader
// trusts the file's program headers, and a segment that reaches past the end
// of a truncated file ends the process with SIGBUS when it is touched.
#pragma once

#include <string>

// True when the file at path is an ELF shared object of this machine (class,
// byte order and machine of this program) whose program headers and segments
// lie within the file. Otherwise false with the reason in *error, one line:
// "PATH is truncated or not a shared library", or the system's cause when the
// file cannot be opened ("cannot load PATH: No such file or directory").
bool isWholeSharedObject(const char* path, std::string* error);
