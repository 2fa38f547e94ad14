// CTrayDialog: the base of the file-transfer program's main window. A system minimise command
// hides the window instead of minimising it, and the dialog manager's DM_SETDEFID is answered
// with 1 at once, so the default button never changes through it. The notification-area record
// is prepared for the window but the icon is never added.
#pragma once

#include <afxwin.h>
#include <shellapi.h>

constexpr UINT WM_TRAY_NOTIFY = WM_USER + 101;

class CTrayDialog : public CDialog {
 public:
  explicit CTrayDialog(UINT templateId, CWnd* parent = nullptr);

  // Called for the icon's mouse notices; the icon is never shown, so nothing calls them here.
  virtual void OnTrayLButtonDown(CPoint point);
  virtual void OnTrayLButtonDblClk(CPoint point);
  virtual void OnTrayMenu(CPoint point);
  virtual void OnTrayRButtonDblClk(CPoint point);
  virtual void OnTrayMouseMove(CPoint point);

  BOOL m_bMinimizeToTray = TRUE;
  BOOL m_bTrayIconShown = FALSE;
  NOTIFYICONDATAW m_nidTray;
  CMenu m_menuTray;
  BOOL m_bShownFromTray = FALSE;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCTW cs);
  void OnDestroy();
  void OnSysCommand(UINT id, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};
