#include "copy_wait.h"

#include "debug_trace.h"

namespace {

constexpr BYTE kRpCodeErrorBit = 0x80;

// A wake without an answer or an error is a late one of an earlier session on the same record.
bool HasEnded(ITdftSession* session) { return session->GetResponseData() != nullptr || session->GetRpCode() != 0; }

bool IsLinkLost(const CopyWaitContext& context) {
  return context.linkLost != nullptr && WaitForSingleObject(context.linkLost, 0) == WAIT_OBJECT_0;
}

}  // namespace

void ResetCopyWait(const CopyWaitContext& context) {
  if (context.done != nullptr) ResetEvent(context.done);
  if (context.interrupt != nullptr) ResetEvent(context.interrupt);
}

CopyWaitResult WaitForCopySession(ITdftSession* session, const CopyWaitContext& context, DWORD sliceMs) {
  HANDLE events[3] = {context.done, context.interrupt, context.linkLost};
  DWORD count = 0;
  HANDLE waited[3];
  for (HANDLE event : events) {
    if (event != nullptr) waited[count++] = event;
  }
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(count, waited, FALSE, sliceMs);
    if (woken == WAIT_TIMEOUT) continue;
    if (woken >= WAIT_OBJECT_0 + count) {
      TraceDebug("Wait event fail error code = [%d]\n", static_cast<int>(GetLastError()));
      session->Cancel();
      return CopyWaitResult::kLinkLost;
    }
    HANDLE which = waited[woken - WAIT_OBJECT_0];
    if (which == context.done) {
      if (!HasEnded(session)) continue;
      return (session->GetRpCode() & kRpCodeErrorBit) != 0 ? CopyWaitResult::kFailed : CopyWaitResult::kDone;
    }
    const HRESULT cancelled = session->Cancel();
    if (FAILED(cancelled)) TraceDebug("Copy abort return error code [0x%x]\n", static_cast<unsigned>(cancelled));
    // The window sets the interrupt with the link-lost event when the link goes, and a wait that
    // finds both reports the first: the link's loss is no user's Cancel.
    return which == context.interrupt && !IsLinkLost(context) ? CopyWaitResult::kInterrupted
                                                               : CopyWaitResult::kLinkLost;
  }
}

bool SignalCopyWaiter(ITdftSession* session) {
  auto* context = static_cast<CopyWaitContext*>(session->GetContext());
  if (context == nullptr) return false;
  if (context->done != nullptr) SetEvent(context->done);
  return true;
}
