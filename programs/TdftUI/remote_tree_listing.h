// The tree listing that copies out of the peer use: the items below a remote folder collected as
// file objects, one listing request per folder, each waited for on the calling thread. A session
// waited for carries a wait context (a pointer to the waiter's event handle); the session-event
// handler only wakes the waiter (WakeWaiter) and never releases such a session, the waiter does.
// A wait ends at the answer, at the interrupt event (link loss) or after the time-out, so no
// caller is left waiting on a peer that never answers. While it waits, the calling thread serves
// the messages other threads send to its windows (and nothing else), so a listing on the UI
// thread never holds up a sender.
#pragma once

#include <afxwin.h>

#include <vector>

#include "remote_entries.h"
#include "tdft_api.h"

// For a session with a wait context: sets the waiter's event and returns true; the session stays
// the waiter's. False for a session without one (the handler then releases it).
bool WakeWaiter(ITdftSession* session);

// Why a tree listing stopped.
enum class TreeListingResult {
  kDone,
  kNoConnection,
  kNoEvent,
  kCreateFailed,   // the listing session could not be created
  kInvokeFailed,
  kFolderFailed,   // the peer refused a folder, or its path would not fit: see RpCode()
  kInterrupted,    // the link went
  kTimedOut,
};

class CRemoteTreeListing {
 public:
  // `answered` is the event whose handle the wait context points to; it lives as long as the
  // program, so an answer that comes after a time-out only sets an event no one waits on.
  CRemoteTreeListing(ITdftMasterConnection* master, HANDLE* answered, HANDLE interrupt, DWORD timeoutMs);

  // Appends the items below `baseFolder` + `relativePath` (which ends with a backslash) to
  // `objects`, folders before what they hold; devices are left out.
  TreeListingResult Collect(std::vector<tVQFT_FileObject>* objects, const CString& relativePath,
                            const CString& baseFolder);
  // The RpCode of the folder that failed (TDFT buffer overflow for a path too long to keep).
  BYTE RpCode() const { return m_rpCode; }

 private:
  TreeListingResult WaitForAnswer(ITdftSession* session);
  TreeListingResult ReadAnswer(ITdftSession* session, std::vector<tVQFT_Entity2>* entries);
  TreeListingResult AddEntries(const std::vector<tVQFT_Entity2>& entries, std::vector<tVQFT_FileObject>* objects,
                               const CString& relativePath, const CString& baseFolder);

  ITdftMasterConnection* m_master;
  HANDLE* m_answered;
  HANDLE m_interrupt;
  DWORD m_timeoutMs;
  BYTE m_rpCode = 0;
};
