#include "tdap_display_descriptor.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace tdap {
namespace {

bool ModeBefore(const TDBUS_DISPLAY_MODE& a, const TDBUS_DISPLAY_MODE& b) {
  return std::tie(a.Width, a.Height, a.BitsPerPixel, a.Frequency) <
         std::tie(b.Width, b.Height, b.BitsPerPixel, b.Frequency);
}

bool SameMode(const TDBUS_DISPLAY_MODE& a, const TDBUS_DISPLAY_MODE& b) {
  return !ModeBefore(a, b) && !ModeBefore(b, a);
}

ULONG ReadHostU32(const BYTE* at) {
  ULONG value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

}  // namespace

ULONG DescriptorSize(ULONG countedModes) {
  const ULONGLONG bytes = kDescriptorHeaderSize + 8ull * countedModes + kDescriptorEdidArea;
  return static_cast<ULONG>((bytes + kDescriptorUnit - 1) / kDescriptorUnit * kDescriptorUnit);
}

std::vector<TDBUS_DISPLAY_MODE> AscendingUniqueModes(const std::vector<TDBUS_DISPLAY_MODE>& modes) {
  std::vector<TDBUS_DISPLAY_MODE> sorted = modes;
  std::sort(sorted.begin(), sorted.end(), ModeBefore);
  sorted.erase(std::unique(sorted.begin(), sorted.end(), SameMode), sorted.end());
  return sorted;
}

std::vector<BYTE> BuildDisplayDescriptor(ULONG displayId, const std::vector<TDBUS_DISPLAY_MODE>& modes,
                                         const BYTE* edid, ULONG edidLength) {
  std::vector<TDBUS_DISPLAY_MODE> listed = AscendingUniqueModes(modes);
  const ULONG counted = std::min<ULONG>(static_cast<ULONG>(modes.size()), kMaxDescriptorModes);
  if (listed.size() > counted) listed.erase(listed.begin(), listed.end() - counted);
  if (edid == nullptr) edidLength = 0;
  edidLength = std::min(edidLength, kDescriptorEdidArea);

  std::vector<BYTE> descriptor(DescriptorSize(counted), 0);
  const TD_DISPLAY_DESCRIPTOR header{displayId, static_cast<ULONG>(listed.size()), edidLength};
  std::memcpy(descriptor.data(), &header, sizeof(header));
  BYTE* at = descriptor.data() + kDescriptorHeaderSize;
  if (!listed.empty()) std::memcpy(at, listed.data(), listed.size() * sizeof(TDBUS_DISPLAY_MODE));
  at += listed.size() * sizeof(TDBUS_DISPLAY_MODE);
  if (edidLength != 0) std::memcpy(at, edid, edidLength);
  return descriptor;
}

std::vector<TDBUS_DISPLAY_MODE> DescriptorModes(const BYTE* descriptor) {
  std::vector<TDBUS_DISPLAY_MODE> modes(ReadHostU32(descriptor + 4));
  if (!modes.empty())
    std::memcpy(modes.data(), descriptor + kDescriptorHeaderSize, modes.size() * sizeof(TDBUS_DISPLAY_MODE));
  return modes;
}

bool IsWellFormedDescriptor(const BYTE* descriptor, ULONG length, ULONG announcedLength) {
  if (descriptor == nullptr || length != announcedLength || length % kDescriptorUnit != 0 ||
      length < kDescriptorHeaderSize + kDescriptorEdidArea)
    return false;
  const ULONG displayId = ReadHostU32(descriptor), modeCount = ReadHostU32(descriptor + 4),
              edidLength = ReadHostU32(descriptor + 8);
  if (displayId > kMaxDisplayId || edidLength > kDescriptorEdidArea) return false;
  return kDescriptorHeaderSize + 8ull * modeCount + kDescriptorEdidArea <= length;
}

}  // namespace tdap
