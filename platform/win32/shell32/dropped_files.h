// Files dropped on a window: DragAcceptFiles, DragQueryFileW, DragQueryPoint, DragFinish, and the
// drop itself as the shell makes it when the user lets files go over a window (DropFilesOnWindow).
//
// An HDROP is a global memory block: a DROPFILES (user32/drop_files.h) and the list of names.
// Reading never goes past the block's GlobalSize: a list without its final NUL ends at the block's
// end, and a block too small for its DROPFILES holds no files.
#pragma once

#include <string>
#include <vector>

#include "../user32/drop_files.h"

typedef struct HDROP__* HDROP;

constexpr UINT WM_DROPFILES = 0x0233;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;

namespace platform::win32::shell32 {

// A new HDROP (GMEM_MOVEABLE) with the paths as a UTF-16 list; null when memory runs out.
HDROP MakeDropFiles(const std::vector<std::u16string>& paths, POINT point, bool nonClient);

// The user drops `paths` at `screenPoint`: the window there, or the nearest of its ancestors that
// accepts files (WS_EX_ACCEPTFILES), is posted WM_DROPFILES(HDROP, 0) with the point in its client
// coordinates, or with fNC and in screen coordinates when the point is outside its client area
// (DragQueryPoint then answers FALSE); the window owns the HDROP and frees
// it with DragFinish. False when no window there accepts files. A window of another program gets
// an HDROP in its own memory: the files travel to it through shared memory, and its thread turns
// the drop into WM_DROPFILES as it takes the message (DragAcceptFiles made it listen); the call
// returns once it has, or false after a minute.
bool DropFilesAt(POINT screenPoint, const std::vector<std::u16string>& paths);

}  // namespace platform::win32::shell32

extern "C" {
// Sets or clears the window's WS_EX_ACCEPTFILES.
void WINAPI DragAcceptFiles(HWND hWnd, BOOL fAccept);
// iFile 0xFFFFFFFF: the number of files. lpszFile null: the length of file iFile's name without
// its terminator. Otherwise copies at most cch - 1 characters and a terminator and returns the
// characters copied. 0 for an index past the last file, cch 0, or a handle that is no drop block.
UINT WINAPI DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch);
// The drop point; TRUE when it was in the client area.
BOOL WINAPI DragQueryPoint(HDROP hDrop, LPPOINT lppt);
// Frees the block.
void WINAPI DragFinish(HDROP hDrop);
}
