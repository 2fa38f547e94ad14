// Block transfers on known pixels: every named ROP, stretching and mirroring by each stretch
// mode, monochrome and colour conversions, copies within one surface, clipping, pattern brushes,
// AlphaBlend against computed values, TransparentBlt, and DIBs in and out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/gdi32/alpha_blend.h"
#include "platform/win32/gdi32/blits.h"
#include "platform/win32/gdi32/dib_transfer.h"
#include "platform/win32/gdi32/regions.h"
#include "platform/win32/gdi32/shapes.h"
#include "platform/win32/gdi32/stock_objects.h"
#include "platform/win32/gdi32/text_output.h"
#include "platform/win32/gdi32/tests/memory_canvas.h"

namespace {

using gdi32_test::DibInfo;
using gdi32_test::MemoryCanvas;

// A pattern, source and destination whose bits, byte by byte, run through all eight
// combinations: each byte of the result is the ROP's truth table.
constexpr DWORD kP = 0x00F0F0F0;
constexpr DWORD kS = 0x00CCCCCC;
constexpr DWORD kD = 0x00AAAAAA;

TEST(Raster, EachNamedRopMixesPatternSourceAndDestinationAsItsNameSays) {
  struct Case {
    DWORD rop;
    const char* name;
    std::function<DWORD(DWORD, DWORD, DWORD)> mix;
  };
  const Case cases[] = {
      {SRCCOPY, "SRCCOPY", [](DWORD, DWORD s, DWORD) { return s; }},
      {SRCPAINT, "SRCPAINT", [](DWORD, DWORD s, DWORD d) { return s | d; }},
      {SRCAND, "SRCAND", [](DWORD, DWORD s, DWORD d) { return s & d; }},
      {SRCINVERT, "SRCINVERT", [](DWORD, DWORD s, DWORD d) { return s ^ d; }},
      {SRCERASE, "SRCERASE", [](DWORD, DWORD s, DWORD d) { return s & ~d; }},
      {NOTSRCCOPY, "NOTSRCCOPY", [](DWORD, DWORD s, DWORD) { return ~s; }},
      {NOTSRCERASE, "NOTSRCERASE", [](DWORD, DWORD s, DWORD d) { return ~(s | d); }},
      {MERGECOPY, "MERGECOPY", [](DWORD p, DWORD s, DWORD) { return p & s; }},
      {MERGEPAINT, "MERGEPAINT", [](DWORD, DWORD s, DWORD d) { return ~s | d; }},
      {PATCOPY, "PATCOPY", [](DWORD p, DWORD, DWORD) { return p; }},
      {PATPAINT, "PATPAINT", [](DWORD p, DWORD s, DWORD d) { return p | ~s | d; }},
      {PATINVERT, "PATINVERT", [](DWORD p, DWORD, DWORD d) { return p ^ d; }},
      {DSTINVERT, "DSTINVERT", [](DWORD, DWORD, DWORD d) { return ~d; }},
      {BLACKNESS, "BLACKNESS", [](DWORD, DWORD, DWORD) { return 0u; }},
      {WHITENESS, "WHITENESS", [](DWORD, DWORD, DWORD) { return 0xFFFFFFFFu; }},
  };
  MemoryCanvas source(2, 1);
  MemoryCanvas dest(2, 1);
  source.Fill(0x7F000000 | kS);
  HBRUSH brush = CreateSolidBrush(kP);  // grey: the same byte in COLORREF and pixel order
  HGDIOBJ previous = SelectObject(dest.dc, brush);
  for (const Case& c : cases) {
    dest.Fill(0x3F000000 | kD);
    EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 2, 1, source.dc, 0, 0, c.rop)) << c.name;
    DWORD expected = c.mix(kP, kS, kD) & 0x00FFFFFF;
    DWORD alpha = c.rop == SRCCOPY ? 0x7F000000u : 0u;  // a copy keeps the source's alpha, a mix leaves none
    EXPECT_EQ(dest.Pixel(1, 0), expected | alpha) << c.name;
  }
  EXPECT_FALSE(PatBlt(dest.dc, 0, 0, 1, 1, SRCCOPY)) << "PatBlt has no source";
  EXPECT_FALSE(BitBlt(dest.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS)) << "no source needed";
  SelectObject(dest.dc, previous);
  DeleteObject(brush);
}

