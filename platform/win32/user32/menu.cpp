#include "menu.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "call_failure.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

constexpr UINT kStateBits = MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT;
constexpr UINT kTypeBits = MFT_BITMAP | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_OWNERDRAW | MFT_RADIOCHECK |
                           MFT_SEPARATOR | MFT_RIGHTORDER | MFT_RIGHTJUSTIFY;
constexpr UINT kNotFound = static_cast<UINT>(-1);

struct Menu {
  bool popup = false;
  bool tracked = false;
  std::vector<MenuItemRecord> items;
};

// The process's menus and the windows' menus, behind one lock.
class MenuTable {
 public:
  static MenuTable& Get() {
    static MenuTable* table = new MenuTable;
    return *table;
  }
  std::mutex lock;
  std::map<HMENU, std::shared_ptr<Menu>> menus;
  std::map<HWND, HMENU> windowMenus;
  ULONG_PTR next = 0x10004;

  HMENU Add(bool popup) {
    auto menu = std::make_shared<Menu>();
    menu->popup = popup;
    HMENU handle = reinterpret_cast<HMENU>(next);
    next += 4;
    menus[handle] = std::move(menu);
    return handle;
  }
  Menu* Find(HMENU handle) {
    auto it = menus.find(handle);
    return it == menus.end() ? nullptr : it->second.get();
  }
  void Destroy(HMENU handle) {
    auto it = menus.find(handle);
    if (it == menus.end()) return;
    std::shared_ptr<Menu> menu = std::move(it->second);
    menus.erase(it);
    for (const MenuItemRecord& item : menu->items) {
      if (item.submenu != nullptr) Destroy(item.submenu);
    }
    std::erase_if(windowMenus, [&](const auto& entry) { return entry.second == handle; });
  }
};

// Where an item is: its menu and its place in it.
struct ItemPlace {
  Menu* menu = nullptr;
  size_t index = 0;
  MenuItemRecord& Item() const { return menu->items[index]; }
};

bool FindByCommand(MenuTable& table, Menu& menu, UINT id, ItemPlace* place, int depth = 0) {
  if (depth > 64) return false;  // a menu that holds itself further down
  for (size_t i = 0; i < menu.items.size(); ++i) {
    const MenuItemRecord& item = menu.items[i];
    // An item that opens a submenu answers to its submenu's handle.
    UINT itemId = item.submenu != nullptr ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(item.submenu)) : item.id;
    if (itemId == id) {
      *place = ItemPlace{&menu, i};
      return true;
    }
    if (item.submenu != nullptr) {
      Menu* sub = table.Find(item.submenu);
      if (sub != nullptr && FindByCommand(table, *sub, id, place, depth + 1)) return true;
    }
  }
  return false;
}

bool FindItem(MenuTable& table, HMENU handle, UINT item, bool byPosition, ItemPlace* place) {
  Menu* menu = table.Find(handle);
  if (menu == nullptr) return false;
  if (byPosition) {
    if (item >= menu->items.size()) return false;
    *place = ItemPlace{menu, item};
    return true;
  }
  return FindByCommand(table, *menu, item, place);
}

// The item that MF_ flags and their two values describe.
MenuItemRecord ItemOf(UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  MenuItemRecord item;
  item.type = flags & (MFT_BITMAP | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_OWNERDRAW | MFT_SEPARATOR | MFT_RIGHTJUSTIFY);
  item.state = flags & (MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT);
  if ((flags & MF_POPUP) != 0) item.submenu = reinterpret_cast<HMENU>(idNewItem);
  else item.id = static_cast<UINT>(idNewItem);
  if ((flags & MF_OWNERDRAW) != 0) item.data = reinterpret_cast<ULONG_PTR>(newItem);
  else if ((flags & MF_BITMAP) != 0) item.bitmap = reinterpret_cast<HBITMAP>(const_cast<WCHAR*>(newItem));
  else if ((flags & MF_SEPARATOR) == 0 && newItem != nullptr) item.text = std::u16string(TextView(newItem, 4096));
  return item;
}

