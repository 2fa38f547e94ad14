// The program's registered drop targets (RegisterDragDrop, drag_drop.h), as DoDragDrop finds
// them: by window, or for a window by its nearest registered ancestor.
#pragma once

#include "drag_drop.h"

namespace platform::win32::ole32 {

// The target for `hwnd` or its nearest registered ancestor, with a reference the caller releases,
// and the window it was registered for; null when there is none.
IDropTarget* DropTargetFor(HWND hwnd, HWND* registeredWindow);

}  // namespace platform::win32::ole32
