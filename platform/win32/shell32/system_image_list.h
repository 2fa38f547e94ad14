// The system image lists: one of large (32 x 32) and one of small (16 x 16) icons, shared by the
// whole process and never destroyed (a program that shows them must not destroy them either).
// Both hold the shell's own set (builtin_icons.h) from the start, each icon at its own number,
// since programs show folders and drives by those numbers without asking.
//
// FileIconInit and Shell_GetImageLists are shell32's exports by ordinal only (660 and 71), which
// programs look up with GetProcAddress.
#pragma once

#include "../comctl32/image_list.h"

namespace platform::win32::shell32 {

constexpr WORD kFileIconInitOrdinal = 660;
constexpr WORD kShellGetImageListsOrdinal = 71;

// The index of the shell's icon `builtinIcon` in the system lists (the unknown file's for a number
// outside the set); -1 when they cannot be made.
int SystemImageIndex(int builtinIcon);
HIMAGELIST SystemImageList(bool small);

}  // namespace platform::win32::shell32

extern "C" {
// Makes the lists (fRestoreCache is not used: nothing is cached across runs). TRUE once they exist.
BOOL WINAPI FileIconInit(BOOL fRestoreCache);
// The large and small lists (either pointer may be null); FALSE when they cannot be made.
BOOL WINAPI Shell_GetImageLists(HIMAGELIST* phiml, HIMAGELIST* phimlSmall);
}
