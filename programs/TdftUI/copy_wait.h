// How a thread waits for one file copy over the link. A copy session carries a wait context: a
// record tagged with its kind, holding the events of the one thread that waits for it. The
// session-end handling only signals that thread (SignalCopyWaiter) and never releases the
// session; the waiter does. Every wait also ends at the interrupt (Cancel, removal, the link
// manager's reset) and at link loss, after which no end event comes, so no thread is left
// waiting on a link that is gone.
#pragma once

#include <afxwin.h>

#include "tdft_api.h"

enum CopyContextKind : ULONG {
  kCopyContextEventPair = 1,      // a copy job's single files
  kCopyContextOpenAfterCopy = 312,  // the fetch of a double-clicked file
  kCopyContextRender = 313,       // a rendering of a dragged-out file's contents
};

struct CopyWaitContext {
  ULONG kind = kCopyContextEventPair;
  HANDLE done = nullptr;       // auto-reset; set by the session-end handling
  HANDLE interrupt = nullptr;  // auto-reset; Cancel, removal, the reset text
  HANDLE linkLost = nullptr;   // manual-reset; set while the link is down
};

enum class CopyWaitResult {
  kDone,         // the session ended with a success RpCode
  kFailed,       // the session ended with an error RpCode
  kInterrupted,  // the interrupt came while the link stayed; the session was cancelled
  kLinkLost,     // the link went (with or without the interrupt); the session was cancelled
};

// Resets the context's done and interrupt events (and no others) before a copy starts.
void ResetCopyWait(const CopyWaitContext& context);
// Waits, in slices of `sliceMs`, until the session ends or the wait is broken; a broken wait
// cancels the session. The caller still holds and releases the session.
CopyWaitResult WaitForCopySession(ITdftSession* session, const CopyWaitContext& context, DWORD sliceMs);
// The session-end handling of a copy session: with a wait context, set its done event and return
// true (the session stays the waiter's); false without one (the handler releases the session).
bool SignalCopyWaiter(ITdftSession* session);
