#include "shell_user.h"

#include <algorithm>

#include "condition_poll.h"
#include "platform/base/utf16_text.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/message_box_records.h"
#include "platform/win32/user32/open_menu_records.h"

namespace tdlink::testing {
namespace {

using platform::win32::user32::MessageBoxButtonCaption;
using platform::win32::user32::MessageBoxRecords;
using platform::win32::user32::NotificationArea;
using platform::win32::user32::OpenMenu;
using platform::win32::user32::OpenMenuRecords;
using platform::win32::user32::OpenMessageBox;
using platform::win32::user32::TrayIconName;

MessageBoxView ViewOf(const OpenMessageBox& open) {
  MessageBoxView view;
  view.box = open.box;
  view.processId = open.processId;
  view.threadId = open.threadId;
  view.owner = open.record.owner;
  view.type = open.record.type;
  view.text = open.text;
  view.caption = open.caption;
  view.buttonIds.assign(open.record.buttons, open.record.buttons + open.record.buttonCount);
  for (INT id : view.buttonIds) view.buttons.emplace_back(MessageBoxButtonCaption(id));
  view.defaultButton = open.record.defaultButton;
  return view;
}

std::optional<OpenMessageBox> FindBox(HWND box) {
  for (const OpenMessageBox& open : MessageBoxRecords::OfComputer().List()) {
    if (open.box == box) return open;
  }
  return std::nullopt;
}

// The caption without its ampersands, in lower case.
std::u16string Plain(std::u16string_view caption) {
  std::u16string plain;
  for (char16_t c : caption) {
    if (c == u'&') continue;
    plain.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
  }
  return plain;
}

// An item's name in a path: its text without '&' and without the accelerator after a tab.
std::u16string PathName(std::u16string_view text) {
  size_t tab = text.find(u'\t');
  std::u16string name;
  for (char16_t c : text.substr(0, tab)) {
    if (c != u'&') name.push_back(c);
  }
  return name;
}

MenuView MenuViewOf(const OpenMenu& open) {
  MenuView view;
  view.menuWindow = open.menuWindow;
  view.owner = open.owner;
  view.processId = open.processId;
  view.threadId = open.threadId;
  std::vector<std::u16string> names;
  std::vector<ULONG> positions;
  for (const USER_MENU_ITEM& item : open.items) {
    names.resize(item.depth);
    positions.resize(item.depth);
    MenuItemView v;
    v.text = platform::TextView(item.text, std::size(item.text));
    names.push_back(PathName(v.text));
    positions.push_back(item.position);
    for (size_t i = 0; i < names.size(); ++i) v.path += (i == 0 ? u"" : u"/") + names[i];
    v.id = item.id;
    v.type = item.type;
    v.state = item.state;
    v.hasSubmenu = item.hasSubmenu != 0;
    v.positions = positions;
    view.items.push_back(std::move(v));
  }
  return view;
}

std::optional<MenuView> FindMenu(HWND menuWindow) {
  for (const OpenMenu& open : OpenMenuRecords::OfComputer().List()) {
    if (open.menuWindow == menuWindow) return MenuViewOf(open);
  }
  return std::nullopt;
}

// Whether each item on the way to `target` can be passed and `target` chosen.
std::string RefusalFor(const MenuView& menu, const MenuItemView& target) {
  if (target.hasSubmenu) return "\"" + platform::NarrowUtf16(target.path) + "\" opens a submenu";
  for (const MenuItemView& item : menu.items) {
    bool onTheWay = item.positions.size() <= target.positions.size() &&
                    std::equal(item.positions.begin(), item.positions.end(), target.positions.begin());
    if (!onTheWay) continue;
    if (item.Separator()) return "a separator cannot be chosen";
    if (item.Grayed()) return "\"" + platform::NarrowUtf16(item.path) + "\" is grayed";
  }
  return {};
}

std::string Choose(HWND menuWindow, const MenuView& menu, const MenuItemView& item) {
  std::string refusal = RefusalFor(menu, item);
  if (!refusal.empty()) return refusal;
  return OpenMenuRecords::OfComputer().Choose(menuWindow, item.positions);
}

// The first of what `list` gives that `accepts`, once there is one; nothing at the deadline.
template <class List, class Accepts>
auto WaitForFirst(List list, Accepts accepts, std::chrono::milliseconds deadline)
    -> std::optional<typename decltype(list())::value_type> {
  std::optional<typename decltype(list())::value_type> found;
  PollUntil(
      [&] {
        for (const auto& view : list()) {
          if (!accepts(view)) continue;
          found = view;
          return true;
        }
        return false;
      },
      deadline);
  return found;
}

// A view of program `processId`'s (0: of any program).
template <class View>
auto OfProcess(DWORD processId) {
  return [processId](const View& view) { return processId == 0 || view.processId == processId; };
}

}  // namespace

bool MenuItemView::Grayed() const { return (state & MFS_GRAYED) != 0; }
bool MenuItemView::Checked() const { return (state & MFS_CHECKED) != 0; }
bool MenuItemView::Separator() const { return (type & MFT_SEPARATOR) != 0; }

std::vector<MenuView> TrackedMenus() {
  std::vector<MenuView> views;
  for (const OpenMenu& open : OpenMenuRecords::OfComputer().List()) views.push_back(MenuViewOf(open));
  return views;
}

std::optional<MenuView> WaitForMenu(std::chrono::milliseconds deadline, DWORD processId) {
  return WaitForFirst(TrackedMenus, OfProcess<MenuView>(processId), deadline);
}

std::string ChooseMenuItem(HWND menuWindow, std::u16string_view path) {
  std::optional<MenuView> menu = FindMenu(menuWindow);
  if (!menu) return "no such menu is being tracked";
  for (const MenuItemView& item : menu->items) {
    if (!item.Separator() && Plain(item.path) == Plain(path)) return Choose(menuWindow, *menu, item);
  }
  return "the menu has no item \"" + platform::NarrowUtf16(path) + "\"";
}

std::string ChooseMenuItem(HWND menuWindow, UINT id) {
  std::optional<MenuView> menu = FindMenu(menuWindow);
  if (!menu) return "no such menu is being tracked";
  for (const MenuItemView& item : menu->items) {
    if (!item.Separator() && !item.hasSubmenu && item.id == id) return Choose(menuWindow, *menu, item);
  }
  return "the menu has no item with id " + std::to_string(id);
}

std::string DismissMenu(HWND menuWindow, MenuDismissal how) {
  if (!FindMenu(menuWindow)) return "no such menu is being tracked";
  return OpenMenuRecords::OfComputer().Dismiss(menuWindow, how == MenuDismissal::ClickOutside);
}

std::vector<NotifyIcon> TrayIcons() { return NotificationArea::OfComputer().Icons(); }

std::optional<NotifyIcon> WaitForTrayIcon(HWND hwnd, UINT id, std::chrono::milliseconds deadline) {
  return WaitForFirst(
      TrayIcons, [&](const NotifyIcon& icon) { return icon.hwnd == hwnd && icon.id == id; }, deadline);
}

std::string ActOnTrayIcon(HWND hwnd, UINT id, TrayAction action) {
  return NotificationArea::OfComputer().Act(TrayIconName{hwnd, id, nullptr}, action);
}

std::string ActOnTrayIcon(const GUID& guid, TrayAction action) {
  return NotificationArea::OfComputer().Act(TrayIconName{nullptr, 0, &guid}, action);
}

void RestartTaskbar() { NotificationArea::OfComputer().Restart(); }

std::vector<MessageBoxView> OpenMessageBoxes() {
  std::vector<MessageBoxView> views;
  for (const OpenMessageBox& open : MessageBoxRecords::OfComputer().List()) views.push_back(ViewOf(open));
  return views;
}

std::optional<MessageBoxView> WaitForMessageBox(std::chrono::milliseconds deadline, DWORD processId) {
  return WaitForFirst(OpenMessageBoxes, OfProcess<MessageBoxView>(processId), deadline);
}

std::string PressMessageBoxButton(HWND box, INT id) { return MessageBoxRecords::OfComputer().Press(box, id); }

std::string PressMessageBoxButton(HWND box, std::u16string_view caption) {
  std::optional<OpenMessageBox> open = FindBox(box);
  if (!open) return "no such message box is open";
  for (ULONG i = 0; i < open->record.buttonCount; ++i) {
    INT id = open->record.buttons[i];
    if (Plain(MessageBoxButtonCaption(id)) == Plain(caption)) return PressMessageBoxButton(box, id);
  }
  return "the message box has no button \"" + platform::NarrowUtf16(caption) + "\"";
}

std::string PressMessageBoxKey(HWND box, BoxKey key) {
  std::optional<OpenMessageBox> open = FindBox(box);
  if (!open) return "no such message box is open";
  INT id = key == BoxKey::Enter ? open->record.defaultButton : open->record.escapeButton;
  if (id == 0) return "Esc does nothing in a message box without Cancel";
  return PressMessageBoxButton(box, id);
}

}  // namespace tdlink::testing
