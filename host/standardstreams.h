// The simulate program's standard streams. Descriptors 0, 1 and 2 are kept
// from being taken by files the run opens, and the standard error stream,
// which the program shares with the unit, gets the program's lines each on a
// line of its own.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file of the run (the result file, the unit's own open of it)
// becomes the standard input, output or error; messages of a closed stream
// then go nowhere instead of into that file. Call it before anything else.
// False when a descriptor could not be opened.
bool keepStandardDescriptors();

// Makes the standard error stream line-buffered, so that a text the unit
// leaves without a line break (the result writer's text when it cannot start
// the file) waits in the stream, where startLine can see it.
void bufferStandardErrorByLine();

// Ends the line that the unit left open on the standard error stream, if any.
void startLine();

// One line "simulate: ..." on the standard error stream, after what the
// program has printed so far.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same line on the standard output, for when the standard error stream
// must not carry it (it is the result file).
void complainOnStandardOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
