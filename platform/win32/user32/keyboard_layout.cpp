#include "keyboard_layout.h"

#include "key_state.h"

namespace platform::win32::user32 {
namespace {

struct KeyEntry {
  BYTE vk;
  WORD scan;
  bool extended;
  WCHAR plain;
  WCHAR shifted;
};

// The keys of the layout. Where two keys share a scan code (the navigation keys and the keypad),
// the first entry is the one the scan code maps back to.
constexpr KeyEntry kKeys[] = {
    {VK_ESCAPE, 0x01, false, 0x1B, 0x1B},
    {'1', 0x02, false, '1', '!'},
    {'2', 0x03, false, '2', '@'},
    {'3', 0x04, false, '3', '#'},
    {'4', 0x05, false, '4', '$'},
    {'5', 0x06, false, '5', '%'},
    {'6', 0x07, false, '6', '^'},
    {'7', 0x08, false, '7', '&'},
    {'8', 0x09, false, '8', '*'},
    {'9', 0x0A, false, '9', '('},
    {'0', 0x0B, false, '0', ')'},
    {VK_OEM_MINUS, 0x0C, false, '-', '_'},
    {VK_OEM_PLUS, 0x0D, false, '=', '+'},
    {VK_BACK, 0x0E, false, 0x08, 0x08},
    {VK_TAB, 0x0F, false, 0x09, 0x09},
    {'Q', 0x10, false, 'q', 'Q'},
    {'W', 0x11, false, 'w', 'W'},
    {'E', 0x12, false, 'e', 'E'},
    {'R', 0x13, false, 'r', 'R'},
    {'T', 0x14, false, 't', 'T'},
    {'Y', 0x15, false, 'y', 'Y'},
    {'U', 0x16, false, 'u', 'U'},
    {'I', 0x17, false, 'i', 'I'},
    {'O', 0x18, false, 'o', 'O'},
    {'P', 0x19, false, 'p', 'P'},
    {VK_OEM_4, 0x1A, false, '[', '{'},
    {VK_OEM_6, 0x1B, false, ']', '}'},
    {VK_RETURN, 0x1C, false, 0x0D, 0x0D},
    {VK_LCONTROL, 0x1D, false, 0, 0},
    {VK_CONTROL, 0x1D, false, 0, 0},
    {'A', 0x1E, false, 'a', 'A'},
    {'S', 0x1F, false, 's', 'S'},
    {'D', 0x20, false, 'd', 'D'},
    {'F', 0x21, false, 'f', 'F'},
    {'G', 0x22, false, 'g', 'G'},
    {'H', 0x23, false, 'h', 'H'},
    {'J', 0x24, false, 'j', 'J'},
    {'K', 0x25, false, 'k', 'K'},
    {'L', 0x26, false, 'l', 'L'},
    {VK_OEM_1, 0x27, false, ';', ':'},
    {VK_OEM_7, 0x28, false, '\'', '"'},
    {VK_OEM_3, 0x29, false, '`', '~'},
    {VK_LSHIFT, 0x2A, false, 0, 0},
    {VK_SHIFT, 0x2A, false, 0, 0},
    {VK_OEM_5, 0x2B, false, '\\', '|'},
    {'Z', 0x2C, false, 'z', 'Z'},
    {'X', 0x2D, false, 'x', 'X'},
    {'C', 0x2E, false, 'c', 'C'},
    {'V', 0x2F, false, 'v', 'V'},
    {'B', 0x30, false, 'b', 'B'},
    {'N', 0x31, false, 'n', 'N'},
    {'M', 0x32, false, 'm', 'M'},
    {VK_OEM_COMMA, 0x33, false, ',', '<'},
    {VK_OEM_PERIOD, 0x34, false, '.', '>'},
    {VK_OEM_2, 0x35, false, '/', '?'},
    {VK_RSHIFT, 0x36, false, 0, 0},
    {VK_MULTIPLY, 0x37, false, '*', '*'},
    {VK_LMENU, 0x38, false, 0, 0},
    {VK_MENU, 0x38, false, 0, 0},
    {VK_SPACE, 0x39, false, ' ', ' '},
    {VK_CAPITAL, 0x3A, false, 0, 0},
    {VK_F1, 0x3B, false, 0, 0},
    {VK_F1 + 1, 0x3C, false, 0, 0},
    {VK_F1 + 2, 0x3D, false, 0, 0},
    {VK_F1 + 3, 0x3E, false, 0, 0},
    {VK_F1 + 4, 0x3F, false, 0, 0},
    {VK_F1 + 5, 0x40, false, 0, 0},
    {VK_F1 + 6, 0x41, false, 0, 0},
    {VK_F1 + 7, 0x42, false, 0, 0},
    {VK_F1 + 8, 0x43, false, 0, 0},
    {VK_F10, 0x44, false, 0, 0},
    {VK_NUMLOCK, 0x45, false, 0, 0},
    {VK_SCROLL, 0x46, false, 0, 0},
    {VK_HOME, 0x47, true, 0, 0},
    {VK_UP, 0x48, true, 0, 0},
    {VK_PRIOR, 0x49, true, 0, 0},
    {VK_SUBTRACT, 0x4A, false, '-', '-'},
    {VK_LEFT, 0x4B, true, 0, 0},
    {VK_RIGHT, 0x4D, true, 0, 0},
    {VK_ADD, 0x4E, false, '+', '+'},
    {VK_END, 0x4F, true, 0, 0},
    {VK_DOWN, 0x50, true, 0, 0},
    {VK_NEXT, 0x51, true, 0, 0},
    {VK_INSERT, 0x52, true, 0, 0},
    {VK_DELETE, 0x53, true, 0, 0},
    {VK_NUMPAD0 + 7, 0x47, false, '7', '7'},
    {VK_NUMPAD0 + 8, 0x48, false, '8', '8'},
    {VK_NUMPAD0 + 9, 0x49, false, '9', '9'},
    {VK_NUMPAD0 + 4, 0x4B, false, '4', '4'},
    {VK_NUMPAD0 + 5, 0x4C, false, '5', '5'},
    {VK_NUMPAD0 + 6, 0x4D, false, '6', '6'},
    {VK_NUMPAD0 + 1, 0x4F, false, '1', '1'},
    {VK_NUMPAD0 + 2, 0x50, false, '2', '2'},
    {VK_NUMPAD0 + 3, 0x51, false, '3', '3'},
    {VK_NUMPAD0, 0x52, false, '0', '0'},
    {VK_DECIMAL, 0x53, false, '.', '.'},
    {VK_F1 + 10, 0x57, false, 0, 0},
    {VK_F12, 0x58, false, 0, 0},
    {VK_RCONTROL, 0x1D, true, 0, 0},
    {VK_RMENU, 0x38, true, 0, 0},
    {VK_DIVIDE, 0x35, true, '/', '/'},
    {VK_RETURN, 0x1C, true, 0x0D, 0x0D},  // the keypad's Enter
    {VK_LWIN, 0x5B, true, 0, 0},
    {VK_RWIN, 0x5C, true, 0, 0},
    {VK_APPS, 0x5D, true, 0, 0},
};

const KeyEntry* EntryOfKey(BYTE vk) {
  for (const KeyEntry& e : kKeys) {
    if (e.vk == vk) return &e;
  }
  return nullptr;
}

bool IsLetter(BYTE vk) { return vk >= 'A' && vk <= 'Z'; }

// Ctrl's control characters for the keys that have one.
WCHAR ControlCharacter(BYTE vk, bool shift) {
  if (IsLetter(vk)) return static_cast<WCHAR>(vk - 'A' + 1);
  switch (vk) {
    case VK_OEM_4:
      return 0x1B;
    case VK_OEM_5:
      return 0x1C;
    case VK_OEM_6:
      return 0x1D;
    case '6':
      return shift ? 0x1E : 0;
    case VK_OEM_MINUS:
      return shift ? 0x1F : 0;
    case VK_RETURN:
      return 0x0A;
    case VK_BACK:
      return 0x7F;
    case VK_SPACE:
      return ' ';
    case VK_ESCAPE:
      return 0x1B;
    default:
      return 0;
  }
}

}  // namespace

WCHAR CharacterOfKey(BYTE vk, const std::array<BYTE, 256>& keys) {
  const KeyEntry* e = EntryOfKey(vk);
  if (e == nullptr || e->plain == 0) return 0;
  bool shift = (keys[VK_SHIFT] & kKeyDown) != 0;
  bool ctrl = (keys[VK_CONTROL] & kKeyDown) != 0;
  bool alt = (keys[VK_MENU] & kKeyDown) != 0;
  bool caps = (keys[VK_CAPITAL] & kKeyToggled) != 0;
  if (ctrl && alt) return 0;
  if (ctrl) return ControlCharacter(vk, shift);
  bool upper = IsLetter(vk) ? shift != caps : shift;
  return upper ? e->shifted : e->plain;
}

WORD ScanCodeOfKey(BYTE vk) {
  const KeyEntry* e = EntryOfKey(vk);
  return e != nullptr ? e->scan : 0;
}

bool IsExtendedKey(BYTE vk) {
  const KeyEntry* e = EntryOfKey(vk);
  return e != nullptr && e->extended;
}

namespace {

bool IsKeypadDigit(BYTE vk) { return (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) || vk == VK_DECIMAL; }

}  // namespace

BYTE KeyOfScanCode(WORD scan, bool extended) {
  for (const KeyEntry& e : kKeys) {
    if (e.scan == scan && e.extended == extended && !IsKeypadDigit(e.vk)) return e.vk;
  }
  // The navigation keys' codes without the prefix are the keypad's, which carry them.
  if (extended) return 0;
  for (const KeyEntry& e : kKeys) {
    if (e.scan == scan && !IsKeypadDigit(e.vk)) return e.vk;
  }
  return 0;
}

BYTE KeypadKey(BYTE vk, WORD scan, bool extended, bool numLock) {
  if (extended || !numLock) return vk;
  for (const KeyEntry& e : kKeys) {
    if (e.scan == scan && IsKeypadDigit(e.vk)) return e.vk;
  }
  return vk;
}

}  // namespace platform::win32::user32

