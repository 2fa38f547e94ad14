// The bus driver's "TDgt" display messages as the slave graphic reads them from data channel 0:
// a 1024-byte header, and for a frame update its payload padded to whole 1024-byte units. A
// viewer takes a frame update's region from the header's display id on.
#pragma once

#include <windows.h>

namespace tdap {

constexpr ULONG kTdgtMagicValue = 0x74674454;  // "TDgt"
constexpr ULONG kTdgtHeaderSize = 1024;
constexpr ULONG kTdgtRegionAt = 6;  // where a viewer's region header begins in the message

enum TdgtType : USHORT { kTdgtModeSet = 1, kTdgtDisplayPower = 2, kTdgtFrameUpdate = 3 };
enum TdgtPixels : BYTE { kTdgtRaw24 = 1, kTdgtJpeg = 0x80 };

// Message offsets.
constexpr ULONG kTdgtTypeAt = 4;
constexpr ULONG kTdgtDisplayIdAt = 6;
constexpr ULONG kTdgtModeAt = 10;        // u16 width, height, bits per pixel, pitch; u8 rotation 0..3
constexpr ULONG kTdgtModeRotationAt = 18;
constexpr ULONG kTdgtPowerOnAt = 10;
constexpr ULONG kTdgtPayloadLengthAt = 32;

// A frame update's region, from its region header.
struct TdFrameRegion {
  ULONG displayId;
  BYTE pixelCode;
  USHORT x, y, width, height;
  USHORT rawStride;  // 0: width x 3
  ULONG payloadLength;
};

TdFrameRegion ReadFrameRegion(const BYTE* regionHeader);
USHORT ReadU16(const BYTE* at);
ULONG ReadU32(const BYTE* at);

// The bytes a payload of `length` takes on the channel.
constexpr ULONGLONG PayloadOnChannel(ULONG length) {
  return (static_cast<ULONGLONG>(length) + kTdgtHeaderSize - 1) & ~static_cast<ULONGLONG>(kTdgtHeaderSize - 1);
}

// The wire's rotation 0..3 as the display configuration numbers it (1 identity .. 4 three
// quarters); anything above 3 is taken as no turn.
constexpr BYTE PeerRotationOf(BYTE wire) { return wire <= 3 ? static_cast<BYTE>(wire + 1) : 1; }

}  // namespace tdap
