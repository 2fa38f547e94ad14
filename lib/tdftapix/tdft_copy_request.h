// The wire records of the two copy directions and the reading of their requests, every length
// checked against the payload (a malformed request is TDFT_RPCODE_INVALID_PARAMETER and nothing is
// read past it); the path comes back terminated.
//
//   13 copy-from  +0 u64 byte limit (0: the whole file), +8 u16 n in an 8-byte field, +16 path (n)
//   14 copy-to    +0 TDFT_FILE_INFO, +296 u32 option, +300 u32 chunk count, +304 u16 n in an
//                 8-byte field, +312 path (n), then first file data up to the payload's end
#pragma once

#include <string>

#include "tdft_file_info.h"

// The payload of the first response to a copy-from request.
typedef struct _TDFT_COPY_FROM_REPLY {
  ULONG ChunkCount;  // data responses that follow
  ULONG Reserved;
  TDFT_FILE_INFO Info;  // its size is the number of bytes that follow
} TDFT_COPY_FROM_REPLY;

// The fixed part of a copy-to request; the path follows at +312.
typedef struct _TDFT_COPY_TO_REQUEST {
  TDFT_FILE_INFO Info;
  ULONG Option;  // TDFT_COPY_OVERWRITE, TDFT_COPY_FORCE
  ULONG ChunkCount;
  USHORT PathLength;
  BYTE Reserved[6];
} TDFT_COPY_TO_REQUEST;

static_assert(sizeof(TDFT_COPY_FROM_REPLY) == 304 && offsetof(TDFT_COPY_FROM_REPLY, Info) == 8);
static_assert(sizeof(TDFT_COPY_TO_REQUEST) == 312 && offsetof(TDFT_COPY_TO_REQUEST, Option) == 296 &&
              offsetof(TDFT_COPY_TO_REQUEST, ChunkCount) == 300 && offsetof(TDFT_COPY_TO_REQUEST, PathLength) == 304);

struct TdftCopyFromRequest {
  ULONGLONG limit = 0;
  std::u16string path;
};

struct TdftCopyToRequest {
  TDFT_FILE_INFO info = {};
  ULONG option = 0;
  std::u16string path;
  ULONG dataOffset = 0;  // the first file data: from here to the payload's end
};

BYTE TdftParseCopyFromRequest(const BYTE* payload, ULONG length, TdftCopyFromRequest& request);
BYTE TdftParseCopyToRequest(const BYTE* payload, ULONG length, TdftCopyToRequest& request);
