// Hot keys: a key chord taken from the computer's input wherever the focus is. RegisterHotKey
// gives the chord (MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN and the virtual key) to a window of the
// calling thread, or to the thread itself when `hwnd` is null; a chord already registered, by any
// program, fails with ERROR_HOTKEY_ALREADY_REGISTERED. When the key is pressed with exactly those
// modifiers held, the press is taken out of the input (after the low-level hooks saw it) and
// WM_HOTKEY(id, MAKELPARAM(modifiers, vk)) is posted to the window or thread; its release reaches
// the focus window as usual. MOD_NOREPEAT leaves out the presses of a key held down. As on Windows
// a second registration of the same window and id keeps the first; UnregisterHotKey removes
// every registration of the window and id (ERROR_HOTKEY_NOT_REGISTERED when there is none).
// A window's hot keys go with it, a thread's with the thread.
#pragma once

#include "input_types.h"

constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;
constexpr UINT MOD_NOREPEAT = 0x4000;
constexpr UINT WM_HOTKEY = 0x0312;

extern "C" {
BOOL WINAPI RegisterHotKey(HWND hwnd, INT id, UINT modifiers, UINT vk);
BOOL WINAPI UnregisterHotKey(HWND hwnd, INT id);
}
