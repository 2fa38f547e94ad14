#include "menu_tracking.h"

#include <algorithm>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/thread_identity.h"
#include "call_failure.h"
#include "menu_calls.h"
#include "open_menu_records.h"
#include "window.h"
#include "window_class.h"
#include "window_geometry.h"
#include "window_messages.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

constexpr const WCHAR* kMenuClass = u"#32768";
constexpr LONG kMenuWidth = 200;
constexpr LONG kItemHeight = 20;
constexpr int kDeepestTree = 16;

LRESULT CALLBACK MenuWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void EnsureMenuClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MenuWindowProcedure;
  wc.lpszClassName = kMenuClass;
  RegisterClassW(&wc);  // fails harmlessly once the process has it
}

// The tracked menu's tree, depth first, as the computer records it.
void Flatten(HMENU menu, ULONG depth, std::vector<USER_MENU_ITEM>* out) {
  std::vector<MenuItemRecord> items;
  if (depth > kDeepestTree || !MenuItemsOf(menu, &items)) return;
  for (size_t i = 0; i < items.size() && out->size() < USER_MENU_ITEM_LIMIT; ++i) {
    USER_MENU_ITEM record{};
    record.depth = depth;
    record.position = static_cast<ULONG>(i);
    record.id = items[i].id;
    record.type = items[i].type;
    record.state = items[i].state;
    record.hasSubmenu = items[i].submenu != nullptr;
    CopyText(record.text, std::size(record.text), items[i].text);
    out->push_back(record);
    if (items[i].submenu != nullptr) Flatten(items[i].submenu, depth + 1, out);
  }
}

struct Tracking {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  HWND window = nullptr;
  bool notify = true;
  std::vector<HMENU> opened;  // submenus opened on the way, in order
  UINT chosen = 0;
  bool done = false;
};

void Notify(const Tracking& t, UINT message, WPARAM wParam, LPARAM lParam) {
  if (t.notify) SendMessageW(t.owner, message, wParam, lParam);
}

void Publish(const Tracking& t) {
  std::vector<USER_MENU_ITEM> items;
  Flatten(t.menu, 0, &items);
  NtUserOpenMenu(t.window, t.owner, items.data(), static_cast<ULONG>(items.size()));
}

UINT DrawStateOf(const MenuItemRecord& item) {
  UINT state = 0;
  if ((item.state & MFS_GRAYED) != 0) state |= ODS_GRAYED | ODS_DISABLED;
  if ((item.state & MFS_CHECKED) != 0) state |= ODS_CHECKED;
  return state;
}