bool SubmenuAcceptable(MenuTable& table, HMENU owner, HMENU submenu) {
  return submenu == nullptr || (submenu != owner && table.Find(submenu) != nullptr);
}

bool Insert(HMENU handle, UINT position, bool byPosition, MenuItemRecord item) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  Menu* menu = table.Find(handle);
  if (menu == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, false);
  if (!SubmenuAcceptable(table, handle, item.submenu)) return FailWith(ERROR_INVALID_MENU_HANDLE, false);
  if (byPosition) {
    size_t at = position == kNotFound || position >= menu->items.size() ? menu->items.size() : position;
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return true;
  }
  ItemPlace place;
  if (!FindByCommand(table, *menu, position, &place)) return FailWith(ERROR_MENU_ITEM_NOT_FOUND, false);
  place.menu->items.insert(place.menu->items.begin() + static_cast<std::ptrdiff_t>(place.index), std::move(item));
  return true;
}

bool Remove(HMENU handle, UINT position, UINT flags, bool destroySubmenu) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.Find(handle) == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, false);
  ItemPlace place;
  if (!FindItem(table, handle, position, (flags & MF_BYPOSITION) != 0, &place))
    return FailWith(ERROR_MENU_ITEM_NOT_FOUND, false);
  HMENU submenu = place.Item().submenu;
  place.menu->items.erase(place.menu->items.begin() + static_cast<std::ptrdiff_t>(place.index));
  if (destroySubmenu && submenu != nullptr) table.Destroy(submenu);
  return true;
}

bool SizeAccepted(UINT size) { return size == sizeof(MENUITEMINFOW) || size == offsetof(MENUITEMINFOW, hbmpItem); }

// Applies the fields `info` names to `item`.
void ApplyInfo(const MENUITEMINFOW& info, MenuItemRecord* item) {
  UINT mask = info.fMask;
  if ((mask & MIIM_TYPE) != 0) {
    item->type = info.fType & kTypeBits;
    if ((info.fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)) == 0 && info.dwTypeData != nullptr)
      item->text = std::u16string(TextView(info.dwTypeData, 4096));
    if ((info.fType & MFT_BITMAP) != 0) item->bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
  }
  if ((mask & MIIM_FTYPE) != 0) item->type = info.fType & kTypeBits;
  if ((mask & MIIM_STRING) != 0) item->text = info.dwTypeData != nullptr ? std::u16string(TextView(info.dwTypeData, 4096)) : u"";
  if ((mask & MIIM_STATE) != 0) item->state = info.fState & kStateBits;
  if ((mask & MIIM_ID) != 0) item->id = info.wID;
  if ((mask & MIIM_SUBMENU) != 0) item->submenu = info.hSubMenu;
  if ((mask & MIIM_CHECKMARKS) != 0) {
    item->checked = info.hbmpChecked;
    item->unchecked = info.hbmpUnchecked;
  }
  if ((mask & MIIM_DATA) != 0) item->data = info.dwItemData;
  if ((mask & MIIM_BITMAP) != 0 && info.cbSize == sizeof(MENUITEMINFOW)) item->bitmap = info.hbmpItem;
}

void CopyTextOut(const std::u16string& text, MENUITEMINFOW* info) {
  if (info->dwTypeData != nullptr && info->cch > 0) CopyText(info->dwTypeData, info->cch, text);
  info->cch = static_cast<UINT>(info->dwTypeData != nullptr && info->cch > 0 ? std::min<size_t>(text.size(), info->cch - 1)
                                                                             : text.size());
}

