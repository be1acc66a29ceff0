// Numbers as the simulate program shows and reads them.
#pragma once

// A number as the shortest of %g, %.15g, %.16g and %.17g that reads back as
// the same double: 10 stays "10" and 1e-05 "1e-05", and 1.00000001 is not
// shown as 1.
struct NumberText {
  char text[40];
};
NumberText shown(double value);

enum class Parsed {
  number,      // *value holds it
  notANumber,  // no number, or text after it
  notFinite,   // a NaN or an infinity as typed
  outOfRange,  // beyond the doubles, or a nonzero value that rounds to zero
};
Parsed parseNumber(const char* text, double* value);
