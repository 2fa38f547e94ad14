#include "replace_dlg.h"

#include "dialog_owner.h"
#include "dialog_skin.h"
#include "tdftui_resources.h"

namespace {

constexpr DWORD kSettleMs = 22;
constexpr DWORD kBeforeBitmapMs = 33;

CUISettings& Skin() { return DialogOwner()->Settings(); }

}  // namespace

IMPLEMENT_DYNAMIC(CReplaceDlg, CImgDialogBase)

BEGIN_MESSAGE_MAP(CReplaceDlg, CImgDialogBase)
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(IDOK, &CReplaceDlg::OnYes)
  ON_BN_CLICKED(IDC_REPLACE_ALL, &CReplaceDlg::OnReplaceAll)
  ON_BN_CLICKED(IDC_REPLACE_NO, &CReplaceDlg::OnNo)
  ON_BN_CLICKED(IDCANCEL, &CReplaceDlg::OnCancelButton)
  ON_BN_CLICKED(IDC_DIALOG_CLOSE, &CReplaceDlg::OnCancelButton)
END_MESSAGE_MAP()

CReplaceDlg::CReplaceDlg(CWnd* parent) : CImgDialogBase(IDD_REPLACE, Skin().BodyImages[2], parent) {}

void CReplaceDlg::SetMessage(CString text) {
  m_strMessage = text;
  if (m_stcTitle.GetSafeHwnd() != nullptr) m_stcTitle.SetWindowText(Skin().DialogTexts[kTitleReplaceConfirm]);
}

void CReplaceDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDOK, m_btnYes);
  DDX_Control(dx, IDC_REPLACE_ALL, m_btnReplaceAll);
  DDX_Control(dx, IDC_REPLACE_NO, m_btnNo);
  DDX_Control(dx, IDCANCEL, m_btnCancel);
  DDX_Control(dx, IDC_REPLACE_TITLE, m_stcTitle);
  DDX_Control(dx, IDC_REPLACE_MESSAGE, m_stcMessage);
  DDX_Control(dx, IDC_DIALOG_CLOSE, m_btnClose);
}

BOOL CReplaceDlg::OnInitDialog() {
  CImgDialogBase::OnInitDialog();
  m_nChoice = 0;
  CUISettings& skin = Skin();
  // The dialog comes up over a busy main window: give it a moment before it claims the top.
  Sleep(kSettleMs);
  BringWindowToTop();
  MakeTopmost(m_hWnd);
  SizeToBodyInTwoSteps(*this);
  MoveKeepingSize(m_stcTitle, kTitleX, kTitleY);
  const UI_DIALOG_BOX_SETTING& box = skin.DialogBoxes[kUiReplaceDialog];
  MoveKeepingSize(m_stcMessage, box.X, box.Y);
  Sleep(kBeforeBitmapMs);
  m_hBkBitmap = LoadSkinBodyBitmap(skin, 3);
  PlaceButtons();
  CentreOverOwner(*this);
  m_stcTitle.SetWindowText(skin.DialogTexts[kTitleReplaceConfirm]);
  SetDlgItemText(IDC_REPLACE_MESSAGE, m_strMessage);
  PlaceTitle(m_stcTitle, skin.DialogTexts[kTitleReplaceConfirm]);
  return TRUE;
}

void CReplaceDlg::PlaceButtons() {
  CUISettings& skin = Skin();
  SetUpDialogButton(skin, m_btnCancel, u"Button", u"cancel", 480);
  SetUpDialogButton(skin, m_btnNo, u"Button", u"no", 358);
  SetUpDialogButton(skin, m_btnReplaceAll, u"Button", u"replace", 236);
  SetUpDialogButton(skin, m_btnYes, u"Button", u"yes", 114);
  SetUpCloseBox(skin, m_btnClose, u"close", 592);
  for (CWnd* button : {static_cast<CWnd*>(&m_btnYes), static_cast<CWnd*>(&m_btnReplaceAll),
                       static_cast<CWnd*>(&m_btnNo), static_cast<CWnd*>(&m_btnCancel)})
    button->ShowWindow(SW_SHOW);
}

HBRUSH CReplaceDlg::OnCtlColor(CDC* dc, CWnd* control, UINT controlType) {
  CImgDialogBase::OnCtlColor(dc, control, controlType);
  if (!IsSkinText(control)) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  return SkinTextColour(dc, control, IDC_REPLACE_TITLE, {IDC_REPLACE_MESSAGE});
}

void CReplaceDlg::OnYes() {
  m_nChoice = 1;
  OnOK();
}

void CReplaceDlg::OnReplaceAll() {
  m_nChoice = 2;
  OnOK();
}

void CReplaceDlg::OnNo() {
  m_nChoice = 3;
  OnCancel();
}

void CReplaceDlg::OnCancelButton() {
  m_nChoice = 4;
  OnCancel();
}
