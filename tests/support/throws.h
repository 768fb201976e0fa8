#pragma once
// The framework's exceptions are thrown by pointer: true when f throws the invalid-argument one,
// which is caught and released.
#include <hostkit/compat/exceptions.h>

template <class F>
bool throws_invalid_arg(F f) {
  try {
    f();
  } catch (CInvalidArgException *e) {
    e->Delete();
    return true;
  }
  return false;
}
