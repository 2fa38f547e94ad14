#include "loading_dlg.h"

#include "dialog_owner.h"
#include "dialog_skin.h"
#include "tdftui_resources.h"

namespace {

constexpr UINT_PTR kSettleTimer = 1;
constexpr UINT_PTR kDotTimer = 2;
constexpr UINT kEveryMs = 500;
constexpr int kLongestText = 25;

CUISettings& Skin() { return DialogOwner()->Settings(); }

}  // namespace

BEGIN_MESSAGE_MAP(CLoadingDlg, CImgDialogBase)
  ON_WM_CTLCOLOR()
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CLoadingDlg::CLoadingDlg() : CImgDialogBase(IDD_LOADING, Skin().BodyImages[1], nullptr) {}

BOOL CLoadingDlg::Create() { return CImgDialogBase::Create(IDD_LOADING, nullptr); }

void CLoadingDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_LOADING_TEXT, m_stcText);
  DDX_Control(dx, IDC_LOADING_TITLE, m_stcTitle);
}

BOOL CLoadingDlg::OnInitDialog() {
  CImgDialogBase::OnInitDialog();
  CUISettings& skin = Skin();
  m_hBkBitmap = LoadSkinBodyBitmap(skin, 2);
  SizeToBodyInTwoSteps(*this);
  PlaceTitle(m_stcTitle, skin.DialogTexts[kTitleLoading], skin.TitleFont);
  PlaceInBox(m_stcText, skin.DialogBoxes[kUiLoadingDialog], false, skin.TextFont);
  SetTimer(kSettleTimer, kEveryMs);
  ::ShowWindow(m_hCompanionWnd, SW_HIDE);
  CentreOverOwner(*this);
  return TRUE;
}

void CLoadingDlg::OnTimer(UINT_PTR id) {
  if (id == kSettleTimer) {
    KillTimer(kSettleTimer);
    KillTimer(kDotTimer);
    CentreOverOwner(*this);
    SetTimer(kDotTimer, kEveryMs);
    m_stcTitle.SetWindowText(Skin().DialogTexts[kTitleLoading]);
  } else if (id == kDotTimer && IsWindowVisible()) {
    GrowText();
  }
}

void CLoadingDlg::GrowText() {
  CString text;
  m_stcText.GetWindowText(text);
  if (text.GetLength() < kLongestText) text += u".";
  else text = u"Loading";
  m_stcText.SetWindowText(text);
}

HBRUSH CLoadingDlg::OnCtlColor(CDC* dc, CWnd* control, UINT controlType) {
  HBRUSH base = CImgDialogBase::OnCtlColor(dc, control, controlType);
  HBRUSH skin = SkinTextColour(dc, control, IDC_LOADING_TITLE, {IDC_LOADING_TEXT});
  return skin != nullptr ? skin : base;
}

void CLoadingDlg::OnDestroy() {
  CImgDialogBase::PostNcDestroy();
  CImgDialogBase::OnDestroy();
}

void CLoadingDlg::PostNcDestroy() {
  CImgDialogBase::PostNcDestroy();
  delete this;
}
