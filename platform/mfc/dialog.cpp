#include "dialog.h"

#include "../win32/kernel32/module_resources_control.h"
#include "message_map_entries.h"
#include "win_app.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  CDialog* dialog = DYNAMIC_DOWNCAST(CDialog, CWnd::FromHandlePermanent(hwnd));
  return dialog != nullptr ? dialog->OnInitDialog() : TRUE;
}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_pParentWnd(parent) {}

CDialog::CDialog(LPCWSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

LPCDLGTEMPLATEW CDialog::TemplateToUse() const {
  if (m_lpszTemplateName == nullptr) return m_lpDialogTemplate;
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  if (!platform::win32::FindResourceBytes(GetModuleHandleW(nullptr), RT_DIALOG, m_lpszTemplateName, &bytes, &size)) {
    return nullptr;
  }
  return reinterpret_cast<LPCDLGTEMPLATEW>(bytes);
}

BOOL CDialog::CreateFromTemplate(LPCDLGTEMPLATEW dialogTemplate, CWnd* parent) {
  if (dialogTemplate == nullptr) return FALSE;
  AfxHookWindowCreate(this);
  HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate,
                                         parent != nullptr ? parent->m_hWnd : nullptr, AfxDlgProc, 0);
  if (!AfxUnhookWindowCreate()) PostNcDestroy();
  return hwnd != nullptr ? TRUE : FALSE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEW(templateId), parent); }

BOOL CDialog::Create(LPCWSTR templateName, CWnd* parent) {
  m_lpszTemplateName = templateName;
  if (parent != nullptr) m_pParentWnd = parent;
  return CreateFromTemplate(TemplateToUse(), m_pParentWnd);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATEW dialogTemplate, CWnd* parent) {
  if (parent != nullptr) m_pParentWnd = parent;
  return CreateFromTemplate(dialogTemplate, m_pParentWnd);
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATEW dialogTemplate, CWnd* parent) {
  m_lpszTemplateName = nullptr;
  m_lpDialogTemplate = dialogTemplate;
  if (parent != nullptr) m_pParentWnd = parent;
  return dialogTemplate != nullptr ? TRUE : FALSE;
}

namespace {

// The window a modal dialog disables: the top-level window above the parent, or the active one.
HWND ModalOwner(CWnd* parent) {
  HWND owner = parent != nullptr ? parent->m_hWnd : GetActiveWindow();
  while (owner != nullptr && (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD) != 0) owner = GetParent(owner);
  return owner;
}

}  // namespace

INT_PTR CDialog::DoModal() {
  LPCDLGTEMPLATEW dialogTemplate = TemplateToUse();
  if (dialogTemplate == nullptr) return -1;
  HWND owner = ModalOwner(m_pParentWnd);
  bool ownerDisabled = owner != nullptr && ::IsWindowEnabled(owner);
  if (ownerDisabled) ::EnableWindow(owner, FALSE);
  m_nModalResult = -1;
  m_nFlags |= WF_CONTINUEMODAL;
  if (CreateFromTemplate(dialogTemplate, CWnd::FromHandle(owner))) {
    // EndDialog in OnInitDialog ends it before it is shown.
    if ((m_nFlags & WF_CONTINUEMODAL) != 0) RunModalLoop(MLF_SHOWONIDLE);
    if (m_hWnd != nullptr) {
      ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
  }
  m_nFlags &= ~WF_CONTINUEMODAL;
  if (ownerDisabled) ::EnableWindow(owner, TRUE);
  if (owner != nullptr && GetActiveWindow() == m_hWnd) SetActiveWindow(owner);
  DestroyWindow();
  return m_nModalResult;
}

void CDialog::EndDialog(int result) {
  if ((m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) != 0) EndModalLoop(result);
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  try {
    DoDataExchange(&exchange);
  } catch (const CDataExchangeFailure&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  bool keyboard = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
  bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST;
  if (!keyboard && !mouse) return FALSE;
  CWinThread* thread = AfxGetThread();
  if (thread != nullptr && thread->ProcessMessageFilter(static_cast<int>(MSGF_DIALOGBOX), msg)) return TRUE;
  return IsDialogMessageW(m_hWnd, msg);
}

void CDialog::NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }

void CDialog::GotoDlgCtrl(CWnd* control) const {
  if (control != nullptr) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}

void CDialog::SetDefID(UINT id) const { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }
