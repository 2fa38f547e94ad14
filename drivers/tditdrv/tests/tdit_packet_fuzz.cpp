// Reads arbitrary bytes as a received unit under limits taken from the first bytes: every entry
// the reader hands out lies inside the unit and its payload, and no read leaves the unit (the
// sanitizers watch).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drivers/tditdrv/tdit_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  TDIT_PACKET_LIMITS limits{static_cast<ULONG>(64u << (data[0] % 7)), data[1], data[2]};
  std::vector<UCHAR> unit(data + 3, data + size);
  ULONG read = static_cast<ULONG>(unit.size() < limits.UnitSize ? unit.size() : limits.UnitSize);
  if (read == 0) return 0;
  TDIT_PACKET_VIEW view;
  if (TditCheckPacket(unit.data(), read, &limits, &view) != TditPacketEntries) return 0;
  if (view.PayloadEnd > read) std::abort();
  ULONG offset = TDIT_ENTRIES_OFFSET, next = 0;
  for (UCHAR i = 0; i < view.Count; ++i) {
    PTDIT_ENTRY entry = TditEntryAt(&view, offset, &next);
    if (entry == nullptr) break;
    if (next <= offset || next > view.PayloadEnd) std::abort();
    offset = next;
  }
  return 0;
}
