#include "tray_dialog.h"


namespace {

constexpr UINT kTrayIconId = 1;

}  // namespace

BEGIN_MESSAGE_MAP(CTrayDialog, CDialog)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

CTrayDialog::CTrayDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent), m_nidTray{} {
  // The record as the shell versions without the balloon icon know it.
  m_nidTray.cbSize = NOTIFYICONDATAW_V3_SIZE;
  m_nidTray.uID = kTrayIconId;
  m_nidTray.uFlags = NIF_MESSAGE;
  m_nidTray.uCallbackMessage = WM_TRAY_NOTIFY;
}

void CTrayDialog::OnTrayLButtonDown(CPoint) {}
void CTrayDialog::OnTrayLButtonDblClk(CPoint) { m_bShownFromTray = !m_bShownFromTray; }
void CTrayDialog::OnTrayMenu(CPoint) {}
void CTrayDialog::OnTrayRButtonDblClk(CPoint) {}
void CTrayDialog::OnTrayMouseMove(CPoint) {}

int CTrayDialog::OnCreate(LPCREATESTRUCTW cs) {
  if (CDialog::OnCreate(cs) == -1) return -1;
  m_nidTray.hWnd = m_hWnd;
  m_nidTray.uID = kTrayIconId;
  return 0;
}

void CTrayDialog::OnDestroy() {
  CWnd::OnDestroy();
  if (m_nidTray.hWnd != nullptr && m_nidTray.uID != 0 && m_bTrayIconShown) Shell_NotifyIconW(NIM_DELETE, &m_nidTray);
}

void CTrayDialog::OnSysCommand(UINT id, LPARAM lParam) {
  if (m_bMinimizeToTray && (id & 0xFFF0) == SC_MINIMIZE) {
    ShowWindow(SW_HIDE);
    return;
  }
  CDialog::OnSysCommand(id, lParam);
}

LRESULT CTrayDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == DM_SETDEFID) return 1;
  return CDialog::DefWindowProc(message, wParam, lParam);
}
