// The drop target of a window that registered none but accepts files (WS_EX_ACCEPTFILES, set by
// DragAcceptFiles): a drag offering CF_HDROP may copy there, and the drop posts the window
// WM_DROPFILES with a copy of the HDROP (its point the drop's, in the window's client
// coordinates, fNC outside them), which the window frees with DragFinish.
//
// A window of another program cannot use a block of this one: its drop goes as the block's bytes
// through the delivery the shell sets (its drop of files on another program's window), which
// makes the HDROP in that program's memory. Without a delivery such a window takes no drag.
#pragma once

#include <vector>

#include "drag_drop.h"

namespace platform::win32::ole32 {

// Whether the window accepts files.
bool AcceptsFiles(HWND hwnd);
// A new target (one reference) that hands drops to `hwnd` as WM_DROPFILES.
IDropTarget* CreateAcceptFilesTarget(HWND hwnd);

// Hands `dropBlock` (a DROPFILES and its names) to `window` of another program as its
// WM_DROPFILES; false when it did not take it.
using OtherProgramFilesDelivery = bool (*)(HWND window, const std::vector<BYTE>& dropBlock);
void SetOtherProgramFilesDelivery(OtherProgramFilesDelivery deliver);

}  // namespace platform::win32::ole32
