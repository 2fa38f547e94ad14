// How a user32 function fails: it sets the calling thread's last error and returns its failure
// value.
#pragma once

#include "../kernel32/last_error.h"

namespace platform::win32::user32 {

template <class T>
T FailWith(DWORD error, T value) {
  SetLastError(error);
  return value;
}

}  // namespace platform::win32::user32