namespace user32 = platform::win32::user32;

extern "C" {

UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType) {
  switch (mapType) {
    case MAPVK_VK_TO_VSC:
    case MAPVK_VK_TO_VSC_EX: {
      if (code > 0xFF) return 0;
      WORD scan = user32::ScanCodeOfKey(static_cast<BYTE>(code));
      bool extended = mapType == MAPVK_VK_TO_VSC_EX && user32::IsExtendedKey(static_cast<BYTE>(code));
      return scan == 0 ? 0 : (extended ? 0xE000u | scan : scan);
    }
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
      bool extended = (code & 0xFF00) == 0xE000;
      BYTE vk = user32::KeyOfScanCode(static_cast<WORD>(code & 0xFF), extended);
      // Without _EX the sides of a modifier are one key.
      return mapType == MAPVK_VSC_TO_VK ? user32::GenericKey(vk) : vk;
    }
    case MAPVK_VK_TO_CHAR: {
      if (code > 0xFF) return 0;
      std::array<BYTE, 256> none{};
      WCHAR ch = user32::CharacterOfKey(static_cast<BYTE>(code), none);
      // Letters come upper case, as the key caps show them.
      if (ch >= 'a' && ch <= 'z') ch = static_cast<WCHAR>(ch - 'a' + 'A');
      return ch;
    }
    default:
      return 0;
  }
}

