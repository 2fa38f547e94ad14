#include "testkit/explorer_paste.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/shell32/dropped_files.h"

namespace tdlink::testing {

bool CopyFilesToClipboard(const std::vector<std::u16string>& paths) {
  HDROP files = platform::win32::shell32::MakeDropFiles(paths, POINT{0, 0}, false);
  if (files == nullptr) return false;
  if (!OpenClipboard(nullptr)) {
    GlobalFree(files);
    return false;
  }
  EmptyClipboard();
  // Once set, the block is the clipboard's.
  const bool set = SetClipboardData(CF_HDROP, files) != nullptr;
  if (!set) GlobalFree(files);
  CloseClipboard();
  return set;
}

bool PasteOfferInto(const std::u16string& programWindowTitle, const std::u16string& folder) {
  HWND window = FindWindowW(nullptr, programWindowTitle.c_str());
  if (window == nullptr) return false;
  COPYDATASTRUCT text{};
  text.dwData = 0;
  text.cbData = static_cast<DWORD>(folder.size() * sizeof(char16_t));
  text.lpData = const_cast<char16_t*>(folder.data());
  SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&text));
  return PostMessageW(window, kDropFolderReady, 0, 0) != FALSE;
}

}  // namespace tdlink::testing
