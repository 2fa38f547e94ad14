// Keys that name what one program lends another (a data object, a call awaiting its answer):
// random 64-bit values, never 0, so that a third program cannot guess one.
#pragma once

#include <cstdint>

namespace platform::win32::ole32 {

uint64_t RandomKey();

}  // namespace platform::win32::ole32
