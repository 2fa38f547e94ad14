#include "tdft_packet_framing.h"

#include <cstring>

namespace {

// Payload bytes that share the first unit with the header.
constexpr ULONG kFirstUnitPayload = TDFT_PACKET_UNIT - TDFT_HEADER_SIZE;

bool WriteWhole(ITdftSocket* socket, const void* data, ULONG length) { return socket->Write(data, length) == length; }

// Copies `length` bytes (at most one unit) to `unit` and zero-fills the unit.
void FillUnit(BYTE* unit, const void* data, ULONG length) {
  if (length != 0) std::memcpy(unit, data, length);
  std::memset(unit + length, 0, TDFT_PACKET_UNIT - length);
}

}  // namespace

HRESULT TdftWritePacket(ITdftSocket* socket, BYTE* sendBuffer, TDFT_PACKET_HEADER* header, const void* payload,
                        ULONGLONG senderLinkId) {
  if (header == nullptr) return E_INVALIDARG;
  const ULONG length = header->PayloadLength;
  if (length != 0 && payload == nullptr) return E_FAIL;
  header->SenderLinkId = senderLinkId;
  header->PadLength = TdftPadLength(length);
  const BYTE* bytes = static_cast<const BYTE*>(payload);

  const ULONG first = length < kFirstUnitPayload ? length : kFirstUnitPayload;
  std::memcpy(sendBuffer, header, TDFT_HEADER_SIZE);
  FillUnit(sendBuffer + TDFT_HEADER_SIZE, bytes, first);
  if (!WriteWhole(socket, sendBuffer, TDFT_PACKET_UNIT)) return E_FAIL;
  if (length <= kFirstUnitPayload) return S_OK;

  const ULONG rest = length - kFirstUnitPayload;
  const ULONG whole = rest - rest % TDFT_PACKET_UNIT;
  if (whole != 0 && !WriteWhole(socket, bytes + kFirstUnitPayload, whole)) return E_FAIL;
  const ULONG last = rest % TDFT_PACKET_UNIT;
  if (last == 0) return S_OK;
  FillUnit(sendBuffer, bytes + kFirstUnitPayload + whole, last);
  return WriteWhole(socket, sendBuffer, TDFT_PACKET_UNIT) ? S_OK : E_FAIL;
}

HRESULT TdftWriteRawPacket(ITdftSocket* socket, TDFT_PACKET_HEADER* packet, ULONGLONG senderLinkId) {
  if (packet == nullptr) return E_INVALIDARG;
  const ULONGLONG total = TdftPacketLength(*packet);
  if (total > 0xFFFFFFFFull) return E_INVALIDARG;
  packet->SenderLinkId = senderLinkId;
  return WriteWhole(socket, packet, static_cast<ULONG>(total)) ? S_OK : E_FAIL;
}

HRESULT TdftCheckPacketHeader(const TDFT_PACKET_HEADER* header, ULONGLONG receiveLimit) {
  if (header == nullptr) return E_INVALIDARG;
  if (header->Magic != TDFT_PACKET_MAGIC) return E_FAIL;
  if (header->PadLength != TdftPadLength(header->PayloadLength)) return E_FAIL;
  if (TdftPacketLength(*header) > receiveLimit) return E_FAIL;
  return S_OK;
}

void TdftRoutePacket(ITdftReceiver* const connections[TDFT_CONNECTION_COUNT], const TDFT_PACKET_HEADER* header,
                     const void* data1, ULONG size1, const void* data2, ULONG size2) {
  if (header == nullptr || header->Magic != TDFT_PACKET_MAGIC) return;
  if (header->ConnectionIndex >= TDFT_CONNECTION_COUNT) return;
  if ((header->OperationCode & TDFT_OPCODE_MASK) == TDFT_OP_INVALID) return;
  ITdftReceiver* connection = connections[header->ConnectionIndex];
  if (connection != nullptr) connection->Receive(header, data1, size1, data2, size2);
}
