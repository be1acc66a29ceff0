// A small FMI 1.0 host layer: loads Wendrel.so with dlopen and resolves its exports.
#pragma once
