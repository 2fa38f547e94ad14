#include "info_dlg.h"

#include "dialog_owner.h"
#include "dialog_skin.h"
#include "tdftui_resources.h"

namespace {

constexpr int kPauseAndHide = 1;
constexpr int kPauseWhileUp = 4;

CUISettings& Skin() { return DialogOwner()->Settings(); }

void SendToCopyingDialog(WPARAM resume) {
  HWND copying = DialogOwner()->CopyingDialogWindow();
  if (copying != nullptr) ::SendMessageW(copying, WM_COPYING_TIMER, resume, 0);
}

}  // namespace

BEGIN_MESSAGE_MAP(CInfoDlg, CImgDialogBase)
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(IDOK, &CInfoDlg::OnOKButton)
  ON_BN_CLICKED(IDC_INFO_RETRY, &CInfoDlg::OnRetry)
  ON_BN_CLICKED(IDCANCEL, &CInfoDlg::OnCancelButton)
  ON_BN_CLICKED(IDC_INFO_CLOSE, &CInfoDlg::OnCancelButton)
END_MESSAGE_MAP()

CInfoDlg::CInfoDlg() : CImgDialogBase(IDD_INFO, Skin().BodyImages[1], nullptr) {}

void CInfoDlg::SetMessage(LPCWSTR text, CWnd* owner) {
  m_strMessage = text != nullptr ? text : u"";
  m_pOwner = owner;
  if (m_hWnd != nullptr) m_stcTitle.SetWindowText(Skin().DialogTexts[kTitleInfo]);
}

void CInfoDlg::SetMode(int mode) { m_nMode = mode; }

void CInfoDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDCANCEL, m_btnCancel);
  DDX_Control(dx, IDOK, m_btnOK);
  DDX_Control(dx, IDC_INFO_RETRY, m_btnRetry);
  DDX_Control(dx, IDC_INFO_CLOSE, m_btnClose);
  DDX_Control(dx, IDC_INFO_TITLE, m_stcTitle);
  DDX_Control(dx, IDC_INFO_MESSAGE, m_stcMessage);
}

BOOL CInfoDlg::OnInitDialog() {
  CImgDialogBase::OnInitDialog();
  CUISettings& skin = Skin();
  m_hBkBitmap = LoadSkinBodyBitmap(skin, 2);
  PlaceTitle(m_stcTitle, skin.DialogTexts[kTitleInfo], skin.TitleFont);
  PlaceInBox(m_stcMessage, skin.DialogBoxes[kUiInfoDialog], true, skin.TextFont);
  m_stcMessage.SetWindowText(m_strMessage);
  if (m_pOwner != nullptr) {
    MakeTopmost(m_hWnd);
    MakeTopmost(m_hCompanionWnd);
    CRect ownerPlace;
    m_pOwner->GetWindowRect(&ownerPlace);
    CentreOver(*this, ownerPlace);
  }
  SetUpDialogButton(skin, m_btnOK, u"Button", u"ok", 222);
  SetUpDialogButton(skin, m_btnCancel, u"Button", u"cancel", 344);
  SetUpDialogButton(skin, m_btnRetry, u"Button", u"retry", 100);
  SetUpCloseBox(skin, m_btnClose, u"Close", 461);
  m_btnRetry.ShowWindow(SW_HIDE);
  m_btnCancel.ShowWindow(SW_HIDE);
  PauseCopying();
  MoveHiddenButtonsAway();
  return TRUE;
}

void CInfoDlg::PauseCopying() {
  if (m_nMode != kPauseAndHide && m_nMode != kPauseWhileUp) return;
  SendToCopyingDialog(0);
  HWND copying = DialogOwner()->CopyingDialogWindow();
  if (m_nMode == kPauseAndHide && copying != nullptr) ::ShowWindow(copying, SW_HIDE);
}

void CInfoDlg::MoveHiddenButtonsAway() {
  for (CGdipButton* button : {&m_btnRetry, &m_btnCancel}) {
    if ((button->GetStyle() & WS_VISIBLE) == 0) button->MoveWindow(-1000, -1000, kDialogButtonWidth, kDialogButtonHeight);
  }
}

HBRUSH CInfoDlg::OnCtlColor(CDC* dc, CWnd* control, UINT controlType) {
  HBRUSH base = CImgDialogBase::OnCtlColor(dc, control, controlType);
  HBRUSH skin = SkinTextColour(dc, control, IDC_INFO_TITLE, {IDC_INFO_MESSAGE});
  return skin != nullptr ? skin : base;
}

void CInfoDlg::OnOKButton() {
  if (m_nMode == kPauseWhileUp) SendToCopyingDialog(1);
  m_nChoice = 1;
  OnOK();
}

void CInfoDlg::OnRetry() {
  m_nChoice = 3;
  OnOK();
}

void CInfoDlg::OnCancelButton() {
  m_nChoice = 2;
  OnCancel();
}
