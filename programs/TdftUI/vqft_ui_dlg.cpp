#include "vqft_ui_dlg.h"

#include "local_files.h"
#include "private_profile.h"
#include "debug_trace.h"
#include "tdftui_app.h"
#include "tdftui_resources.h"

namespace {

constexpr int kHotKeyQuit = 0x5144;  // this window's one hot key, Ctrl+Q
constexpr POINT kOffScreen{-1000, -1000};

CString SettingsPath() {
  WCHAR folder[MAX_PATH] = {};
  GetModuleFolder(folder);
  return CString(folder) + u"tdft.dat";
}

}  // namespace

BEGIN_MESSAGE_MAP(CVqftUIDlg, CTrayDialog)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_WM_SHOWWINDOW()
  ON_WM_HOTKEY()
  ON_WM_DESTROY()
  ON_WM_LBUTTONDOWN()
  ON_BN_CLICKED(IDC_MAIN_CLOSE, &CVqftUIDlg::OnCloseButton)
  ON_BN_CLICKED(IDC_MAIN_MINI, &CVqftUIDlg::OnMiniButton)
END_MESSAGE_MAP()

CVqftUIDlg::CVqftUIDlg() : CTrayDialog(IDD_MAIN_WINDOW) {}

CVqftUIDlg::~CVqftUIDlg() = default;

int CVqftUIDlg::ReadUsbSetting() {
  CPrivateProfile settings(SettingsPath());
  return settings.GetInt(u"Common", u"USB", 1);
}

int CVqftUIDlg::OnCreate(LPCREATESTRUCTW cs) {
  if (CTrayDialog::OnCreate(cs) == -1) return -1;
  m_settings.Load(m_settings.GetDeviceId());
  return 0;
}

BOOL CVqftUIDlg::OnInitDialog() {
  CTrayDialog::OnInitDialog();
  m_settings.Load(m_settings.GetDeviceId());
  TraceDebug("Init Tdft Start\n");
  RegisterHotKey(m_hWnd, kHotKeyQuit, MOD_CONTROL, 'Q');
  CPrivateProfile settings(SettingsPath());
  // Only exactly 1 means the link device; the start-up takes any value but 0 as it.
  m_bUsbMode = settings.GetInt(u"Common", u"USB", 1) == 1 ? 1 : 0;
  m_bServer = settings.GetInt(u"Common", u"SERVER", 0) == 1 ? 1 : 0;
  m_nDataChannel = settings.GetInt(u"Common", u"DMASET", 2);
  theApp.RegisterDevNotification();
  ShowWindow(SW_HIDE);
  TraceDebug("Init Tdft End\n");
  // Hidden, the window is a pixel; its real size is the remembered one, now off the screen.
  SetWindowPos(nullptr, kOffScreen.x, kOffScreen.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_rcWindow = CRect(kOffScreen, m_rcWindow.Size());
  return TRUE;
}

BOOL CVqftUIDlg::PreTranslateMessage(MSG* msg) {
  // Neither key may close or hide the window: both move the focus as Tab does.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) msg->wParam = VK_TAB;
  return CTrayDialog::PreTranslateMessage(msg);
}

LRESULT CVqftUIDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_UI_SHOW) OnShowRequest();
  return CTrayDialog::DefWindowProc(message, wParam, lParam);
}

void CVqftUIDlg::OnShowRequest() {
  if (m_pTdftMasterConnection == nullptr) {
    MessageBoxW(m_hWnd, m_settings.DialogTexts[kInfoFailDisconnect], u"", MB_OK);
    return;
  }
  ShowWindow(SW_SHOW);
}

void CVqftUIDlg::TellLinkManagerClosed() {
  if (HWND manager = FindWindowW(nullptr, u"Tandor Enumerator")) PostMessageW(manager, WM_MGR_FT_CLOSED, 1, 0);
}

void CVqftUIDlg::OnClose() {
  TellLinkManagerClosed();
  CTrayDialog::OnClose();  // the dialog manager's Cancel, which only hides a modeless dialog
}

void CVqftUIDlg::OnCloseButton() {
  ShowWindow(SW_HIDE);
  TellLinkManagerClosed();
}

void CVqftUIDlg::OnMiniButton() { ShowWindow(SW_MINIMIZE); }

void CVqftUIDlg::OnShowWindow(BOOL show, UINT status) {
  CTrayDialog::OnShowWindow(show, status);
  if (!show) {
    GetWindowRect(&m_rcWindow);
    SetWindowPos(nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(nullptr, m_rcWindow.left, m_rcWindow.top, m_rcWindow.Width(), m_rcWindow.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CVqftUIDlg::OnHotKey(UINT, UINT modifiers, UINT key) {
  if (modifiers == MOD_CONTROL && key == 'Q') PostQuitMessage(0);
}

void CVqftUIDlg::OnLButtonDown(UINT flags, CPoint point) {
  CTrayDialog::OnLButtonDown(flags, point);
  // Any empty part of the window drags it.
  PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CVqftUIDlg::OnDestroy() {
  UnregisterHotKey(m_hWnd, kHotKeyQuit);
  CTrayDialog::OnDestroy();
}

void CVqftUIDlg::PostNcDestroy() { delete this; }
