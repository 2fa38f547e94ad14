#include "menu.h"

#include "handle_map.h"
#include "win_app.h"
#include "wnd.h"

IMPLEMENT_DYNCREATE(CMenu, CObject)

namespace {

using MenuMap = TdHandleMap<HMENU, CMenu, &CMenu::m_hMenu>;

}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

CMenu* CMenu::FromHandle(HMENU menu) { return MenuMap::FromHandle(menu); }
CMenu* CMenu::FromHandlePermanent(HMENU menu) { return MenuMap::FromHandlePermanent(menu); }
void CMenu::DeleteTempMap() { MenuMap::DeleteTemporary(); }

BOOL CMenu::Attach(HMENU menu) { return MenuMap::Attach(this, menu) ? TRUE : FALSE; }
HMENU CMenu::Detach() { return MenuMap::Detach(this); }

BOOL CMenu::LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCEW(id)); }

BOOL CMenu::LoadMenu(LPCWSTR name) { return Attach(::LoadMenuW(AfxGetResourceHandle(), name)); }

BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  return ::DestroyMenu(Detach());
}

CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->m_hWnd : nullptr, rect);
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCWSTR text) { return ::AppendMenuW(m_hMenu, flags, id, text); }

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  return ::InsertMenuW(m_hMenu, position, flags, id, text);
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  return ::ModifyMenuW(m_hMenu, position, flags, id, text);
}

BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }

BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }

UINT CMenu::CheckMenuItem(UINT id, UINT check) { return static_cast<UINT>(::CheckMenuItem(m_hMenu, id, check)); }
UINT CMenu::EnableMenuItem(UINT id, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, id, enable)); }

BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
  return ::CheckMenuRadioItem(m_hMenu, first, last, check, flags);
}

UINT CMenu::GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }

int CMenu::GetMenuString(UINT id, LPWSTR text, int maxCount, UINT flags) const {
  return ::GetMenuStringW(m_hMenu, id, text, maxCount, flags);
}

int CMenu::GetMenuString(UINT id, CString& text, UINT flags) const {
  int length = ::GetMenuStringW(m_hMenu, id, nullptr, 0, flags);
  int copied = length > 0 ? ::GetMenuStringW(m_hMenu, id, text.GetBuffer(length + 1), length + 1, flags) : 0;
  text.ReleaseBuffer(copied);
  return copied;
}

BOOL CMenu::GetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPosition) const {
  return ::GetMenuItemInfoW(m_hMenu, item, byPosition, info);
}

BOOL CMenu::SetMenuItemInfo(UINT item, LPCMENUITEMINFOW info, BOOL byPosition) {
  return ::SetMenuItemInfoW(m_hMenu, item, byPosition, info);
}
