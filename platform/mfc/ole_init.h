// The program's OLE start: AfxOleInit initialises OLE for the calling thread (the program's main
// thread) and gives the program its message filter, COleMessageFilter, registered for that
// thread; AfxWinMain takes both down again (AfxOleTerm) once the program has ended, so that what
// the program left on the OLE clipboard stays there.
//
// The message filter holds how the program answers while it waits on an outgoing call or is
// busy: how long a call may wait before the pending-message handling starts
// (SetMessagePendingDelay, in milliseconds; INFINITE never) and whether the "server busy" and
// "not responding" dialogs may be shown. The platform's calls between apartments do not consult a
// message filter, so it keeps these settings for the program; neither dialog is ever shown.
#pragma once

#include "../base/windows_types.h"
#include "cmd_target.h"

class COleMessageFilter : public CCmdTarget {
  DECLARE_DYNAMIC(COleMessageFilter)

 public:
  COleMessageFilter() = default;
  ~COleMessageFilter() override;

  // Becomes the calling thread's filter; FALSE when it is registered already.
  BOOL Register();
  void Revoke();
  BOOL IsRegistered() const { return registeredThread_ != 0; }

  void SetMessagePendingDelay(DWORD milliseconds = 5000) { pendingDelay_ = milliseconds; }
  DWORD GetMessagePendingDelay() const { return pendingDelay_; }
  void EnableBusyDialog(BOOL enable = TRUE) { busyDialog_ = enable; }
  void EnableNotRespondingDialog(BOOL enable = TRUE) { notRespondingDialog_ = enable; }
  BOOL IsBusyDialogEnabled() const { return busyDialog_; }
  BOOL IsNotRespondingDialogEnabled() const { return notRespondingDialog_; }

 private:
  DWORD pendingDelay_ = 5000;
  BOOL busyDialog_ = TRUE;
  BOOL notRespondingDialog_ = TRUE;
  DWORD registeredThread_ = 0;
};

// FALSE when OLE cannot be initialised on this thread.
BOOL AfxOleInit();
// The filter AfxOleInit registered; null before it.
COleMessageFilter* AfxOleGetMessageFilter();
// Revokes the filter and uninitialises OLE when AfxOleInit initialised it; nothing otherwise.
void AfxOleTerm();
