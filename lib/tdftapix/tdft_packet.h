// "TDft" packets: a 32-byte header, the payload and zeros up to a whole number of 1024-byte units.
#pragma once

#include <windows.h>

#include "tdft_packet_header.h"

constexpr ULONG TDFT_PACKET_UNIT = 1024;
constexpr ULONG TDFT_CONNECTION_COUNT = 3;

constexpr BYTE TDFT_OPCODE_MASK = 0x1F;
constexpr BYTE TDFT_OP_CANCEL = 0x40;
constexpr BYTE TDFT_OP_RESPONSE = 0x80;
// Opcode bits all ones: never delivered to a connection.
constexpr BYTE TDFT_OP_INVALID = 0x1F;

constexpr BYTE TDFT_OP_LINK_INFO = 1;
constexpr BYTE TDFT_OP_BYE = 3;
constexpr BYTE TDFT_OP_QUERY_INFO = 5;
constexpr BYTE TDFT_OP_ENUM = 6;
constexpr BYTE TDFT_OP_MAKE_FOLDER = 9;
constexpr BYTE TDFT_OP_DELETE = 10;
constexpr BYTE TDFT_OP_MOVE = 11;
constexpr BYTE TDFT_OP_COPY = 12;
constexpr BYTE TDFT_OP_COPY_FROM = 13;
constexpr BYTE TDFT_OP_COPY_TO = 14;
constexpr BYTE TDFT_OP_NOTIFICATION = 15;
constexpr BYTE TDFT_OP_MISCELLANEA = 16;

// The zeros that bring header and payload to a whole number of units.
constexpr ULONG TdftPadLength(ULONG payloadLength) {
  const ULONG r = static_cast<ULONG>((static_cast<ULONGLONG>(payloadLength) + TDFT_HEADER_SIZE) % TDFT_PACKET_UNIT);
  return r == 0 ? 0 : TDFT_PACKET_UNIT - r;
}

// Header, payload and pad, in 64 bits (a packet can be longer than 4 GiB).
constexpr ULONGLONG TdftPacketLength(const TDFT_PACKET_HEADER& header) {
  return static_cast<ULONGLONG>(TDFT_HEADER_SIZE) + header.PayloadLength + header.PadLength;
}

// Results carried in a response's RpCode; bit 7 marks an error.
constexpr BYTE TDFT_RPCODE_ERROR_CLASS = 0x80;
constexpr bool TdftIsErrorRpCode(BYTE rpCode) { return (rpCode & TDFT_RPCODE_ERROR_CLASS) != 0; }
constexpr BYTE TDFT_RPCODE_SUCCESS = 0;
constexpr BYTE TDFT_RPCODE_PEER_CHANGED = 2;
constexpr BYTE TDFT_RPCODE_NOT_IMPLEMENTED = 130;
constexpr BYTE TDFT_RPCODE_NO_INTERFACE = 131;
constexpr BYTE TDFT_RPCODE_FAIL = 133;
constexpr BYTE TDFT_RPCODE_INVALID_HANDLE = 135;
constexpr BYTE TDFT_RPCODE_OUT_OF_MEMORY = 136;
constexpr BYTE TDFT_RPCODE_INVALID_PARAMETER = 137;
