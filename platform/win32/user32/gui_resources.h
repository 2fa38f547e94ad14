// GetGuiResources: how many GDI objects the calling process holds (stock objects not counted).
// Counts of other processes and of user objects are not kept: those calls fail.
#pragma once

#include "../../base/windows_types.h"

#define GR_GDIOBJECTS 0
#define GR_USEROBJECTS 1

extern "C" {
// The count; 0 with ERROR_NOT_SUPPORTED for another process or another kind of count.
DWORD WINAPI GetGuiResources(HANDLE process, DWORD flags);
}
