#include "remote_tree_listing.h"

#include "debug_trace.h"

namespace {

constexpr BYTE kRpCodeBufferOverflow = 142;

// A session has ended once it holds an answer or an error; a wake without that is a late answer
// of an earlier session the waiter gave up on.
bool HasEnded(ITdftSession* session) { return session->GetResponseData() != nullptr || session->GetRpCode() != 0; }

}  // namespace

bool WakeWaiter(ITdftSession* session) {
  auto* event = static_cast<HANDLE*>(session->GetContext());
  if (event == nullptr) return false;
  if (*event != nullptr) SetEvent(*event);
  return true;
}

CRemoteTreeListing::CRemoteTreeListing(ITdftMasterConnection* master, HANDLE* answered, HANDLE interrupt,
                                       DWORD timeoutMs)
    : m_master(master), m_answered(answered), m_interrupt(interrupt), m_timeoutMs(timeoutMs) {}

TreeListingResult CRemoteTreeListing::Collect(std::vector<tVQFT_FileObject>* objects, const CString& relativePath,
                                              const CString& baseFolder) {
  if (m_master == nullptr) return TreeListingResult::kNoConnection;
  if (m_answered == nullptr || *m_answered == nullptr) return TreeListingResult::kNoEvent;
  CString folder = baseFolder + relativePath;
  if (!folder.IsEmpty()) folder = folder.Left(folder.GetLength() - 1);  // without its trailing backslash
  if (!ResetEvent(*m_answered)) TraceDebug("RetsetEvent fail! Handle [0x%x]\n", 0u);
  ITdftSession* session = nullptr;
  if (FAILED(m_master->CreateEnumSession(&session, folder)) || session == nullptr) {
    return TreeListingResult::kCreateFailed;
  }
  session->SetContext(m_answered);
  if (FAILED(session->Invoke())) {
    session->Release();
    return TreeListingResult::kInvokeFailed;
  }
  TreeListingResult result = WaitForAnswer(session);
  TraceDebug("EnumFolder after WiatForSingleObject\n");
  std::vector<tVQFT_Entity2> entries;
  if (result == TreeListingResult::kDone) result = ReadAnswer(session, &entries);
  session->Release();  // before the folders below take sessions of their own
  if (result != TreeListingResult::kDone) return result;
  return AddEntries(entries, objects, relativePath, baseFolder);
}

TreeListingResult CRemoteTreeListing::WaitForAnswer(ITdftSession* session) {
  const ULONGLONG deadline = GetTickCount64() + m_timeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    HANDLE events[2] = {*m_answered, m_interrupt};
    const DWORD count = m_interrupt != nullptr ? 2 : 1;
    // Messages other threads send to this thread's windows are served meanwhile, so a sender
    // (the link's event thread, another program's broadcast) never waits for the listing; posted
    // messages and user input wait for the message loop.
    const DWORD woken = MsgWaitForMultipleObjectsEx(count, events, left, QS_SENDMESSAGE, 0);
    if (woken == WAIT_OBJECT_0 + count) {
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      continue;
    }
    if (woken == WAIT_OBJECT_0 + 1) return TreeListingResult::kInterrupted;
    if (woken != WAIT_OBJECT_0) return TreeListingResult::kTimedOut;
    if (HasEnded(session)) return TreeListingResult::kDone;
  }
}

TreeListingResult CRemoteTreeListing::ReadAnswer(ITdftSession* session, std::vector<tVQFT_Entity2>* entries) {
  if (session->GetRpCode() != 0) {
    m_rpCode = session->GetRpCode();
    return TreeListingResult::kFolderFailed;
  }
  ReadEnumList(session->GetResponseData(), [&](const tVQFT_Entity2& entity) {
    if ((entity.info.Attributes & FILE_ATTRIBUTE_DEVICE) == 0) entries->push_back(entity);
  });
  return TreeListingResult::kDone;
}

TreeListingResult CRemoteTreeListing::AddEntries(const std::vector<tVQFT_Entity2>& entries,
                                                 std::vector<tVQFT_FileObject>* objects, const CString& relativePath,
                                                 const CString& baseFolder) {
  for (const tVQFT_Entity2& entry : entries) {
    const bool folder = (entry.info.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CString relative;
    tVQFT_FileObject object;
    if (!JoinRelativePath(relativePath, entry.name, folder, &relative) ||
        !MakeFileObject(entry, baseFolder, relative, &object)) {
      m_rpCode = kRpCodeBufferOverflow;
      return TreeListingResult::kFolderFailed;
    }
    objects->push_back(object);
    if (!folder) continue;
    const TreeListingResult inner = Collect(objects, relative, baseFolder);
    if (inner != TreeListingResult::kDone) return inner;
  }
  return TreeListingResult::kDone;
}
