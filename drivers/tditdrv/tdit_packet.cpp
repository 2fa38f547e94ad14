#include "tdit_packet.h"

namespace {

USHORT ReadU16(const UCHAR* p) { return static_cast<USHORT>(p[0] | (p[1] << 8)); }

BOOLEAN HasMagic(const UCHAR* unit) {
  for (int i = 0; i < 4; ++i) {
    if (unit[i] != TDIT_MAGIC[i]) return FALSE;
  }
  return TRUE;
}

BOOLEAN FixedCountFits(UCHAR count, ULONG payloadLength, const TDIT_PACKET_LIMITS* limits) {
  return count != 0 && count <= limits->MaxNumConstDescriptors &&
         payloadLength == TDIT_FIXED_ENTRY_SIZE * count + TDIT_COUNT_WORD;
}

BOOLEAN VariableCountFits(UCHAR count, const TDIT_PACKET_LIMITS* limits) {
  return count != 0 && count <= limits->MaxNumVariableDescriptors;
}

}  // namespace

extern "C" TDIT_PACKET_CLASS TditCheckPacket(PUCHAR unit, ULONG bytesRead, const TDIT_PACKET_LIMITS* limits,
                                             TDIT_PACKET_VIEW* view) {
  // Only a magic that was read and is wrong tells that the peer is no engine.
  if (bytesRead < TDIT_HEADER_SIZE) return TditPacketIgnored;
  if (!HasMagic(unit)) return TditPacketNotTdit;
  ULONG payloadLength = ReadU16(unit + 8);
  ULONG total = TDIT_HEADER_SIZE + payloadLength + ReadU16(unit + 10);
  // Every packet is one unit: a longer one would take the next read for its rest.
  if (total != limits->UnitSize || TDIT_HEADER_SIZE + payloadLength > bytesRead) return TditPacketIgnored;
  view->Unit = unit;
  view->PayloadEnd = TDIT_HEADER_SIZE + payloadLength;
  view->Count = 0;
  UCHAR kind = unit[6] & TDIT_KIND_MASK;
  if (kind == (TDIT_KIND_HELLO & TDIT_KIND_MASK)) {
    return payloadLength >= TDIT_HELLO_PAYLOAD ? TditPacketHello : TditPacketIgnored;
  }
  if (payloadLength < TDIT_COUNT_WORD) return TditPacketIgnored;
  view->Count = unit[TDIT_HEADER_SIZE];
  switch (kind) {
    case TDIT_KIND_FIXED_INPUT:
    case TDIT_KIND_FIXED_CONTROL:
      return FixedCountFits(view->Count, payloadLength, limits) ? TditPacketEntries : TditPacketIgnored;
    case TDIT_KIND_VARIABLE:
      return VariableCountFits(view->Count, limits) ? TditPacketEntries : TditPacketIgnored;
    default:
      return TditPacketIgnored;
  }
}

extern "C" PTDIT_ENTRY TditEntryAt(const TDIT_PACKET_VIEW* view, ULONG offset, ULONG* nextOffset) {
  if (offset + TDIT_ENTRY_HEADER_SIZE > view->PayloadEnd) return nullptr;
  auto entry = reinterpret_cast<PTDIT_ENTRY>(view->Unit + offset);
  ULONG size;
  if ((entry->Type & TDIT_ENTRY_VARIABLE) != 0) {
    if ((ReadU16(view->Unit + offset + 2) & TDIT_ENTRY_MARKER) != TDIT_ENTRY_MARKER) return nullptr;
    size = TDIT_ENTRY_HEADER_SIZE + entry->Length;
  } else {
    if (entry->Length > TDIT_FIXED_PAYLOAD_MAX) return nullptr;
    size = TDIT_FIXED_ENTRY_SIZE;
  }
  if (offset + size > view->PayloadEnd) return nullptr;
  *nextOffset = offset + size;
  return entry;
}

extern "C" ULONG TditFinishPacket(PUCHAR unit, ULONG unitSize, UCHAR sequence, UCHAR kind, UCHAR status,
                                  ULONG payloadLength) {
  ULONG used = TDIT_HEADER_SIZE + payloadLength;
  ULONG total = (used + unitSize - 1) & ~(unitSize - 1);
  RtlCopyMemory(unit, TDIT_MAGIC, sizeof TDIT_MAGIC);
  unit[4] = 0;
  unit[5] = sequence;
  unit[6] = kind;
  unit[7] = status;
  unit[8] = static_cast<UCHAR>(payloadLength);
  unit[9] = static_cast<UCHAR>(payloadLength >> 8);
  unit[10] = static_cast<UCHAR>(total - used);
  unit[11] = static_cast<UCHAR>((total - used) >> 8);
  RtlZeroMemory(unit + used, total - used);
  return total;
}

extern "C" ULONG TditEncodeEntry(PUCHAR out, UCHAR type, const VOID* payload, ULONG size, BOOLEAN variable) {
  ULONG entrySize = variable ? TDIT_ENTRY_HEADER_SIZE + size : TDIT_FIXED_ENTRY_SIZE;
  RtlZeroMemory(out, entrySize);
  out[0] = variable ? static_cast<UCHAR>(type | TDIT_ENTRY_VARIABLE) : type;
  out[1] = static_cast<UCHAR>(size);
  out[2] = static_cast<UCHAR>(TDIT_ENTRY_MARKER);
  out[3] = static_cast<UCHAR>(TDIT_ENTRY_MARKER >> 8);
  RtlCopyMemory(out + TDIT_ENTRY_HEADER_SIZE, payload, size);
  return entrySize;
}