void FillInfo(const MenuItemRecord& item, MENUITEMINFOW* info) {
  UINT mask = info->fMask;
  if ((mask & (MIIM_TYPE | MIIM_FTYPE)) != 0) info->fType = item.type;
  if ((mask & MIIM_TYPE) != 0 && (item.type & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)) == 0) CopyTextOut(item.text, info);
  if ((mask & MIIM_STRING) != 0) CopyTextOut(item.text, info);
  if ((mask & MIIM_STATE) != 0) info->fState = item.state;
  if ((mask & MIIM_ID) != 0) info->wID = item.id;
  if ((mask & MIIM_SUBMENU) != 0) info->hSubMenu = item.submenu;
  if ((mask & MIIM_CHECKMARKS) != 0) {
    info->hbmpChecked = item.checked;
    info->hbmpUnchecked = item.unchecked;
  }
  if ((mask & MIIM_DATA) != 0) info->dwItemData = item.data;
  if ((mask & MIIM_BITMAP) != 0 && info->cbSize == sizeof(MENUITEMINFOW)) info->hbmpItem = item.bitmap;
}

// Changes the bits `mask` of an item's state to `bits`; the bits before, or -1.
DWORD ChangeState(HMENU handle, UINT item, UINT flags, UINT mask, UINT bits) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  ItemPlace place;
  if (!FindItem(table, handle, item, (flags & MF_BYPOSITION) != 0, &place)) return static_cast<DWORD>(-1);
  UINT before = place.Item().state & mask;
  place.Item().state = (place.Item().state & ~mask) | (bits & mask);
  return before;
}

}  // namespace

bool MenuItemsOf(HMENU handle, std::vector<MenuItemRecord>* items) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  Menu* menu = table.Find(handle);
  if (menu == nullptr) return false;
  *items = menu->items;
  return true;
}

bool SetMenuTracked(HMENU handle, bool tracked) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  Menu* menu = table.Find(handle);
  if (menu == nullptr || (tracked && menu->tracked)) return false;
  menu->tracked = tracked;
  return true;
}

}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" {

HMENU WINAPI CreateMenu() {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.Add(false);
}

HMENU WINAPI CreatePopupMenu() {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.Add(true);
}

BOOL WINAPI DestroyMenu(HMENU menu) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.Find(menu) == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  table.Destroy(menu);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU menu) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.Find(menu) != nullptr;
}

BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  return Insert(menu, kNotFound, true, ItemOf(flags, idNewItem, newItem));
}

BOOL WINAPI InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  return Insert(menu, position, (flags & MF_BYPOSITION) != 0, ItemOf(flags, idNewItem, newItem));
}

BOOL WINAPI InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (info == nullptr || !SizeAccepted(info->cbSize)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  MenuItemRecord record;
  ApplyInfo(*info, &record);
  return Insert(menu, item, byPosition != FALSE, std::move(record));
}

BOOL WINAPI ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.Find(menu) == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  ItemPlace place;
  if (!FindItem(table, menu, position, (flags & MF_BYPOSITION) != 0, &place))
    return FailWith(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
  MenuItemRecord item = ItemOf(flags, idNewItem, newItem);
  if (!SubmenuAcceptable(table, menu, item.submenu)) return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  // The old submenu is destroyed when another takes its place.
  HMENU old = place.Item().submenu;
  place.Item() = std::move(item);
  if (old != nullptr && old != place.Item().submenu) table.Destroy(old);
  return TRUE;
}

BOOL WINAPI RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }

DWORD WINAPI CheckMenuItem(HMENU menu, UINT idCheckItem, UINT check) {
  return ChangeState(menu, idCheckItem, check, MF_CHECKED, check);
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT idEnableItem, UINT enable) {
  return static_cast<BOOL>(ChangeState(menu, idEnableItem, enable, MF_GRAYED | MF_DISABLED, enable));
}

