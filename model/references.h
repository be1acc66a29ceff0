// Value references of the model's variables (request level in bits 28-31, kind
// in 24-27, index in 0-23). This is their one definition: the model's state
// references, the simulate program, the benchmarks and the tests include it,
// and the build fills the model description's references from it
// (cmake/fmu.cmake reads every line of the form
// "constexpr fmiValueReference NAME = 0xHEXu;").
#pragma once

#include "fmi/fmiTypes.h"

constexpr fmiValueReference vrW = 0x01000000u;        // w
constexpr fmiValueReference vrZ = 0x01000001u;        // z
constexpr fmiValueReference vrX1Start = 0x01000002u;  // x1_0
constexpr fmiValueReference vrX2Start = 0x01000003u;  // x2_0
constexpr fmiValueReference vrU = 0x05000000u;        // u
constexpr fmiValueReference vrX1 = 0x02000000u;       // x1
constexpr fmiValueReference vrDerX1 = 0x23000000u;    // der(x1), valid after level 2
constexpr fmiValueReference vrX2 = 0x02000001u;       // x2
constexpr fmiValueReference vrDerX2 = 0x23000001u;    // der(x2), valid after level 2
constexpr fmiValueReference vrY = 0x02000000u;        // y, an alias of x1: its reference

static_assert(vrY == vrX1, "y is an alias of x1 without a sign change");
