#include "tdit_key_conversion.h"

namespace tdit {
namespace {

constexpr ULONG kOsVista = 0x06000000;
constexpr USHORT kExtendedPrefix = 0xE000;

// The break flag's bits as the system library writes them: key up, and (for a scan code) an
// extended key, whose code then carries the prefix.
constexpr BYTE kBreakKeyUp = 1;
constexpr BYTE kBreakExtended = 2;

// VkKeyScanW's shift state: the modifiers a character needs, in the order they go down.
constexpr BYTE kShiftStateShift = 1;
constexpr BYTE kShiftStateCtrl = 2;
constexpr BYTE kShiftStateAlt = 4;
constexpr struct {
  BYTE bit;
  BYTE vk;
} kModifiers[] = {{kShiftStateShift, VK_SHIFT}, {kShiftStateCtrl, VK_CONTROL}, {kShiftStateAlt, VK_MENU}};
constexpr BYTE kKnownShiftStates = kShiftStateShift | kShiftStateCtrl | kShiftStateAlt;

// The keys that send 0xE0 before their code, for systems whose layout cannot say so.
constexpr BYTE kExtendedKeys[] = {VK_PRIOR,    VK_NEXT,  VK_END,  VK_HOME, VK_LEFT,     VK_UP,
                                  VK_RIGHT,    VK_DOWN,  VK_INSERT, VK_DELETE, VK_DIVIDE, VK_RCONTROL,
                                  VK_RMENU,    VK_LWIN,  VK_RWIN, VK_APPS, VK_SNAPSHOT, VK_CANCEL};

bool IsListedExtendedKey(UINT vk) {
  for (BYTE listed : kExtendedKeys) {
    if (listed == vk) return true;
  }
  return false;
}

TditKeyRecord ScanCodeRecord(USHORT scanCode, bool up) {
  return TditKeyRecord{kTditKeyScanCode, static_cast<BYTE>(up ? 1 : 0), 0, scanCode, 0};
}

bool IsKeyUp(const TditKeyRecord& key) { return (key.breakFlag & kBreakKeyUp) != 0; }

// The key and the shift state that type `ch`; false when the layout has no such key or asks for
// a shift state other than Shift, Ctrl and Alt.
bool KeyOfCharacter(WCHAR ch, BYTE* vk, BYTE* shiftState) {
  const SHORT scan = VkKeyScanW(ch);
  const BYTE key = static_cast<BYTE>(scan & 0xFF);
  const BYTE state = static_cast<BYTE>((scan >> 8) & 0xFF);
  if (scan == -1 || key == 0xFF || (state & ~kKnownShiftStates) != 0) return false;
  *vk = key;
  *shiftState = state;
  return true;
}

bool AppendCharacter(const TditKeyRecord& key, ULONG osVersion, std::vector<TditKeyRecord>* out) {
  BYTE vk = 0;
  BYTE shiftState = 0;
  if (!KeyOfCharacter(static_cast<WCHAR>(key.code), &vk, &shiftState)) return false;
  const USHORT scanCode = ScanCodeOfVirtualKey(vk, osVersion);
  if (scanCode == 0) return false;
  std::vector<USHORT> modifiers;
  for (const auto& modifier : kModifiers) {
    if ((shiftState & modifier.bit) == 0) continue;
    const USHORT modifierCode = ScanCodeOfVirtualKey(modifier.vk, osVersion);
    if (modifierCode == 0) return false;
    modifiers.push_back(modifierCode);
  }
  for (USHORT modifierCode : modifiers) out->push_back(ScanCodeRecord(modifierCode, false));
  out->push_back(ScanCodeRecord(scanCode, IsKeyUp(key)));
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) out->push_back(ScanCodeRecord(*it, true));
  return true;
}

// The scan code of a virtual key or scan-code record; 0 when it has none.
USHORT ScanCodeOfSingleKey(const TditKeyRecord& key, ULONG osVersion) {
  if (key.kind == kTditKeyVirtual) return ScanCodeOfVirtualKey(key.code, osVersion);
  if (key.kind != kTditKeyScanCode || key.code == 0) return 0;
  const bool prefixed = (key.code & 0xFF00) != 0;
  if ((key.breakFlag & kBreakExtended) != 0 && !prefixed) return static_cast<USHORT>(kExtendedPrefix | key.code);
  return key.code;
}

}  // namespace

USHORT ScanCodeOfVirtualKey(UINT vk, ULONG osVersion) {
  if (osVersion >= kOsVista) return static_cast<USHORT>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC_EX));
  const USHORT scanCode = static_cast<USHORT>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  if (scanCode == 0) return 0;
  return IsListedExtendedKey(vk) ? static_cast<USHORT>(kExtendedPrefix | scanCode) : scanCode;
}

bool AppendScanCodes(const TditKeyRecord& key, ULONG osVersion, std::vector<TditKeyRecord>* out) {
  if (key.kind == kTditKeyCharacter) return AppendCharacter(key, osVersion, out);
  const USHORT scanCode = ScanCodeOfSingleKey(key, osVersion);
  if (scanCode == 0) return false;
  out->push_back(ScanCodeRecord(scanCode, IsKeyUp(key)));
  return true;
}

bool ConvertHotKey(const TditKeyRecord& key, ULONG osVersion, TditKeyRecord* out) {
  USHORT scanCode = 0;
  if (key.kind == kTditKeyCharacter) {
    BYTE vk = 0;
    BYTE shiftState = 0;
    if (KeyOfCharacter(static_cast<WCHAR>(key.code), &vk, &shiftState)) scanCode = ScanCodeOfVirtualKey(vk, osVersion);
  } else {
    scanCode = ScanCodeOfSingleKey(key, osVersion);
  }
  if (scanCode == 0) return false;
  *out = ScanCodeRecord(scanCode, false);
  return true;
}

}  // namespace tdit
