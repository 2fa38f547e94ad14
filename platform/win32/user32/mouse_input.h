// The mouse as programs see it: the pointer, the capture, hit testing, mouse tracking and how a
// mouse message is finished in the thread that retrieves it.
//
// A mouse message reaches the thread of the window under the pointer (input_queue.h). There, when
// the mouse is not captured:
//   WM_NCHITTEST(0, screen point) to the window; a window that answers HTTRANSPARENT passes the
//     message to the next window of the same thread below it at the point;
//   a button press in a window whose top-level window is not the active foreground window:
//     WM_MOUSEACTIVATE(top-level, MAKELPARAM(hit, message)); MA_ACTIVATE and MA_ACTIVATEANDEAT
//     activate the top-level window (WA_CLICKACTIVE), the ...ANDEAT answers drop the press;
//   WM_SETCURSOR(window, MAKELPARAM(hit, message)) at moves and presses (cursors.h);
//   then the message: in the client area WM_MOUSEMOVE / WM_xBUTTONDOWN / UP / DBLCLK with the MK_
//     state and client coordinates; elsewhere WM_NCxxx with the hit-test code and screen
//     coordinates. A disabled top-level window (HTERROR) gets WM_SETCURSOR and nothing else.
// A captured mouse (SetCapture) sends every message to the capture window as a client message,
// wherever the pointer is, without WM_NCHITTEST or WM_SETCURSOR. The wheels' WM_MOUSEWHEEL and
// WM_MOUSEHWHEEL (MAKEWPARAM(MK_ state, delta), screen point) go to the focus window.
//
// A press is a double click (WM_xBUTTONDBLCLK) when it follows a press of the same button in the
// same window within GetDoubleClickTime (500 ms of the platform clock unless set) and within the
// SM_CXDOUBLECLK x SM_CYDOUBLECLK rectangle (4 x 4) centred on the first; in the client area only
// for a class with CS_DBLCLKS, in the frame always. The press after a double click starts again.
//
// DefWindowProcW's WM_NCHITTEST answers from the window's styles (window_geometry.h has the
// frame): HTNOWHERE outside; HTCLIENT in the client area; a minimised window HTCAPTION; in a
// WS_THICKFRAME frame the edges (HTLEFT, HTTOPRIGHT, ...: a corner within SM_CXSIZE of it), in
// another frame HTBORDER; in the caption, from the right, HTCLOSE (WS_SYSMENU), HTMAXBUTTON and
// HTMINBUTTON (either box style shows both), each SM_CXSIZE wide, HTSYSMENU at the left for
// WS_SYSMENU (SM_CXSIZE wide, not for a tool window), HTCAPTION for the rest; HTVSCROLL and
// HTHSCROLL in the scroll bars. Its WM_MOUSEACTIVATE asks the parent first, then answers
// MA_ACTIVATE.
//
// TrackMouseEvent: TME_LEAVE posts WM_MOUSELEAVE (WM_NCMOUSELEAVE with TME_NONCLIENT) once, when
// the pointer leaves the window's client area (its window rectangle), a child of it included; at
// once when the pointer is not there when asked. TME_HOVER posts WM_MOUSEHOVER when the pointer
// has stayed within a 4 x 4 rectangle for the hover time (400 ms unless given), once. One window
// at a time is tracked.
#pragma once

#include "input_message.h"
#include "input_types.h"

extern "C" {
BOOL WINAPI GetCursorPos(LPPOINT point);
BOOL WINAPI GetPhysicalCursorPos(LPPOINT point);
BOOL WINAPI SetCursorPos(INT x, INT y);
BOOL WINAPI ClipCursor(const RECT* rect);
BOOL WINAPI GetClipCursor(LPRECT rect);
HWND WINAPI SetCapture(HWND hwnd);
BOOL WINAPI ReleaseCapture();
HWND WINAPI GetCapture();
BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT track);
// The deepest visible window at the screen point; a disabled child's parent stands for it.
HWND WINAPI WindowFromPoint(POINT point);
HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point);
HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);
UINT WINAPI GetDoubleClickTime();
BOOL WINAPI SetDoubleClickTime(UINT ms);
}

namespace platform::win32::user32 {

// Finishes a mouse message the station handed the calling thread (the sequence above); false when
// it comes to nothing (dropped by MA_...ANDEAT, or a disabled window's).
bool FinishMouseMessage(const USER_INPUT_MESSAGE& input, bool remove, MSG* out);

// DefWindowProcW's part.
LRESULT DefaultNcHitTest(HWND hwnd, LPARAM lParam);
LRESULT DefaultSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam);
LRESULT DefaultMouseActivate(HWND hwnd, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32::user32
