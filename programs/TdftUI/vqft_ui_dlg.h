// CVqftUIDlg: the file-transfer program's main window, a borderless dialog titled "KVT-TDFT" that
// stays hidden off the screen at (-1000, -1000) until the link manager shows it (WM_UI_SHOW) with
// a master connection. Close and WM_CLOSE (Alt+F4) tell the link manager's "Tandor Enumerator"
// window that the window closed and only hide it; Ctrl+Q ends the program; Enter and Escape only
// move the focus; a hidden window keeps its real rectangle for its next showing.
#pragma once

#include <afxwin.h>

#include "dialog_owner.h"
#include "tray_dialog.h"
#include "ui_settings.h"

constexpr UINT WM_UI_STATUS_TEXT = WM_USER + 2;
constexpr UINT WM_UI_COPYDATA_READY = WM_USER + 3;
constexpr UINT WM_UI_SHOW = WM_USER + 7;
constexpr UINT WM_MGR_FT_CLOSED = WM_USER + 10;

class CVqftUIDlg : public CTrayDialog {
 public:
  CVqftUIDlg();
  ~CVqftUIDlg() override;

  // Reads "tdft.dat" of the program's folder: [Common] "USB" as an integer, default 1.
  static int ReadUsbSetting();

  CUISettings m_settings;
  IUnknown* m_pTdftMasterConnection = nullptr;  // set by the link binding once the link is up
  BYTE m_bUsbMode = 0;
  BYTE m_bServer = 0;
  int m_nDataChannel = 2;
  CRect m_rcWindow;  // the real rectangle, kept while the window is hidden

 protected:
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

  int OnCreate(LPCREATESTRUCTW cs);
  void OnClose();
  void OnShowWindow(BOOL show, UINT status);
  void OnHotKey(UINT id, UINT modifiers, UINT key);
  void OnDestroy();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnCloseButton();
  void OnMiniButton();

  DECLARE_MESSAGE_MAP()

 private:
  void OnShowRequest();
  static void TellLinkManagerClosed();
};
