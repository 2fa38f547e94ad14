// What a program leaves of its GDI objects: GetGuiResources' count, and at ExitProcess one record
// in the process's debug log naming each object left (as the kernel reports the handles a
// program leaves open).
#pragma once

#include <string>

#include "gdi_types.h"

namespace platform::win32::gdi32 {

// The number of GDI objects the process holds (stock objects not counted).
DWORD OwnGdiObjectCount();
// The record of what is left, e.g. "left 2 GDI objects: 0x1402 (Brush), 0x1507 (Bitmap)"; empty
// when nothing is.
std::string LeftObjectsRecord();
// Has ExitProcess write LeftObjectsRecord to the debug log (once for the process).
void ReportLeftObjectsAtExit();

}  // namespace platform::win32::gdi32