// A row of four pixels told apart by their blue byte.
void FillRamp(const MemoryCanvas& canvas) {
  for (LONG x = 0; x < canvas.width; ++x) canvas.Set(x, 0, static_cast<DWORD>(0x10 * (x + 1)));
}

std::vector<DWORD> Row(const MemoryCanvas& canvas) {
  std::vector<DWORD> row;
  for (LONG x = 0; x < canvas.width; ++x) row.push_back(canvas.Pixel(x, 0) & 0xFF);
  return row;
}

TEST(Raster, StretchBltMirrorsShrinksAndGrowsByTheStretchMode) {
  struct Case {
    const char* what;
    INT mode;
    LONG destX, destWidth, destCanvas;
    LONG srcX, srcWidth;
    std::vector<DWORD> row;
  };
  const std::vector<Case> cases = {
      {"a copy", COLORONCOLOR, 0, 4, 4, 0, 4, {0x10, 0x20, 0x30, 0x40}},
      // A negative extent runs from the origin back: origin 4, width -4 covers 0 to 3.
      {"mirrored by the source", COLORONCOLOR, 0, 4, 4, 4, -4, {0x40, 0x30, 0x20, 0x10}},
      {"mirrored by the destination", COLORONCOLOR, 4, -4, 4, 0, 4, {0x40, 0x30, 0x20, 0x10}},
      {"both negative: no mirror", COLORONCOLOR, 4, -4, 4, 4, -4, {0x10, 0x20, 0x30, 0x40}},
      {"mirrored and halved: the halved row reversed", COLORONCOLOR, 0, 2, 2, 4, -4, {0x40, 0x20}},
      {"grown twice", COLORONCOLOR, 0, 8, 8, 0, 4, {0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0x40, 0x40}},
      {"halved: the centres", COLORONCOLOR, 0, 2, 2, 0, 4, {0x20, 0x40}},
      {"halved: averages", HALFTONE, 0, 2, 2, 0, 4, {0x18, 0x38}},
      {"halved: ANDs", BLACKONWHITE, 0, 2, 2, 0, 4, {0x10 & 0x20, 0x30 & 0x40}},
      {"halved: ORs", WHITEONBLACK, 0, 2, 2, 0, 4, {0x10 | 0x20, 0x30 | 0x40}},
  };
  MemoryCanvas source(4, -1);
  FillRamp(source);
  for (const Case& c : cases) {
    MemoryCanvas dest(c.destCanvas, -1);
    SetStretchBltMode(dest.dc, c.mode);
    EXPECT_TRUE(StretchBlt(dest.dc, c.destX, 0, c.destWidth, 1, source.dc, c.srcX, 0, c.srcWidth, 1, SRCCOPY)) << c.what;
    EXPECT_EQ(Row(dest), c.row) << c.what;
  }
}

TEST(Raster, ASourceBeyondItsBitmapLeavesThoseDestinationPixels) {
  MemoryCanvas source(2, 1);
  MemoryCanvas dest(4, 1);
  source.Fill(0x00FF0000);
  dest.Fill(0x000000FF);
  EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 4, 1, source.dc, -1, 0, SRCCOPY));
  EXPECT_EQ(dest.Picture(0x00FF0000), ".##.\n");
}

TEST(Raster, CopiesWithinOneSurfaceReadThePixelsAsTheyWere) {
  for (bool stretched : {false, true}) {
    MemoryCanvas canvas(4, -1);
    FillRamp(canvas);
    if (stretched) StretchBlt(canvas.dc, 1, 0, 3, 1, canvas.dc, 0, 0, 3, 1, SRCINVERT);  // the general path
    else BitBlt(canvas.dc, 1, 0, 3, 1, canvas.dc, 0, 0, SRCCOPY);                         // whole rows
    std::vector<DWORD> expected = stretched ? std::vector<DWORD>{0x10, 0x20 ^ 0x10, 0x30 ^ 0x20, 0x40 ^ 0x30}
                                            : std::vector<DWORD>{0x10, 0x10, 0x20, 0x30};
    EXPECT_EQ(Row(canvas), expected) << stretched;
  }
}

