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

}  // namespace

BOOL CopyToRemote(ICopyJobHost& host, const CopyWaitContext& context, const CString& local, const CString& remote) {
  ITdftMasterConnection* master = host.AcquireMaster();
  if (master == nullptr) {
    TraceDebug("Connection is not available");
    return FALSE;
  }
  if (!FitsPath(local) || !FitsPath(remote)) {
    TraceDebug("CopyToRemote path longer than 259 characters refused\n");
    master->Release();
    return FALSE;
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
    return FALSE;
  }
  ITdftSessionProgressive* progress = nullptr;
  if (SUCCEEDED(session->QueryInterface(IID_ITdftSessionProgressive, reinterpret_cast<void**>(&progress))) &&
      progress != nullptr) {
    host.SetProgressSession(progress);
    progress->Release();
  }
  session->SetContext(const_cast<CopyWaitContext*>(&context));
  BOOL copied = FALSE;
  result = session->Invoke();
  if (FAILED(result)) {
    TraceSessionError("CopyToRemote Invoke", result);
    host.ShowMessage(1, host.Settings().DialogTexts[kInfoFailCopyToInvoke]);
  } else {
    const CopyWaitResult waited = WaitForCopySession(session, context, kCopyToSliceMs);
    if (waited == CopyWaitResult::kDone) {
      const DWORD ms = Elapsed(start);
      TraceDebug("Copy To Remote %d.%d sec [%s] \n", static_cast<int>(ms / 1000), static_cast<int>(ms % 1000), "");
      copied = TRUE;
    } else if (waited != CopyWaitResult::kFailed) {
      TraceDebug("CopyToRemote Abort By User!\n");
    }
  }
  host.SetProgressSession(nullptr);
  session->Release();
  return copied;
}

BOOL CopyFolderToRemote(ICopyJobHost& host, const CopyWaitContext& context, const CString& relative,
                        const CString& remoteBase, const CString& localFolder) {
  ITdftMasterConnection* master = host.AcquireMaster();
  if (master == nullptr) {
    TraceDebug("m_pTdftMasterConnection is not available\n");
    return FALSE;
  }
  const CString remoteFolder = remoteBase + relative;
  if (!FitsPath(remoteFolder) || !FitsPath(localFolder)) {
    master->Release();
    return FALSE;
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
    return FALSE;
  }
  // The make-folder answer wakes the waiter through the done handle alone; the context outlives
  // the session, so a late answer finds it still there.
  session->SetContext(const_cast<HANDLE*>(&context.done));
  result = session->Invoke();
  if (FAILED(result)) {
    failure.Format(host.Settings().DialogTexts[kInfoFailCreateFolder], static_cast<unsigned>(result));
    host.ShowMessage(1, failure);
    session->Release();
    return FALSE;
  }
  TraceDebug("Invoke create directory session  \n");
  const CopyWaitResult made = WaitForCopySession(session, context, INFINITE);
  session->Release();
  if (made == CopyWaitResult::kInterrupted || made == CopyWaitResult::kLinkLost) return FALSE;

  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW(localFolder + u"*.*", &entry);
  if (find == INVALID_HANDLE_VALUE) return TRUE;
  BOOL whole = TRUE;
  do {
    const CString name = entry.cFileName;
    if (name == u"." || name == u"..") continue;
    if (host.IsCopyCancelled() || IsWaitBroken(context)) {
      whole = FALSE;
      break;
    }
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!CopyFolderToRemote(host, context, relative + u"\\" + name, remoteBase, localFolder + name + u"\\") &&
          IsWaitBroken(context)) {
        whole = FALSE;
        break;
      }
    } else {
      CopyToRemote(host, context, localFolder + name, remoteBase + relative + u"\\" + name);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return whole;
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
  if (waited == CopyWaitResult::kInterrupted || waited == CopyWaitResult::kLinkLost) {
    TraceDebug("CopyFromRemote Abort By User!\n");
  }
  if (progressive) host.SetProgressSession(nullptr);
  session->Release();
  return waited == CopyWaitResult::kDone;
}
