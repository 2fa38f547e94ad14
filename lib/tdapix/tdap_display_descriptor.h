// The TdDisplayDescriptor that announces one monitor to the peer and, unchanged, to the peer's bus
// driver: a 12-byte header (display id, mode count, EDID length), the 32-bit modes ascending by
// width, height, bits per pixel and frequency with no two equal, the EDID, zeros up to the size.
//
// The size is (12 + 8m + 512) rounded up to a multiple of 128, m being the modes counted before
// duplicates were dropped, so a reader always finds a 512-byte EDID area behind the mode list.
// Its length travels in 16 bits: a longer mode list is cut, the largest modes kept.
#pragma once

#include <windows.h>

#include <vector>

#include "tdbus_ioctl.h"

namespace tdap {

constexpr ULONG kDescriptorHeaderSize = sizeof(TD_DISPLAY_DESCRIPTOR);
constexpr ULONG kDescriptorEdidArea = 512;
constexpr ULONG kDescriptorUnit = 128;
constexpr ULONG kMaxDisplayId = 31;
// The most modes whose descriptor length still fits 16 bits.
constexpr ULONG kMaxDescriptorModes =
    ((0xFFFFu / kDescriptorUnit) * kDescriptorUnit - kDescriptorHeaderSize - kDescriptorEdidArea) /
    sizeof(TDBUS_DISPLAY_MODE);

// The descriptor size for `countedModes` modes (duplicates counted).
ULONG DescriptorSize(ULONG countedModes);

// `modes` ascending by (width, height, bits per pixel, frequency), each mode once.
std::vector<TDBUS_DISPLAY_MODE> AscendingUniqueModes(const std::vector<TDBUS_DISPLAY_MODE>& modes);

// The descriptor of display `displayId` with the accepted `modes` (as enumerated, duplicates
// included) and `edidLength` bytes of `edid` (at most 512 are written).
std::vector<BYTE> BuildDisplayDescriptor(ULONG displayId, const std::vector<TDBUS_DISPLAY_MODE>& modes,
                                         const BYTE* edid, ULONG edidLength);

// The mode entries of a descriptor that is known to be well formed.
std::vector<TDBUS_DISPLAY_MODE> DescriptorModes(const BYTE* descriptor);

// Whether `length` bytes from the peer are a descriptor a reader may use: id below 32, an EDID of
// at most 512 bytes, a whole number of 128-byte units holding the header, its modes and a 512-byte
// EDID area, and the length the attach payload announced.
bool IsWellFormedDescriptor(const BYTE* descriptor, ULONG length, ULONG announcedLength);

}  // namespace tdap
