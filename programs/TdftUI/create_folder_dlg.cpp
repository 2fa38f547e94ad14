#include "create_folder_dlg.h"

#include "dialog_owner.h"
#include "dialog_skin.h"
#include "mem_dc.h"
#include "tdftui_resources.h"

#include <algorithm>

namespace {

constexpr POINT kNameAt{152, 121};

CUISettings& Skin() { return DialogOwner()->Settings(); }

CString TextOrEmpty(LPCWSTR text) { return CString(text != nullptr ? text : u""); }

}  // namespace

BEGIN_MESSAGE_MAP(CCreateFolderDlg, CImgDialogBase)
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(IDC_DIALOG_CLOSE, &CCreateFolderDlg::OnCancel)
END_MESSAGE_MAP()

CCreateFolderDlg::CCreateFolderDlg() : CImgDialogBase(IDD_CREATE_FOLDER, Skin().BodyImages[0], nullptr) {}

void CCreateFolderDlg::SetTexts(LPCWSTR title, LPCWSTR label, LPCWSTR name) {
  m_strTitle = TextOrEmpty(title);
  m_strLabel = TextOrEmpty(label);
  m_strName = TextOrEmpty(name);
}

BOOL CCreateFolderDlg::PreTranslateMessage(MSG* msg) {
  TurnAnswerKeysIntoTab(msg);
  return CImgDialogBase::PreTranslateMessage(msg);
}

void CCreateFolderDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_CREATE_FOLDER_LABEL, m_stcLabel);
  DDX_Control(dx, IDC_CREATE_FOLDER_TITLE, m_stcTitle);
  DDX_Control(dx, IDOK, m_btnOK);
  DDX_Control(dx, IDCANCEL, m_btnCancel);
  DDX_Control(dx, IDC_DIALOG_CLOSE, m_btnClose);
}

BOOL CCreateFolderDlg::OnInitDialog() {
  CImgDialogBase::OnInitDialog();
  ShowWindow(SW_HIDE);
  CUISettings& skin = Skin();
  m_hBkBitmap = LoadSkinBodyBitmap(skin, 1);
  SetWindowPos(nullptr, 0, 0, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), SWP_NOZORDER | SWP_NOMOVE);
  PlaceTitle(m_stcTitle, m_strTitle, skin.TitleFont);
  PlaceInBox(m_stcLabel, skin.DialogBoxes[kUiCreateFolderDialog], true, skin.TextFont);
  m_stcLabel.SetWindowText(m_strLabel);
  SetUpDialogButton(skin, m_btnOK, u"button", u"ok", 344);
  // This skin keeps OK's normal picture in the folder spelled "Button".
  CString okNormal;
  okNormal.Format(u"Button\\%s\\ok_normal.png", skin.Language.GetString());
  m_btnOK.LoadNormalImage(SkinFilePath(skin, okNormal), u"PNG");
  SetUpDialogButton(skin, m_btnCancel, u"button", u"cancel", 222);
  SetUpCloseBox(skin, m_btnClose, u"close", 461);
  if (CWnd* name = GetDlgItem(IDC_CREATE_FOLDER_NAME)) {
    MoveKeepingSize(*name, kNameAt.x, kNameAt.y);
    if (!m_strName.IsEmpty()) name->SetWindowText(m_strName);
  }
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), SWP_NOMOVE);
  MakeTopmost(m_hCompanionWnd);
  CentreOverOwner(*this);
  ShowWindow(SW_SHOW);
  return TRUE;
}

void CCreateFolderDlg::OnOK() {
  m_szName[0] = 0;
  CString typed;
  GetDlgItemText(IDC_CREATE_FOLDER_NAME, typed);
  int kept = std::min(typed.GetLength(), MAX_PATH - 1);
  std::copy(typed.GetString(), typed.GetString() + kept, m_szName);
  m_szName[kept] = 0;
  CImgDialogBase::OnOK();
}

BOOL CCreateFolderDlg::DrawBackground(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  CMemDC buffer(dc, &client, false);
  CDC body;
  body.CreateCompatibleDC(dc);
  HGDIOBJ previous = m_hBkBitmap != nullptr ? body.SelectObject(m_hBkBitmap) : nullptr;
  buffer.BitBlt(0, 0, client.Width(), client.Height(), &body, 0, 0, SRCCOPY);
  // The buttons compose their looks over the skin itself, not over what the dialog shows now.
  for (CGdipButton* button : {&m_btnOK, &m_btnCancel, &m_btnClose}) {
    if (button->GetSafeHwnd() != nullptr) button->CaptureBackground(&body);
  }
  if (previous != nullptr) body.SelectObject(previous);
  return TRUE;
}

HBRUSH CCreateFolderDlg::OnCtlColor(CDC* dc, CWnd* control, UINT controlType) {
  HBRUSH base = CImgDialogBase::OnCtlColor(dc, control, controlType);
  HBRUSH skin = SkinTextColour(dc, control, IDC_CREATE_FOLDER_TITLE, {IDC_CREATE_FOLDER_LABEL});
  return skin != nullptr ? skin : base;
}
