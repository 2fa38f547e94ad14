// Moving, sizing, stacking and showing windows, with the messages Windows sends for each, in its
// order. A window of another thread is worked on by its own thread (window_request.h), so its
// procedure sees the same sequence in its own process.
//
// SetWindowPos (and MoveWindow, BringWindowToTop):
//   WM_WINDOWPOSCHANGING(WINDOWPOS*)   unless SWP_NOSENDCHANGING; the procedure may change the
//                                      position, size, insert-after and flags. DefWindowProcW
//                                      sends WM_GETMINMAXINFO from it when an overlapped or
//                                      thick-frame window is sized, and keeps the size within
//                                      the tracking sizes;
//   WM_NCCALCSIZE(TRUE, NCCALCSIZE_PARAMS*)   when sized (no SWP_NOSIZE) or SWP_FRAMECHANGED; a
//                                      move alone carries the client area along;
//   the activation messages (window_activation.h) when a top-level window is shown or stacked
//                                      without SWP_NOACTIVATE;
//   WM_WINDOWPOSCHANGED(WINDOWPOS*)    the final position, with SWP_NOCLIENTMOVE/NOCLIENTSIZE
//                                      when the client area did not move/size; DefWindowProcW
//                                      sends from it WM_MOVE (client position, in the parent's
//                                      client coordinates) unless SWP_NOCLIENTMOVE, then WM_SIZE
//                                      (SIZE_RESTORED/MINIMIZED/MAXIMIZED, client size) unless
//                                      SWP_NOCLIENTSIZE without SWP_STATECHANGED.
//   Hiding the active window hands activation to the thread's next visible top-level window,
//   after WM_WINDOWPOSCHANGED. Drawing flags (NOREDRAW, NOCOPYBITS, DEFERERASE) change nothing
//   here; SWP_ASYNCWINDOWPOS is done synchronously.
//
// Z-order: top-level windows with WS_EX_TOPMOST above the others; an owned window above its
// owner (stacking an owner lifts its owned windows with it unless SWP_NOOWNERZORDER); a new
// top-level window goes on top of its band, a new child below its siblings.
//
// ShowWindow:
//   WM_SHOWWINDOW(shown, 0)            when the visibility changes;
//   WM_GETMINMAXINFO                   when maximising;
//   the SetWindowPos sequence          of the show, hide or change of state (SWP_STATECHANGED
//                                      | SWP_FRAMECHANGED for minimise, maximise, restore);
//   WM_SIZE, then WM_MOVE              at a top-level window's first show, when nothing sent
//                                      them since its creation;
//   Returns whether the window was visible before. SW_SHOWDEFAULT is the program's STARTUPINFO
//   show command. A minimised top-level window sits at (-32000, -32000), SM_CXMINIMIZED by
//   SM_CYMINIMIZED, with an empty client area; a maximised one covers the screen with its
//   side frames outside it (MINMAXINFO ptMaxPosition, ptMaxSize).
#pragma once

#include "user32_types.h"

extern "C" {
BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, INT x, INT y, INT cx, INT cy, UINT flags);
BOOL WINAPI MoveWindow(HWND hwnd, INT x, INT y, INT width, INT height, BOOL repaint);
BOOL WINAPI BringWindowToTop(HWND hwnd);
BOOL WINAPI ShowWindow(HWND hwnd, INT command);
BOOL WINAPI IsIconic(HWND hwnd);
BOOL WINAPI IsZoomed(HWND hwnd);
BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
// The calling thread's own windows only (ERROR_ACCESS_DENIED for another's); `length` must be
// sizeof(WINDOWPLACEMENT) for both.
BOOL WINAPI SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
}

namespace platform::win32::user32 {

// The window's rectangle at creation, in its parent's client coordinates, with CW_USEDEFAULT
// resolved: an overlapped window cascades down from the top-left of the screen and takes three
// quarters of the screen; any other window takes 0.
RECT InitialWindowRect(INT x, INT y, INT cx, INT cy, DWORD style, bool topLevel);

// WM_GETMINMAXINFO as the system fills it before the window procedure may change it.
MINMAXINFO QueryMinMaxInfo(HWND hwnd);
bool TakesMinMaxInfo(DWORD style);

// Minimises (SW_SHOWMINIMIZED) or maximises (SW_SHOWMAXIMIZED) a window of the calling thread
// at its creation, without showing or activating it.
void SetInitialState(HWND hwnd, ULONG state);

// WM_SIZE then WM_MOVE with the window's current client area, as at creation and first show.
void SendSizeAndMove(HWND hwnd);

// DefWindowProcW's part in the sequences above.
LRESULT DefaultWindowPosChanging(HWND hwnd, WINDOWPOS* pos);
LRESULT DefaultWindowPosChanged(HWND hwnd, const WINDOWPOS* pos);
LRESULT DefaultNcCalcSize(HWND hwnd, WPARAM calcValidRects, LPARAM lParam);

}  // namespace platform::win32::user32
