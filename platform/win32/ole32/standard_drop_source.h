// The drop source most programs write: the drag goes on while the button that started it is
// held, drops when it is released and cancels on Esc (or when the other button is pressed too);
// the cursors are the default ones. The shell's folder window drags with it; tests use it as a
// plain source.
#pragma once

#include "drag_drop.h"

namespace platform::win32::ole32 {

// A new source (one reference) for a drag started with `button` (MK_LBUTTON or MK_RBUTTON).
IDropSource* CreateStandardDropSource(DWORD button = MK_LBUTTON);

}  // namespace platform::win32::ole32
