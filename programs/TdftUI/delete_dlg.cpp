#include "delete_dlg.h"

#include "dialog_owner.h"
#include "dialog_skin.h"
#include "tdftui_resources.h"

namespace {

CUISettings& Skin() { return DialogOwner()->Settings(); }

}  // namespace

BEGIN_MESSAGE_MAP(CDeleteDlg, CImgDialogBase)
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(IDOK, &CDeleteDlg::OnYes)
  ON_BN_CLICKED(IDC_DELETE_ALL, &CDeleteDlg::OnDeleteAll)
  ON_BN_CLICKED(IDC_DELETE_NO, &CDeleteDlg::OnNo)
  ON_BN_CLICKED(IDCANCEL, &CDeleteDlg::OnCancelButton)
  ON_BN_CLICKED(IDC_DIALOG_CLOSE, &CDeleteDlg::OnCancelButton)
END_MESSAGE_MAP()

CDeleteDlg::CDeleteDlg() : CImgDialogBase(IDD_DELETE, Skin().BodyImages[2], nullptr) {}

void CDeleteDlg::SetMessage(CString text) { m_strMessage = text; }

void CDeleteDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_DELETE_MESSAGE, m_stcMessage);
  DDX_Control(dx, IDC_DELETE_TITLE, m_stcTitle);
  DDX_Control(dx, IDCANCEL, m_btnCancel);
  DDX_Control(dx, IDC_DELETE_NO, m_btnNo);
  DDX_Control(dx, IDC_DELETE_ALL, m_btnDeleteAll);
  DDX_Control(dx, IDOK, m_btnYes);
  DDX_Control(dx, IDC_DIALOG_CLOSE, m_btnClose);
}

BOOL CDeleteDlg::PreTranslateMessage(MSG* msg) {
  TurnAnswerKeysIntoTab(msg);
  return CImgDialogBase::PreTranslateMessage(msg);
}

BOOL CDeleteDlg::OnInitDialog() {
  CImgDialogBase::OnInitDialog();
  m_nChoice = 0;
  CUISettings& skin = Skin();
  m_hBkBitmap = LoadSkinBodyBitmap(skin, 3);
  SizeToBodyInTwoSteps(*this);
  PlaceTitle(m_stcTitle, skin.DialogTexts[kTitleDeleteConfirm], skin.TitleFont);
  PlaceInBox(m_stcMessage, skin.DialogBoxes[kUiDeleteDialog], false, skin.TextFont);
  m_stcMessage.SetWindowText(m_strMessage);
  SetUpDialogButton(skin, m_btnYes, u"button", u"yes", 114);
  SetUpDialogButton(skin, m_btnDeleteAll, u"button", u"delete", 236);
  SetUpDialogButton(skin, m_btnNo, u"button", u"no", 358);
  SetUpDialogButton(skin, m_btnCancel, u"button", u"cancel", 480);
  for (CGdipButton* button : {&m_btnYes, &m_btnDeleteAll, &m_btnNo, &m_btnCancel}) button->ShowWindow(SW_SHOW);
  SetUpCloseBox(skin, m_btnClose, u"close", 592);
  CentreOverOwner(*this);
  return TRUE;
}

HBRUSH CDeleteDlg::OnCtlColor(CDC* dc, CWnd* control, UINT controlType) {
  HBRUSH base = CImgDialogBase::OnCtlColor(dc, control, controlType);
  HBRUSH skin = SkinTextColour(dc, control, IDC_DELETE_TITLE, {IDC_DELETE_MESSAGE});
  return skin != nullptr ? skin : base;
}

void CDeleteDlg::OnYes() {
  m_nChoice = 1;
  OnOK();
}

void CDeleteDlg::OnDeleteAll() {
  m_nChoice = 2;
  OnOK();
}

void CDeleteDlg::OnNo() {
  m_nChoice = 3;
  OnCancel();
}

void CDeleteDlg::OnCancelButton() {
  m_nChoice = 4;
  OnCancel();
}
