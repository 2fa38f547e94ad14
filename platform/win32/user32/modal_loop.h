// What a modal window does to its thread: its owner is disabled while it is open, and the thread
// runs a loop of its own, retrieving and dispatching every message (through IsDialogMessageW of
// the modal window) until the window's end. Message boxes and dialog boxes share it.
#pragma once

#include <functional>
#include <vector>

#include "user32_types.h"

namespace platform::win32::user32 {

// Disables those of `windows` that are enabled and returns them, to be enabled again after.
std::vector<HWND> DisableForModal(const std::vector<HWND>& windows);
void EnableAfterModal(const std::vector<HWND>& disabled);

// Runs the thread's messages until `ended()`; false when a WM_QUIT came first, which is posted
// again for the thread's own loop.
bool RunModalLoop(HWND modal, const std::function<bool()>& ended);

}  // namespace platform::win32::user32
