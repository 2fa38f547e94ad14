// Activation and keyboard focus. Each thread has at most one active window (a top-level window of
// its own) and one focus window (the active window or a window inside it); the computer has one
// foreground window, the active window of the foreground thread. A program may make a top-level
// window the foreground window while the foreground lock lets it: when it is the foreground
// program, received the last input event, was let by AllowSetForegroundWindow (unless
// LockSetForegroundWindow holds), or nothing is in the foreground. Otherwise SetForegroundWindow
// fails and the window's flash request is recorded (input_injection.h).
//
// Activating window A of thread T, when P was T's active window and F the foreground window:
//   P: WM_NCACTIVATE(FALSE), WM_ACTIVATE(WA_INACTIVE, A)
//   A is stacked on top (the SetWindowPos sequence with SWP_NOMOVE | SWP_NOSIZE) unless it is;
//   when F is another thread's: that thread lets go first (its active window: WM_NCACTIVATE(FALSE),
//      WM_ACTIVATE(WA_INACTIVE, A); each of its top-level windows WM_ACTIVATEAPP(FALSE, T); its
//      focus window WM_KILLFOCUS(0)), then each top-level window of T gets
//      WM_ACTIVATEAPP(TRUE, F's thread);
//   A: WM_NCACTIVATE(TRUE), WM_ACTIVATE(WA_ACTIVE with HIWORD minimised, P); DefWindowProcW's
//      WM_ACTIVATE gives A the focus unless it is minimised.
// A thread that loses activation without another of its windows taking it (its last window hides
// or goes) lets go the same way, with WM_ACTIVATEAPP(FALSE, 0).
// SetFocus(W): the old focus window gets WM_KILLFOCUS(W), then W gets WM_SETFOCUS(old); focusing a
// window of an inactive top-level window activates that first.
// EnableWindow changes WS_DISABLED and sends WM_ENABLE; a disabled window loses the focus first.
#pragma once

#include "user32_types.h"

extern "C" {
HWND WINAPI GetActiveWindow();
HWND WINAPI SetActiveWindow(HWND hwnd);
HWND WINAPI GetForegroundWindow();
BOOL WINAPI SetForegroundWindow(HWND hwnd);
BOOL WINAPI AllowSetForegroundWindow(DWORD processId);
BOOL WINAPI LockSetForegroundWindow(UINT lockCode);
HWND WINAPI GetFocus();
HWND WINAPI SetFocus(HWND hwnd);
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND hwnd);
}

namespace platform::win32::user32 {

// Makes `hwnd` (a top-level window of the calling thread; null: none) the thread's active window
// and the foreground window, with the sequence above; `how` is WM_ACTIVATE's WA_ACTIVE or, for
// a mouse click, WA_CLICKACTIVE.
void ActivateOnThread(HWND hwnd, WORD how = WA_ACTIVE);
// SetForegroundWindow's work once the foreground lock has let it (or for a thread asked to do it
// by one the lock let).
BOOL TakeForeground(HWND root);
// The calling thread's active window `leaving` hides or goes: the thread's next visible, enabled
// top-level window takes activation (its owner first), or the thread lets go.
void HandOffActivation(HWND leaving);
// The calling thread lets go of activation because `other` of thread `otherThread` takes it.
void DeactivateThread(HWND other, DWORD otherThread);

}  // namespace platform::win32::user32
