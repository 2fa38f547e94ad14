#include "drop_folder_handshake.h"

#include <algorithm>

#include "copy_paths.h"

namespace {

const WCHAR kResetText[] = u"TD_SOFTWARE_TIMEOUT_RESET";

}  // namespace

CDropFolderHandshake::Text CDropFolderHandshake::Receive(const COPYDATASTRUCT& data) {
  if (data.lpData == nullptr) return Text::kRefused;
  const DWORD units = std::min<DWORD>(data.cbData / sizeof(WCHAR), kLocalPathMaxChars);
  const WCHAR* chars = static_cast<const WCHAR*>(data.lpData);
  DWORD length = 0;
  while (length < units && chars[length] != 0) ++length;
  const CString text(chars, static_cast<int>(length));
  if (text == kResetText) {
    Withdraw();
    m_bFresh = false;
    return Text::kReset;
  }
  if (!IsAbsoluteExistingFolder(text)) return Text::kRefused;
  m_strFolder = text;
  m_bFresh = true;
  return Text::kFolder;
}

void CDropFolderHandshake::Offer(std::vector<tVQFT_FileObject> items) {
  m_items = std::move(items);
  m_bPending = true;
}

void CDropFolderHandshake::Withdraw() {
  m_bPending = false;
  m_items.clear();
}

bool CDropFolderHandshake::TakeJob(std::vector<tVQFT_FileObject>* items, CString* folder) {
  if (!m_bPending || !m_bFresh) return false;
  m_bFresh = false;
  *items = m_items;
  *folder = m_strFolder;
  return true;
}
