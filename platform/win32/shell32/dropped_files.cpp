#include "dropped_files.h"

#include <cstring>
#include <string>
#include <utility>

#include "../../base/utf16_text.h"
#include "../kernel32/global_memory.h"
#include "../user32/mouse_input.h"
#include "../user32/window.h"
#include "../user32/window_geometry.h"
#include "../user32/window_messages.h"

namespace platform::win32::shell32 {
namespace {

constexpr UINT kCountQuery = 0xFFFFFFFFu;

struct DropBlock {
  DROPFILES head{};
  std::vector<std::u16string> files;
};

// Names one after the other, each ended by a NUL, until an empty one or the end of the bytes.
template <typename Char>
std::vector<std::basic_string<Char>> NameList(const BYTE* bytes, size_t size) {
  std::vector<std::basic_string<Char>> names;
  const size_t count = size / sizeof(Char);
  std::basic_string<Char> name;
  for (size_t i = 0; i < count; ++i) {
    Char c;
    std::memcpy(&c, bytes + i * sizeof(Char), sizeof c);
    if (c != 0) {
      name += c;
    } else if (name.empty()) {
      return names;
    } else {
      names.push_back(std::move(name));
      name.clear();
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

bool ReadDropBlock(HDROP drop, DropBlock* block) {
  if (drop == nullptr) return false;
  const HGLOBAL memory = reinterpret_cast<HGLOBAL>(drop);
  const SIZE_T size = GlobalSize(memory);
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(memory));
  if (bytes == nullptr) return false;
  const bool whole = size >= sizeof(DROPFILES);
  if (whole) {
    std::memcpy(&block->head, bytes, sizeof(DROPFILES));
    const size_t start = block->head.pFiles;
    if (start >= sizeof(DROPFILES) && start < size) {
      if (block->head.fWide) {
        block->files = NameList<char16_t>(bytes + start, size - start);
      } else {
        for (const std::string& name : NameList<char>(bytes + start, size - start)) {
          std::u16string wide;
          AnsiToUtf16(name, wide);
          block->files.push_back(wide);
        }
      }
    }
  }
  GlobalUnlock(memory);
  return whole;
}

bool AcceptsFiles(HWND window) {
  return (static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES) != 0;
}

// The window or the nearest ancestor that takes dropped files; null when none does.
HWND FileDropTarget(HWND window) {
  while (window != nullptr && !AcceptsFiles(window)) {
    if ((static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & WS_CHILD) == 0) return nullptr;
    window = GetParent(window);
  }
  return window;
}

}  // namespace

HDROP MakeDropFiles(const std::vector<std::u16string>& paths, POINT point, bool nonClient) {
  std::u16string list;
  for (const std::u16string& path : paths) list += path + u'\0';
  list += u'\0';
  const size_t size = sizeof(DROPFILES) + list.size() * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (memory == nullptr) return nullptr;
  BYTE* bytes = static_cast<BYTE*>(GlobalLock(memory));
  DROPFILES head{sizeof(DROPFILES), point, nonClient ? TRUE : FALSE, TRUE};
  std::memcpy(bytes, &head, sizeof head);
  std::memcpy(bytes + sizeof head, list.data(), list.size() * sizeof(char16_t));
  GlobalUnlock(memory);
  return reinterpret_cast<HDROP>(memory);
}

bool DropFilesAt(POINT screenPoint, const std::vector<std::u16string>& paths) {
  HWND target = FileDropTarget(WindowFromPoint(screenPoint));
  if (target == nullptr) return false;
  POINT client = screenPoint;
  ScreenToClient(target, &client);
  RECT area{};
  GetClientRect(target, &area);
  const bool nonClient = client.x < area.left || client.y < area.top || client.x >= area.right || client.y >= area.bottom;
  HDROP drop = MakeDropFiles(paths, client, nonClient);
  if (drop == nullptr) return false;
  if (!PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
    DragFinish(drop);
    return false;
  }
  return true;
}

}  // namespace platform::win32::shell32

using namespace platform::win32::shell32;

extern "C" {

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_EXSTYLE));
  const DWORD wanted = fAccept ? (style | WS_EX_ACCEPTFILES) : (style & ~WS_EX_ACCEPTFILES);
  if (wanted != style) SetWindowLongPtrW(hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(wanted));
}

UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch) {
  DropBlock block;
  if (!ReadDropBlock(hDrop, &block)) return 0;
  if (iFile == kCountQuery) return static_cast<UINT>(block.files.size());
  if (iFile >= block.files.size()) return 0;
  const std::u16string& name = block.files[iFile];
  if (lpszFile == nullptr) return static_cast<UINT>(name.size());
  if (cch == 0) return 0;
  const size_t copied = name.size() < cch ? name.size() : cch - 1;
  std::memcpy(lpszFile, name.data(), copied * sizeof(char16_t));
  lpszFile[copied] = u'\0';
  return static_cast<UINT>(copied);
}

BOOL DragQueryPoint(HDROP hDrop, LPPOINT lppt) {
  DropBlock block;
  if (!ReadDropBlock(hDrop, &block)) return FALSE;
  if (lppt != nullptr) *lppt = block.head.pt;
  return block.head.fNC ? FALSE : TRUE;
}

void DragFinish(HDROP hDrop) { GlobalFree(reinterpret_cast<HGLOBAL>(hDrop)); }

}  // extern "C"
