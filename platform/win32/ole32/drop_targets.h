// The drop targets as DoDragDrop finds them: for a window, the target registered
// (RegisterDragDrop, drag_drop.h) for it or its nearest ancestor that has one, or, nearer, that
// accepts files (accept_files_target.h). A window of another program is reached through the
// target that program registered for it (remote_drop_target.h).
#pragma once

#include "drag_drop.h"

namespace platform::win32::ole32 {

// The target for `hwnd`, with a reference the caller releases, and the window it stands for;
// null when there is none.
IDropTarget* DropTargetFor(HWND hwnd, HWND* targetWindow);

// The target this program registered for exactly `hwnd`, with a reference; null when none.
IDropTarget* RegisteredDropTarget(HWND hwnd);

}  // namespace platform::win32::ole32
