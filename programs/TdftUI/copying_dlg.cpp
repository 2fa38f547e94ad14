#include "copying_dlg.h"

#include <algorithm>

#include "dialog_skin.h"
#include "debug_trace.h"
#include "tdftui_resources.h"

namespace {

constexpr UINT_PTR kUpdateTimer = 1;
constexpr UINT kUpdateEveryMs = 1000;
constexpr int kNewFilePosition = 99;
constexpr DWORD kNewFileShownMs = 33;  // the bar shows the new file's 99 this long
constexpr int kCreepLimit = 90;        // without a session the bar creeps no further than 91
constexpr int kNothingYetPosition = 2;

CUISettings& Skin() { return DialogOwner()->Settings(); }

}  // namespace

BEGIN_MESSAGE_MAP(CCopyingDlg, CImgDialogBase)
  ON_WM_CTLCOLOR()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_COPYING_END, &CCopyingDlg::OnCopyingEnd)
  ON_MESSAGE(WM_COPYING_TIMER, &CCopyingDlg::OnCopyingTimer)
END_MESSAGE_MAP()

CCopyingDlg::CCopyingDlg() : CImgDialogBase(IDD_COPYING, Skin().BodyImages[1], nullptr) {}

BOOL CCopyingDlg::Create() { return CImgDialogBase::Create(IDD_COPYING, nullptr); }

DWORD CCopyingDlg::CurrentTime() { return timeGetTime(); }

void CCopyingDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_COPYING_PROGRESS, m_progressBar);
  DDX_Control(dx, IDC_COPYING_FILE, m_stcFileName);
  DDX_Control(dx, IDC_COPYING_ELAPSED, m_stcElapsed);
  DDX_Control(dx, IDC_COPYING_TITLE, m_stcTitle);
  DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CCopyingDlg::OnInitDialog() {
  CImgDialogBase::OnInitDialog();
  CUISettings& skin = Skin();
  m_progress = &m_progressBar;
  m_hBkBitmap = LoadSkinBodyBitmap(skin, 2);
  SizeToBodyInTwoSteps(*this);
  PlaceCopyingTitle();
  m_stcTitle.SetFont(skin.TitleFont);
  PlaceInBox(m_stcFileName, skin.DialogBoxes[kUiCopyDialog], true, skin.TitleFont);
  MoveKeepingSize(m_stcElapsed, 81, 200);
  m_stcElapsed.SetFont(skin.TitleFont);
  SetUpDialogButton(skin, m_btnCancel, u"button", u"cancel", 344);
  m_btnCancel.ShowWindow(SW_SHOW);
  if (m_progress != nullptr) m_progress->MoveWindow(81, 170, 350, 15);
  CentreOverOwner(*this);
  return TRUE;
}

void CCopyingDlg::PlaceCopyingTitle() { PlaceTitle(m_stcTitle, Skin().DialogTexts[kTitleCopying]); }

int CCopyingDlg::Start() {
  if (m_pOwner == nullptr) return -1;
  BringWindowToTop();
  MakeTopmost(m_hWnd);
  SetForegroundWindow();
  RECT ownerPlace{};
  ::GetWindowRect(m_pOwner->OwnerWindow(), &ownerPlace);
  CentreOver(*this, ownerPlace);
  if (m_progress != nullptr) {
    m_progress->SetRange(0, 100);
    m_progress->SetPos(0);
    m_progress->SetStep(1);
  }
  SetTimer(kUpdateTimer, kUpdateEveryMs);
  m_strFileName = m_pOwner->CopyingTitle();
  SetForegroundWindow();
  return 0;
}

void CCopyingDlg::RestartClock() {
  m_bFinished = FALSE;
  m_dwStartTime = CurrentTime();
}