TEST(Raster, MonochromeAndColourConvertByTextAndBackgroundColours) {
  const BYTE maskBits[] = {0x60, 0x00};  // .##. : 1 is white
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskBits);
  HDC maskDc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(maskDc, mask);
  MemoryCanvas colour(4, 1);
  SetTextColor(colour.dc, RGB(255, 0, 0));  // monochrome black becomes the text colour
  SetBkColor(colour.dc, RGB(0, 0, 255));    // white the background colour
  BitBlt(colour.dc, 0, 0, 4, 1, maskDc, 0, 0, SRCCOPY);
  EXPECT_EQ(colour.Picture(0x00FF0000), "#..#\n");
  EXPECT_EQ(colour.Picture(0x000000FF), ".##.\n");

  colour.Set(0, 0, 0x00123456);
  SetBkColor(colour.dc, RGB(0x12, 0x34, 0x56));  // the source's background colour becomes white
  BitBlt(maskDc, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY);
  BYTE back[2] = {};
  GetBitmapBits(mask, sizeof back, back);
  EXPECT_EQ(back[0], 0x80);

  PatBlt(maskDc, 0, 0, 4, 1, WHITENESS);
  SelectObject(maskDc, GetStockObject(GRAY_BRUSH));  // 128: at least half bright, white
  PatBlt(maskDc, 0, 0, 2, 1, DSTINVERT);
  GetBitmapBits(mask, sizeof back, back);
  EXPECT_EQ(back[0], 0x30) << "monochrome pixels stay black or white";
  SelectObject(maskDc, previous);
  DeleteDC(maskDc);
  DeleteObject(mask);
}

TEST(Raster, DrawingKeepsToTheClipRegion) {
  MemoryCanvas canvas(5, 3);
  canvas.Fill(0);
  HRGN ring = CreateRectRgn(0, 0, 5, 3);
  HRGN hole = CreateRectRgn(1, 1, 4, 2);
  CombineRgn(ring, ring, hole, RGN_DIFF);
  SelectClipRgn(canvas.dc, ring);
  PatBlt(canvas.dc, -10, -10, 100, 100, WHITENESS);
  EXPECT_EQ(canvas.Picture(0xFFFFFF), "#####\n#...#\n#####\n");
  SelectClipRgn(canvas.dc, nullptr);
  IntersectClipRect(canvas.dc, 1, 1, 4, 2);
  ExcludeClipRect(canvas.dc, 2, 1, 3, 2);
  PatBlt(canvas.dc, 0, 0, 5, 3, DSTINVERT);
  EXPECT_EQ(canvas.Picture(0xFFFFFF), "#####\n##.##\n#####\n");
  DeleteObject(ring);
  DeleteObject(hole);
}

TEST(Raster, PatternsRepeatFromTheBrushOrigin) {
  const DWORD tile[] = {0x00FFFFFF, 0, 0, 0};  // 2 x 2, white at the top left
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, tile);
  HBRUSH pattern = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);  // the brush keeps its own copy
  HBRUSH hatch = CreateHatchBrush(HS_VERTICAL, RGB(255, 255, 255));
  struct Case {
    HBRUSH brush;
    POINT origin;
    const char* picture;
  };
  const Case cases[] = {
      {pattern, {0, 0}, "#.#.\n....\n#.#.\n"},
      {pattern, {1, 1}, "....\n.#.#\n....\n"},
      {hatch, {0, 0}, "....\n....\n....\n"},
      {hatch, {3, 0}, "..#.\n..#.\n..#.\n"},  // the line is the tile's last column
  };
  for (const Case& c : cases) {
    MemoryCanvas canvas(4, 3);
    SetBkColor(canvas.dc, RGB(0, 0, 0));
    SetBrushOrgEx(canvas.dc, c.origin.x, c.origin.y, nullptr);
    HGDIOBJ previous = SelectObject(canvas.dc, c.brush);
    PatBlt(canvas.dc, 0, 0, 4, 3, PATCOPY);
    EXPECT_EQ(canvas.Picture(0xFFFFFF), c.picture) << c.origin.x << "," << c.origin.y;
    SelectObject(canvas.dc, previous);
  }
  DeleteObject(pattern);
  DeleteObject(hatch);
}

