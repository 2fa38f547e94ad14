// The state of the keys as the keyboard and each thread see it: a byte per virtual key, 0x80 while
// the key is down and 0x01 while it is toggled (each press flips it: caps lock, num lock). The
// keyboard names the side of a modifier (VK_LSHIFT, VK_RCONTROL, VK_LMENU); the generic key
// (VK_SHIFT, VK_CONTROL, VK_MENU) is down while either side is. Messages carry the generic key.
#pragma once

#include <array>

#include "input_types.h"

namespace platform::win32::user32 {

constexpr BYTE kKeyDown = 0x80;
constexpr BYTE kKeyToggled = 0x01;

// The side of a modifier the keyboard pressed: the right shift has scan code 0x36, the right
// control and alt keys are extended keys. Other keys are their own.
inline BYTE SidedKey(BYTE vk, WORD scan, bool extended) {
  switch (vk) {
    case VK_SHIFT:
      return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
      return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
      return extended ? VK_RMENU : VK_LMENU;
    default:
      return vk;
  }
}

inline BYTE GenericKey(BYTE vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return vk;
  }
}

// 256 key states with the rules above.
class KeyStates {
 public:
  bool Down(BYTE vk) const { return (keys_[vk] & kKeyDown) != 0; }
  bool Toggled(BYTE vk) const { return (keys_[vk] & kKeyToggled) != 0; }
  BYTE Byte(BYTE vk) const { return keys_[vk]; }
  // GetKeyState's answer: negative while down, the low bit while toggled.
  SHORT Short(BYTE vk) const {
    return static_cast<SHORT>((Down(vk) ? 0x8000 : 0) | (Toggled(vk) ? 1 : 0));
  }
  // A press or release of the sided key `vk`; a press that was not already down toggles it.
  void Apply(BYTE vk, bool down) {
    BYTE generic = GenericKey(vk);
    Set(vk, down);
    if (generic != vk) {
      BYTE left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
      Set(generic, down || Down(vk == left ? static_cast<BYTE>(left + 1) : left), Down(vk) && !Down(generic));
    }
  }
  const std::array<BYTE, 256>& All() const { return keys_; }
  void SetAll(const std::array<BYTE, 256>& keys) { keys_ = keys; }

 private:
  void Set(BYTE vk, bool down, bool toggle) {
    if (toggle) keys_[vk] ^= kKeyToggled;
    keys_[vk] = static_cast<BYTE>(down ? (keys_[vk] | kKeyDown) : (keys_[vk] & ~kKeyDown));
  }
  void Set(BYTE vk, bool down) { Set(vk, down, down && !Down(vk)); }

  std::array<BYTE, 256> keys_{};
};

}  // namespace platform::win32::user32
