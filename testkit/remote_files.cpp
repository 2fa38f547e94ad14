#include "testkit/remote_files.h"

#include <cstring>

#include "include/tdft_copy_session.h"
#include "platform/base/winerror.h"

namespace tdft_test {

namespace {

const IUnknown* Identity(ITdftSession* session) { return static_cast<const IUnknown*>(session); }

// The entries of a whole list (its head and entry bytes, as a listing session that ended well
// holds it); false when an entry runs past the list or the count disagrees.
bool ReadList(const BYTE* list, std::vector<TDFT_ENUM_ENTRY_HEAD>& heads, std::vector<std::u16string>& names) {
  if (list == nullptr) return false;
  TDFT_ENUM_LIST_HEAD head;
  std::memcpy(&head, list, sizeof(head));
  const BYTE* entry = list + sizeof(head);
  ULONGLONG left = head.EntryBytes;
  while (left != 0) {
    TDFT_ENUM_ENTRY_HEAD record;
    if (left < sizeof(record)) return false;
    std::memcpy(&record, entry, sizeof(record));
    if (record.NameBytes > left - sizeof(record) || record.NameBytes % sizeof(WCHAR) != 0) return false;
    // The name ends at its first NUL, or with its field.
    std::u16string name(record.NameBytes / sizeof(WCHAR), u'\0');
    std::memcpy(name.data(), entry + sizeof(record), record.NameBytes);
    name.resize(name.find(u'\0') == std::u16string::npos ? name.size() : name.find(u'\0'));
    heads.push_back(record);
    names.push_back(std::move(name));
    entry += sizeof(record) + record.NameBytes;
    left -= sizeof(record) + record.NameBytes;
  }
  return heads.size() == head.EntryCount;
}

}  // namespace

RemoteFiles::RemoteFiles(ITdftLink* link, LinkEventWaiter& events, std::chrono::seconds deadline)
    : m_events(events), m_deadline(deadline) {
  ITdftConnection* connection = nullptr;
  if (link == nullptr || FAILED(link->GetConnection(&connection, TDFT_CONNECTION_MASTER))) return;
  connection->QueryInterface(IID_ITdftMasterConnection, reinterpret_cast<void**>(&m_connection));
  connection->Release();
}

RemoteFiles::~RemoteFiles() {
  if (m_connection != nullptr) m_connection->Release();
}

RemoteOutcome RemoteFiles::Run(HRESULT created, ITdftSession* session) {
  RemoteOutcome outcome;
  outcome.hr = created;
  if (FAILED(created) || session == nullptr) return outcome;
  // Before Invoke: a copy-to may end while its Invoke still returns.
  const size_t since = m_events.Mark();
  outcome.hr = session->Invoke();
  if (SUCCEEDED(outcome.hr)) {
    const ULONG heard = m_events.WaitForObjectOrLinkEnd(TDFT_EVENT_SESSION_DONE, Identity(session), since, m_deadline);
    if (heard == TDFT_EVENT_SESSION_DONE) {
      outcome.hr = S_OK;
    } else {
      session->Cancel();
      outcome.hr = heard == 0 ? RPC_E_TIMEOUT : E_ABORT;
    }
  }
  outcome.rpCode = session->GetRpCode();
  return outcome;
}

RemoteOutcome RemoteFiles::RunAndRelease(HRESULT created, ITdftSession* session) {
  const RemoteOutcome outcome = Run(created, session);
  if (session != nullptr) session->Release();
  return outcome;
}

CopyOutcome RemoteFiles::RunCopy(HRESULT created, ITdftSession* session) {
  CopyOutcome outcome;
  static_cast<RemoteOutcome&>(outcome) = Run(created, session);
  if (session == nullptr) return outcome;
  ITdftSessionProgressive* progress = nullptr;
  if (SUCCEEDED(session->QueryInterface(IID_ITdftSessionProgressive, reinterpret_cast<void**>(&progress)))) {
    outcome.bytes = progress->GetTransferredSize();
    progress->Release();
  }
  session->Release();
  return outcome;
}

RemoteOutcome RemoteFiles::RunListing(HRESULT created, ITdftSession* session,
                                      std::vector<TDFT_ENUM_ENTRY_HEAD>& heads, std::vector<std::u16string>& names) {
  RemoteOutcome outcome = Run(created, session);
  if (outcome.Succeeded() && !ReadList(static_cast<const BYTE*>(session->GetResponseData()), heads, names)) {
    heads.clear();
    names.clear();
    outcome.hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  }
  if (session != nullptr) session->Release();
  return outcome;
}

RemoteOutcome RemoteFiles::ListFolder(const std::u16string& path, std::vector<RemoteEntry>& entries) {
  entries.clear();
  if (m_connection == nullptr) return {};
  ITdftSession* session = nullptr;
  std::vector<TDFT_ENUM_ENTRY_HEAD> heads;
  std::vector<std::u16string> names;
  const HRESULT created = m_connection->CreateEnumSession(&session, path.c_str());
  const RemoteOutcome outcome = RunListing(created, session, heads, names);
  for (size_t i = 0; i < heads.size(); ++i) {
    const TDFT_FILE_INFO& info = heads[i].Info;
    entries.push_back({names[i], info.Attributes, info.Size, info.CreationTime, info.LastWriteTime});
  }
  return outcome;
}

RemoteOutcome RemoteFiles::ListVolumes(std::vector<RemoteVolume>& volumes) {
  volumes.clear();
  if (m_connection == nullptr) return {};
  ITdftSession* session = nullptr;
  std::vector<TDFT_ENUM_ENTRY_HEAD> heads;
  std::vector<std::u16string> names;
  const HRESULT created = m_connection->CreateEnumSession(&session, nullptr);
  const RemoteOutcome outcome = RunListing(created, session, heads, names);
  for (size_t i = 0; i < heads.size(); ++i) {
    RemoteVolume volume{names[i], {}};
    static_assert(sizeof(volume.info) == sizeof(heads[i].Info));
    std::memcpy(&volume.info, &heads[i].Info, sizeof(volume.info));
    volumes.push_back(volume);
  }
  return outcome;
}

RemoteOutcome RemoteFiles::MakeFolder(const std::u16string& path) {
  if (m_connection == nullptr) return {};
  const TDFT_FILE_INFO info = {};
  ITdftSession* session = nullptr;
  const HRESULT created = m_connection->CreateMakeFolderSession(&session, path.c_str(), &info);
  return RunAndRelease(created, session);
}

RemoteOutcome RemoteFiles::Delete(const std::u16string& path, ULONG flags) {
  if (m_connection == nullptr) return {};
  ITdftSession* session = nullptr;
  const HRESULT created = m_connection->CreateDeleteSession(&session, path.c_str(), flags);
  return RunAndRelease(created, session);
}

RemoteOutcome RemoteFiles::Move(const std::u16string& source, const std::u16string& target) {
  if (m_connection == nullptr) return {};
  ITdftSession* session = nullptr;
  const HRESULT created = m_connection->CreateMoveSession(&session, source.c_str(), target.c_str());
  return RunAndRelease(created, session);
}

RemoteOutcome RemoteFiles::Copy(const std::u16string& source, const std::u16string& target) {
  if (m_connection == nullptr) return {};
  ITdftSession* session = nullptr;
  const HRESULT created = m_connection->CreateCopySession(&session, source.c_str(), target.c_str(), 0);
  return RunAndRelease(created, session);
}

CopyOutcome RemoteFiles::CopyTo(const std::u16string& localPath, const std::u16string& remotePath, ULONG option) {
  if (m_connection == nullptr) return {};
  ITdftSession* session = nullptr;
  const HRESULT created = m_connection->CreateCopyToSession(&session, localPath.c_str(), remotePath.c_str(), option);
  return RunCopy(created, session);
}

CopyOutcome RemoteFiles::CopyFrom(const std::u16string& remotePath, const std::u16string& localPath, ULONG flags) {
  if (m_connection == nullptr) return {};
  ITdftSession* session = nullptr;
  const HRESULT created = m_connection->CreateCopyFromSession(&session, remotePath.c_str(), localPath.c_str(), flags);
  return RunCopy(created, session);
}

}  // namespace tdft_test
