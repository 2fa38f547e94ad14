// The keyboard layout of every computer: US English (00000409). It maps virtual keys to the scan
// codes of a PC keyboard (set 1) and back, and gives the character a key types with the shift,
// caps lock and control state of the moment:
//   letters       lower case; upper case with Shift or with Caps Lock (not both);
//   digits, punctuation   the unshifted or shifted character of the key (Caps Lock has no part);
//   Ctrl+letter   the control character 1..26; Ctrl+[ 0x1B, Ctrl+\ 0x1C, Ctrl+] 0x1D,
//                 Ctrl+Shift+6 0x1E, Ctrl+Shift+- 0x1F, Ctrl+Enter 0x0A, Ctrl+Backspace 0x7F;
//   Ctrl+Alt+key  nothing (the layout has no AltGr characters); Alt alone does not change the
//                 character (it comes as WM_SYSCHAR);
//   Enter 0x0D, Backspace 0x08, Tab 0x09, Esc 0x1B, Space 0x20, the numeric keypad's digits and
//                 operators their characters.
// The layout has no dead keys, so WM_DEADCHAR never comes from it.
#pragma once

#include <array>

#include "input_types.h"

// An input locale: low word the language, high word the layout's device (0x04090409, US English).
struct HKL__;
typedef HKL__* HKL;

extern "C" {
UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType);
// Every thread's input locale is US English.
HKL WINAPI GetKeyboardLayout(DWORD threadId);
// The key and shift state (high byte: 1 Shift, 2 Ctrl, 4 Alt) that types `ch`; -1 when none does.
SHORT WINAPI VkKeyScanW(WCHAR ch);
INT WINAPI ToUnicode(UINT vk, UINT scanCode, const BYTE* keyState, LPWSTR buffer, INT capacity, UINT flags);
}

namespace platform::win32::user32 {

// The character the key types in `keys` (a GetKeyboardState array), 0 when none.
WCHAR CharacterOfKey(BYTE vk, const std::array<BYTE, 256>& keys);
// The set-1 scan code of a key (0 when it has none) and whether it is an extended key.
WORD ScanCodeOfKey(BYTE vk);
bool IsExtendedKey(BYTE vk);
// The key of a scan code (`extended`: after the 0xE0 prefix); 0 when none. The keypad's digit keys
// and its decimal point are the navigation keys they carry (7 Home, 8 Up, ... . Delete) ...
BYTE KeyOfScanCode(WORD scan, bool extended);
// ... unless Num Lock is on: then a keypad key without the prefix is its digit (VK_NUMPAD7) or
// VK_DECIMAL. Any other key stays `vk`.
BYTE KeypadKey(BYTE vk, WORD scan, bool extended, bool numLock);

}  // namespace platform::win32::user32
