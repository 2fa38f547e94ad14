// Two virtual files as a program offers them for a drop or on the clipboard: file descriptors
// ("FileGroupDescriptorW", with creation and write times and sizes) and their contents by index
// ("FileContents", rendered only when asked: "alpha.txt" as an HGLOBAL when that is allowed,
// "beta.bin" as a stream).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/win32/ole32/held_data_object.h"
#include "platform/win32/ole32/hglobal_stream.h"
#include "platform/win32/ole32/storage_medium.h"
#include "platform/win32/shell32/shell_data_formats.h"
#include "platform/win32/shell32/shell_format_ids.h"

namespace ole_test {

// 2024-05-01 12:00:00 and 2023-01-02 03:04:05 UTC, in 100 ns ticks since 1601.
constexpr ULONGLONG kWritten = 133590960000000000ull;
constexpr ULONGLONG kCreated = 133171046450000000ull;

inline const std::vector<std::u16string>& VirtualFileNames() {
  static const std::vector<std::u16string> names = {u"alpha.txt", u"beta.bin"};
  return names;
}
inline const std::vector<std::string>& VirtualFileContents() {
  static const std::vector<std::string> contents = {"hello", "xyz"};
  return contents;
}

inline FILETIME TimeOfTicks(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

inline HRESULT RenderVirtualFile(const FORMATETC& asked, STGMEDIUM* medium) {
  const std::vector<std::string>& contents = VirtualFileContents();
  if (asked.lindex < 0 || static_cast<size_t>(asked.lindex) >= contents.size()) return DV_E_LINDEX;
  const std::string& bytes = contents[static_cast<size_t>(asked.lindex)];
  *medium = STGMEDIUM{};
  if (asked.lindex == 0 && (asked.tymed & TYMED_HGLOBAL) != 0) {
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = platform::win32::ole32::BlockOfBytes(bytes.data(), bytes.size());
    return S_OK;
  }
  medium->tymed = TYMED_ISTREAM;
  CreateStreamOnHGlobal(nullptr, TRUE, &medium->pstm);
  medium->pstm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER start{};
  medium->pstm->Seek(start, STREAM_SEEK_SET, nullptr);
  return S_OK;
}

// A new data object (one reference); `rendered` is told each index whose contents it renders.
inline IDataObject* MakeVirtualFiles(std::function<void(LONG index)> rendered) {
  std::vector<FILEDESCRIPTORW> described;
  for (size_t i = 0; i < VirtualFileNames().size(); ++i) {
    FILEDESCRIPTORW d{};
    d.dwFlags = FD_CREATETIME | FD_WRITESTIME | FD_FILESIZE;
    d.ftCreationTime = TimeOfTicks(kCreated);
    d.ftLastWriteTime = TimeOfTicks(kWritten);
    d.nFileSizeLow = static_cast<DWORD>(VirtualFileContents()[i].size());
    const std::u16string& name = VirtualFileNames()[i];
    std::copy(name.begin(), name.end(), d.cFileName);
    described.push_back(d);
  }
  std::vector<BYTE> group(FileGroupDescriptorSize(static_cast<UINT>(described.size())));
  reinterpret_cast<FILEGROUPDESCRIPTORW*>(group.data())->cItems = static_cast<UINT>(described.size());
  std::memcpy(group.data() + 4, described.data(), described.size() * sizeof(FILEDESCRIPTORW));
  auto* data = platform::win32::ole32::HeldDataObject::Create();
  data->HoldBytes(platform::win32::shell32::FileDescriptorFormat(), group.data(), group.size());
  data->Offer(FORMATETC{platform::win32::shell32::FileContentsFormat(), nullptr, DVASPECT_CONTENT, -1,
                        TYMED_HGLOBAL | TYMED_ISTREAM},
              [rendered](const FORMATETC& asked, STGMEDIUM* medium) {
                HRESULT result = RenderVirtualFile(asked, medium);
                if (SUCCEEDED(result) && rendered) rendered(asked.lindex);
                return result;
              });
  return data;
}

}  // namespace ole_test
