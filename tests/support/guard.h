// Runs code with the driver's recovery point armed, as a driver call would.
#pragma once

#include <utility>

// Calls fn(context) after arming errorJump; returns true when modelError
// unwound to the recovery point. fn must hold no object with a non-trivial
// destructor while it can reach modelError.
bool runGuarded(void (*fn)(void* context), void* context);

// The same for a callable; its body must follow the same rule (the closure
// object itself lives in the caller's frame).
template <class F>
bool guarded(F&& f) {
  using Fn = std::remove_reference_t<F>;
  return runGuarded([](void* c) { (*static_cast<Fn*>(c))(); }, &f);
}
