#include "accelerators.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "../../base/winerror.h"
#include "call_failure.h"
#include "input_types.h"
#include "keyboard_input.h"
#include "menu.h"
#include "window.h"
#include "window_messages.h"
#include "window_position.h"

namespace platform::win32::user32 {
namespace {

// This process's tables by handle; handles are never reused.
struct Tables {
  std::mutex lock;
  std::map<HACCEL, std::vector<ACCEL>> tables;
  ULONG_PTR next = 0x40000;
};

Tables& Own() {
  static Tables tables;
  return tables;
}

bool EntriesOf(HACCEL table, std::vector<ACCEL>* entries) {
  std::lock_guard<std::mutex> guard(Own().lock);
  auto it = Own().tables.find(table);
  if (it == Own().tables.end()) return false;
  *entries = it->second;
  return true;
}

bool Held(INT vk) { return GetKeyState(vk) < 0; }

bool Matches(const ACCEL& entry, const MSG& msg) {
  bool alt = Held(VK_MENU);
  if (((entry.fVirt & FALT) != 0) != alt) return false;
  if ((entry.fVirt & FVIRTKEY) != 0) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    return entry.key == static_cast<WORD>(msg.wParam) && ((entry.fVirt & FSHIFT) != 0) == Held(VK_SHIFT) &&
           ((entry.fVirt & FCONTROL) != 0) == Held(VK_CONTROL);
  }
  if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR) return false;
  return entry.key == static_cast<WORD>(msg.wParam);
}

// A command of the window's menu that is grayed or disabled, or any of its commands while the
// window is minimised, sends nothing.
bool MenuHoldsBack(HWND hwnd, WORD command) {
  HMENU menu = GetMenu(hwnd);
  if (menu == nullptr) return false;
  UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1)) return false;
  return IsIconic(hwnd) || (state & (MF_GRAYED | MF_DISABLED)) != 0;
}

}  // namespace
}  // namespace platform::win32::user32

namespace user32 = platform::win32::user32;

extern "C" {

HACCEL WINAPI CreateAcceleratorTableW(LPACCEL entries, INT count) {
  if (entries == nullptr || count <= 0) return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HACCEL>(nullptr));
  user32::Tables& own = user32::Own();
  std::lock_guard<std::mutex> guard(own.lock);
  auto handle = reinterpret_cast<HACCEL>(own.next);
  own.next += 4;
  own.tables[handle] = std::vector<ACCEL>(entries, entries + count);
  return handle;
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL table) {
  user32::Tables& own = user32::Own();
  std::lock_guard<std::mutex> guard(own.lock);
  if (own.tables.erase(table) == 0) return user32::FailWith(ERROR_INVALID_ACCEL_HANDLE, FALSE);
  return TRUE;
}

INT WINAPI CopyAcceleratorTableW(HACCEL table, LPACCEL entries, INT count) {
  std::vector<ACCEL> own;
  if (!user32::EntriesOf(table, &own)) return user32::FailWith(ERROR_INVALID_ACCEL_HANDLE, 0);
  if (entries == nullptr) return static_cast<INT>(own.size());
  INT copied = std::min(std::max(count, 0), static_cast<INT>(own.size()));
  std::copy_n(own.begin(), copied, entries);
  return copied;
}

INT WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
  std::vector<ACCEL> entries;
  if (!user32::EntriesOf(table, &entries)) return user32::FailWith(ERROR_INVALID_ACCEL_HANDLE, 0);
  if (msg == nullptr) return user32::FailWith(ERROR_INVALID_PARAMETER, 0);
  if (!IsWindow(hwnd)) return user32::FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  for (const ACCEL& entry : entries) {
    if (!user32::Matches(entry, *msg)) continue;
    if (!user32::MenuHoldsBack(hwnd, entry.cmd)) SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return 1;
  }
  return 0;
}
}
