// The payloads of the peer's requests to slave jobs, read with every length checked against the
// payload: a request too short for its fixed part, a text length of 0 where a path is needed, or
// lengths that reach past the payload are malformed (TDFT_RPCODE_INVALID_PARAMETER) and nothing is
// read past the payload. Peer texts end at their first NUL or at the end of their field and are
// always returned terminated.
//
//   5  query info   +0 u64 selector (the low 32 bits count)
//   6  listing      +0 u16 n in an 8-byte field, +8 folder text (n bytes); n = 0 asks for volumes
//   9  make folder  +0 TDFT_FILE_INFO (unused), +296 u16 n in an 8-byte field, +304 path (n bytes)
//   10 delete       +0 u16 n, +4 u32 flags, +8 path (n bytes)
//   11 move         +0 u16 n, +8 u16 m (8-byte fields), +16 source (n), +16+n target (m)
//   12 copy         +0 option (8-byte field, unused), +8 u16 n, +16 u16 m, +24 source (n), +24+n target (m)
//   15 watch        as 6; n = 0 watches volumes
//   16 miscellanea  +0 u64 parameter
#pragma once

#include <string>

#include <windows.h>

// The text of the `bytes`-long field at `offset`; false when the field does not lie within the
// payload.
bool TdftReadPeerText(const BYTE* payload, ULONG length, ULONG offset, ULONG bytes, std::u16string& text);

// Listing and watch requests (6, 15): the folder text, empty for the volumes.
BYTE TdftParseFolderRequest(const BYTE* payload, ULONG length, std::u16string& folder);

struct TdftGeneralRequest {
  ULONG selector = 0;  // query info
  ULONG flags = 0;     // delete
  std::u16string path;
  std::u16string target;  // move, copy
};

// Query info, make folder, delete, move and copy (5, 9-12); NOT_IMPLEMENTED for another opcode.
BYTE TdftParseGeneralRequest(BYTE opcode, const BYTE* payload, ULONG length, TdftGeneralRequest& request);
