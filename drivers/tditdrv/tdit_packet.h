// The "TDit" packets the two input link engines exchange on data channel 3: every packet is one
// unit of PhysicalPacketSize bytes, a 12-byte header, a payload and zero padding. The reader here
// checks a received unit against the limits of its own engine and walks the entries so that no
// entry reaches past the payload and no payload past the unit, whatever the peer wrote.
#pragma once

#include <wdm.h>

#include "tdit_client_interface.h"

constexpr UCHAR TDIT_MAGIC[4] = {'T', 'D', 'i', 't'};

// Packet kinds (the receiver looks at kind AND 0x1F).
constexpr UCHAR TDIT_KIND_HELLO = 0x01;
constexpr UCHAR TDIT_KIND_HELLO_ANSWER = 0x81;
constexpr UCHAR TDIT_KIND_FIXED_INPUT = 0x03;
constexpr UCHAR TDIT_KIND_FIXED_CONTROL = 0x04;
constexpr UCHAR TDIT_KIND_VARIABLE = 0x05;
constexpr UCHAR TDIT_KIND_MASK = 0x1F;

// Hello answer of a side that has not accepted a version-1 hello from its peer.
constexpr UCHAR TDIT_HELLO_NOT_ACCEPTED = 0x85;
constexpr UCHAR TDIT_HELLO_VERSION = 1;
constexpr UCHAR TDIT_CAPABILITY_VARIABLE = 0x02;

// Message types: tdit_client_interface.h; a variable entry has bit 7 set as well.
constexpr UCHAR TDIT_ENTRY_VARIABLE = 0x80;
constexpr UCHAR TDIT_ENTRY_INPUT = 0x10;
constexpr UCHAR TDIT_ENTRY_CONTROL = 0x20;

constexpr USHORT TDIT_ENTRY_MARKER = 0x4449;
constexpr ULONG TDIT_HEADER_SIZE = 12;
constexpr ULONG TDIT_HELLO_PAYLOAD = 16;
// The entry count and three zero bytes that precede the entries.
constexpr ULONG TDIT_ENTRIES_OFFSET = 16;
constexpr ULONG TDIT_COUNT_WORD = 4;
constexpr ULONG TDIT_FIXED_ENTRY_SIZE = 28;
constexpr ULONG TDIT_FIXED_PAYLOAD_MAX = 24;
constexpr ULONG TDIT_ENTRY_HEADER_SIZE = 4;
// A variable entry's length is one byte.
constexpr ULONG TDIT_VARIABLE_PAYLOAD_MAX = 255;

#pragma pack(push, 1)
typedef struct _TDIT_PACKET_HEADER {
  UCHAR Magic[4];
  UCHAR Zero;
  UCHAR Sequence;
  UCHAR Kind;
  UCHAR Status;
  USHORT PayloadLength;
  USHORT PaddingLength;
} TDIT_PACKET_HEADER, *PTDIT_PACKET_HEADER;
static_assert(sizeof(TDIT_PACKET_HEADER) == 12);

typedef struct _TDIT_HELLO {
  UCHAR Version;
  UCHAR Capabilities;
  UCHAR DisableFilterMask;
  UCHAR Zero;
  ULONG Zero2;
  ULONG64 ChannelHandle;
} TDIT_HELLO, *PTDIT_HELLO;
static_assert(sizeof(TDIT_HELLO) == 16);

#pragma pack(pop)

// What a receiving engine accepts.
typedef struct _TDIT_PACKET_LIMITS {
  ULONG UnitSize;  // PhysicalPacketSize
  UCHAR MaxNumConstDescriptors;
  UCHAR MaxNumVariableDescriptors;
} TDIT_PACKET_LIMITS;

typedef enum _TDIT_PACKET_CLASS {
  TditPacketNotTdit,  // wrong magic: the peer is not an engine
  TditPacketIgnored,  // malformed or of an unknown kind
  TditPacketHello,    // hello or answer with a whole hello payload
  TditPacketEntries,  // entry packet whose count and lengths agree with the limits
} TDIT_PACKET_CLASS;

// One checked unit: its header and, for entry packets, the bounds of the entries.
typedef struct _TDIT_PACKET_VIEW {
  PUCHAR Unit;
  ULONG PayloadEnd;  // offset just past the payload, never past the bytes read
  UCHAR Count;
} TDIT_PACKET_VIEW;

extern "C" {

// Classifies the `bytesRead` bytes at `unit` (a read of one unit).
TDIT_PACKET_CLASS TditCheckPacket(PUCHAR unit, ULONG bytesRead, const TDIT_PACKET_LIMITS* limits,
                                  TDIT_PACKET_VIEW* view);

// The entry at `offset` of a checked entry packet when it lies wholly inside the payload (a fixed
// entry: 28 bytes and a length of at most 24; a variable one: 4 + its length, its marker intact),
// with the offset of the next entry; null otherwise, which ends the packet.
PTDIT_ENTRY TditEntryAt(const TDIT_PACKET_VIEW* view, ULONG offset, ULONG* nextOffset);

// Writes the header of a packet of `payloadLength` bytes into the unit of `unitSize` bytes (a power
// of two) and zeroes the padding; the packet's total length.
ULONG TditFinishPacket(PUCHAR unit, ULONG unitSize, UCHAR sequence, UCHAR kind, UCHAR status, ULONG payloadLength);

// Encodes one entry at `out`: fixed entries take 28 bytes, payload zero-padded to 24; variable
// entries 4 + size. The entry's size in bytes.
ULONG TditEncodeEntry(PUCHAR out, UCHAR type, const VOID* payload, ULONG size, BOOLEAN variable);
}
