// The system colours (the default scheme of Windows 10) and a brush of each: GetSysColorBrush's
// brushes belong to the system, one per colour for the life of the process, and DeleteObject
// leaves them be. A class background given as COLOR_x + 1 paints with the brush of COLOR_x.
#pragma once

#include "paint_types.h"

extern "C" {
// The colour of COLOR_x; 0 for an index without one.
DWORD WINAPI GetSysColor(INT index);
// The system's brush of COLOR_x; null for an index without one.
HBRUSH WINAPI GetSysColorBrush(INT index);
}

namespace platform::win32::user32 {

// A brush as a class background or FillRect takes it: a real brush, or COLOR_x + 1.
HBRUSH ResolveBrush(HBRUSH brush);

}  // namespace platform::win32::user32
