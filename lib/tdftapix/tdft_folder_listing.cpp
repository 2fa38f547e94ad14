#include "tdft_folder_listing.h"

#include <cstring>

#include <windows.h>

#include "tdft_copy_file.h"
#include "tdft_long_path.h"
#include "tdft_rp_code.h"

namespace {

// One entry as found, kept until the list is laid out.
struct EntryRecord {
  EntryRecord* next;
  ULONG bytes;  // header and name
  BYTE* Entry() { return reinterpret_cast<BYTE*>(this + 1); }
};

class RecordChain {
 public:
  ~RecordChain() {
    while (head_ != nullptr) {
      EntryRecord* next = head_->next;
      delete[] reinterpret_cast<BYTE*>(head_);
      head_ = next;
    }
  }
  void Append(EntryRecord* record) {
    *tail_ = record;
    tail_ = &record->next;
    ++count_;
    entryBytes_ += record->bytes;
  }
  EntryRecord* First() const { return head_; }
  ULONG Count() const { return count_; }
  ULONGLONG EntryBytes() const { return entryBytes_; }

 private:
  EntryRecord* head_ = nullptr;
  EntryRecord** tail_ = &head_;
  ULONG count_ = 0;
  ULONGLONG entryBytes_ = 0;
};

SYSTEMTIME LocalSystemTime(const FILETIME& utc) {
  SYSTEMTIME time{};
  TdftLocalSystemTime(utc, time);
  return time;
}

size_t BoundedLength(const WCHAR* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

EntryRecord* MakeRecord(const WIN32_FIND_DATAW& found, TdftListAllocator& allocator) {
  const size_t chars = BoundedLength(found.cFileName, MAX_PATH - 1);
  const ULONG nameBytes = TdftNameBytes(chars);
  const ULONG bytes = sizeof(TDFT_ENUM_ENTRY_HEAD) + nameBytes;
  BYTE* block = allocator.Allocate(sizeof(EntryRecord) + bytes);
  if (block == nullptr) return nullptr;
  auto* record = reinterpret_cast<EntryRecord*>(block);
  record->next = nullptr;
  record->bytes = bytes;
  auto* head = reinterpret_cast<TDFT_ENUM_ENTRY_HEAD*>(record->Entry());
  *head = {};
  head->Info.ValidFlags = TDFT_FI_LISTING;
  head->Info.Attributes = found.dwFileAttributes & ~static_cast<ULONG>(FILE_ATTRIBUTE_DEVICE);
  head->Info.Size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  head->Info.CreationTime = LocalSystemTime(found.ftCreationTime);
  head->Info.LastWriteTime = LocalSystemTime(found.ftLastWriteTime);
  head->NameBytes = static_cast<USHORT>(nameBytes);
  BYTE* name = record->Entry() + sizeof(TDFT_ENUM_ENTRY_HEAD);
  std::memset(name, 0, nameBytes);
  std::memcpy(name, found.cFileName, chars * sizeof(WCHAR));
  return record;
}

// The entries of the search, or OUT_OF_MEMORY.
BYTE GatherEntries(HANDLE search, WIN32_FIND_DATAW& found, RecordChain& chain, TdftListAllocator& allocator) {
  do {
    if (TdftIsFolderOrParentName(found.cFileName)) continue;
    EntryRecord* record = MakeRecord(found, allocator);
    if (record == nullptr) return TDFT_RPCODE_OUT_OF_MEMORY;
    chain.Append(record);
  } while (FindNextFileW(search, &found));
  return TDFT_RPCODE_SUCCESS;
}

BYTE LayOut(const RecordChain& chain, TdftEnumList& list, TdftListAllocator& allocator) {
  const ULONGLONG size = sizeof(TDFT_ENUM_LIST_HEAD) + chain.EntryBytes();
  std::unique_ptr<BYTE[]> data(allocator.Allocate(size));
  if (data == nullptr) return TDFT_RPCODE_OUT_OF_MEMORY;
  auto* head = reinterpret_cast<TDFT_ENUM_LIST_HEAD*>(data.get());
  *head = {};
  head->EntryCount = chain.Count();
  head->EntryBytes = chain.EntryBytes();
  BYTE* out = data.get() + sizeof(TDFT_ENUM_LIST_HEAD);
  for (EntryRecord* record = chain.First(); record != nullptr; record = record->next) {
    std::memcpy(out, record->Entry(), record->bytes);
    out += record->bytes;
  }
  list.data = std::move(data);
  list.size = size;
  return TDFT_RPCODE_SUCCESS;
}

// A search that finds nothing in a folder that is there: a drive root has no "." and ".." entries,
// so an empty one fails its search as not found.
bool IsExistingFolder(std::u16string_view folder) {
  const DWORD attributes = GetFileAttributesW(TdftFullPath(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool TdftIsFolderOrParentName(const WCHAR* name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

BYTE TdftListFolder(std::u16string_view folder, TdftEnumList& list, TdftListAllocator& allocator) {
  const std::u16string pattern = TdftSearchPattern(folder);
  WIN32_FIND_DATAW found{};
  RecordChain chain;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && IsExistingFolder(folder)) return LayOut(chain, list, allocator);
    return TdftRpCodeFromWin32Error(error);
  }
  BYTE result = GatherEntries(search, found, chain, allocator);
  FindClose(search);
  if (result != TDFT_RPCODE_SUCCESS) return result;
  return LayOut(chain, list, allocator);
}
