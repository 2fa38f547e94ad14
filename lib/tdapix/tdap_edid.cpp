#include "tdap_edid.h"

#include <cstring>

namespace tdap {
namespace {

constexpr BYTE kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr ULONG kDescriptorOffsets[4] = {54, 72, 90, 108};
constexpr ULONG kDescriptorSize = 18;
constexpr BYTE kRangeLimitsTag[4] = {0x00, 0x00, 0x00, 0xFD};
// 50-75 Hz vertical, 24-82 kHz horizontal, 210 MHz, no secondary timing formula.
constexpr BYTE kLinkRangeLimits[kDescriptorSize] = {0x00, 0x00, 0x00, 0xFD, 0x00, 0x32, 0x4B, 0x18, 0x52,
                                                    0x15, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
constexpr BYTE kBaseBlockStart[35] = {
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,  // header
    0x2E, 0xD4,                                      // "KVT"
    0x20, 0x18,                                      // product 0x1820
    0x40, 0xE2, 0x01, 0x00,                          // serial number 123456
    1,    22,                                        // week 1 of 2012
    1,    3,                                         // version 1.3
    0x0E, 48,   27,   0x78, 0x2E,                    // input, 48 x 27 cm, gamma 2.2, features
    0x35, 0x85, 0xA6, 0x56, 0x48, 0x9A, 0x24, 0x12, 0x50, 0x54};
constexpr USHORT kImageWidthMm = 480, kImageHeightMm = 270;
constexpr BYTE kTimingFlags = 0x1E;

struct EstablishedTiming {
  USHORT width, height, frequency;
  BYTE byte, bit;
};
constexpr EstablishedTiming kEstablished[] = {
    {640, 480, 60, 35, 5},  {640, 480, 67, 35, 4},  {640, 480, 72, 35, 3},  {640, 480, 75, 35, 2},
    {800, 600, 56, 35, 1},  {800, 600, 60, 35, 0},  {800, 600, 72, 36, 7},  {800, 600, 75, 36, 6},
    {832, 624, 75, 36, 5},  {1024, 768, 60, 36, 3}, {1024, 768, 70, 36, 2}, {1024, 768, 75, 36, 1},
    {1280, 1024, 75, 36, 0}};

struct DetailedTiming {
  ULONG pixelClock, hActive, hBlank, vActive, vBlank, hSyncOffset, hSyncWidth, vSyncOffset, vSyncWidth;
};

DetailedTiming TimingOf(const TDBUS_DISPLAY_MODE& mode) {
  const ULONG w = mode.Width, h = mode.Height;
  const ULONG ht = w <= 1600 ? w * 132 / 100 : w * 111 / 100;
  const ULONG vt = w <= 1600 ? h * 104 / 100 : h * 1028 / 1000;
  DetailedTiming t{};
  t.pixelClock = static_cast<ULONG>(static_cast<ULONGLONG>(vt) * ht * mode.Frequency / 10000);
  t.hActive = w;
  t.vActive = h;
  t.hBlank = ht - w;
  t.vBlank = vt - h;
  t.hSyncWidth = t.hBlank / 4;
  t.hSyncOffset = (t.hBlank - t.hBlank / 4) / 4;
  t.vSyncWidth = t.vBlank / 4;
  t.vSyncOffset = (t.vBlank - t.vBlank / 4) / 4;
  return t;
}

// Every field within the bits the descriptor gives it.
bool TimingFits(const DetailedTiming& t) {
  return t.pixelClock <= 0xFFFF && t.hActive <= 0xFFF && t.hBlank <= 0xFFF && t.vActive <= 0xFFF &&
         t.vBlank <= 0xFFF && t.hSyncOffset <= 0x3FF && t.hSyncWidth <= 0x3FF && t.vSyncOffset <= 0x3F &&
         t.vSyncWidth <= 0x3F;
}

void WriteTiming(BYTE* d, const DetailedTiming& t) {
  d[0] = static_cast<BYTE>(t.pixelClock);
  d[1] = static_cast<BYTE>(t.pixelClock >> 8);
  d[2] = static_cast<BYTE>(t.hActive);
  d[3] = static_cast<BYTE>(t.hBlank);
  d[4] = static_cast<BYTE>(((t.hActive >> 8) & 0xF) << 4 | ((t.hBlank >> 8) & 0xF));
  d[5] = static_cast<BYTE>(t.vActive);
  d[6] = static_cast<BYTE>(t.vBlank);
  d[7] = static_cast<BYTE>(((t.vActive >> 8) & 0xF) << 4 | ((t.vBlank >> 8) & 0xF));
  d[8] = static_cast<BYTE>(t.hSyncOffset);
  d[9] = static_cast<BYTE>(t.hSyncWidth);
  d[10] = static_cast<BYTE>((t.vSyncOffset & 0xF) << 4 | (t.vSyncWidth & 0xF));
  d[11] = static_cast<BYTE>(((t.hSyncOffset >> 8) & 3) << 6 | ((t.hSyncWidth >> 8) & 3) << 4 |
                            ((t.vSyncOffset >> 4) & 3) << 2 | ((t.vSyncWidth >> 4) & 3));
  d[12] = static_cast<BYTE>(kImageWidthMm);
  d[13] = static_cast<BYTE>(kImageHeightMm);
  d[14] = static_cast<BYTE>(((kImageWidthMm >> 8) & 0xF) << 4 | ((kImageHeightMm >> 8) & 0xF));
  d[17] = kTimingFlags;
}

// The index of the preferred mode, -1 when no mode's detailed timing fits.
LONG PreferredIndex(const TDBUS_DISPLAY_MODE* modes, ULONG count) {
  for (LONG i = static_cast<LONG>(count) - 1; i >= 1; --i)
    if (modes[i].BitsPerPixel == 32 && TimingFits(TimingOf(modes[i]))) return i;
  return count > 0 && TimingFits(TimingOf(modes[0])) ? 0 : -1;
}

bool SetEstablishedBit(BYTE* block, const TDBUS_DISPLAY_MODE& mode) {
  for (const EstablishedTiming& e : kEstablished) {
    if (e.width == mode.Width && e.height == mode.Height && e.frequency == mode.Frequency) {
      block[e.byte] |= static_cast<BYTE>(1u << e.bit);
      return true;
    }
  }
  return false;
}

// The aspect code of a standard timing, or -1 when the height matches none of its ratios.
int AspectCode(ULONG width, ULONG height) {
  if (height == width * 10 / 16) return 0x00;
  if (height == width * 9 / 16) return 0xC0;
  if (height == width * 4 / 5) return 0x80;
  if (height == width * 3 / 4) return 0x40;
  return -1;
}

bool WriteStandardTiming(BYTE* entry, const TDBUS_DISPLAY_MODE& mode) {
  const int aspect = AspectCode(mode.Width, mode.Height);
  // The entry holds widths 256 to 2288 in steps of 8 and 60 to 123 Hz.
  if (aspect < 0 || mode.Width < 256 || mode.Width > 2288 || mode.Frequency < 60 || mode.Frequency > 123)
    return false;
  entry[0] = static_cast<BYTE>((mode.Width - 248) / 8);
  entry[1] = static_cast<BYTE>(aspect | (mode.Frequency - 60));
  return true;
}

void WriteTimingsBelow(BYTE* block, const TDBUS_DISPLAY_MODE* modes, LONG preferred) {
  ULONG standard = 0;
  for (LONG i = preferred - 1; i >= 0; --i) {
    const TDBUS_DISPLAY_MODE& m = modes[i];
    if (m.Width < 640 || m.Height < 480 || m.BitsPerPixel != 32 || m.Frequency < 60) continue;
    if (SetEstablishedBit(block, m)) continue;
    if (standard < 8 && WriteStandardTiming(block + 38 + 2 * standard, m)) ++standard;
  }
}

void WriteTextDescriptor(BYTE* d, BYTE tag, const char* text) {
  if (text == nullptr) return;
  d[3] = tag;
  ULONG at = 5, used = 0;
  while (used < 12 && text[used] != '\0' && text[used] != '\n') d[at++] = static_cast<BYTE>(text[used++]);
  if (at < kDescriptorSize) d[at++] = 0x0A;
  while (at < kDescriptorSize) d[at++] = 0x20;
}

}  // namespace

BYTE EdidChecksum(const BYTE* block) {
  BYTE sum = 0;
  for (ULONG i = 0; i < kEdidBlockSize - 1; ++i) sum = static_cast<BYTE>(sum + block[i]);
  return static_cast<BYTE>(0x100 - sum);
}

bool IsUsableRegistryEdid(const BYTE* edid, ULONG length) {
  if (edid == nullptr || length < kEdidBlockSize || std::memcmp(edid, kHeader, sizeof(kHeader)) != 0) return false;
  return edid[18] * 256u + edid[19] < 0x104;
}

bool RewriteRangeLimits(BYTE* edid) {
  bool replaced = false;
  for (ULONG offset : kDescriptorOffsets) {
    if (std::memcmp(edid + offset, kRangeLimitsTag, sizeof(kRangeLimitsTag)) != 0) continue;
    std::memcpy(edid + offset, kLinkRangeLimits, kDescriptorSize);
    replaced = true;
  }
  if (replaced) edid[127] = EdidChecksum(edid);
  return replaced;
}

void BuildSyntheticEdid(BYTE* buffer, ULONG size, const TDBUS_DISPLAY_MODE* modes, ULONG count, const char* name,
                        const char* serial) {
  std::memset(buffer, 0, size);
  std::memcpy(buffer, kBaseBlockStart, sizeof(kBaseBlockStart));
  for (ULONG i = 0; i < 8; ++i) buffer[38 + 2 * i] = buffer[39 + 2 * i] = 0x01;

  const LONG preferred = modes != nullptr ? PreferredIndex(modes, count) : -1;
  DetailedTiming timing{};
  if (preferred >= 0) timing = TimingOf(modes[preferred]);
  WriteTiming(buffer + 54, timing);
  if (preferred > 0) WriteTimingsBelow(buffer, modes, preferred);

  WriteTextDescriptor(buffer + 72, 0xFF, serial);
  std::memcpy(buffer + 90, kLinkRangeLimits, kDescriptorSize);
  WriteTextDescriptor(buffer + 108, 0xFC, name);
  buffer[127] = EdidChecksum(buffer);
}

}  // namespace tdap
