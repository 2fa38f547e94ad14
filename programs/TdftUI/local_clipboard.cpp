#include "local_clipboard.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "copy_paths.h"
#include "debug_trace.h"
#include "path_text.h"

namespace {

constexpr DWORD kDescriptorFlags = FD_ATTRIBUTES | FD_FILESIZE;

FILEDESCRIPTORW DescriptorOf(const CString& path, DWORD attributes) {
  FILEDESCRIPTORW descriptor{};
  descriptor.dwFlags = kDescriptorFlags;
  descriptor.dwFileAttributes = attributes;
  const int chars = std::min(path.GetLength(), MAX_PATH - 1);
  std::memcpy(descriptor.cFileName, static_cast<LPCWSTR>(path), chars * sizeof(WCHAR));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return descriptor;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return descriptor;  // listed with size 0
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size)) {
    descriptor.nFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
    descriptor.nFileSizeLow = static_cast<DWORD>(size.QuadPart);
  }
  CloseHandle(file);
  return descriptor;
}

void AddFolder(const CString& folder, std::vector<FILEDESCRIPTORW>* descriptors) {
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW(folder + u"\\*.*", &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const CString name = entry.cFileName;
    if (name == u"." || name == u"..") continue;
    const CString path = folder + u"\\" + name;
    if (path.GetLength() > kLocalPathMaxChars) continue;
    TraceDebug("FindFile entry\n");
    descriptors->push_back(DescriptorOf(path, entry.dwFileAttributes));
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) AddFolder(path, descriptors);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

}  // namespace

bool ReadClipboardText(HWND owner, CString* text) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner)) return false;
  bool read = false;
  if (HGLOBAL block = GetClipboardData(CF_UNICODETEXT)) {
    const SIZE_T bytes = GlobalSize(block);
    if (const auto* chars = static_cast<const WCHAR*>(GlobalLock(block))) {
      size_t length = 0;
      while (length < bytes / sizeof(WCHAR) && chars[length] != 0) ++length;
      *text = CString(chars, static_cast<int>(length));
      read = true;
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return read;
}

bool ReadClipboardBitmapPayload(HWND owner, std::vector<BYTE>* payload) {
  if (!IsClipboardFormatAvailable(CF_BITMAP) || !OpenClipboard(owner)) return false;
  bool read = false;
  if (auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof(info), &info) != 0 && info.bmWidth > 0 && info.bmHeight > 0) {
      std::vector<BYTE> bits(static_cast<size_t>(info.bmWidthBytes) * static_cast<size_t>(info.bmHeight));
      const LONG got = GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data());
      if (got > 0) {
        bits.resize(static_cast<size_t>(got));
        *payload = MakeBitmapPayload(static_cast<ULONG>(info.bmWidth), static_cast<ULONG>(info.bmHeight), bits);
        read = true;
      }
    }
  }
  CloseClipboard();
  return read;
}

bool ReadClipboardPaths(HWND owner, std::vector<CString>* paths) {
  if (!IsClipboardFormatAvailable(CF_HDROP) || !OpenClipboard(owner)) return false;
  if (auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      if (length == 0 || length > static_cast<UINT>(kLocalPathMaxChars)) continue;
      WCHAR path[MAX_PATH] = {};
      DragQueryFileW(drop, i, path, MAX_PATH);
      paths->emplace_back(path);
    }
  }
  CloseClipboard();
  if (paths->empty()) TraceDebug("clipboard Did not get anything\n");
  return !paths->empty();
}

std::vector<BYTE> BuildFileListPayload(const std::vector<CString>& paths) {
  std::vector<FILEDESCRIPTORW> descriptors;
  for (const CString& path : paths) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    descriptors.push_back(DescriptorOf(path, attributes));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) AddFolder(PathWithoutBackslash(path), &descriptors);
  }
  TraceDebug("The %d files will be send to remote clipboard \n", static_cast<int>(descriptors.size()));
  const CString base = paths.empty() ? CString() : PathGetFolder(paths.front());
  return MakeFileListPayload(base, static_cast<ULONG>(paths.size()), descriptors);
}

bool PlaceOnClipboard(HWND owner, const ReceivedClipboard& received) {
  if (received.kind != ReceivedClipboard::kText && received.kind != ReceivedClipboard::kBitmap) return false;
  HANDLE data = nullptr;
  UINT format = CF_UNICODETEXT;
  if (received.kind == ReceivedClipboard::kText) {
    const SIZE_T bytes = (received.text.GetLength() + 1) * sizeof(WCHAR);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, bytes);
    if (block == nullptr) return false;
    std::memcpy(GlobalLock(block), static_cast<LPCWSTR>(received.text), bytes);
    GlobalUnlock(block);
    data = block;
  } else {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, received.width, received.height);
    ReleaseDC(nullptr, screen);
    if (bitmap == nullptr) return false;
    // The bits are taken as the receiver's compatible format holds them, no more than were sent.
    if (!received.bits.empty()) SetBitmapBits(bitmap, static_cast<DWORD>(received.bits.size()), received.bits.data());
    data = bitmap;
    format = CF_BITMAP;
  }
  if (!OpenClipboard(owner)) {
    if (format == CF_BITMAP) DeleteObject(data);
    else GlobalFree(data);
    return false;
  }
  EmptyClipboard();
  if (SetClipboardData(format, data) == nullptr) {
    if (format == CF_BITMAP) DeleteObject(data);
    else GlobalFree(data);
  }
  CloseClipboard();
  return true;
}
