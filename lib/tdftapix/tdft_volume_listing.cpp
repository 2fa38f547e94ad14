#include "tdft_volume_listing.h"

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "tdft_rp_code.h"

namespace {

constexpr ULONG kListBytes = sizeof(TDFT_ENUM_LIST_HEAD) + TDFT_VOLUME_LIST_CAPACITY * TDFT_VOLUME_ENTRY_BYTES;
static_assert(kListBytes == 8128);
constexpr size_t kRootChars = 3;

// The mount paths of a volume as one multi-string; empty when they cannot be had.
std::vector<WCHAR> MountPaths(const WCHAR* volume) {
  std::vector<WCHAR> paths(MAX_PATH + 1);
  for (;;) {
    DWORD needed = 0;
    if (GetVolumePathNamesForVolumeNameW(volume, paths.data(), static_cast<DWORD>(paths.size()), &needed)) {
      paths.push_back(0);  // a terminated multi-string whatever was written
      paths.push_back(0);
      return paths;
    }
    if (GetLastError() != ERROR_MORE_DATA || needed <= paths.size()) return {};
    paths.assign(needed, 0);
  }
}

// The last of a volume's mount paths that is a drive root.
std::u16string DriveRootOf(const WCHAR* volume) {
  std::u16string root;
  const std::vector<WCHAR> paths = MountPaths(volume);
  for (const WCHAR* path = paths.data(); !paths.empty() && *path != 0;) {
    const std::u16string_view text(path);
    if (text.size() == kRootChars) root = text;
    path += text.size() + 1;
  }
  return root;
}

void FillEntry(const std::u16string& root, BYTE* entry) {
  auto* head = reinterpret_cast<TDFT_ENUM_ENTRY_HEAD*>(entry);
  auto* info = reinterpret_cast<TDFT_VOLUME_INFO*>(&head->Info);
  info->ValidFlags = TDFT_VI_VALID;
  info->Attributes = FILE_ATTRIBUTE_DEVICE;
  info->DriveType = GetDriveTypeW(root.c_str());
  DWORD serial = 0;
  GetVolumeInformationW(root.c_str(), info->Label, 64, &serial, nullptr, nullptr, info->FileSystem, 64);
  info->Label[63] = 0;
  info->FileSystem[63] = 0;
  info->SerialNumber = serial;
  ULARGE_INTEGER available{}, total{}, totalFree{};
  if (GetDiskFreeSpaceExW(root.c_str(), &available, &total, &totalFree)) {
    info->FreeBytesAvailable = available.QuadPart;
    info->TotalBytes = total.QuadPart;
    info->TotalFreeBytes = totalFree.QuadPart;
  }
  head->NameBytes = 8;
  std::memcpy(entry + sizeof(TDFT_ENUM_ENTRY_HEAD), root.c_str(), (kRootChars + 1) * sizeof(WCHAR));
}

}  // namespace

BYTE TdftListVolumes(TdftEnumList& list, TdftListAllocator& allocator) {
  std::unique_ptr<BYTE[]> data(allocator.Allocate(kListBytes));
  if (data == nullptr) return TDFT_RPCODE_OUT_OF_MEMORY;
  WCHAR volume[MAX_PATH + 1] = {};
  HANDLE search = FindFirstVolumeW(volume, MAX_PATH);
  if (search == INVALID_HANDLE_VALUE) return TDFT_RPCODE_FAIL;
  ULONG count = 0;
  do {
    volume[MAX_PATH] = 0;
    const std::u16string root = DriveRootOf(volume);
    if (root.empty() || count == TDFT_VOLUME_LIST_CAPACITY) continue;
    FillEntry(root, data.get() + sizeof(TDFT_ENUM_LIST_HEAD) + count * TDFT_VOLUME_ENTRY_BYTES);
    ++count;
  } while (FindNextVolumeW(search, volume, MAX_PATH));
  FindVolumeClose(search);
  auto* head = reinterpret_cast<TDFT_ENUM_LIST_HEAD*>(data.get());
  head->EntryCount = count;
  head->EntryBytes = static_cast<ULONGLONG>(count) * TDFT_VOLUME_ENTRY_BYTES;
  list.data = std::move(data);
  list.size = sizeof(TDFT_ENUM_LIST_HEAD) + head->EntryBytes;
  return TDFT_RPCODE_SUCCESS;
}