// A hatch brush fills the gaps between its lines with the background colour only in OPAQUE mode;
// in TRANSPARENT mode whatever was drawn there before stays, through fills and blits.
TEST(Raster, HatchGapsFollowTheBackgroundMode) {
  HBRUSH hatch = CreateHatchBrush(HS_VERTICAL, RGB(255, 255, 255));
  HBITMAP white = CreateBitmap(4, 2, 1, 32, std::vector<DWORD>(8, 0x00FFFFFF).data());
  struct Case {
    INT mode;
    const char* paint;
    const char* picture;  // '#' white line, '.' black background, '+' the grey drawn before
  };
  const Case cases[] = {
      {OPAQUE, "PatBlt", "..#.\n..#.\n"},
      {TRANSPARENT, "PatBlt", "++#+\n++#+\n"},
      {TRANSPARENT, "FillRect", "++#+\n++#+\n"},
      {OPAQUE, "BitBlt MERGECOPY", "..#.\n..#.\n"},  // pattern AND white source
      {TRANSPARENT, "BitBlt MERGECOPY", "++#+\n++#+\n"},
  };
  for (const Case& c : cases) {
    MemoryCanvas canvas(4, 2);
    RECT all{0, 0, 4, 2};
    canvas.Fill(0x00808080);
    SetBkColor(canvas.dc, RGB(0, 0, 0));
    SetBkMode(canvas.dc, c.mode);
    SetBrushOrgEx(canvas.dc, 3, 0, nullptr);
    HGDIOBJ previousBrush = SelectObject(canvas.dc, hatch);
    std::string paint = c.paint;
    if (paint == "PatBlt") PatBlt(canvas.dc, 0, 0, 4, 2, PATCOPY);
    if (paint == "FillRect") platform::win32::gdi32::FillRectWithBrush(canvas.dc, all, hatch);
    if (paint == "BitBlt MERGECOPY") {
      MemoryCanvas source(4, 2);
      HGDIOBJ previous = SelectObject(source.dc, white);
      BitBlt(canvas.dc, 0, 0, 4, 2, source.dc, 0, 0, MERGECOPY);
      SelectObject(source.dc, previous);
    }
    std::string picture;
    for (LONG y = 0; y < 2; ++y) {
      for (LONG x = 0; x < 4; ++x) {
        COLORREF color = GetPixel(canvas.dc, x, y);
        picture += color == RGB(255, 255, 255) ? '#' : color == RGB(0, 0, 0) ? '.' : color == RGB(128, 128, 128) ? '+' : '?';
      }
      picture += '\n';
    }
    EXPECT_EQ(picture, c.picture) << c.paint << " mode " << c.mode;
    SelectObject(canvas.dc, previousBrush);
  }
  DeleteObject(white);
  DeleteObject(hatch);
}

// AlphaBlend as Windows defines it, computed here in floating point.
DWORD Blended(DWORD s, DWORD d, int constant, bool perPixel) {
  auto channel = [](DWORD w, int c) { return static_cast<double>((w >> (8 * c)) & 0xFF); };
  double sourceAlpha = perPixel ? std::round(channel(s, 3) * constant / 255.0) : constant;
  DWORD out = 0;
  for (int c = 0; c < 4; ++c) {
    double value = std::round(channel(s, c) * constant / 255.0) + std::round(channel(d, c) * (255 - sourceAlpha) / 255.0);
    out |= static_cast<DWORD>(std::min(value, 255.0)) << (8 * c);
  }
  return out;
}

