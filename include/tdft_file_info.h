// TDFT_FILE_INFO: the 296-byte file record of the wire (folder listings, the make-folder request,
// both copy directions). Times are SYSTEMTIMEs in the sender's local time.
#pragma once

#include <cstddef>

#include <windows.h>

constexpr ULONG TDFT_FI_ATTRIBUTES = 0x1;
constexpr ULONG TDFT_FI_SIZE = 0x2;
constexpr ULONG TDFT_FI_CREATION_TIME = 0x80;
constexpr ULONG TDFT_FI_WRITE_TIME = 0x100;

typedef struct _TDFT_FILE_INFO {
  ULONG ValidFlags;  // TDFT_FI_*
  ULONG Attributes;  // FILE_ATTRIBUTE_*
  ULONGLONG Size;
  SYSTEMTIME CreationTime;
  SYSTEMTIME LastWriteTime;
  BYTE Reserved[248];
} TDFT_FILE_INFO, *PTDFT_FILE_INFO;

static_assert(sizeof(TDFT_FILE_INFO) == 296 && offsetof(TDFT_FILE_INFO, Attributes) == 4 &&
              offsetof(TDFT_FILE_INFO, Size) == 8 && offsetof(TDFT_FILE_INFO, CreationTime) == 16 &&
              offsetof(TDFT_FILE_INFO, LastWriteTime) == 32 && offsetof(TDFT_FILE_INFO, Reserved) == 48);
