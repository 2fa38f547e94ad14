// Bytes of icon, cursor and bitmap files and resources, built for tests: DIBs of one colour (or a
// colour per pixel) with their AND masks, ICO / CUR files and RT_GROUP_ICON / RT_GROUP_CURSOR
// directories of such images, and BMP files.
#pragma once

#include <functional>
#include <vector>

#include "platform/base/windows_types.h"

namespace icon_test {

using Bytes = std::vector<BYTE>;

inline void Put16(Bytes* out, DWORD value) {
  out->push_back(static_cast<BYTE>(value));
  out->push_back(static_cast<BYTE>(value >> 8));
}
inline void Put32(Bytes* out, DWORD value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// An image: its colour at (x, y) (0xAARRGGBB; alpha is written for 32 bpp only) and whether the
// mask lets the destination through there.
struct ImageSpec {
  LONG width = 0;
  LONG height = 0;
  WORD bitCount = 32;  // 32, 24, 8, 4 or 1 (a palette of the colours used, up to its size)
  std::function<DWORD(LONG, LONG)> color;
  std::function<bool(LONG, LONG)> transparent = [](LONG, LONG) { return false; };
};

inline void PutInfoHeader(Bytes* out, LONG width, LONG height, WORD bitCount, DWORD colorsUsed) {
  Put32(out, 40);
  Put32(out, static_cast<DWORD>(width));
  Put32(out, static_cast<DWORD>(height));
  Put16(out, 1);
  Put16(out, bitCount);
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // compression, image size, resolution
  Put32(out, colorsUsed);
  Put32(out, 0);
}

// The colour rows (bottom-up) of the DIB that `spec` describes, with its palette first for 4 and 8 bpp.
inline void PutColorTableAndRows(Bytes* out, const ImageSpec& spec) {
  std::vector<DWORD> palette;
  auto indexOf = [&](DWORD color) {
    color &= 0xFFFFFF;
    for (size_t i = 0; i < palette.size(); ++i) {
      if (palette[i] == color) return static_cast<DWORD>(i);
    }
    palette.push_back(color);
    return static_cast<DWORD>(palette.size() - 1);
  };
  Bytes rows;
  size_t stride = ((static_cast<size_t>(spec.width) * spec.bitCount + 31) / 32) * 4;
  for (LONG y = spec.height - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (LONG x = 0; x < spec.width; ++x) {
      DWORD c = spec.color(x, y);
      size_t at = static_cast<size_t>(x);
      if (spec.bitCount == 32 || spec.bitCount == 24) {
        BYTE* p = row.data() + at * (spec.bitCount / 8);
        p[0] = static_cast<BYTE>(c);
        p[1] = static_cast<BYTE>(c >> 8);
        p[2] = static_cast<BYTE>(c >> 16);
        if (spec.bitCount == 32) p[3] = static_cast<BYTE>(c >> 24);
      } else if (spec.bitCount == 8) {
        row[at] = static_cast<BYTE>(indexOf(c));
      } else if (spec.bitCount == 1) {
        row[at / 8] |= static_cast<BYTE>(indexOf(c) << (7 - at % 8));
      } else {
        row[at / 2] |= static_cast<BYTE>(indexOf(c) << (at % 2 == 0 ? 4 : 0));
      }
    }
    rows.insert(rows.end(), row.begin(), row.end());
  }
  if (spec.bitCount <= 8) {
    palette.resize(size_t{1} << spec.bitCount, 0);
    for (DWORD color : palette) Put32(out, color);
  }
  out->insert(out->end(), rows.begin(), rows.end());
}

// A packed DIB as an RT_ICON image or ICO file image holds it: the header counts colour and
// mask rows together.
inline Bytes IconDib(const ImageSpec& spec) {
  Bytes out;
  PutInfoHeader(&out, spec.width, spec.height * 2, spec.bitCount, spec.bitCount <= 8 ? 1u << spec.bitCount : 0);
  PutColorTableAndRows(&out, spec);
  size_t stride = ((static_cast<size_t>(spec.width) + 31) / 32) * 4;
  for (LONG y = spec.height - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (LONG x = 0; x < spec.width; ++x) {
      if (spec.transparent(x, y)) row[static_cast<size_t>(x) / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// An ICO (or, with hot spots, CUR) file of the images.
inline Bytes IconFile(const std::vector<ImageSpec>& images, bool cursor = false,
                      const std::vector<POINT>& hotSpots = {}) {
  std::vector<Bytes> dibs;
  for (const ImageSpec& spec : images) dibs.push_back(IconDib(spec));
  Bytes out;
  Put16(&out, 0);
  Put16(&out, cursor ? 2 : 1);
  Put16(&out, static_cast<DWORD>(images.size()));
  DWORD offset = static_cast<DWORD>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<BYTE>(images[i].width));
    out.push_back(static_cast<BYTE>(images[i].height));
    out.push_back(0);
    out.push_back(0);
    Put16(&out, cursor ? static_cast<DWORD>(hotSpots[i].x) : 1);
    Put16(&out, cursor ? static_cast<DWORD>(hotSpots[i].y) : images[i].bitCount);
    Put32(&out, static_cast<DWORD>(dibs[i].size()));
    Put32(&out, offset);
    offset += static_cast<DWORD>(dibs[i].size());
  }
  for (const Bytes& dib : dibs) out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// An RT_GROUP_ICON (or RT_GROUP_CURSOR) directory naming images by resource id.
inline Bytes GroupDirectory(const std::vector<ImageSpec>& images, const std::vector<WORD>& ids, bool cursor = false) {
  Bytes out;
  Put16(&out, 0);
  Put16(&out, cursor ? 2 : 1);
  Put16(&out, static_cast<DWORD>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    if (cursor) {
      Put16(&out, static_cast<DWORD>(images[i].width));
      Put16(&out, static_cast<DWORD>(images[i].height * 2));
    } else {
      out.push_back(static_cast<BYTE>(images[i].width));
      out.push_back(static_cast<BYTE>(images[i].height));
      out.push_back(0);
      out.push_back(0);
    }
    Put16(&out, 1);
    Put16(&out, images[i].bitCount);
    Put32(&out, static_cast<DWORD>(IconDib(images[i]).size() + (cursor ? 4 : 0)));
    Put16(&out, ids[i]);
  }
  return out;
}

// An RT_CURSOR image: the hot spot, then the DIB.
inline Bytes CursorResource(const ImageSpec& spec, POINT hotSpot) {
  Bytes out;
  Put16(&out, static_cast<DWORD>(hotSpot.x));
  Put16(&out, static_cast<DWORD>(hotSpot.y));
  Bytes dib = IconDib(spec);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// The packed DIB that `spec` describes (no mask), as an RT_BITMAP resource holds it.
inline Bytes PackedDib(const ImageSpec& spec) {
  Bytes out;
  PutInfoHeader(&out, spec.width, spec.height, spec.bitCount, spec.bitCount <= 8 ? 1u << spec.bitCount : 0);
  PutColorTableAndRows(&out, spec);
  return out;
}

// A BMP file: the file header, then the packed DIB.
inline Bytes BmpFile(const ImageSpec& spec) {
  Bytes dib = PackedDib(spec);
  Bytes out{'B', 'M'};
  Put32(&out, static_cast<DWORD>(14 + dib.size()));
  Put32(&out, 0);
  DWORD table = spec.bitCount <= 8 ? (1u << spec.bitCount) * 4 : 0;
  Put32(&out, 14 + 40 + table);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

inline ImageSpec Solid(LONG size, WORD bitCount, DWORD color) {
  ImageSpec spec;
  spec.width = size;
  spec.height = size;
  spec.bitCount = bitCount;
  spec.color = [color](LONG, LONG) { return color; };
  return spec;
}

}  // namespace icon_test