HKL WINAPI GetKeyboardLayout(DWORD threadId) {
  (void)threadId;
  return reinterpret_cast<HKL>(static_cast<ULONG_PTR>(0x04090409));
}

SHORT WINAPI VkKeyScanW(WCHAR ch) {
  std::array<BYTE, 256> keys{};
  for (int shiftState = 0; shiftState < 4; ++shiftState) {
    keys[VK_SHIFT] = (shiftState & 1) != 0 ? user32::kKeyDown : 0;
    keys[VK_CONTROL] = (shiftState & 2) != 0 ? user32::kKeyDown : 0;
    for (UINT vk = 1; vk < 0xFF; ++vk) {
      // The keypad's characters are also on the main keys, which a typist uses.
      if (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) continue;
      if (user32::CharacterOfKey(static_cast<BYTE>(vk), keys) == ch) return static_cast<SHORT>(vk | (shiftState << 8));
    }
  }
  return -1;
}

INT WINAPI ToUnicode(UINT vk, UINT scanCode, const BYTE* keyState, LPWSTR buffer, INT capacity, UINT flags) {
  (void)flags;
  if (keyState == nullptr || vk > 0xFF || (scanCode & 0x8000) != 0) return 0;
  std::array<BYTE, 256> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = keyState[i];
  WCHAR ch = user32::CharacterOfKey(static_cast<BYTE>(vk), keys);
  if (ch == 0) return 0;
  if (buffer == nullptr || capacity < 1) return 0;
  buffer[0] = ch;
  if (capacity > 1) buffer[1] = 0;
  return 1;
}
}
