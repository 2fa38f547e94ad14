// Which of a monitor's listed modes shows a peer's mode: the same mode; else, among the modes of
// its depth in list order, one of exactly its size (with its own refresh rate) at once, or the
// smallest that holds it.
#pragma once

#include <windows.h>

#include "tdbus_ioctl.h"

namespace tdap {

// Writes the choice over `mode`; false (and `mode` kept) when no listed mode holds it.
bool ChooseLocalMode(const TDBUS_DISPLAY_MODE* modes, ULONG count, TDBUS_DISPLAY_MODE* mode);

}  // namespace tdap
