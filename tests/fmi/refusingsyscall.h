// The helper that runs a command with one system call refused by a seccomp
// filter (refusingsyscall.cpp).
#pragma once

// Its exit status when the kernel refuses the filter, after a line saying so.
constexpr int seccompRefused = 120;
