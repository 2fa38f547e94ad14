#include "testkit/scripted_user.h"

#include <cctype>

#include "platform/base/platform_clock.h"
#include "platform/base/utf16_text.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/user32/keyboard_layout.h"
#include "platform/win32/user32/window.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"

namespace tdlink::testing {
namespace {

using platform::win32::user32::IsExtendedKey;
using platform::win32::user32::ScanCodeOfKey;

// The absolute coordinate that lands on pixel `p` of a screen `extent` pixels wide.
LONG AbsoluteOf(LONG p, LONG extent) { return static_cast<LONG>((static_cast<LONGLONG>(p) * 65536 + extent - 1) / extent); }

INPUT MouseEvent(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0, DWORD time = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = data;
  in.mi.dwFlags = flags;
  in.mi.time = time;
  return in;
}

INPUT MoveEvent(POINT p) {
  return MouseEvent(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, AbsoluteOf(p.x, GetSystemMetrics(SM_CXSCREEN)),
                    AbsoluteOf(p.y, GetSystemMetrics(SM_CYSCREEN)));
}

INPUT KeyEvent(BYTE vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = ScanCodeOfKey(vk);
  in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
  return in;
}

INPUT UnicodeEvent(WCHAR ch, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = ch;
  in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
  return in;
}

DWORD Now() { return static_cast<DWORD>(platform::PlatformClock::MonotonicMilliseconds()); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The key a chord's part names; 0 when none.
BYTE KeyNamed(const std::string& name) {
  static const struct {
    const char* name;
    BYTE vk;
  } kNames[] = {{"ctrl", VK_CONTROL},   {"control", VK_CONTROL}, {"shift", VK_SHIFT},     {"alt", VK_MENU},
                {"win", VK_LWIN},       {"esc", VK_ESCAPE},      {"escape", VK_ESCAPE},   {"enter", VK_RETURN},
                {"return", VK_RETURN},  {"tab", VK_TAB},         {"space", VK_SPACE},     {"backspace", VK_BACK},
                {"delete", VK_DELETE},  {"del", VK_DELETE},      {"insert", VK_INSERT},   {"ins", VK_INSERT},
                {"home", VK_HOME},      {"end", VK_END},         {"pgup", VK_PRIOR},      {"pageup", VK_PRIOR},
                {"pgdn", VK_NEXT},      {"pagedown", VK_NEXT},   {"left", VK_LEFT},       {"right", VK_RIGHT},
                {"up", VK_UP},          {"down", VK_DOWN},       {"capslock", VK_CAPITAL}};
  std::string lower = Lower(name);
  for (const auto& n : kNames) {
    if (lower == n.name) return n.vk;
  }
  if (lower.size() >= 2 && lower[0] == 'f' && std::isdigit(static_cast<unsigned char>(lower[1]))) {
    int number = std::stoi(lower.substr(1));
    if (number >= 1 && number <= 12) return static_cast<BYTE>(VK_F1 + number - 1);
  }
  if (name.size() == 1) {
    SHORT scan = VkKeyScanW(static_cast<WCHAR>(std::tolower(static_cast<unsigned char>(name[0]))));
    if (scan != -1) return static_cast<BYTE>(scan & 0xFF);
  }
  return 0;
}

HWND ChildWithId(HWND parent, LONG id) {
  struct Search {
    LONG id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (GetWindowLongPtrW(hwnd, GWLP_ID) != s->id) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool HasText(HWND hwnd, const std::u16string& text) {
  if (!IsWindowVisible(hwnd)) return false;
  WCHAR buffer[1024] = {};
  GetWindowTextW(hwnd, buffer, static_cast<INT>(std::size(buffer)));
  return std::u16string_view(buffer).find(text) != std::u16string_view::npos;
}

struct TextSearch {
  const std::u16string* text;
  bool found;
};

BOOL CheckWindowText(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<TextSearch*>(param);
  search->found = HasText(hwnd, *search->text);
  return search->found ? FALSE : TRUE;
}

BOOL CheckTopLevelAndChildren(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<TextSearch*>(param);
  if (CheckWindowText(hwnd, param) == FALSE) return FALSE;
  EnumChildWindows(hwnd, CheckWindowText, param);
  return search->found ? FALSE : TRUE;
}

bool AnyWindowShows(const std::u16string& text) {
  TextSearch search{&text, false};
  EnumWindows(CheckTopLevelAndChildren, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

ScriptedUser::ScriptedUser(std::chrono::milliseconds deadline) : deadline_(deadline) {}

bool ScriptedUser::Fail(const std::string& what) {
  error_ = what;
  return false;
}

bool ScriptedUser::Inject(const std::vector<INPUT>& events, const std::string& what) {
  ULONGLONG last = platform::win32::user32::InjectInput(events);
  if (last == 0) return Fail("no input taken for " + what);
  if (!platform::win32::user32::WaitInputFinished(last, static_cast<ULONGLONG>(deadline_.count()))) {
    return Fail(what + " was not handled within " + std::to_string(deadline_.count()) + " ms");
  }
  return true;
}

bool ScriptedUser::MoveTo(POINT point) {
  return Inject({MoveEvent(point)}, "the move to (" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")");
}

bool ScriptedUser::Press(POINT point, DWORD down, DWORD up, int times) {
  std::vector<INPUT> events{MoveEvent(point)};
  DWORD time = Now();
  for (int i = 0; i < times; ++i) {
    events.push_back(MouseEvent(down, 0, 0, 0, time));
    events.push_back(MouseEvent(up, 0, 0, 0, time));
  }
  return Inject(events, std::to_string(times) + " click(s) at (" + std::to_string(point.x) + ", " +
                            std::to_string(point.y) + ")");
}

bool ScriptedUser::Click(POINT point) { return Press(point, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1); }
bool ScriptedUser::DoubleClick(POINT point) { return Press(point, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2); }
bool ScriptedUser::RightClick(POINT point) { return Press(point, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 1); }

bool ScriptedUser::CentreOf(const std::u16string& title, LONG controlId, POINT* centre) {
  HWND hwnd = WaitForWindow(title);
  if (hwnd == nullptr) return false;
  if (controlId != 0) {
    HWND child = ChildWithId(hwnd, controlId);
    if (child == nullptr) {
      return Fail("no control " + std::to_string(controlId) + " in \"" + platform::NarrowUtf16(title) + "\"");
    }
    hwnd = child;
  }
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return Fail("the window \"" + platform::NarrowUtf16(title) + "\" went");
  *centre = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  return true;
}

bool ScriptedUser::AtWindow(const std::u16string& title, LONG controlId, DWORD down, DWORD up, int times) {
  POINT centre{};
  return CentreOf(title, controlId, &centre) && Press(centre, down, up, times);
}

bool ScriptedUser::Click(const std::u16string& title, LONG controlId) {
  return AtWindow(title, controlId, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1);
}
bool ScriptedUser::DoubleClick(const std::u16string& title, LONG controlId) {
  return AtWindow(title, controlId, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2);
}
bool ScriptedUser::RightClick(const std::u16string& title, LONG controlId) {
  return AtWindow(title, controlId, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 1);
}

bool ScriptedUser::Drag(POINT from, POINT to) {
  return Inject({MoveEvent(from), MouseEvent(MOUSEEVENTF_LEFTDOWN)}, "the press to drag from (" +
                                                                         std::to_string(from.x) + ", " +
                                                                         std::to_string(from.y) + ")") &&
         Inject({MoveEvent(to), MouseEvent(MOUSEEVENTF_LEFTUP)},
                "the drag's release at (" + std::to_string(to.x) + ", " + std::to_string(to.y) + ")");
}

bool ScriptedUser::Wheel(int notches) {
  DWORD delta = static_cast<DWORD>(notches * WHEEL_DELTA);
  return Inject({MouseEvent(MOUSEEVENTF_WHEEL, 0, 0, delta)}, "the wheel turned " + std::to_string(notches));
}

bool ScriptedUser::Type(const std::u16string& text) {
  for (char16_t ch : text) {
    SHORT key = VkKeyScanW(ch);
    std::vector<INPUT> events;
    if (key == -1) {
      events = {UnicodeEvent(ch, false), UnicodeEvent(ch, true)};
    } else {
      BYTE vk = static_cast<BYTE>(key & 0xFF);
      bool shift = (key & 0x100) != 0;
      bool ctrl = (key & 0x200) != 0;
      if (ctrl) events.push_back(KeyEvent(VK_CONTROL, false));
      if (shift) events.push_back(KeyEvent(VK_SHIFT, false));
      events.push_back(KeyEvent(vk, false));
      events.push_back(KeyEvent(vk, true));
      if (shift) events.push_back(KeyEvent(VK_SHIFT, true));
      if (ctrl) events.push_back(KeyEvent(VK_CONTROL, true));
    }
    std::string shown = ch >= 0x20 && ch < 0x7F ? std::string(1, static_cast<char>(ch)) : "U+" + std::to_string(ch);
    if (!Inject(events, "typing '" + shown + "'")) return false;
  }
  return true;
}

bool ScriptedUser::KeyChord(const std::string& chord) {
  std::vector<BYTE> keys;
  size_t start = 0;
  while (start <= chord.size()) {
    size_t plus = chord.find('+', start);
    // A chord may end in "+" itself ("Ctrl++").
    if (plus == start && plus + 1 == chord.size()) plus = std::string::npos;
    std::string part = chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    BYTE vk = KeyNamed(part);
    if (vk == 0) return Fail("the chord \"" + chord + "\" names no key \"" + part + "\"");
    keys.push_back(vk);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  std::vector<INPUT> events;
  for (BYTE vk : keys) events.push_back(KeyEvent(vk, false));
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) events.push_back(KeyEvent(*it, true));
  return Inject(events, "the chord " + chord);
}

HWND ScriptedUser::WaitForWindow(const std::u16string& title) {
  // A user sees a window once it shows, not once it is created.
  auto start = std::chrono::steady_clock::now();
  HWND hwnd = WaitForWindowByTitle(title, deadline_);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - (std::chrono::steady_clock::now() - start));
  if (hwnd != nullptr && PollUntil([&] { return IsWindowVisible(hwnd) != FALSE; }, left)) return hwnd;
  Fail("no window \"" + platform::NarrowUtf16(title) + "\" showed within " + std::to_string(deadline_.count()) + " ms");
  return nullptr;
}

bool ScriptedUser::WaitForText(const std::u16string& text) {
  if (PollUntil([&] { return AnyWindowShows(text); }, deadline_)) return true;
  return Fail("no window showed the text \"" + platform::NarrowUtf16(text) + "\" within " +
              std::to_string(deadline_.count()) + " ms");
}

// ---- menus and message boxes ----

bool ScriptedUser::OnMenu(DWORD processId, const std::string& what, const std::function<std::string(HWND)>& act) {
  std::optional<MenuView> menu = tdlink::testing::WaitForMenu(deadline_, processId);
  if (!menu) return Fail("no popup menu was tracked within " + std::to_string(deadline_.count()) + " ms to " + what);
  std::string refusal = act(menu->menuWindow);
  return refusal.empty() || Fail(what + ": " + refusal);
}

bool ScriptedUser::ChooseMenuItem(std::u16string_view path, DWORD processId) {
  return OnMenu(processId, "choose \"" + platform::NarrowUtf16(path) + "\"",
                [&](HWND menu) { return tdlink::testing::ChooseMenuItem(menu, path); });
}

bool ScriptedUser::ChooseMenuItem(UINT id, DWORD processId) {
  return OnMenu(processId, "choose the item " + std::to_string(id),
                [&](HWND menu) { return tdlink::testing::ChooseMenuItem(menu, id); });
}

bool ScriptedUser::DismissMenu(MenuDismissal how, DWORD processId) {
  return OnMenu(processId, "dismiss it", [&](HWND menu) { return tdlink::testing::DismissMenu(menu, how); });
}

std::optional<MessageBoxView> ScriptedUser::WaitForMessageBox(DWORD processId) {
  std::optional<MessageBoxView> box = tdlink::testing::WaitForMessageBox(deadline_, processId);
  if (!box) Fail("no message box opened within " + std::to_string(deadline_.count()) + " ms");
  return box;
}

bool ScriptedUser::OnMessageBox(DWORD processId, const std::string& what,
                                const std::function<std::string(HWND)>& act) {
  std::optional<MessageBoxView> box = WaitForMessageBox(processId);
  if (!box) return Fail(error_ + " to " + what);
  std::string refusal = act(box->box);
  return refusal.empty() || Fail(what + ": " + refusal);
}

bool ScriptedUser::AnswerMessageBox(std::u16string_view button, DWORD processId) {
  return OnMessageBox(processId, "press \"" + platform::NarrowUtf16(button) + "\"",
                      [&](HWND box) { return PressMessageBoxButton(box, button); });
}

bool ScriptedUser::AnswerMessageBox(INT id, DWORD processId) {
  return OnMessageBox(processId, "press the button " + std::to_string(id),
                      [&](HWND box) { return PressMessageBoxButton(box, id); });
}

}  // namespace tdlink::testing
