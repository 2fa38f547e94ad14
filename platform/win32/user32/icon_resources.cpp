#include "icon_resources.h"

#include "dib_reader.h"

namespace platform::win32::user32 {
namespace {

constexpr size_t kDirectoryHeader = 6;
constexpr size_t kFileEntry = 16;
constexpr size_t kGroupEntry = 14;
constexpr WORD kIconType = 1;
constexpr WORD kCursorType = 2;

WORD Read16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Read32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

LONG Side(BYTE stored) { return stored == 0 ? 256 : stored; }

// The entry count of a directory of this kind whose entries all fit in `size`; 0 when malformed.
size_t EntryCount(const BYTE* bytes, size_t size, bool isIcon, size_t entrySize) {
  if (bytes == nullptr || size < kDirectoryHeader) return 0;
  if (Read16(bytes) != 0 || Read16(bytes + 2) != (isIcon ? kIconType : kCursorType)) return 0;
  size_t count = Read16(bytes + 4);
  if (kDirectoryHeader + count * entrySize > size) return 0;
  return count;
}

bool IsPng(const BYTE* bytes, size_t size) {
  static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size < sizeof(kSignature)) return false;
  for (size_t i = 0; i < sizeof(kSignature); ++i) {
    if (bytes[i] != kSignature[i]) return false;
  }
  return true;
}

// The bit count a DIB's header gives (0 for no DIB: PNG or too short).
WORD DibBitCount(const BYTE* bytes, size_t size) {
  if (IsPng(bytes, size) || size < 16) return 0;
  return Read16(bytes + 14);
}

IconImage ImageOfDib(DibPixels dib) {
  IconImage image;
  image.width = dib.width;
  image.height = dib.height;
  image.bitsPerPixel = dib.bitCount == 1 ? 1 : 32;
  image.alpha = dib.bitCount == 32 && AnyAlpha(dib.pixels);
  image.pixels = std::move(dib.pixels);
  image.mask = std::move(dib.mask);
  return image;
}

LONG Distance(LONG a, LONG b) { return a > b ? a - b : b - a; }

}  // namespace

bool ReadFileDirectory(const BYTE* bytes, size_t size, bool isIcon, std::vector<IconEntry>* entries) {
  size_t count = EntryCount(bytes, size, isIcon, kFileEntry);
  if (count == 0) return false;
  entries->clear();
  for (size_t i = 0; i < count; ++i) {
    const BYTE* p = bytes + kDirectoryHeader + i * kFileEntry;
    IconEntry entry;
    entry.width = Side(p[0]);
    entry.height = Side(p[1]);
    entry.bytes = Read32(p + 8);
    entry.offsetOrId = Read32(p + 12);
    if (entry.offsetOrId > size || entry.bytes > size - entry.offsetOrId) return false;
    if (!isIcon) entry.hotSpot = POINT{Read16(p + 4), Read16(p + 6)};
    entry.bitCount = DibBitCount(bytes + entry.offsetOrId, entry.bytes);
    entries->push_back(entry);
  }
  return true;
}

bool ReadGroupDirectory(const BYTE* bytes, size_t size, bool isIcon, std::vector<IconEntry>* entries) {
  size_t count = EntryCount(bytes, size, isIcon, kGroupEntry);
  if (count == 0) return false;
  entries->clear();
  for (size_t i = 0; i < count; ++i) {
    const BYTE* p = bytes + kDirectoryHeader + i * kGroupEntry;
    IconEntry entry;
    if (isIcon) {
      entry.width = Side(p[0]);
      entry.height = Side(p[1]);
    } else {
      entry.width = Read16(p);
      entry.height = Read16(p + 2) / 2;
    }
    entry.bitCount = Read16(p + 6);
    entry.bytes = Read32(p + 8);
    entry.offsetOrId = Read16(p + 12);
    entries->push_back(entry);
  }
  return true;
}

INT ChooseEntry(const std::vector<IconEntry>& entries, LONG width, LONG height) {
  INT best = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const IconEntry& entry = entries[i];
    if (entry.bitCount == 0 || entry.width <= 0 || entry.height <= 0) continue;
    if (best < 0) {
      best = static_cast<INT>(i);
      continue;
    }
    const IconEntry& chosen = entries[static_cast<size_t>(best)];
    LONG distance = Distance(entry.width, width) + Distance(entry.height, height);
    LONG chosenDistance = Distance(chosen.width, width) + Distance(chosen.height, height);
    bool better = distance < chosenDistance ||
                  (distance == chosenDistance && entry.width > chosen.width) ||
                  (distance == chosenDistance && entry.width == chosen.width && entry.bitCount > chosen.bitCount);
    if (better) best = static_cast<INT>(i);
  }
  return best;
}

bool ReadResourceImage(const BYTE* bytes, size_t size, bool isIcon, IconImage* image, POINT* hotSpot) {
  if (bytes == nullptr) return false;
  if (!isIcon) {
    if (size < 4) return false;
    *hotSpot = POINT{Read16(bytes), Read16(bytes + 2)};
    bytes += 4;
    size -= 4;
  }
  DibPixels dib;
  if (IsPng(bytes, size) || !ReadIconDib(bytes, size, &dib)) return false;
  *image = ImageOfDib(std::move(dib));
  if (isIcon) *hotSpot = POINT{image->width / 2, image->height / 2};
  return true;
}

bool ReadIconFile(const BYTE* bytes, size_t size, bool isIcon, LONG width, LONG height, IconImage* image,
                  POINT* hotSpot) {
  std::vector<IconEntry> entries;
  if (!ReadFileDirectory(bytes, size, isIcon, &entries)) return false;
  INT chosen = ChooseEntry(entries, width, height);
  if (chosen < 0) return false;
  const IconEntry& entry = entries[static_cast<size_t>(chosen)];
  DibPixels dib;
  if (!ReadIconDib(bytes + entry.offsetOrId, entry.bytes, &dib)) return false;
  *image = ImageOfDib(std::move(dib));
  *hotSpot = isIcon ? POINT{image->width / 2, image->height / 2} : entry.hotSpot;
  return true;
}

}  // namespace platform::win32::user32