// The owner measures and draws each owner-drawn item of a menu that opens.
void MeasureAndDrawOwnerDrawn(const Tracking& t, HMENU menu) {
  std::vector<MenuItemRecord> items;
  if (!MenuItemsOf(menu, &items)) return;
  for (size_t i = 0; i < items.size(); ++i) {
    if ((items[i].type & MFT_OWNERDRAW) == 0) continue;
    MEASUREITEMSTRUCT measure{ODT_MENU, 0, items[i].id, 0, 0, items[i].data};
    SendMessageW(t.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_MENU;
    draw.itemID = items[i].id;
    draw.itemAction = ODA_DRAWENTIRE;
    draw.itemState = DrawStateOf(items[i]);
    draw.hwndItem = reinterpret_cast<HWND>(menu);
    LONG top = static_cast<LONG>(i) * kItemHeight;
    draw.rcItem = RECT{0, top, static_cast<LONG>(measure.itemWidth), top + static_cast<LONG>(measure.itemHeight)};
    draw.itemData = items[i].data;
    SendMessageW(t.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
  }
}

RECT PlaceMenu(HMENU menu, UINT flags, INT x, INT y) {
  INT count = std::max(GetMenuItemCount(menu), 1);
  LONG width = kMenuWidth;
  LONG height = count * kItemHeight;
  LONG left = x, top = y;
  if ((flags & TPM_RIGHTALIGN) != 0) left = x - width;
  else if ((flags & TPM_CENTERALIGN) != 0) left = x - width / 2;
  if ((flags & TPM_BOTTOMALIGN) != 0) top = y - height;
  else if ((flags & TPM_VCENTERALIGN) != 0) top = y - height / 2;
  LONG screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  left = std::clamp<LONG>(left, 0, std::max<LONG>(screenWidth - width, 0));
  top = std::clamp<LONG>(top, 0, std::max<LONG>(screenHeight - height, 0));
  return RECT{left, top, left + width, top + height};
}

// Walks the positions to the chosen item as the mouse would; false when an item on the way
// cannot be chosen now.
bool FollowChoice(Tracking& t, WPARAM packed, size_t levels) {
  HMENU menu = t.menu;
  std::vector<HMENU> opened;
  for (size_t level = 0; level < levels; ++level) {
    std::vector<MenuItemRecord> items;
    size_t position = (packed >> (8 * level)) & 0xFF;
    if (!MenuItemsOf(menu, &items) || position >= items.size()) return false;
    const MenuItemRecord& item = items[position];
    bool last = level + 1 == levels;
    if ((item.type & MFT_SEPARATOR) != 0 || (item.state & MFS_GRAYED) != 0) return false;
    if (last == (item.submenu != nullptr)) return false;
    UINT bits = (item.type | item.state | MF_MOUSESELECT | (item.submenu != nullptr ? MF_POPUP : 0)) & 0xFFFF;
    UINT key = item.submenu != nullptr ? static_cast<UINT>(position) : item.id;
    Notify(t, WM_MENUSELECT, MAKEWPARAM(key, bits), reinterpret_cast<LPARAM>(menu));
    if (last) {
      t.opened.insert(t.opened.end(), opened.begin(), opened.end());
      t.chosen = item.id;
      t.done = true;
      return true;
    }
    Notify(t, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu), MAKELPARAM(position, FALSE));
    MeasureAndDrawOwnerDrawn(t, item.submenu);
    opened.push_back(item.submenu);
    menu = item.submenu;
  }
  return false;
}

void RunMenuLoop(Tracking& t) {
  while (!t.done) {
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      PostQuitMessage(static_cast<INT>(msg.wParam));
      t.done = true;
      break;
    }
    if (msg.hwnd == t.window && msg.message == kMenuChooseMessage) {
      if (!FollowChoice(t, msg.wParam, static_cast<size_t>(msg.lParam))) Publish(t);
      continue;
    }
    if (msg.hwnd == t.window && msg.message == kMenuDismissMessage) {
      t.done = true;
      break;
    }
    DispatchMessageW(&msg);
  }
}

BOOL Track(HMENU menu, UINT flags, INT x, INT y, HWND owner) {
  if (!IsMenu(menu)) return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  if (!IsWindowHandle(owner) || !IsOwnThread(owner)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!SetMenuTracked(menu, true)) return FailWith(ERROR_POPUP_ALREADY_ACTIVE, FALSE);
  Tracking t;
  t.menu = menu;
  t.owner = owner;
  t.notify = (flags & TPM_NONOTIFY) == 0;
  Notify(t, WM_ENTERMENULOOP, TRUE, 0);
  Notify(t, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  Notify(t, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
  MeasureAndDrawOwnerDrawn(t, menu);
  EnsureMenuClass();
  RECT r = PlaceMenu(menu, flags, x, y);
  t.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClass, u"", WS_POPUP, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  if (t.window != nullptr) {
    ShowWindow(t.window, SW_SHOWNA);
    Publish(t);
    RunMenuLoop(t);
  }
  Notify(t, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  for (auto sub = t.opened.rbegin(); sub != t.opened.rend(); ++sub) Notify(t, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(*sub), 0);
  Notify(t, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  Notify(t, WM_EXITMENULOOP, TRUE, 0);
  if (t.window != nullptr) DestroyWindow(t.window);
  SetMenuTracked(menu, false);
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(t.chosen);
  if (t.chosen != 0 && t.notify) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(t.chosen, 0), 0);
  return TRUE;
}

}  // namespace
}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, INT x, INT y, INT, HWND owner, const RECT*) {
  return Track(menu, flags, x, y, owner);
}

extern "C" BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, INT x, INT y, HWND owner, LPTPMPARAMS params) {
  if (params != nullptr && params->cbSize != sizeof(TPMPARAMS)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  return Track(menu, flags, x, y, owner);
}
