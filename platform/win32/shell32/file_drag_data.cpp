#include "file_drag_data.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "../../base/winerror.h"
#include "../kernel32/file_api.h"
#include "../kernel32/file_attributes.h"
#include "../kernel32/synchronization.h"
#include "../ole32/held_data_object.h"
#include "../ole32/hglobal_stream.h"
#include "../ole32/storage_medium.h"
#include "../user32/clipboard.h"
#include "dropped_files.h"
#include "shell_data_formats.h"
#include "shell_format_ids.h"

namespace platform::win32::shell32 {
namespace {

using platform::win32::ole32::BlockOfBytes;
using platform::win32::ole32::HeldDataObject;

std::u16string LastElement(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool Describe(const std::u16string& path, FILEDESCRIPTORW* descriptor) {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) return false;
  std::u16string name = LastElement(path);
  if (name.size() >= MAX_PATH) return false;
  *descriptor = FILEDESCRIPTORW{};
  descriptor->dwFlags = FD_ATTRIBUTES | FD_CREATETIME | FD_ACCESSTIME | FD_WRITESTIME | FD_FILESIZE | FD_PROGRESSUI;
  descriptor->dwFileAttributes = facts.dwFileAttributes;
  descriptor->ftCreationTime = facts.ftCreationTime;
  descriptor->ftLastAccessTime = facts.ftLastAccessTime;
  descriptor->ftLastWriteTime = facts.ftLastWriteTime;
  descriptor->nFileSizeHigh = facts.nFileSizeHigh;
  descriptor->nFileSizeLow = facts.nFileSizeLow;
  std::copy(name.begin(), name.end(), descriptor->cFileName);
  return true;
}

// The file's bytes in a new moveable block; null when it cannot be read.
HGLOBAL ReadFileBlock(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  HGLOBAL block = GetFileSizeEx(file, &size) ? GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size.QuadPart)) : nullptr;
  if (block != nullptr && size.QuadPart > 0) {
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    LONGLONG done = 0;
    while (done < size.QuadPart) {
      DWORD piece = static_cast<DWORD>(std::min<LONGLONG>(size.QuadPart - done, 1 << 20));
      DWORD read = 0;
      if (!ReadFile(file, bytes + done, piece, &read, nullptr) || read == 0) break;
      done += read;
    }
    GlobalUnlock(block);
    if (done != size.QuadPart) block = GlobalFree(block);
  }
  CloseHandle(file);
  return block;
}

// "FileContents" of paths[lindex]: a stream when the target takes one, else the block itself.
HRESULT RenderContents(const std::vector<std::u16string>& paths, const FORMATETC& asked, STGMEDIUM* medium) {
  if (asked.lindex < 0 || static_cast<size_t>(asked.lindex) >= paths.size()) return DV_E_LINDEX;
  HGLOBAL block = ReadFileBlock(paths[static_cast<size_t>(asked.lindex)]);
  if (block == nullptr) return STG_E_FILENOTFOUND;
  *medium = STGMEDIUM{};
  if ((asked.tymed & TYMED_ISTREAM) == 0) {
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    return S_OK;
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  medium->tymed = TYMED_ISTREAM;
  medium->pstm = stream;
  return S_OK;
}

}  // namespace

IDataObject* CreateFileDragData(const std::vector<std::u16string>& paths) {
  std::vector<BYTE> group(FileGroupDescriptorSize(static_cast<UINT>(paths.size())));
  auto* descriptors = reinterpret_cast<FILEGROUPDESCRIPTORW*>(group.data());
  descriptors->cItems = static_cast<UINT>(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    FILEDESCRIPTORW described{};
    if (!Describe(paths[i], &described)) return nullptr;
    std::memcpy(group.data() + offsetof(FILEGROUPDESCRIPTORW, fgd) + i * sizeof(FILEDESCRIPTORW), &described,
                sizeof(described));
  }
  HeldDataObject* data = HeldDataObject::Create();
  HGLOBAL files = MakeDropFiles(paths, POINT{0, 0}, false);
  STGMEDIUM filesMedium{};
  filesMedium.tymed = TYMED_HGLOBAL;
  filesMedium.hGlobal = files;
  FORMATETC filesFormat{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  if (files == nullptr || FAILED(data->SetData(&filesFormat, &filesMedium, TRUE)) ||
      FAILED(data->HoldBytes(FileDescriptorFormat(), group.data(), group.size()))) {
    data->Release();
    return nullptr;
  }
  data->Offer(FORMATETC{FileContentsFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM | TYMED_HGLOBAL},
              [paths](const FORMATETC& asked, STGMEDIUM* medium) { return RenderContents(paths, asked, medium); });
  return data;
}

}  // namespace platform::win32::shell32