TEST(AlphaBlendTest, BlendsAsComputedWithConstantAndPremultipliedAlpha) {
  const DWORD sources[] = {0xFF336699, 0x80402010, 0x00000000, 0x40404040, 0xFFFFFFFF};
  const DWORD dests[] = {0xFF000000, 0x00FFFFFF, 0x80808080, 0xFF102030, 0x12345678};
  struct Case {
    BYTE constant;
    BYTE format;
  };
  const Case cases[] = {{255, 0}, {128, 0}, {0, 0}, {255, AC_SRC_ALPHA}, {100, AC_SRC_ALPHA}};
  MemoryCanvas source(5, 1);
  MemoryCanvas dest(5, 1);
  for (const Case& c : cases) {
    for (LONG x = 0; x < 5; ++x) {
      source.Set(x, 0, sources[x]);
      dest.Set(x, 0, dests[x]);
    }
    BLENDFUNCTION blend{AC_SRC_OVER, 0, c.constant, c.format};
    EXPECT_TRUE(AlphaBlend(dest.dc, 0, 0, 5, 1, source.dc, 0, 0, 5, 1, blend));
    for (LONG x = 0; x < 5; ++x) {
      EXPECT_EQ(dest.Pixel(x, 0), Blended(sources[x], dests[x], c.constant, c.format == AC_SRC_ALPHA))
          << "constant " << int{c.constant} << " format " << int{c.format} << " pixel " << x;
    }
  }
  // Stretched: each destination pixel blends the source pixel it maps to.
  dest.Fill(0);
  EXPECT_TRUE(AlphaBlend(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, 2, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0}));
  EXPECT_EQ(dest.Pixel(1, 0), source.Pixel(0, 0));
  EXPECT_EQ(dest.Pixel(2, 0), source.Pixel(1, 0));
}

// The blend works on two channels at a time: every channel value against every alpha, each
// channel of the pixel different, so that a carry between lanes would show.
TEST(AlphaBlendTest, EveryChannelValueAndAlphaBlendsAsComputed) {
  for (DWORD value = 0; value <= 255; ++value) {
    DWORD source = value | (255 - value) << 8 | (value / 2) << 16 | value << 24;
    DWORD dest = (255 - value) | value << 8 | 0xFF0000 | (value / 3) << 24;
    for (int alpha = 0; alpha <= 255; ++alpha) {
      for (bool perPixel : {false, true}) {
        ASSERT_EQ(platform::win32::gdi32::BlendPixel(source, dest, static_cast<BYTE>(alpha), perPixel),
                  Blended(source, dest, alpha, perPixel))
            << value << " " << alpha << " " << perPixel;
      }
    }
  }
}

TEST(AlphaBlendTest, RefusesWhatWindowsRefuses) {
  MemoryCanvas source(4, 4);
  MemoryCanvas rgb(4, 4, 24);
  MemoryCanvas dest(4, 4);
  BLENDFUNCTION plain{AC_SRC_OVER, 0, 255, 0};
  BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  EXPECT_FALSE(AlphaBlend(dest.dc, 0, 0, 4, 4, source.dc, 1, 0, 4, 4, plain)) << "a source beyond its bitmap";
  EXPECT_FALSE(AlphaBlend(dest.dc, 0, 0, -4, 4, source.dc, 0, 0, 4, 4, plain)) << "a negative extent";
  EXPECT_FALSE(AlphaBlend(dest.dc, 0, 0, 4, 4, rgb.dc, 0, 0, 4, 4, perPixel)) << "no alpha in the source";
  EXPECT_TRUE(AlphaBlend(dest.dc, 0, 0, 4, 4, rgb.dc, 0, 0, 4, 4, plain));
  EXPECT_FALSE(AlphaBlend(dest.dc, 0, 0, 4, 4, source.dc, 0, 0, 4, 4, BLENDFUNCTION{1, 0, 255, 0}));
}

