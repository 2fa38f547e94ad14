#include "tdft_copy_request.h"

#include <cstring>

#include "tdft_job_request.h"
#include "tdft_packet.h"

namespace {

constexpr ULONG kCopyFromPath = 16;

}  // namespace

BYTE TdftParseCopyFromRequest(const BYTE* payload, ULONG length, TdftCopyFromRequest& request) {
  request = {};
  if (payload == nullptr || length < kCopyFromPath) return TDFT_RPCODE_INVALID_PARAMETER;
  std::memcpy(&request.limit, payload, sizeof(request.limit));
  USHORT bytes = 0;
  std::memcpy(&bytes, payload + 8, sizeof(bytes));
  if (bytes == 0 || !TdftReadPeerText(payload, length, kCopyFromPath, bytes, request.path) || request.path.empty())
    return TDFT_RPCODE_INVALID_PARAMETER;
  return TDFT_RPCODE_SUCCESS;
}

// The path may not reach past the payload: what follows it is file data, never a negative length.
BYTE TdftParseCopyToRequest(const BYTE* payload, ULONG length, TdftCopyToRequest& request) {
  request = {};
  if (payload == nullptr || length < sizeof(TDFT_COPY_TO_REQUEST)) return TDFT_RPCODE_INVALID_PARAMETER;
  TDFT_COPY_TO_REQUEST head;
  std::memcpy(&head, payload, sizeof(head));
  const ULONG path = sizeof(TDFT_COPY_TO_REQUEST);
  if (head.PathLength == 0 || !TdftReadPeerText(payload, length, path, head.PathLength, request.path) ||
      request.path.empty())
    return TDFT_RPCODE_INVALID_PARAMETER;
  request.info = head.Info;
  request.option = head.Option;
  request.dataOffset = path + head.PathLength;
  return TDFT_RPCODE_SUCCESS;
}
