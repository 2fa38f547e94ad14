// TDFT_ENUM_LIST, the reply to a listing request: a 16-byte head, then entries back to back. An
// entry is a 304-byte header (a TDFT_FILE_INFO and the name's byte length) and the name, UTF-16
// with its NUL, zero-padded to a multiple of 8 bytes. A volume listing's entries carry a
// TDFT_VOLUME_INFO in place of the file record and the drive root ("C:\") as name.
#pragma once

#include <cstddef>
#include <memory>

#include <windows.h>

#include "tdft_file_info.h"
#include "tdft_string.h"

typedef struct _TDFT_ENUM_LIST_HEAD {
  ULONG PieceCount;  // response pieces the list is sent in
  ULONG EntryCount;
  ULONGLONG EntryBytes;  // all entries together
} TDFT_ENUM_LIST_HEAD;

typedef struct _TDFT_ENUM_ENTRY_HEAD {
  TDFT_FILE_INFO Info;
  USHORT NameBytes;
  BYTE Reserved[6];
} TDFT_ENUM_ENTRY_HEAD;

typedef struct _TDFT_VOLUME_INFO {
  ULONG ValidFlags;  // TDFT_VI_VALID
  ULONG Attributes;  // FILE_ATTRIBUTE_DEVICE
  ULONGLONG TotalBytes;
  ULONG DriveType;
  ULONG SerialNumber;
  WCHAR Label[64];
  WCHAR FileSystem[64];
  ULONGLONG FreeBytesAvailable;
  ULONGLONG TotalFreeBytes;
} TDFT_VOLUME_INFO;

static_assert(sizeof(TDFT_ENUM_LIST_HEAD) == 16 && offsetof(TDFT_ENUM_LIST_HEAD, EntryBytes) == 8);
static_assert(sizeof(TDFT_ENUM_ENTRY_HEAD) == 304 && offsetof(TDFT_ENUM_ENTRY_HEAD, NameBytes) == 296);
static_assert(sizeof(TDFT_VOLUME_INFO) == 296 && offsetof(TDFT_VOLUME_INFO, DriveType) == 16 &&
              offsetof(TDFT_VOLUME_INFO, SerialNumber) == 20 && offsetof(TDFT_VOLUME_INFO, Label) == 24 &&
              offsetof(TDFT_VOLUME_INFO, FileSystem) == 152 && offsetof(TDFT_VOLUME_INFO, FreeBytesAvailable) == 280 &&
              offsetof(TDFT_VOLUME_INFO, TotalFreeBytes) == 288);

constexpr ULONG TDFT_VI_VALID = 0x7F;
// Folder listing entries carry the attributes, the size and both times.
constexpr ULONG TDFT_FI_LISTING = TDFT_FI_ATTRIBUTES | TDFT_FI_SIZE | TDFT_FI_CREATION_TIME | TDFT_FI_WRITE_TIME;
// The most bytes of a list one response carries.
constexpr ULONG TDFT_ENUM_PIECE_SIZE = 0x3FFFE0;

// Pieces a list of `totalBytes` (head included) is sent in.
constexpr ULONGLONG TdftEnumPieceCount(ULONGLONG totalBytes) {
  return (totalBytes + TDFT_ENUM_PIECE_SIZE - 1) / TDFT_ENUM_PIECE_SIZE;
}

// A built list: the head and the entries in one block of `size` bytes.
struct TdftEnumList {
  std::unique_ptr<BYTE[]> data;
  ULONGLONG size = 0;

  TDFT_ENUM_LIST_HEAD* Head() const { return reinterpret_cast<TDFT_ENUM_LIST_HEAD*>(data.get()); }
};

// Where a listing's memory comes from; tests make allocations fail.
class TdftListAllocator {
 public:
  virtual ~TdftListAllocator() = default;
  // Zeroed bytes, or null.
  virtual BYTE* Allocate(size_t bytes);

  static TdftListAllocator& Default();
};
