// The shell's folder window, as the desktop shell shows a folder: a top-level window titled with
// the folder's path that lists the folder's entries, one row each (20 pixels high, sorted by
// name), takes drops of files (folder_drop_target.h) and lets the user drag an entry out
// (file_drag_data.h). It stands where a program's user would drag files to and from the shell.
//
// A press on a row starts DoDragDrop at once with DROPEFFECT_COPY | DROPEFFECT_MOVE; when the
// target answers DROPEFFECT_MOVE and the file is still there, the window deletes it, as the
// shell does after a move it did not do itself. A drop of the window's own entry on itself does
// nothing. The list is read again after every drop and drag.
//
// The window lives on the thread that makes it, which must have called OleInitialize and must
// pump its messages (the drop target is registered for the window; DestroyWindow revokes it).
#pragma once

#include <string>
#include <vector>

#include "../user32/user32_types.h"

namespace platform::win32::shell32 {

// The window for `folder` (a Windows path, "C:\\Users\\me\\Desktop") at `where`, visible; null
// when the window cannot be made.
HWND CreateDesktopFolderWindow(const std::u16string& folder, const RECT& where);

// The names the window lists now (from any thread).
std::vector<std::u16string> DesktopFolderEntries(HWND window);
// The screen point at the middle of `name`'s row; false when the window does not list it.
bool DesktopFolderEntryPoint(HWND window, const std::u16string& name, POINT* screen);

}  // namespace platform::win32::shell32
