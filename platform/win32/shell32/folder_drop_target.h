// What the shell's folder window does with a drop: the IDropTarget that puts dropped files into
// a folder. CF_HDROP files are copied (moved for DROPEFFECT_MOVE); file descriptors
// (shell_data_formats.h) are written one by one from their "FileContents" (an HGLOBAL or a
// stream, asked by index), with the attributes and times their flags say are valid, folders
// made for folder descriptors. Existing files are replaced.
//
// The effect follows the keys as the shell's: Ctrl copies, Shift moves, Ctrl+Shift would link
// (links are not made here, so nothing is offered), no key gives the source's "Preferred
// DropEffect", else a copy, else a move; always within what the source allows. Data with
// neither format, and a drag this window started itself, get DROPEFFECT_NONE.
//
// Names are the descriptors' own: a name that would leave the folder (an absolute path, a drive,
// a ".." step) or that is not terminated within cFileName is skipped, so a data object cannot
// write outside the folder it was dropped on.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "../ole32/drag_drop.h"

namespace platform::win32::shell32 {

// What a drop wrote, for the window to show.
using DropDone = std::function<void()>;

// A new target (one reference) for `folder` (a Windows path without a trailing backslash).
// `ownDrag`, when set, is true while the window's own drag runs. `done` runs after each drop
// that wrote something.
IDropTarget* CreateFolderDropTarget(const std::u16string& folder, const std::atomic<bool>* ownDrag, DropDone done);

// The effect a drop with `keys` would have, as described above.
DWORD ChooseFolderDropEffect(DWORD keys, DWORD allowed, DWORD preferred);

}  // namespace platform::win32::shell32
