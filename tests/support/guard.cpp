/*
 * Arms the error jump, runs the callback and reports whether it unwound.
 */
#include "support/guard.h"

#include <csetjmp>

#include "model/model.h"

bool runGuarded(void (*fn)(void* context), void* context) {
  if (armRecoveryPoint(errorJump) != 0) return true;
  fn(context);
  return false;
}
