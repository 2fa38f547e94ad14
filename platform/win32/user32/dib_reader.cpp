#include "dib_reader.h"

namespace platform::win32::user32 {
namespace {

constexpr DWORD kRgb = 0;         // BI_RGB
constexpr DWORD kBitfields = 3;   // BI_BITFIELDS
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kFileHeaderSize = 14;

DWORD Read32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
WORD Read16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// What the header says, checked for sense (not yet against the bytes).
struct DibHeader {
  size_t headerSize = 0;
  LONG width = 0;
  LONG height = 0;  // rows of the whole DIB, as the header has it (negative: top-down)
  WORD bitCount = 0;
  DWORD compression = 0;
  DWORD colorsUsed = 0;
  DWORD masks[3] = {0, 0, 0};
  size_t tableEnd = 0;  // the end of the masks and colour table
};

bool IsKnownDepth(WORD bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The masks of BI_BITFIELDS: in V4 / V5 headers, else three DWORDs after the 40-byte header.
bool ReadMasks(const BYTE* bytes, size_t size, DibHeader* header, size_t* at) {
  size_t from = header->headerSize >= kInfoHeaderSize + 12 ? kInfoHeaderSize : header->headerSize;
  if (from + 12 > size) return false;
  for (int i = 0; i < 3; ++i) header->masks[i] = Read32(bytes + from + 4 * static_cast<size_t>(i));
  if (from == header->headerSize) *at += 12;
  return true;
}

bool ReadHeader(const BYTE* bytes, size_t size, DibHeader* header) {
  if (size < kInfoHeaderSize) return false;
  header->headerSize = Read32(bytes);
  if (header->headerSize < kInfoHeaderSize || header->headerSize > size) return false;
  header->width = static_cast<LONG>(Read32(bytes + 4));
  header->height = static_cast<LONG>(Read32(bytes + 8));
  header->bitCount = Read16(bytes + 14);
  header->compression = Read32(bytes + 16);
  header->colorsUsed = Read32(bytes + 32);
  if (Read16(bytes + 12) != 1 || !IsKnownDepth(header->bitCount)) return false;
  if (header->width <= 0 || header->height == 0 || header->height == LONG{-2147483647 - 1}) return false;
  size_t at = header->headerSize;
  if (header->compression == kBitfields) {
    if (header->bitCount != 16 && header->bitCount != 32) return false;
    if (!ReadMasks(bytes, size, header, &at)) return false;
  } else if (header->compression != kRgb) {
    return false;
  }
  DWORD tableLimit = header->bitCount <= 8 ? DWORD{1} << header->bitCount : 256;
  if (header->colorsUsed > tableLimit) return false;
  DWORD entries = header->colorsUsed == 0 && header->bitCount <= 8 ? tableLimit : header->colorsUsed;
  header->colorsUsed = entries;
  if (at + static_cast<size_t>(entries) * 4 > size) return false;
  header->tableEnd = at + static_cast<size_t>(entries) * 4;
  return true;
}

// Where a mask's bits sit in a DWORD and how many there are.
struct Channel {
  int shift = 0;
  int bits = 0;
};
Channel ChannelOf(DWORD mask) {
  Channel channel;
  if (mask == 0) return channel;
  while ((mask >> channel.shift & 1) == 0) ++channel.shift;
  while (channel.shift + channel.bits < 32 && (mask >> (channel.shift + channel.bits) & 1) != 0) ++channel.bits;
  return channel;
}
// The largest value `bits` bits hold; a mask may cover the whole DWORD.
DWORD FullScale(int bits) {
  return bits >= 32 ? ~DWORD{0} : (DWORD{1} << bits) - 1;
}
DWORD Widen(DWORD value, Channel channel) {
  if (channel.bits == 0) return 0;
  DWORD part = value >> channel.shift & FullScale(channel.bits);
  if (channel.bits >= 8) return part >> (channel.bits - 8);
  return (part * 255 + FullScale(channel.bits) / 2) / FullScale(channel.bits);
}

class RowDecoder {
 public:
  RowDecoder(const BYTE* bytes, const DibHeader& header) : header_(header) {
    for (DWORD i = 0; i < header.colorsUsed && header.bitCount <= 8; ++i) {
      const BYTE* entry = bytes + header.tableEnd - static_cast<size_t>(header.colorsUsed - i) * 4;
      table_.push_back(static_cast<DWORD>(entry[2]) << 16 | static_cast<DWORD>(entry[1]) << 8 | entry[0]);
    }
    bool bitfields = header.compression == kBitfields;
    if (header.bitCount == 16) {
      red_ = ChannelOf(bitfields ? header.masks[0] : 0x7C00);
      green_ = ChannelOf(bitfields ? header.masks[1] : 0x03E0);
      blue_ = ChannelOf(bitfields ? header.masks[2] : 0x001F);
    } else if (header.bitCount == 32 && bitfields) {
      red_ = ChannelOf(header.masks[0]);
      green_ = ChannelOf(header.masks[1]);
      blue_ = ChannelOf(header.masks[2]);
    }
  }

  void Decode(const BYTE* row, LONG width, DWORD* out) const {
    for (LONG x = 0; x < width; ++x) out[x] = Pixel(row, x);
  }

 private:
  DWORD Indexed(DWORD index) const { return index < table_.size() ? table_[index] : 0; }
  DWORD Masked(DWORD value) const {
    return Widen(value, red_) << 16 | Widen(value, green_) << 8 | Widen(value, blue_);
  }
  DWORD Pixel(const BYTE* row, LONG x) const {
    size_t at = static_cast<size_t>(x);
    switch (header_.bitCount) {
      case 1: return Indexed(row[at / 8] >> (7 - at % 8) & 1);
      case 4: return Indexed(row[at / 2] >> (at % 2 == 0 ? 4 : 0) & 0xF);
      case 8: return Indexed(row[at]);
      case 16: return Masked(Read16(row + at * 2));
      case 24: return static_cast<DWORD>(row[at * 3 + 2]) << 16 | static_cast<DWORD>(row[at * 3 + 1]) << 8 | row[at * 3];
      default: {
        DWORD value = Read32(row + at * 4);
        return header_.compression == kBitfields ? Masked(value) : value;
      }
    }
  }

  const DibHeader& header_;
  std::vector<DWORD> table_;
  Channel red_;
  Channel green_;
  Channel blue_;
};

size_t Stride(LONG width, WORD bitCount) {
  return ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
}

bool SizeAllowed(LONG width, LONG height) {
  return width <= kLargestDibSide && height <= kLargestDibSide &&
         static_cast<LONGLONG>(width) * height <= kLargestDibPixels;
}

// `rows` rows of the colour image from `bits` (`available` bytes), into `dib`.
bool ReadRows(const BYTE* bytes, const DibHeader& header, const BYTE* bits, size_t available, LONG rows, bool bottomUp,
              DibPixels* dib) {
  size_t stride = Stride(header.width, header.bitCount);
  if (stride * static_cast<size_t>(rows) > available) return false;
  dib->width = header.width;
  dib->height = rows;
  dib->bitCount = header.bitCount;
  dib->pixels.assign(static_cast<size_t>(header.width) * static_cast<size_t>(rows), 0);
  RowDecoder decoder(bytes, header);
  for (LONG y = 0; y < rows; ++y) {
    LONG stored = bottomUp ? rows - 1 - y : y;
    decoder.Decode(bits + static_cast<size_t>(stored) * stride, header.width, dib->pixels.data() + static_cast<size_t>(y) * header.width);
  }
  if (header.bitCount != 32 || header.compression == kBitfields) {
    for (DWORD& pixel : dib->pixels) pixel &= 0x00FFFFFFu;
  }
  return true;
}

bool ReadImage(const BYTE* bytes, size_t size, size_t bitsOffset, bool fromFile, DibPixels* dib) {
  DibHeader header;
  if (!ReadHeader(bytes, size, &header)) return false;
  LONG rows = header.height < 0 ? -header.height : header.height;
  if (!SizeAllowed(header.width, rows)) return false;
  size_t bits = fromFile ? bitsOffset : header.tableEnd;
  if (bits < header.tableEnd || bits > size) return false;
  return ReadRows(bytes, header, bytes + bits, size - bits, rows, header.height > 0, dib);
}

}  // namespace

bool ReadPackedDib(const BYTE* bytes, size_t size, DibPixels* dib) {
  return bytes != nullptr && ReadImage(bytes, size, 0, false, dib);
}

bool ReadBmpFile(const BYTE* bytes, size_t size, DibPixels* dib) {
  if (bytes == nullptr || size < kFileHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') return false;
  size_t offset = Read32(bytes + 10);
  if (offset < kFileHeaderSize) return false;
  return ReadImage(bytes + kFileHeaderSize, size - kFileHeaderSize, offset - kFileHeaderSize, true, dib);
}

bool ReadIconDib(const BYTE* bytes, size_t size, DibPixels* dib) {
  DibHeader header;
  if (bytes == nullptr || !ReadHeader(bytes, size, &header)) return false;
  // Colour rows over mask rows, bottom-up, counted together in the header.
  if (header.height <= 0 || header.height % 2 != 0) return false;
  LONG rows = header.height / 2;
  if (!SizeAllowed(header.width, rows)) return false;
  const BYTE* bits = bytes + header.tableEnd;
  size_t available = size - header.tableEnd;
  if (!ReadRows(bytes, header, bits, available, rows, true, dib)) return false;
  size_t colorBytes = Stride(header.width, header.bitCount) * static_cast<size_t>(rows);
  size_t maskStride = Stride(header.width, 1);
  dib->mask.assign(dib->pixels.size(), 0);
  if (maskStride * static_cast<size_t>(rows) > available - colorBytes) {
    // Only an image with alpha can do without its mask.
    bool alpha = false;
    for (DWORD pixel : dib->pixels) alpha = alpha || (pixel >> 24) != 0;
    if (!alpha) return false;
    for (size_t i = 0; i < dib->pixels.size(); ++i) dib->mask[i] = (dib->pixels[i] >> 24) == 0 ? 1 : 0;
    return true;
  }
  const BYTE* maskBits = bits + colorBytes;
  for (LONG y = 0; y < rows; ++y) {
    const BYTE* row = maskBits + static_cast<size_t>(rows - 1 - y) * maskStride;
    for (LONG x = 0; x < header.width; ++x) {
      dib->mask[static_cast<size_t>(y) * header.width + x] = row[x / 8] >> (7 - x % 8) & 1;
    }
  }
  return true;
}

}  // namespace platform::win32::user32
