#include "tdap_frame_message.h"

namespace tdap {

USHORT ReadU16(const BYTE* at) { return static_cast<USHORT>(at[0] | at[1] << 8); }

ULONG ReadU32(const BYTE* at) {
  return static_cast<ULONG>(at[0]) | static_cast<ULONG>(at[1]) << 8 | static_cast<ULONG>(at[2]) << 16 |
         static_cast<ULONG>(at[3]) << 24;
}

TdFrameRegion ReadFrameRegion(const BYTE* regionHeader) {
  TdFrameRegion region;
  region.displayId = ReadU32(regionHeader);
  region.pixelCode = regionHeader[4];
  region.x = ReadU16(regionHeader + 8);
  region.y = ReadU16(regionHeader + 10);
  region.width = ReadU16(regionHeader + 12);
  region.height = ReadU16(regionHeader + 14);
  region.rawStride = ReadU16(regionHeader + 16);
  region.payloadLength = ReadU32(regionHeader + 26);
  return region;
}

}  // namespace tdap
