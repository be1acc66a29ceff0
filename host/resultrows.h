// Reads back how many rows a result file holds: the column count of its
// "data_2" record (rows are stored as columns).
#pragma once

#include <string>

// On success puts the row count into *rows and returns true. A file that
// cannot be read, holds no "data_2" record or whose records are malformed
// gives false, with the reason in *error, on one line: a record name in it
// shows a quote and a backslash escaped, other bytes that are not printable
// ASCII as \xHH.
bool readResultRows(const char* path, long long* rows, std::string* error);

// The same through a descriptor open for reading, from the start of the file
// whatever its offset; the descriptor stays open.
bool readResultRowsFrom(int fd, long long* rows, std::string* error);
