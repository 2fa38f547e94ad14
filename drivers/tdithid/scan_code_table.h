// Scan code set 1 (plain and E0-prefixed make codes) to the HID usage the key reports: Keyboard
// page keys, the Generic Desktop Sleep and Wake keys and the Consumer multimedia keys.
#pragma once

#include <wdm.h>

constexpr USHORT TDIT_PAGE_GENERIC_DESKTOP = 0x01;
constexpr USHORT TDIT_PAGE_KEYBOARD = 0x07;
constexpr USHORT TDIT_PAGE_CONSUMER = 0x0C;

struct TDIT_KEY_USAGE {
  USHORT Page;   // 0 when the code has no key
  USHORT Usage;
};

// `makeCode` without the break bit; `e0` for the codes that come after an E0 prefix.
TDIT_KEY_USAGE TditScanCodeUsage(USHORT makeCode, BOOLEAN e0);
