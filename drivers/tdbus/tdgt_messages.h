// The "TDgt" display messages the frame sender writes on data channel 0: every message is one
// 1024-byte header block (all bytes not named are 0), a frame update is followed by its payload
// padded with zeros to a whole number of 1024-byte units, so the peer reads fixed blocks.
// Little-endian; the display id sits at offset 6, so the fields are written byte by byte.
#pragma once

#include <wdm.h>

constexpr ULONG kTdgtMagic = 0x74674454;  // "TDgt"
constexpr ULONG kTdgtUnit = 1024;

enum TDGT_MESSAGE_TYPE : USHORT {
  TDGT_MODE_SET = 1,
  TDGT_DISPLAY_POWER = 2,
  TDGT_FRAME_UPDATE = 3,
};

enum TDGT_PIXEL_CODE : UCHAR {
  TDGT_PIXEL_RGB24 = 1,   // B, G, R, rows of width x 3 bytes
  TDGT_PIXEL_RGB565 = 2,  // rows of width x 2 bytes
  TDGT_PIXEL_JPEG = 0x80,
};

// Byte offsets of the header fields.
enum TDGT_FIELD : ULONG {
  TdgtMagicAt = 0,
  TdgtTypeAt = 4,
  TdgtDisplayIdAt = 6,
  // TDGT_MODE_SET
  TdgtModeWidthAt = 10,
  TdgtModeHeightAt = 12,
  TdgtModeBppAt = 14,
  TdgtModePitchAt = 16,
  TdgtModeRotationAt = 18,
  // TDGT_DISPLAY_POWER
  TdgtPowerOnAt = 10,
  // TDGT_FRAME_UPDATE
  TdgtPixelCodeAt = 10,
  TdgtRegionXAt = 14,
  TdgtRegionYAt = 16,
  TdgtRegionWidthAt = 18,
  TdgtRegionHeightAt = 20,
  TdgtRegionWidthAgainAt = 24,
  TdgtRegionHeightAgainAt = 26,
  TdgtPayloadLengthAt = 28,
  TdgtPayloadLengthAgainAt = 32,
  TdgtRegionOffsetAt = 36,
};

struct TDGT_MODE {
  ULONG Width;
  ULONG Height;
  ULONG Bpp;
  ULONG Pitch;  // the pitch given with the mode
  ULONG Rotation;
};

struct TDGT_REGION {
  ULONG X;
  ULONG Y;
  ULONG Width;
  ULONG Height;
  ULONG PayloadLength;
  UCHAR PixelCode;
  ULONG FrameWidth;  // the display's width for the byte offset
  ULONG Bpp;
};

// Each fills the whole 1024-byte `header`.
VOID BuildModeSetHeader(UCHAR* header, LONG displayId, const TDGT_MODE& mode);
VOID BuildPowerHeader(UCHAR* header, LONG displayId, bool on);
VOID BuildFrameUpdateHeader(UCHAR* header, LONG displayId, const TDGT_REGION& region);

// The payload length rounded up to whole 1024-byte units.
constexpr ULONG TdgtPaddedLength(ULONG length) { return (length + kTdgtUnit - 1) & ~(kTdgtUnit - 1); }

// Zeros the bytes between `length` and its padded length, so no stale staging memory goes out.
// The buffer must hold TdgtPaddedLength(length) bytes.
VOID ZeroTdgtPadding(UCHAR* payload, ULONG length);
