// The clipboard of the computer, shared by all its programs: one thread at a time opens it, the
// opener empties it (its window becomes the owner) and sets formats, any program reads them.
//
// Data crosses as bytes: SetClipboardData copies the block of an HGLOBAL (a CF_BITMAP's pixels,
// read out as a DIB) into the clipboard and, once it has succeeded, the block or bitmap is the
// clipboard's, as on Windows: it is freed then, and the caller must not use or free it (a failed
// set leaves it the caller's). A private format's value (CF_PRIVATEFIRST..) crosses as given and is
// never freed. GetClipboardData hands out a block (a bitmap for CF_BITMAP) of the clipboard's in the
// reader's process, valid until the reader closes the clipboard or its contents change, as
// Windows asks of readers (copy the data at once); the reader does not free it.
//
// A format set with NULL data is rendered late: the first reader's GetClipboardData sends
// WM_RENDERFORMAT(format) to the owner, which calls SetClipboardData without opening the
// clipboard. An owner window about to be destroyed with formats still owed is sent
// WM_RENDERALLFORMATS first (it opens the clipboard and sets them); whatever it leaves goes.
// EmptyClipboard sends WM_DESTROYCLIPBOARD to the owner before it.
//
// Formats made from others: CF_UNICODETEXT, CF_TEXT (Windows-1252) and CF_OEMTEXT (code page
// 437) from one another, CF_LOCALE with any of them, CF_DIB and CF_BITMAP from each other. They
// are counted, listed (after the formats set, in the order set) and available as the ones set.
//
// When a CloseClipboard ends a change of the contents, the first window of the viewer chain is
// sent WM_DRAWCLIPBOARD (each viewer passes it on to the next it was given) and every format
// listener is posted WM_CLIPBOARDUPDATE. The clipboard's messages are sent to windows of other
// threads as SendMessageTimeoutW with SMTO_ABORTIFHUNG sends them: a hung window is not waited
// for (a hung owner renders nothing). Registered formats share the atoms of registered window
// messages (0xC000 to 0xFFFF, names compared without regard to case), the same in every program.
#pragma once

#include "user32_types.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_METAFILEPICT = 3;
constexpr UINT CF_SYLK = 4;
constexpr UINT CF_DIF = 5;
constexpr UINT CF_TIFF = 6;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_PALETTE = 9;
constexpr UINT CF_PENDATA = 10;
constexpr UINT CF_RIFF = 11;
constexpr UINT CF_WAVE = 12;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_ENHMETAFILE = 14;
constexpr UINT CF_HDROP = 15;
constexpr UINT CF_LOCALE = 16;
constexpr UINT CF_DIBV5 = 17;
constexpr UINT CF_OWNERDISPLAY = 0x0080;
constexpr UINT CF_DSPTEXT = 0x0081;
constexpr UINT CF_DSPBITMAP = 0x0082;
constexpr UINT CF_DSPMETAFILEPICT = 0x0083;
constexpr UINT CF_DSPENHMETAFILE = 0x008E;
constexpr UINT CF_PRIVATEFIRST = 0x0200;
constexpr UINT CF_PRIVATELAST = 0x02FF;
constexpr UINT CF_GDIOBJFIRST = 0x0300;
constexpr UINT CF_GDIOBJLAST = 0x03FF;

constexpr UINT WM_RENDERFORMAT = 0x0305;
constexpr UINT WM_RENDERALLFORMATS = 0x0306;
constexpr UINT WM_DESTROYCLIPBOARD = 0x0307;
constexpr UINT WM_DRAWCLIPBOARD = 0x0308;
constexpr UINT WM_CHANGECBCHAIN = 0x030D;
constexpr UINT WM_CLIPBOARDUPDATE = 0x031D;

extern "C" {
// Fails with ERROR_ACCESS_DENIED while another thread has the clipboard open; the thread that
// has it may open it again (the window is then `hwnd`).
BOOL WINAPI OpenClipboard(HWND hwnd);
BOOL WINAPI CloseClipboard();
BOOL WINAPI EmptyClipboard();
// Only while the calling thread has the clipboard open, or from the owner's thread for a format
// it owes (WM_RENDERFORMAT). A delayed format (NULL data) needs an owner window.
HANDLE WINAPI SetClipboardData(UINT format, HANDLE data);
// Only while the calling thread has the clipboard open.
HANDLE WINAPI GetClipboardData(UINT format);
BOOL WINAPI IsClipboardFormatAvailable(UINT format);
INT WINAPI CountClipboardFormats();
// The format after `format` (0: the first); 0 at the end (last error ERROR_SUCCESS), or when the
// clipboard is not open by the calling thread (ERROR_CLIPBOARD_NOT_OPEN).
UINT WINAPI EnumClipboardFormats(UINT format);
HWND WINAPI GetClipboardOwner();
HWND WINAPI GetOpenClipboardWindow();
DWORD WINAPI GetClipboardSequenceNumber();
UINT WINAPI RegisterClipboardFormatW(LPCWSTR name);
// The name of a registered format; 0 for a predefined or unknown one. Cut to `maxCount` - 1 units.
INT WINAPI GetClipboardFormatNameW(UINT format, LPWSTR name, INT maxCount);
// Puts `hwnd` first in the viewer chain and sends it WM_DRAWCLIPBOARD; the window that was first,
// which `hwnd` is to pass the clipboard's messages on to.
HWND WINAPI SetClipboardViewer(HWND hwnd);
HWND WINAPI GetClipboardViewer();
// Takes `remove` out of the viewer chain: WM_CHANGECBCHAIN(remove, next) goes along the chain to
// the window before it.
BOOL WINAPI ChangeClipboardChain(HWND remove, HWND next);
BOOL WINAPI AddClipboardFormatListener(HWND hwnd);
BOOL WINAPI RemoveClipboardFormatListener(HWND hwnd);
}

namespace platform::win32::user32 {

// DestroyWindow's part: an owner window with formats still owed is sent WM_RENDERALLFORMATS.
void RenderOwedFormatsBeforeDestroy(HWND hwnd);

}  // namespace platform::win32::user32
