// CCopyingDlg: the modeless copy-progress dialog, on a thread of its own while a copy job runs.
// Each second it shows the owner's current file, the copy's progress (from the running session,
// or creeping to 91 without one) and the time spent on the file; it hides itself once the owner
// no longer wants it. Cancel asks the owner to stop the copy jobs, unless the copy was declared
// over; the job ends the dialog's message loop.
#pragma once

#include <afxcmn.h>

#include "dialog_owner.h"
#include "gdip_button.h"
#include "img_dialog_base.h"
#include "transparent_static.h"

class CCopyingDlg : public CImgDialogBase {
 public:
  CCopyingDlg();

  using CImgDialogBase::Create;
  BOOL Create();
  // Brings the dialog up over its owner and starts the once-a-second update; -1 without owner.
  int Start();
  // The current file's clock starts again.
  void RestartClock();
  // Shows the owner's current file; a new file touches 99 and restarts the clock. -1 without owner.
  int UpdateFileName();
  // Shows the time spent on the file; its tenths of a second (0 once the file is finished).
  DWORD UpdateElapsed();

  IDialogOwner* m_pOwner = nullptr;
  CProgressCtrl* m_progress = nullptr;  // m_progressBar once the dialog is up
  CProgressCtrl m_progressBar;
  CString m_strFileName;
  CTransparentStatic m_stcFileName;
  CTransparentStatic m_stcElapsed;
  CTransparentStatic m_stcTitle;
  CGdipButton m_btnCancel;

 protected:
  // Milliseconds, for the elapsed time.
  virtual DWORD CurrentTime();

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void PostNcDestroy() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  LRESULT OnCopyingEnd(WPARAM wParam, LPARAM lParam);
  LRESULT OnCopyingTimer(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()

 private:
  void UpdateProgress();
  void PlaceCopyingTitle();

  DWORD m_dwStartTime = 0;
  BOOL m_bFinished = FALSE;
  BOOL m_bEnded = FALSE;
};
