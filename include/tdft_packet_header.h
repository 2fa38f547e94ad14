// The 32-byte header in front of every "TDft" packet. A response's payload, as GetResponseData
// hands it out, comes right after its header, whose PayloadLength says how long it is.
#pragma once

#include <cstddef>

#include <windows.h>

typedef struct _TDFT_PACKET_HEADER {
  ULONG Magic;             // TDFT_PACKET_MAGIC
  BYTE ConnectionIndex;    // 0 control, 1 and 2 master and slave as mapped by role
  BYTE Channel;            // 0..249 of that connection
  BYTE OperationCode;      // opcode in bits 0-4, TDFT_OP_CANCEL, TDFT_OP_RESPONSE
  BYTE RpCode;             // 0 in requests, the result in responses
  ULONGLONG SenderLinkId;  // stamped on every packet sent
  ULONGLONG Parameter;     // meaning depends on the opcode
  ULONG PayloadLength;
  ULONG PadLength;
} TDFT_PACKET_HEADER, *PTDFT_PACKET_HEADER;

static_assert(sizeof(TDFT_PACKET_HEADER) == 32 && offsetof(TDFT_PACKET_HEADER, ConnectionIndex) == 4 &&
              offsetof(TDFT_PACKET_HEADER, RpCode) == 7 && offsetof(TDFT_PACKET_HEADER, SenderLinkId) == 8 &&
              offsetof(TDFT_PACKET_HEADER, Parameter) == 16 && offsetof(TDFT_PACKET_HEADER, PayloadLength) == 24 &&
              offsetof(TDFT_PACKET_HEADER, PadLength) == 28);

constexpr ULONG TDFT_PACKET_MAGIC = 0x74664454;  // "TDft"
constexpr ULONG TDFT_HEADER_SIZE = sizeof(TDFT_PACKET_HEADER);
