// The one small number that stands for the running Windows version: the library's branches test
// it and every hello carries it to the peer. 255 when the version is older than 5.0 or unknown.
#pragma once

#include <windows.h>

namespace tdap {

constexpr BYTE kOsClassUnknown = 255;

// The class of a version: `workstation` is product type VER_NT_WORKSTATION; versions past 6.3 count
// as 6.3 and 5.x past 5.2 as 5.2.
BYTE OsClassOf(DWORD major, DWORD minor, bool workstation);

// This computer's class as GetVersionExW gives it now (kOsClassUnknown when it cannot be read).
BYTE ReadOsClass();

// This computer's class, computed at the first call (GetVersionExW) and kept for the process.
BYTE GetOsClass();

}  // namespace tdap
