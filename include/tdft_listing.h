// The layout of a listing reply as GetResponseData hands it out: a 16-byte head, then entries back
// to back. An entry is a 304-byte header (a TDFT_FILE_INFO and the name's byte length) and the
// name, UTF-16 with its NUL, zero-padded to a multiple of 8 bytes. A volume listing's entries carry
// a TDFT_VOLUME_INFO in place of the file record and the drive root ("C:\") as name.
#pragma once

#include <cstddef>

#include <windows.h>

#include "tdft_file_info.h"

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
