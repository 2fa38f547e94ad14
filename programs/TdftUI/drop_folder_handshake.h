// The drop-folder handshake: Explorer's drop handler names the local folder that offered remote
// items go to (WM_COPYDATA, then WM_UI_COPYDATA_READY), and the link manager's reset text comes
// the same way. A text is read up to 259 characters; a folder is kept only when it is an absolute
// path of an existing folder, and one READY takes it once, together with the offer pending then.
// The reset withdraws the pending offer, so no READY after it copies a stale offer.
#pragma once

#include <afxwin.h>

#include <vector>

#include "remote_entries.h"

class CDropFolderHandshake {
 public:
  enum class Text { kReset, kFolder, kRefused };

  // Reads one WM_COPYDATA text.
  Text Receive(const COPYDATASTRUCT& data);
  // Remote items offered (a drag, the Copy command, the peer's file list); they replace any before.
  void Offer(std::vector<tVQFT_FileObject> items);
  // No offer pending any more (a drag without a drop, the clipboard changed, the job ended).
  void Withdraw();
  bool IsOfferPending() const { return m_bPending; }
  // At READY: the pending offer's items and the folder named since the last READY; false when
  // either is missing. The folder is used up; the offer stays pending until its job ends.
  bool TakeJob(std::vector<tVQFT_FileObject>* items, CString* folder);
  // The last folder kept.
  const CString& Folder() const { return m_strFolder; }

 private:
  CString m_strFolder;
  bool m_bFresh = false;
  bool m_bPending = false;
  std::vector<tVQFT_FileObject> m_items;
};
