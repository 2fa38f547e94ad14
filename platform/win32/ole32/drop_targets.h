// The program's drop targets as DoDragDrop finds them: for a window, the target registered
// (RegisterDragDrop, drag_drop.h) for it or its nearest ancestor that has one, or, nearer, that
// accepts files (accept_files_target.h).
#pragma once

#include "drag_drop.h"

namespace platform::win32::ole32 {

// The target for `hwnd`, with a reference the caller releases, and the window it stands for;
// null when there is none.
IDropTarget* DropTargetFor(HWND hwnd, HWND* targetWindow);

}  // namespace platform::win32::ole32
