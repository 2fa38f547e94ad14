#include "tdgt_messages.h"

#include <cstring>

namespace {

VOID Put16(UCHAR* header, ULONG at, ULONG value) {
  header[at] = static_cast<UCHAR>(value);
  header[at + 1] = static_cast<UCHAR>(value >> 8);
}

VOID Put32(UCHAR* header, ULONG at, ULONG value) {
  Put16(header, at, value & 0xFFFF);
  Put16(header, at + 2, value >> 16);
}

VOID StartHeader(UCHAR* header, TDGT_MESSAGE_TYPE type, LONG displayId) {
  std::memset(header, 0, kTdgtUnit);
  Put32(header, TdgtMagicAt, kTdgtMagic);
  Put16(header, TdgtTypeAt, type);
  Put32(header, TdgtDisplayIdAt, static_cast<ULONG>(displayId));
}

}  // namespace

VOID BuildModeSetHeader(UCHAR* header, LONG displayId, const TDGT_MODE& mode) {
  StartHeader(header, TDGT_MODE_SET, displayId);
  Put16(header, TdgtModeWidthAt, mode.Width);
  Put16(header, TdgtModeHeightAt, mode.Height);
  Put16(header, TdgtModeBppAt, mode.Bpp);
  Put16(header, TdgtModePitchAt, mode.Pitch);
  header[TdgtModeRotationAt] = static_cast<UCHAR>(mode.Rotation);
}

VOID BuildPowerHeader(UCHAR* header, LONG displayId, bool on) {
  StartHeader(header, TDGT_DISPLAY_POWER, displayId);
  header[TdgtPowerOnAt] = on ? 1 : 0;
}

VOID BuildFrameUpdateHeader(UCHAR* header, LONG displayId, const TDGT_REGION& region) {
  StartHeader(header, TDGT_FRAME_UPDATE, displayId);
  header[TdgtPixelCodeAt] = region.PixelCode;
  Put16(header, TdgtRegionXAt, region.X);
  Put16(header, TdgtRegionYAt, region.Y);
  Put16(header, TdgtRegionWidthAt, region.Width);
  Put16(header, TdgtRegionHeightAt, region.Height);
  Put16(header, TdgtRegionWidthAgainAt, region.Width);
  Put16(header, TdgtRegionHeightAgainAt, region.Height);
  Put32(header, TdgtPayloadLengthAt, region.PayloadLength);
  Put32(header, TdgtPayloadLengthAgainAt, region.PayloadLength);
  const ULONGLONG offset =
      (static_cast<ULONGLONG>(region.X) + static_cast<ULONGLONG>(region.Y) * region.FrameWidth) * (region.Bpp / 8);
  Put32(header, TdgtRegionOffsetAt, static_cast<ULONG>(offset));
}

VOID ZeroTdgtPadding(UCHAR* payload, ULONG length) {
  std::memset(payload + length, 0, TdgtPaddedLength(length) - length);
}
