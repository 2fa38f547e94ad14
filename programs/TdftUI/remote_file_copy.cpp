#include "remote_file_copy.h"

#include "debug_trace.h"
#include "remote_tree_listing.h"
#include "tdft_copy_session.h"
#include "tdft_file_info.h"

namespace {

constexpr ULONG kCopyOptions = 3;  // overwrite | force
constexpr DWORD kCopyToSliceMs = 1000;
constexpr DWORD kProgressPollMs = 5;

// The debug line of a failed create or invoke.
void TraceSessionError(const char* what, HRESULT result) {
  TraceDebug("%s fail, hr = 0x%x\n", what, static_cast<unsigned>(result));
}

bool FitsPath(const CString& path) { return !path.IsEmpty() && path.GetLength() <= 259; }

DWORD Elapsed(DWORD start) { return timeGetTime() - start; }

// Whether the link went: a tree stops there.
bool IsWaitBroken(const CopyWaitContext& context) {
  return context.linkLost != nullptr && WaitForSingleObject(context.linkLost, 0) == WAIT_OBJECT_0;
}

// The session's progress, asked until the session has told its size (E_PENDING before); null when
// the session gives none or the wait breaks first.
ITdftSessionProgressive* QueryProgress(ITdftSession* session, const CopyWaitContext& context) {
  HANDLE breaking[2] = {context.interrupt, context.linkLost};
  for (;;) {
    ITdftSessionProgressive* progress = nullptr;
    const HRESULT result = session->QueryInterface(IID_ITdftSessionProgressive, reinterpret_cast<void**>(&progress));
    if (result != E_PENDING) return SUCCEEDED(result) ? progress : nullptr;
    DWORD count = 0;
    HANDLE waited[2];
    for (HANDLE event : breaking) {
      if (event != nullptr) waited[count++] = event;
    }
    if (count == 0) {
      Sleep(kProgressPollMs);
      continue;
    }
    // The interrupt is auto-reset: one seen here is given back for the copy's own wait.
    const DWORD woken = WaitForMultipleObjects(count, waited, FALSE, kProgressPollMs);
    if (woken == WAIT_TIMEOUT) continue;
    if (woken < WAIT_OBJECT_0 + count) SetEvent(waited[woken - WAIT_OBJECT_0]);
    return nullptr;
  }
}

// One local file to the peer: kDone when the peer took it, kFailed when it could not start or the
// peer refused it, else how the wait was broken.
CopyWaitResult SendFileToRemote(ICopyJobHost& host, const CopyWaitContext& context, const CString& local,
                                const CString& remote) {
  ITdftMasterConnection* master = host.AcquireMaster();
  if (master == nullptr) {
    TraceDebug("Connection is not available");
    return CopyWaitResult::kFailed;
  }
  if (!FitsPath(local) || !FitsPath(remote)) {
    TraceDebug("CopyToRemote path longer than 259 characters refused\n");
    master->Release();
    return CopyWaitResult::kFailed;
  }
  ResetCopyWait(context);
  CString title;
  title.Format(u"Copy [%s] To Remote [%s]", static_cast<LPCWSTR>(local), static_cast<LPCWSTR>(remote));
  host.SetCopyingTitle(title);
  const DWORD start = timeGetTime();
  ITdftSession* session = nullptr;
  HRESULT result = master->CreateCopyToSession(&session, local, remote, kCopyOptions);
  master->Release();
  if (FAILED(result) || session == nullptr) {
    TraceSessionError("CreateCopyToSession", result);
    host.ShowMessage(1, host.Settings().DialogTexts[kInfoFailCopyToCreateSession]);
    return CopyWaitResult::kFailed;
  }
  ITdftSessionProgressive* progress = nullptr;
  if (SUCCEEDED(session->QueryInterface(IID_ITdftSessionProgressive, reinterpret_cast<void**>(&progress))) &&
      progress != nullptr) {
    host.SetProgressSession(progress);
    progress->Release();
  }
  session->SetContext(const_cast<CopyWaitContext*>(&context));
  CopyWaitResult waited = CopyWaitResult::kFailed;
  result = session->Invoke();
  if (FAILED(result)) {
    TraceSessionError("CopyToRemote Invoke", result);
    host.ShowMessage(1, host.Settings().DialogTexts[kInfoFailCopyToInvoke]);
  } else {
    waited = WaitForCopySession(session, context, kCopyToSliceMs);
    if (waited == CopyWaitResult::kDone) {
      const DWORD ms = Elapsed(start);
      TraceDebug("Copy To Remote %d.%d sec [%s] \n", static_cast<int>(ms / 1000), static_cast<int>(ms % 1000), "");
    } else if (waited == CopyWaitResult::kInterrupted) {
      TraceDebug("CopyToRemote Abort By User!\n");
    } else if (waited == CopyWaitResult::kLinkLost) {
      TraceDebug("CopyToRemote ended by the link's loss\n");
    }
  }
  host.SetProgressSession(nullptr);
  session->Release();
  return waited;
}

bool IsStopped(CopyWaitResult result) {
  return result == CopyWaitResult::kInterrupted || result == CopyWaitResult::kLinkLost;
}

// How a folder tree to the peer ended: walked whole (single files may have failed), its folder
// not made, or stopped by the interrupt or link loss, which ends every folder around it too.
enum class TreeEnd { kWalked, kFolderNotMade, kStopped };

TreeEnd SendTreeToRemote(ICopyJobHost& host, const CopyWaitContext& context, const CString& relative,
                         const CString& remoteBase, const CString& localFolder) {
  ITdftMasterConnection* master = host.AcquireMaster();
  if (master == nullptr) {
    TraceDebug("m_pTdftMasterConnection is not available\n");
    return TreeEnd::kFolderNotMade;
  }
  const CString remoteFolder = remoteBase + relative;
  if (!FitsPath(remoteFolder) || !FitsPath(localFolder)) {
    master->Release();
    return TreeEnd::kFolderNotMade;
  }
  ResetCopyWait(context);
  TDFT_FILE_INFO info{};
  ITdftSession* session = nullptr;
  HRESULT result = master->CreateMakeFolderSession(&session, remoteFolder, &info);
  master->Release();
  CString failure;
  if (FAILED(result) || session == nullptr) {
    failure.Format(host.Settings().DialogTexts[kInfoFailCreateFolder], static_cast<unsigned>(result));
    host.ShowMessage(1, failure);
    return TreeEnd::kFolderNotMade;
  }
  // The make-folder answer wakes the waiter through the done handle alone; the context outlives
  // the session, so a late answer finds it still there.
  session->SetContext(const_cast<HANDLE*>(&context.done));
  result = session->Invoke();
  if (FAILED(result)) {
    failure.Format(host.Settings().DialogTexts[kInfoFailCreateFolder], static_cast<unsigned>(result));
    host.ShowMessage(1, failure);
    session->Release();
    return TreeEnd::kFolderNotMade;
  }
  TraceDebug("Invoke create directory session  \n");
  const CopyWaitResult made = WaitForCopySession(session, context, INFINITE);
  session->Release();
  if (IsStopped(made)) return TreeEnd::kStopped;

  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW(localFolder + u"*.*", &entry);
  if (find == INVALID_HANDLE_VALUE) return TreeEnd::kWalked;
  TreeEnd end = TreeEnd::kWalked;
  do {
    const CString name = entry.cFileName;
    if (name == u"." || name == u"..") continue;
    if (host.IsCopyCancelled() || IsWaitBroken(context)) {
      end = TreeEnd::kStopped;
      break;
    }
    // The Cancel's flag comes by a posted message and may trail its interrupt: an interrupted
    // entry stops the tree by itself.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (SendTreeToRemote(host, context, relative + u"\\" + name, remoteBase, localFolder + name + u"\\") ==
          TreeEnd::kStopped)
        end = TreeEnd::kStopped;
    } else if (IsStopped(SendFileToRemote(host, context, localFolder + name, remoteBase + relative + u"\\" + name))) {
      end = TreeEnd::kStopped;
    }
  } while (end != TreeEnd::kStopped && FindNextFileW(find, &entry));
  FindClose(find);
  return end;
}

}  // namespace

