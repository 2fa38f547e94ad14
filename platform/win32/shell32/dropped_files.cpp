#include "dropped_files.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/file_mapping.h"
#include "../ole32/accept_files_target.h"
#include "../kernel32/global_memory.h"
#include "../kernel32/synchronization.h"
#include "../kernel32/thread_identity.h"
#include "../user32/hooks.h"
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

// The whole block: the DROPFILES and the UTF-16 list after it.
std::vector<BYTE> DropBlockBytes(const std::vector<std::u16string>& paths, POINT point, bool nonClient) {
  std::u16string list;
  for (const std::u16string& path : paths) list += path + u'\0';
  list += u'\0';
  std::vector<BYTE> bytes(sizeof(DROPFILES) + list.size() * sizeof(char16_t));
  DROPFILES head{sizeof(DROPFILES), point, nonClient ? TRUE : FALSE, TRUE};
  std::memcpy(bytes.data(), &head, sizeof head);
  std::memcpy(bytes.data() + sizeof head, list.data(), list.size() * sizeof(char16_t));
  return bytes;
}

HDROP DropOfBytes(const std::vector<BYTE>& bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (memory == nullptr) return nullptr;
  std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  return reinterpret_cast<HDROP>(memory);
}

// A drop on another program's window travels as a named shared block: a DWORD byte count and the
// drop block. The sender posts the registered message (wParam its drop number, lParam its process
// ID) and waits until the receiver has taken the block (the "-taken" event); the receiving
// thread's message hook turns the message into WM_DROPFILES with an HDROP of its own.
constexpr const char16_t* kRemoteDropMessage = u"TdShellDroppedFiles";
constexpr DWORD kRemoteDropWaitMs = 60000;  // a deadline for a receiver that never takes messages
constexpr DWORD kLargestRemoteDrop = 1u << 24;

UINT RemoteDropMessage() {
  static const UINT message = RegisterWindowMessageW(kRemoteDropMessage);
  return message;
}

std::u16string RemoteDropName(DWORD senderProcess, WPARAM number) {
  return u"Local\\TdShellDrop-" + WidenUtf8(std::to_string(senderProcess)) + u"-" +
         WidenUtf8(std::to_string(number));
}

bool SendRemoteDrop(HWND target, const std::vector<BYTE>& bytes) {
  static std::atomic<unsigned> lastNumber{0};
  const WPARAM number = ++lastNumber;
  const std::u16string name = RemoteDropName(GetCurrentProcessId(), number);
  const DWORD size = static_cast<DWORD>(bytes.size());
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size + sizeof size, name.c_str());
  if (mapping == nullptr) return false;
  auto* view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, (name + u"-taken").c_str());
  bool delivered = false;
  if (view != nullptr && taken != nullptr) {
    std::memcpy(view, &size, sizeof size);
    std::memcpy(view + sizeof size, bytes.data(), bytes.size());
    delivered = PostMessageW(target, RemoteDropMessage(), number, static_cast<LPARAM>(GetCurrentProcessId())) &&
                WaitForSingleObject(taken, kRemoteDropWaitMs) == WAIT_OBJECT_0;
  }
  if (view != nullptr) UnmapViewOfFile(view);
  if (taken != nullptr) CloseHandle(taken);
  CloseHandle(mapping);
  return delivered;
}

// OLE drags of files onto another program's window that accepts files reach it the way the
// shell's own drops do.
[[maybe_unused]] const bool kDragsReachOtherPrograms =
    (ole32::SetOtherProgramFilesDelivery(SendRemoteDrop), true);

// The drop block another program left under `name`; an empty block when there is none.
std::vector<BYTE> TakeRemoteDropBytes(const std::u16string& name) {
  std::vector<BYTE> bytes;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (mapping == nullptr) return bytes;
  const auto* view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (view != nullptr) {
    DWORD size = 0;
    std::memcpy(&size, view, sizeof size);
    if (size <= kLargestRemoteDrop) bytes.assign(view + sizeof size, view + sizeof size + size);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  HANDLE taken = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + u"-taken").c_str());
  if (taken != nullptr) {
    SetEvent(taken);
    CloseHandle(taken);
  }
  return bytes;
}

LRESULT CALLBACK RemoteDropHook(INT code, WPARAM removal, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && removal == PM_REMOVE && msg != nullptr && msg->message == RemoteDropMessage()) {
    const std::vector<BYTE> bytes = TakeRemoteDropBytes(RemoteDropName(static_cast<DWORD>(msg->lParam), msg->wParam));
    HDROP drop = bytes.size() >= sizeof(DROPFILES) ? DropOfBytes(bytes) : nullptr;
    msg->message = drop != nullptr ? WM_DROPFILES : WM_NULL;
    msg->wParam = reinterpret_cast<WPARAM>(drop);
    msg->lParam = 0;
  }
  return CallNextHookEx(nullptr, code, removal, lParam);
}

// Drops from other programs reach the window's thread through its message hook, put in once.
void ListenForRemoteDrops(HWND window) {
  static std::mutex lock;
  static std::set<DWORD> listening;
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  std::lock_guard<std::mutex> guard(lock);
  if (thread == 0 || listening.count(thread) != 0) return;
  RemoteDropMessage();
  if (SetWindowsHookExW(WH_GETMESSAGE, RemoteDropHook, nullptr, thread) != nullptr) listening.insert(thread);
}

}  // namespace

HDROP MakeDropFiles(const std::vector<std::u16string>& paths, POINT point, bool nonClient) {
  return DropOfBytes(DropBlockBytes(paths, point, nonClient));
}

bool DropFilesAt(POINT screenPoint, const std::vector<std::u16string>& paths) {
  HWND target = FileDropTarget(WindowFromPoint(screenPoint));
  if (target == nullptr) return false;
  POINT client = screenPoint;
  ScreenToClient(target, &client);
  RECT area{};
  GetClientRect(target, &area);
  const bool nonClient = client.x < area.left || client.y < area.top || client.x >= area.right || client.y >= area.bottom;
  // A drop on the frame says where in screen coordinates.
  const POINT point = nonClient ? screenPoint : client;
  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  if (owner != GetCurrentProcessId()) return SendRemoteDrop(target, DropBlockBytes(paths, point, nonClient));
  HDROP drop = MakeDropFiles(paths, point, nonClient);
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

void WINAPI DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_EXSTYLE));
  const DWORD wanted = fAccept ? (style | WS_EX_ACCEPTFILES) : (style & ~WS_EX_ACCEPTFILES);
  if (wanted != style) SetWindowLongPtrW(hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(wanted));
  if (fAccept) ListenForRemoteDrops(hWnd);
}

UINT WINAPI DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch) {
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

BOOL WINAPI DragQueryPoint(HDROP hDrop, LPPOINT lppt) {
  DropBlock block;
  if (!ReadDropBlock(hDrop, &block)) return FALSE;
  if (lppt != nullptr) *lppt = block.head.pt;
  return block.head.fNC ? FALSE : TRUE;
}

void WINAPI DragFinish(HDROP hDrop) { GlobalFree(reinterpret_cast<HGLOBAL>(hDrop)); }

}  // extern "C"
