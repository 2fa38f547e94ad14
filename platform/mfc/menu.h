// CMenu: the class library's menu object, bound to one HMENU.
//
// The object destroys the menu it holds when it goes (DestroyMenu, which takes the submenus with
// it); Detach lets the menu go without destroying it. FromHandle gives the object attached to a
// menu on this thread or a temporary one (GetSubMenu answers these) that the idle-time clean-up
// deletes without destroying the menu.
#pragma once

#include "../include/um/windows.h"
#include "cstring.h"
#include "object.h"

class CWnd;

class CMenu : public CObject {
  DECLARE_DYNCREATE(CMenu)

 public:
  HMENU m_hMenu = nullptr;

  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  ~CMenu() override;

  operator HMENU() const { return m_hMenu; }  // NOLINT
  HMENU GetSafeHmenu() const { return m_hMenu; }
  static CMenu* FromHandle(HMENU menu);
  static CMenu* FromHandlePermanent(HMENU menu);
  static void DeleteTempMap();
  BOOL Attach(HMENU menu);
  HMENU Detach();

  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  // From the program's RT_MENU resource.
  BOOL LoadMenu(UINT id);
  BOOL LoadMenu(LPCWSTR name);
  BOOL DestroyMenu();

  // The submenu at `position`, as a temporary object unless the program attached one; null when
  // the item opens none.
  CMenu* GetSubMenu(int position) const;
  // Tracks the menu as a popup for `owner`, which gets the chosen command (or, with
  // TPM_RETURNCMD, the call answers it).
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr);
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr);
  BOOL RemoveMenu(UINT position, UINT flags);
  BOOL DeleteMenu(UINT position, UINT flags);
  // Each answers the item's previous check or enable bits, or (UINT)-1 when it is not there.
  UINT CheckMenuItem(UINT id, UINT check);
  UINT EnableMenuItem(UINT id, UINT enable);
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
  UINT GetMenuState(UINT id, UINT flags) const;
  UINT GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  int GetMenuString(UINT id, LPWSTR text, int maxCount, UINT flags) const;
  int GetMenuString(UINT id, CString& text, UINT flags) const;
  BOOL GetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPosition = FALSE) const;
  BOOL SetMenuItemInfo(UINT item, LPCMENUITEMINFOW info, BOOL byPosition = FALSE);
};