BOOL CopyToRemote(ICopyJobHost& host, const CopyWaitContext& context, const CString& local, const CString& remote) {
  return SendFileToRemote(host, context, local, remote) == CopyWaitResult::kDone;
}

BOOL CopyFolderToRemote(ICopyJobHost& host, const CopyWaitContext& context, const CString& relative,
                        const CString& remoteBase, const CString& localFolder) {
  return SendTreeToRemote(host, context, relative, remoteBase, localFolder) == TreeEnd::kWalked;
}

BOOL CopyFromRemote(ICopyJobHost& host, const CString& remote, const CString& local, const CopyWaitContext& context,
                    bool progressive) {
  ITdftMasterConnection* master = host.AcquireMaster();
  if (master == nullptr) return FALSE;
  if (!FitsPath(remote) || !FitsPath(local)) {
    master->Release();
    return FALSE;
  }
  CString title;
  title.Format(u"Copy Reomte [%s] to Local [%s]", static_cast<LPCWSTR>(remote), static_cast<LPCWSTR>(local));
  if (context.kind == kCopyContextEventPair) host.SetCopyingTitle(title);
  const DWORD start = timeGetTime();
  ResetCopyWait(context);
  ITdftSession* session = nullptr;
  HRESULT result = master->CreateCopyFromSession(&session, remote, local, kCopyOptions);
  master->Release();
  if (FAILED(result) || session == nullptr) {
    TraceSessionError("CreateCopyFromSession", result);
    host.ShowMessage(1, host.Settings().DialogTexts[kInfoCopyFromRemoteFailCreateSession]);
    return FALSE;
  }
  session->SetContext(const_cast<CopyWaitContext*>(&context));
  result = session->Invoke();
  if (FAILED(result)) {
    host.ShowMessage(1, host.Settings().DialogTexts[kInfoCopyFromRemoteFailInvoke]);
    session->Release();
    return FALSE;
  }
  if (progressive) {
    if (ITdftSessionProgressive* progress = QueryProgress(session, context)) {
      host.SetProgressSession(progress);
      progress->Release();
    } else {
      TraceDebug("CVqftUIDlg::CopyFromRemote Query ProgressStatus fail\n");
    }
  }
  TraceDebug("Copy From Remote private data -> command %d\n", static_cast<int>(context.kind));
  const CopyWaitResult waited = WaitForCopySession(session, context, INFINITE);
  const DWORD ms = Elapsed(start);
  TraceDebug("Copy From Remote %d.%d sec\n", static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
  if (waited == CopyWaitResult::kInterrupted) TraceDebug("CopyFromRemote Abort By User!\n");
  if (waited == CopyWaitResult::kLinkLost) TraceDebug("CopyFromRemote ended by the link's loss\n");
  if (progressive) host.SetProgressSession(nullptr);
  session->Release();
  return waited == CopyWaitResult::kDone;
}