BOOL WINAPI CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  Menu* found = table.Find(menu);
  if (found == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  bool byPosition = (flags & MF_BYPOSITION) != 0;
  ItemPlace checkPlace;
  if (!FindItem(table, menu, check, byPosition, &checkPlace)) return FailWith(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
  // The range lies in the menu that holds the item to check.
  Menu& holder = *checkPlace.menu;
  for (size_t i = 0; i < holder.items.size(); ++i) {
    MenuItemRecord& item = holder.items[i];
    UINT key = byPosition ? static_cast<UINT>(i) : item.id;
    if (key < first || key > last || item.submenu != nullptr) continue;
    if (i == checkPlace.index) {
      item.type |= MFT_RADIOCHECK;
      item.state |= MFS_CHECKED;
    } else {
      item.state &= ~MFS_CHECKED;
    }
  }
  return TRUE;
}

UINT WINAPI GetMenuState(HMENU menu, UINT id, UINT flags) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  ItemPlace place;
  if (!FindItem(table, menu, id, (flags & MF_BYPOSITION) != 0, &place)) return kNotFound;
  const MenuItemRecord& item = place.Item();
  UINT bits = item.type | item.state;
  if (item.submenu == nullptr) return bits;
  Menu* sub = table.Find(item.submenu);
  UINT count = sub != nullptr ? static_cast<UINT>(sub->items.size()) : 0;
  return ((count & 0xFF) << 8) | MF_POPUP | (bits & 0xFF);
}

INT WINAPI GetMenuItemCount(HMENU menu) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  Menu* found = table.Find(menu);
  if (found == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, -1);
  return static_cast<INT>(found->items.size());
}

UINT WINAPI GetMenuItemID(HMENU menu, INT position) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  ItemPlace place;
  if (position < 0 || !FindItem(table, menu, static_cast<UINT>(position), true, &place)) return kNotFound;
  return place.Item().submenu != nullptr ? kNotFound : place.Item().id;
}

HMENU WINAPI GetSubMenu(HMENU menu, INT position) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  ItemPlace place;
  if (position < 0 || !FindItem(table, menu, static_cast<UINT>(position), true, &place)) return nullptr;
  return place.Item().submenu;
}

INT WINAPI GetMenuStringW(HMENU menu, UINT item, LPWSTR text, INT maxCount, UINT flags) {
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  ItemPlace place;
  if (!FindItem(table, menu, item, (flags & MF_BYPOSITION) != 0, &place)) return 0;
  const std::u16string& value = place.Item().text;
  if (text == nullptr || maxCount <= 0) return static_cast<INT>(value.size());
  platform::CopyText(text, static_cast<size_t>(maxCount), value);
  return static_cast<INT>(std::min<size_t>(value.size(), static_cast<size_t>(maxCount) - 1));
}

BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  if (info == nullptr || !SizeAccepted(info->cbSize)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.Find(menu) == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  ItemPlace place;
  if (!FindItem(table, menu, item, byPosition != FALSE, &place)) return FailWith(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
  FillInfo(place.Item(), info);
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (info == nullptr || !SizeAccepted(info->cbSize)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.Find(menu) == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  ItemPlace place;
  if (!FindItem(table, menu, item, byPosition != FALSE, &place)) return FailWith(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
  if ((info->fMask & MIIM_SUBMENU) != 0 && !SubmenuAcceptable(table, menu, info->hSubMenu))
    return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  ApplyInfo(*info, &place.Item());
  return TRUE;
}

BOOL WINAPI SetMenu(HWND hwnd, HMENU menu) {
  USER_WINDOW_INFO info{};
  if (!QueryWindow(hwnd, &info) || !IsOwnProcess(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if ((info.style & WS_CHILD) != 0) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  if (menu != nullptr && table.Find(menu) == nullptr) return FailWith(ERROR_INVALID_MENU_HANDLE, FALSE);
  if (menu == nullptr) table.windowMenus.erase(hwnd);
  else table.windowMenus[hwnd] = menu;
  return TRUE;
}

HMENU WINAPI GetMenu(HWND hwnd) {
  if (!IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HMENU>(nullptr));
  MenuTable& table = MenuTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.windowMenus.find(hwnd);
  return it == table.windowMenus.end() ? nullptr : it->second;
}

}
