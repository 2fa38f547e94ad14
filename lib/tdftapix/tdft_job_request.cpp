#include "tdft_job_request.h"

#include <cstring>

#include "tdft_packet.h"
#include "tdft_rp_code.h"

namespace {

constexpr ULONG kStringHead = 8;
constexpr ULONG kMakeFolderLength = 296;
constexpr ULONG kMakeFolderText = 304;

USHORT ReadU16(const BYTE* payload, ULONG offset) {
  USHORT value;
  std::memcpy(&value, payload + offset, sizeof(value));
  return value;
}

ULONG ReadU32(const BYTE* payload, ULONG offset) {
  ULONG value;
  std::memcpy(&value, payload + offset, sizeof(value));
  return value;
}

bool FieldFits(ULONG length, ULONGLONG offset, ULONGLONG bytes) { return offset + bytes <= length; }

BYTE ReadPath(const BYTE* payload, ULONG length, ULONG lengthOffset, ULONG textOffset, std::u16string& path) {
  const USHORT bytes = ReadU16(payload, lengthOffset);
  if (bytes == 0 || !TdftReadPeerText(payload, length, textOffset, bytes, path)) return TDFT_RPCODE_INVALID_PARAMETER;
  return TDFT_RPCODE_SUCCESS;
}

// Two texts back to back after `textOffset`, their lengths at the two offsets.
BYTE ReadPathPair(const BYTE* payload, ULONG length, ULONG firstLength, ULONG secondLength, ULONG textOffset,
                  TdftGeneralRequest& request) {
  const USHORT first = ReadU16(payload, firstLength);
  const USHORT second = ReadU16(payload, secondLength);
  if (first == 0 || second == 0 || !FieldFits(length, ULONGLONG{textOffset} + first, second))
    return TDFT_RPCODE_INVALID_PARAMETER;
  TdftReadPeerText(payload, length, textOffset, first, request.path);
  TdftReadPeerText(payload, length, textOffset + first, second, request.target);
  return TDFT_RPCODE_SUCCESS;
}

ULONG FixedPart(BYTE opcode) {
  switch (opcode) {
    case TDFT_OP_QUERY_INFO:
    case TDFT_OP_DELETE: return 8;
    case TDFT_OP_MAKE_FOLDER: return kMakeFolderText;
    case TDFT_OP_MOVE: return 16;
    case TDFT_OP_COPY: return 24;
    default: return 0;
  }
}

}  // namespace

bool TdftReadPeerText(const BYTE* payload, ULONG length, ULONG offset, ULONG bytes, std::u16string& text) {
  text.clear();
  if (payload == nullptr || !FieldFits(length, offset, bytes)) return false;
  const ULONG chars = bytes / sizeof(WCHAR);
  for (ULONG i = 0; i < chars; ++i) {
    WCHAR c;
    std::memcpy(&c, payload + offset + i * sizeof(WCHAR), sizeof(c));
    if (c == 0) break;
    text += c;
  }
  return true;
}

BYTE TdftParseFolderRequest(const BYTE* payload, ULONG length, std::u16string& folder) {
  folder.clear();
  if (payload == nullptr || length < kStringHead) return TDFT_RPCODE_INVALID_PARAMETER;
  const USHORT bytes = ReadU16(payload, 0);
  if (bytes == 0) return TDFT_RPCODE_SUCCESS;
  return TdftReadPeerText(payload, length, kStringHead, bytes, folder) ? TDFT_RPCODE_SUCCESS
                                                                       : TDFT_RPCODE_INVALID_PARAMETER;
}

BYTE TdftParseGeneralRequest(BYTE opcode, const BYTE* payload, ULONG length, TdftGeneralRequest& request) {
  request = {};
  const ULONG fixed = FixedPart(opcode);
  if (fixed == 0) return TDFT_RPCODE_NOT_IMPLEMENTED;
  if (payload == nullptr || length < fixed) return TDFT_RPCODE_INVALID_PARAMETER;
  switch (opcode) {
    case TDFT_OP_QUERY_INFO:
      request.selector = ReadU32(payload, 0);
      return TDFT_RPCODE_SUCCESS;
    case TDFT_OP_MAKE_FOLDER: return ReadPath(payload, length, kMakeFolderLength, kMakeFolderText, request.path);
    case TDFT_OP_DELETE:
      request.flags = ReadU32(payload, 4);
      return ReadPath(payload, length, 0, 8, request.path);
    case TDFT_OP_MOVE: return ReadPathPair(payload, length, 0, 8, 16, request);
    default: return ReadPathPair(payload, length, 8, 16, 24, request);
  }
}
