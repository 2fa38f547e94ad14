// The drop target of a window that registered none but accepts files (WS_EX_ACCEPTFILES, set by
// DragAcceptFiles): a drag offering CF_HDROP may copy there, and the drop posts the window
// WM_DROPFILES with a copy of the HDROP (its point the drop's, in the window's client
// coordinates, fNC outside them), which the window frees with DragFinish.
#pragma once

#include "drag_drop.h"

namespace platform::win32::ole32 {

// Whether the window accepts files.
bool AcceptsFiles(HWND hwnd);
// A new target (one reference) that hands drops to `hwnd` as WM_DROPFILES.
IDropTarget* CreateAcceptFilesTarget(HWND hwnd);

}  // namespace platform::win32::ole32