int CCopyingDlg::UpdateFileName() {
  if (m_pOwner == nullptr) return -1;
  if (m_stcTitle.GetSafeHwnd() != nullptr) PlaceCopyingTitle();
  CString current = m_pOwner->CopyingTitle();
  if (current != m_strFileName) {
    m_strFileName = current;
    if (m_progress != nullptr) m_progress->SetPos(kNewFilePosition);
    ShowHeldSurface();
    Sleep(kNewFileShownMs);
    RestartClock();
  }
  m_stcFileName.SetWindowText(m_strFileName);
  return 0;
}

void CCopyingDlg::UpdateProgress() {
  if (m_progress == nullptr) return;
  ULONGLONG total = 0;
  ULONGLONG transferred = 0;
  if (m_pOwner == nullptr || !m_pOwner->ReadCopyProgress(&total, &transferred)) {
    if (m_progress->GetPos() <= kCreepLimit) m_progress->StepIt();
    return;
  }
  ULONGLONG percent = transferred == 0 ? kNothingYetPosition : transferred * 100 / std::max<ULONGLONG>(total, 1);
  m_progress->SetPos(static_cast<int>(std::min<ULONGLONG>(percent, 100)));
  if (transferred >= total) m_bFinished = TRUE;
  m_progress->RedrawWindow();
}

DWORD CCopyingDlg::UpdateElapsed() {
  if (m_bFinished) return 0;
  DWORD tenths = (CurrentTime() - m_dwStartTime) / 100;
  CString text;
  text.Format(u"Elapsed time: %d.%d second", static_cast<int>(tenths / 10), static_cast<int>(tenths % 10));
  m_stcElapsed.SetWindowText(text);
  m_stcElapsed.RedrawWindow();
  if (m_pOwner != nullptr && !m_pOwner->IsCopyingDialogUp()) {
    ShowWindow(SW_HIDE);
    CImgDialogBase::PostNcDestroy();
    KillTimer(kUpdateTimer);
  }
  return tenths;
}

// Every tick changes several controls, each of which would recompose the whole surface: it is
// composed once they all show the tick's state.
void CCopyingDlg::OnTimer(UINT_PTR id) {
  if (id == 0) return;
  HoldSurface();
  UpdateFileName();
  UpdateProgress();
  UpdateElapsed();
  ReleaseSurface();
}

LRESULT CCopyingDlg::OnCopyingEnd(WPARAM wParam, LPARAM) {
  if (wParam != 1) return 0;
  KillTimer(kUpdateTimer);
  m_bEnded = TRUE;
  return 0;
}

LRESULT CCopyingDlg::OnCopyingTimer(WPARAM wParam, LPARAM) {
  if (wParam == 1) {
    if (m_progress != nullptr) m_progress->SetPos(kNewFilePosition);
    SetTimer(kUpdateTimer, kUpdateEveryMs);
  } else if (wParam == 0) {
    KillTimer(kUpdateTimer);
  }
  return 0;
}

void CCopyingDlg::OnCancel() {
  if (!m_bEnded && m_pOwner != nullptr) {
    ::PostMessageW(m_pOwner->OwnerWindow(), WM_UI_COPY_CANCEL, 0, 0);
    m_pOwner->InterruptCopy();
    TraceDebug("Cancel copy jobs by User\n");
  }
  // The job ends the dialog: only the companion goes here.
  DestroyCompanion();
}

HBRUSH CCopyingDlg::OnCtlColor(CDC* dc, CWnd* control, UINT controlType) {
  HBRUSH base = CImgDialogBase::OnCtlColor(dc, control, controlType);
  HBRUSH skin = SkinTextColour(dc, control, IDC_COPYING_TITLE, {IDC_COPYING_FILE, IDC_COPYING_ELAPSED});
  return skin != nullptr ? skin : base;
}

void CCopyingDlg::OnDestroy() {
  KillTimer(kUpdateTimer);
  CImgDialogBase::PostNcDestroy();
  CImgDialogBase::OnDestroy();
}

void CCopyingDlg::PostNcDestroy() {
  CImgDialogBase::PostNcDestroy();
  delete this;
}
