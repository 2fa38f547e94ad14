#include "cmd_target.h"

#include "../win32/user32/menu.h"

const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", static_cast<int>(sizeof(CCmdTarget)), 0xFFFF, nullptr,
                                                   RUNTIME_CLASS(CObject)};
const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return RUNTIME_CLASS(CCmdTarget); }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY noEntries[] = {{0, 0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP messageMap = {nullptr, &noEntries[0]};
  return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

namespace {

bool Matches(const AFX_MSGMAP_ENTRY& entry, UINT message, UINT code, UINT id) {
  if (entry.nMessage == AFX_REGISTERED_MESSAGE && entry.nSig != 0) {
    return *reinterpret_cast<const UINT*>(entry.nSig) == message && message != 0;
  }
  return entry.nMessage == message && entry.nCode == code && id >= entry.nID && id <= entry.nLastID;
}

}  // namespace

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
      if (Matches(*entry, message, code, id)) return entry;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::DispatchToMap(UINT message, UINT code, UINT id, const AFX_DISPATCH& call) {
  const AFX_MSGMAP_ENTRY* entry = FindEntry(message, code, id);
  return entry != nullptr ? entry->pfn(this, call) : FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, LRESULT* result) {
  UINT message = WM_COMMAND;
  UINT notifyCode = CN_UPDATE_COMMAND_UI;
  if (static_cast<UINT>(code) != CN_UPDATE_COMMAND_UI && code != -1) {
    message = HIWORD(static_cast<DWORD>(code)) != 0 ? HIWORD(static_cast<DWORD>(code)) : WM_COMMAND;
    notifyCode = LOWORD(static_cast<DWORD>(code));
  }
  LRESULT ignored = 0;
  AFX_DISPATCH call{id, notifyCode, 0, extra, result != nullptr ? result : &ignored};
  return DispatchToMap(message, notifyCode, id, call);
}

void CCmdUI::Enable(BOOL on) {
  if (m_pMenu != nullptr) EnableMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu != nullptr) CheckMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (check != 0 ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(LPCWSTR text) {
  if (m_pMenu == nullptr) return;
  UINT state = GetMenuState(m_pMenu, m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  ModifyMenuW(m_pMenu, m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  m_bEnableChanged = FALSE;
  m_bContinueRouting = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
  // With no update handler to say otherwise, a command is enabled exactly when something handles it.
  if (disableIfNoHandler && !m_bEnableChanged) Enable(target->FindEntry(WM_COMMAND, CN_COMMAND, m_nID) != nullptr);
  return handled && !m_bContinueRouting;
}