TEST(Raster, TransparentBltLeavesTheKeyColour) {
  MemoryCanvas source(2, 1);
  MemoryCanvas dest(4, 1);
  source.Set(0, 0, 0x00FF00FF);  // the key
  source.Set(1, 0, 0x00FFFFFF);
  dest.Fill(0);
  EXPECT_TRUE(TransparentBlt(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
  EXPECT_EQ(dest.Picture(0xFFFFFF), "..##\n");
  EXPECT_EQ(dest.Picture(0), "##..\n");
  EXPECT_FALSE(TransparentBlt(dest.dc, 0, 0, -4, 1, source.dc, 0, 0, 2, 1, 0));
}

// A bottom-up 24 bpp DIB of 5 x 3 (rows padded from 15 to 16 bytes), every byte of its pixels
// different; the padding is 0.
std::vector<BYTE> Dib24() {
  std::vector<BYTE> bits(16 * 3, 0);
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 15; ++i) bits[static_cast<size_t>(row * 16 + i)] = static_cast<BYTE>(1 + row * 15 + i);
  }
  return bits;
}

TEST(DibTransfer, A24BppBottomUpDibComesBackAsItWent) {
  std::vector<BYTE> bits = Dib24();
  BITMAPINFO info = DibInfo(5, 3, 24);
  MemoryCanvas canvas(5, -3);
  EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 5, 3, 0, 0, 0, 3, bits.data(), &info, DIB_RGB_COLORS), 3);
  // The DIB's first row in memory is its bottom row.
  EXPECT_EQ(canvas.Pixel(0, 2), 0x030201u);
  EXPECT_EQ(canvas.Pixel(0, 0), static_cast<DWORD>(33 << 16 | 32 << 8 | 31));

  BITMAPINFO asked{};
  asked.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_NE(GetDIBits(canvas.dc, canvas.bitmap, 0, 0, nullptr, &asked, DIB_RGB_COLORS), 0);
  EXPECT_EQ(asked.bmiHeader.biWidth, 5);
  EXPECT_EQ(asked.bmiHeader.biBitCount, 32) << "the header is filled with the bitmap's own format";
  std::vector<BYTE> back(bits.size(), 0xEE);
  BITMAPINFO out = DibInfo(5, 3, 24);
  EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 3, back.data(), &out, DIB_RGB_COLORS), 3);
  EXPECT_EQ(back, bits);

  std::vector<BYTE> lastTwo(32, 0xEE);
  EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 1, 5, lastTwo.data(), &out, DIB_RGB_COLORS), 2) << "lines past the top are not there";
  EXPECT_TRUE(std::equal(lastTwo.begin(), lastTwo.end(), bits.begin() + 16));
}

TEST(DibTransfer, SourceRectanglesOfBottomUpDibsCountFromTheBottom) {
  std::vector<BYTE> bits = Dib24();
  BITMAPINFO info = DibInfo(5, 3, 24);
  MemoryCanvas canvas(1, -1);
  // Source y 0 of a bottom-up DIB is its bottom row: the first in memory.
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 1, 1, 1, 0, 1, 1, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(canvas.Pixel(0, 0), 0x060504u);
  info.bmiHeader.biHeight = -3;  // the same bytes top-down: y 0 is the first row in memory too
  StretchDIBits(canvas.dc, 0, 0, 1, 1, 1, 2, 1, 1, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(canvas.Pixel(0, 0), static_cast<DWORD>(36 << 16 | 35 << 8 | 34));
  // A band of scan lines: lines 1 and 2 (from the bottom) given, the DIB 3 high.
  MemoryCanvas band(5, -3);
  band.Fill(0);
  info.bmiHeader.biHeight = 3;
  EXPECT_EQ(SetDIBitsToDevice(band.dc, 0, 0, 5, 3, 0, 0, 1, 2, bits.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(band.Pixel(0, 1), 0x030201u) << "the band's first row is scan line 1";
  EXPECT_EQ(band.Pixel(0, 2), 0u) << "scan line 0 was not given";
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 1, 1, 0, 0, 1, 1, nullptr, &info, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(DibTransfer, ATopDownDibScaledByHalftoneAverages) {
  const DWORD pixels[] = {0x00000000, 0x00FFFFFF, 0x00FFFFFF, 0x00000000};
  BITMAPINFO info = DibInfo(2, -2, 32);
  MemoryCanvas canvas(1, 1);
  SetStretchBltMode(canvas.dc, HALFTONE);
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 1, 1, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(canvas.Pixel(0, 0), 0x00808080u);
}

}  // namespace
