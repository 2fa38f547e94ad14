// Both ends of the packet framing, as the link uses them behind its ITdftTransmitter and
// ITdftReceiver: writing a packet to the transport, checking a received header, and routing a
// whole packet to the connection its header names.
#pragma once

#include "tdft_guid.h"
#include "tdft_packet.h"
#include "tdft_socket.h"

KQ_DEFINE_IID(IID_ITdftTransmitter, kTdftFamily, 0x1004);
KQ_DEFINE_IID(IID_ITdftReceiver, kTdftFamily, 0x1005);

struct ITdftTransmitter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Lock() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  // Frames and writes one packet; the sender link id and pad length are filled in. With lock 0 the
  // caller holds the transmitter lock already.
  virtual HRESULT STDMETHODCALLTYPE SendPacket(TDFT_PACKET_HEADER* header, const void* payload, ULONG lock) = 0;
  // Writes a packet laid out in one buffer (header, payload and pad).
  virtual HRESULT STDMETHODCALLTYPE SendRaw(TDFT_PACKET_HEADER* packet, ULONG lock) = 0;

 protected:
  ~ITdftTransmitter() = default;
};

struct ITdftReceiver : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER* header) = 0;
  // The payload may come in two pieces (data2 null and size2 0 when it comes in one).
  virtual HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                           const void* data2, ULONG size2) = 0;

 protected:
  ~ITdftReceiver() = default;
};

// The link's send buffer: the first and the last unit of a packet pass through it.
constexpr ULONG TDFT_SEND_BUFFER_SIZE = 2 * TDFT_PACKET_UNIT;
// The smallest receive buffer a link settles for; a longer packet may not arrive whole at a peer.
constexpr ULONG TDFT_SMALLEST_RECEIVE_BUFFER = 4u << 20;

// Writes one packet with `socket`: a payload shorter than 992 bytes as one unit built in
// sendBuffer; a longer one as the header with the first 992 payload bytes, then every further
// whole unit straight from the payload in one write, then the last partial unit zero-filled in
// sendBuffer. E_INVALIDARG for a null header, E_FAIL for a payload length without a payload or a
// write that moved less than asked.
HRESULT TdftWritePacket(ITdftSocket* socket, BYTE* sendBuffer, TDFT_PACKET_HEADER* header, const void* payload,
                        ULONGLONG senderLinkId);

// Writes a laid-out packet in one write. E_INVALIDARG for a null packet or one longer than a
// write can carry; E_FAIL when the write moved less.
HRESULT TdftWriteRawPacket(ITdftSocket* socket, TDFT_PACKET_HEADER* packet, ULONGLONG senderLinkId);

// A received header: S_OK when the magic is "TDft", the pad is the one the payload length needs and
// the whole packet fits `receiveLimit` bytes; E_FAIL otherwise, E_INVALIDARG for null.
HRESULT TdftCheckPacketHeader(const TDFT_PACKET_HEADER* header, ULONGLONG receiveLimit);

// Hands the packet to connections[header's index] when the magic is "TDft", the index is below
// TDFT_CONNECTION_COUNT, the opcode is not TDFT_OP_INVALID and that connection exists; drops it
// otherwise.
void TdftRoutePacket(ITdftReceiver* const connections[TDFT_CONNECTION_COUNT], const TDFT_PACKET_HEADER* header,
                     const void* data1, ULONG size1, const void* data2, ULONG size2);
