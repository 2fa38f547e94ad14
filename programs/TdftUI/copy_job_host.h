// What the copy jobs need of the program's main window: its master connection, its texts, the
// copy-progress dialog, the questions and messages shown on the job's thread, and the job's
// cancel flag; and the one copy-busy flag that admits a single job at a time.
#pragma once

#include <afxwin.h>

#include "tdft_api.h"
#include "ui_settings.h"

struct ITdftSessionProgressive;

// Choices of the replace question (CReplaceDlg's m_nChoice).
constexpr BYTE kReplaceYes = 1, kReplaceAll = 2, kReplaceNo = 3, kReplaceCancel = 4;

class ICopyJobHost {
 public:
  // The master connection with a reference of the caller's, or null.
  virtual ITdftMasterConnection* AcquireMaster() = 0;
  virtual CUISettings& Settings() = 0;
  // The text of the current single-file copy, which the progress dialog shows.
  virtual void SetCopyingTitle(const CString& title) = 0;
  // The running session's progress, with a reference of the host's; null ends it.
  virtual void SetProgressSession(ITdftSessionProgressive* progress) = 0;
  // A message box on the calling thread (mode as the information dialog takes it).
  virtual int ShowMessage(int mode, const CString& text) = 0;
  // The replace question on the calling thread, the progress dialog hidden meanwhile.
  virtual BYTE AskReplace(const CString& text) = 0;
  // Set by the progress dialog's Cancel; tested between items.
  virtual bool IsCopyCancelled() = 0;
  virtual void ClearCopyCancel() = 0;
  // The progress dialog of the job: up when the job starts, gone when it ends.
  virtual void StartProgressDialog() = 0;
  virtual void EndProgressDialog() = 0;

 protected:
  ~ICopyJobHost() = default;
};

// Admits one copy job: the claim is one atomic step, and only the claimer releases the flag.
class CCopyBusyFlag {
 public:
  bool TryClaim() { return InterlockedCompareExchange(&m_busy, 1, 0) == 0; }
  void Release() { InterlockedExchange(&m_busy, 0); }
  bool IsClaimed() const { return InterlockedCompareExchange(const_cast<LONG*>(&m_busy), 0, 0) != 0; }

 private:
  LONG m_busy = 0;
};
