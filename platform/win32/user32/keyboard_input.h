// The keyboard as programs see it, and SendInput, the programs' way into the system input queue
// (input_queue.h has how events become messages).
//
// Keyboard messages go to the focus window of the foreground thread: WM_KEYDOWN / WM_KEYUP, or
// WM_SYSKEYDOWN / WM_SYSKEYUP for Alt itself, F10 and keys pressed with Alt held (not with Ctrl
// too), and for every key when the thread has no focus window (then to its active window).
// wParam is the generic key (VK_SHIFT for either shift key; VK_PACKET with the character in the
// high word for KEYEVENTF_UNICODE); lParam has the repeat count 1, the scan code, the extended
// bit, the context bit (Alt held, system keys only), the previous state (the key was down: always
// for a release) and the transition bit (a release).
//
// GetKeyState answers from the calling thread's key state, which changes as the thread retrieves
// its keyboard and mouse messages (so it tells the state as of the message being handled);
// GetAsyncKeyState from the keyboard's state now, its low bit telling whether the key was pressed
// since the last GetAsyncKeyState of it. TranslateMessage turns WM_KEYDOWN / WM_SYSKEYDOWN into
// WM_CHAR / WM_SYSCHAR (keyboard_layout.h) posted to the same window with the same lParam.
#pragma once

#include "input_types.h"

extern "C" {
UINT WINAPI SendInput(UINT count, LPINPUT inputs, INT size);
SHORT WINAPI GetKeyState(INT vk);
SHORT WINAPI GetAsyncKeyState(INT vk);
BOOL WINAPI GetKeyboardState(PBYTE keys);
BOOL WINAPI SetKeyboardState(const BYTE* keys);
BOOL WINAPI TranslateMessage(const MSG* msg);
// Threads whose input is attached share their key state and cursor.
BOOL WINAPI AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
}
