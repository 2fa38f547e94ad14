// A synchronous client of the peer's files over a link's master connection, for tests, benchmarks
// and demonstration programs: each call creates one session, invokes it, waits for its end (or
// for the link to end) within a deadline and turns what the session holds into a result. It adds
// no behaviour of its own: the RpCodes are the peer's, the HRESULTs the library's.
//
// The link must deliver its events by callback to the LinkEventWaiter given (its TcpParams or
// DeviceParams). Calls are made one at a time from one thread; never from inside a link event.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tdft_api.h"
#include "lib/tdftapix/tdft_enum_list.h"
#include "lib/tdftapix/tdft_packet.h"
#include "testkit/link_event_waiter.h"

namespace tdft_test {

// How one request went. `hr` is S_OK once the session ended (the peer's verdict is then in
// `rpCode`), the library's code when the session could not be created or invoked (`rpCode` then
// holds what the session had, 128 when no answer came), RPC_E_TIMEOUT when the deadline passed
// first and E_ABORT when the link ended first (the session is cancelled in both cases).
struct RemoteOutcome {
  HRESULT hr = E_FAIL;
  BYTE rpCode = 128;

  // The session ended and the peer's answer is success class.
  bool Succeeded() const { return hr == S_OK && !TdftIsErrorRpCode(rpCode); }
};

// One entry of a folder listing, as the peer reported it.
struct RemoteEntry {
  std::u16string name;
  ULONG attributes = 0;
  ULONGLONG size = 0;
  SYSTEMTIME creationTime = {};
  SYSTEMTIME lastWriteTime = {};
};

// One drive of the peer.
struct RemoteVolume {
  std::u16string root;  // "C:\"
  TDFT_VOLUME_INFO info = {};
};

// A copy's outcome and the bytes it moved (its session's transferred size), from which a caller
// that timed the call computes the throughput.
struct CopyOutcome : RemoteOutcome {
  ULONGLONG bytes = 0;
};

class RemoteFiles {
 public:
  // Takes the link's master connection; Connected() tells whether the link had one.
  RemoteFiles(ITdftLink* link, LinkEventWaiter& events, std::chrono::seconds deadline = std::chrono::seconds(20));
  ~RemoteFiles();
  RemoteFiles(const RemoteFiles&) = delete;
  RemoteFiles& operator=(const RemoteFiles&) = delete;

  bool Connected() const { return m_connection != nullptr; }

  // The folder's entries in the peer's order; an unreadable list ends as
  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA) with no entries.
  RemoteOutcome ListFolder(const std::u16string& path, std::vector<RemoteEntry>& entries);
  RemoteOutcome ListVolumes(std::vector<RemoteVolume>& volumes);
  RemoteOutcome MakeFolder(const std::u16string& path);
  // `flags`: TDFT_DELETE_FOLDER, TDFT_DELETE_STOP_ON_ERROR.
  RemoteOutcome Delete(const std::u16string& path, ULONG flags);
  RemoteOutcome Move(const std::u16string& source, const std::u16string& target);
  // Both paths on the peer.
  RemoteOutcome Copy(const std::u16string& source, const std::u16string& target);
  // A local file to the peer; `option`: TDFT_COPY_OVERWRITE, TDFT_COPY_FORCE.
  CopyOutcome CopyTo(const std::u16string& localPath, const std::u16string& remotePath, ULONG option);
  // A file of the peer to a local path; `flags`: TDFT_COPY_OVERWRITE, TDFT_COPY_FORCE.
  CopyOutcome CopyFrom(const std::u16string& remotePath, const std::u16string& localPath, ULONG flags);

 private:
  // Invokes a created session and waits for its end; `session` is kept for the caller to read
  // and release. Callers create the session in a statement of its own: the order in which a
  // call's arguments are evaluated is unspecified, so `session` passed beside the call that makes
  // it may be read while still null.
  RemoteOutcome Run(HRESULT created, ITdftSession* session);
  // Run for a session whose results are not read, which is released.
  RemoteOutcome RunAndRelease(HRESULT created, ITdftSession* session);
  CopyOutcome RunCopy(HRESULT created, ITdftSession* session);
  // A listing's session run to its end and its list read; on an unreadable list `entries` is
  // empty and the outcome HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
  RemoteOutcome RunListing(HRESULT created, ITdftSession* session, std::vector<TDFT_ENUM_ENTRY_HEAD>& heads,
                           std::vector<std::u16string>& names);

  ITdftMasterConnection* m_connection = nullptr;
  LinkEventWaiter& m_events;
  std::chrono::seconds m_deadline;
};

}  // namespace tdft_test
