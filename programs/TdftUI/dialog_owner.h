// What the secondary dialogs need of the program's main window: its window, the skin settings,
// and the state of the copy job that the copying dialog shows. The main window implements it;
// the dialogs find it through the program-wide owner (SetDialogOwner).
#pragma once

#include <afxwin.h>

#include "ui_settings.h"

class IDialogOwner {
 public:
  virtual HWND OwnerWindow() const = 0;
  virtual CUISettings& Settings() = 0;
  // The name of the file being copied. Read under the lock the copy jobs take to change it.
  virtual CString CopyingTitle() = 0;
  // The running copy session's byte counts; false while no session runs. The owner reads them
  // under the same lock, holding a reference of its own on the session for the reading, so it
  // never reads a session the job has already released.
  virtual bool ReadCopyProgress(ULONGLONG* total, ULONGLONG* transferred) = 0;
  // Whether the copying dialog is still wanted: the job's end, copy errors, device removal and
  // the reset text clear it.
  virtual bool IsCopyingDialogUp() = 0;
  // Sets the copy jobs' interrupt event.
  virtual void InterruptCopy() = 0;
  // The copying dialog's window while one is up, else NULL.
  virtual HWND CopyingDialogWindow() = 0;

 protected:
  ~IDialogOwner() = default;
};

// The program's main window as the dialogs reach it; NULL while there is none.
void SetDialogOwner(IDialogOwner* owner);
IDialogOwner* DialogOwner();

// Messages of the main window and the copying dialog.
constexpr UINT WM_COPYING_END = WM_USER + 5;
constexpr UINT WM_COPYING_TIMER = WM_USER + 6;
constexpr UINT WM_UI_COPY_CANCEL = WM_USER + 8;
