#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/win32/gdi32/font_objects.h"
#include "platform/win32/gdi32/stock_objects.h"
#include "platform/win32/gdi32/tests/test_surface.h"
#include "platform/win32/gdi32/text_metrics.h"
#include "platform/win32/gdi32/text_output.h"

namespace {

namespace gdi32 = platform::win32::gdi32;
using gdi32::testing::TestSurface;

constexpr DWORD kWhite = 0xFFFFFF;


SIZE Extent(HDC dc, std::u16string_view text) {
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, text.data(), static_cast<INT>(text.size()), &size));
  return size;
}

void Out(HDC dc, LONG x, LONG y, std::u16string_view text) {
  EXPECT_TRUE(TextOutW(dc, x, y, text.data(), static_cast<INT>(text.size())));
}

// A surface and a DC on it with a font of its own, drawing black on white in TRANSPARENT mode.
struct TextFixture : ::testing::Test {
  TestSurface surface{240, 64};
  HDC dc = surface.NewDC();
  HFONT font = nullptr;

  TextFixture() {
    UseFont(-13, u"Tahoma");
    SetBkMode(dc, TRANSPARENT);
  }
  ~TextFixture() override {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    if (font != nullptr) DeleteObject(font);
    EXPECT_TRUE(gdi32::DeleteWindowDC(dc));
  }
  void UseFont(LONG height, const char16_t* face, LONG weight = FW_NORMAL, bool italic = false, bool underline = false) {
    HFONT made = CreateFontW(height, 0, 0, 0, weight, italic, underline, 0, 0, 0, 0, 0, 0, face);
    SelectObject(dc, made);
    if (font != nullptr) DeleteObject(font);
    font = made;
  }
  TEXTMETRICW Metrics() {
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextMetricsW(dc, &tm));
    return tm;
  }
};

TEST_F(TextFixture, TheExtentOfAStringMatchesThePixelsDrawn) {
  struct Case {
    LONG height;
    const char16_t* face;
    LONG weight;
    bool italic;
  };
  const Case cases[] = {{-11, u"Tahoma", FW_NORMAL, false}, {18, u"Segoe UI", FW_NORMAL, false},
                        {-13, u"Courier New", FW_BOLD, false}, {20, u"Times New Roman", FW_NORMAL, true},
                        {-24, u"Arial", FW_BOLD, false}};
  const std::u16string text = u"Hello, World";
  for (const Case& c : cases) {
    UseFont(c.height, c.face, c.weight, c.italic);
    surface.Clear(0xFFFFFFFF);
    Out(dc, 10, 10, text);
    if (c.height == -11) {
      EXPECT_TRUE(surface.WritePng("text_extent.png"));
    }
    SIZE size = Extent(dc, text);
    RECT ink = surface.InkBox(kWhite);
    EXPECT_GE(ink.left, 10 - (c.italic ? 2 : 0)) << c.height;
    EXPECT_GE(ink.top, 10) << c.height;
    EXPECT_LE(ink.bottom, 10 + size.cy) << c.height;
    EXPECT_EQ(size.cy, Metrics().tmHeight);
    // The glyphs lie within the advances (italic ones may lean a little past them).
    EXPECT_LE(ink.right, 10 + size.cx + (c.italic ? 2 : 0)) << c.height;
    EXPECT_GE(ink.right, 10 + size.cx - 3) << c.height;

    // Where the extent of a prefix ends, the rest of the string starts.
    TestSurface pieces(surface.Pixels().width, surface.Pixels().height);
    HDC other = pieces.NewDC();
    SelectObject(other, font);
    SetBkMode(other, TRANSPARENT);
    Out(other, 10, 10, text.substr(0, 5));
    Out(other, 10 + Extent(dc, text.substr(0, 5)).cx, 10, text.substr(5));
    EXPECT_EQ(surface.Difference(pieces), "") << c.height;
    EXPECT_TRUE(gdi32::DeleteWindowDC(other));
  }
}

TEST_F(TextFixture, AlignmentPlacesTheTextAgainstItsReferencePoint) {
  const std::u16string text = u"Align";
  Out(dc, 100, 30, text);
  RECT reference = surface.InkBox(kWhite);
  SIZE size = Extent(dc, text);
  TEXTMETRICW tm = Metrics();
  struct Case {
    UINT align;
    LONG dx;
    LONG dy;
  };
  const Case cases[] = {{TA_LEFT | TA_TOP, 0, 0},
                        {TA_RIGHT | TA_TOP, -size.cx, 0},
                        {TA_CENTER | TA_TOP, -size.cx / 2, 0},
                        {TA_LEFT | TA_BOTTOM, 0, -tm.tmHeight},
                        {TA_LEFT | TA_BASELINE, 0, -tm.tmAscent},
                        {TA_RIGHT | TA_BASELINE, -size.cx, -tm.tmAscent}};
  for (const Case& c : cases) {
    surface.Clear(0xFFFFFFFF);
    UINT previous = GetTextAlign(dc);
    EXPECT_EQ(SetTextAlign(dc, c.align), previous);
    Out(dc, 100, 30, text);
    RECT expected{reference.left + c.dx, reference.top + c.dy, reference.right + c.dx, reference.bottom + c.dy};
    EXPECT_EQ(surface.InkBox(kWhite), expected) << c.align;
  }
}

TEST_F(TextFixture, OpaqueModeFillsTheTextCellWithTheBackgroundColour) {
  const std::u16string text = u"Cell";
  SIZE size = Extent(dc, text);
  EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
  SetBkColor(dc, RGB(0, 0, 255));
  Out(dc, 20, 10, text);
  EXPECT_EQ(surface.InkBox(kWhite), (RECT{20, 10, 20 + size.cx, 10 + size.cy}));
  EXPECT_EQ(surface.Read(20, 10), 0x0000FFu) << "the background colour, as a pixel";
  EXPECT_EQ(surface.Read(20 + size.cx - 1, 10 + size.cy - 1), 0x0000FFu);

  surface.Clear(0xFFFFFFFF);
  SetBkMode(dc, TRANSPARENT);
  Out(dc, 20, 10, text);
  RECT ink = surface.InkBox(kWhite);
  EXPECT_GT(ink.top, 10) << "no cell: only the glyphs";
  EXPECT_EQ(surface.Read(20, 10), kWhite);
}

TEST_F(TextFixture, ColoursBlendCoverageBetweenTheTextColourAndThePixelsBelow) {
  surface.Clear(0xFF0000FF);  // blue
  SetTextColor(dc, RGB(255, 0, 0));
  Out(dc, 5, 5, u"Blend me");
  bool solid = false;
  bool partial = false;
  for (LONG y = 0; y < surface.Pixels().height; ++y) {
    for (LONG x = 0; x < surface.Pixels().width; ++x) {
      DWORD pixel = surface.Read(x, y);
      DWORD red = pixel >> 16 & 0xFF;
      DWORD blue = pixel & 0xFF;
      ASSERT_EQ(pixel >> 8 & 0xFF, 0u);
      ASSERT_LE(red + blue >= 254 ? 0 : 1, 0) << "between red and blue at " << x << ", " << y;
      solid = solid || pixel == 0xFF0000;
      partial = partial || (red != 0 && blue != 0);
    }
  }
  EXPECT_TRUE(solid);
  EXPECT_TRUE(partial) << "anti-aliased edges";
}

TEST_F(TextFixture, ExtTextOutFillsClipsAndPlacesCharactersByTheirDistances) {
  SetBkColor(dc, RGB(0, 255, 0));
  RECT box{30, 5, 60, 25};
  EXPECT_TRUE(ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr));
  EXPECT_EQ(surface.InkBox(kWhite), box);
  EXPECT_EQ(surface.Read(45, 15), 0x00FF00u);

  surface.Clear(0xFFFFFFFF);
  const std::u16string text = u"Clipped text";
  EXPECT_TRUE(ExtTextOutW(dc, 20, 10, ETO_CLIPPED, &box, text.data(), static_cast<UINT>(text.size()), nullptr));
  RECT ink = surface.InkBox(kWhite);
  EXPECT_GE(ink.left, box.left);
  EXPECT_LE(ink.right, box.right);
  EXPECT_GE(ink.right, box.right - 3) << "the text runs on past the box";

  // Distances: "AB" with A's distance 40 draws B 40 to the right of A.
  surface.Clear(0xFFFFFFFF);
  const INT dx[] = {40, 0};
  EXPECT_TRUE(ExtTextOutW(dc, 10, 10, 0, nullptr, u"AB", 2, dx));
  TestSurface apart(surface.Pixels().width, surface.Pixels().height);
  HDC other = apart.NewDC();
  SelectObject(other, font);
  SetBkMode(other, TRANSPARENT);
  Out(other, 10, 10, u"A");
  Out(other, 50, 10, u"B");
  EXPECT_EQ(surface.Difference(apart), "");
  EXPECT_TRUE(gdi32::DeleteWindowDC(other));
}

TEST(TextClipping, TextStaysWithinTheVisibleRegionTheClipRegionAndTheSurface) {
  TestSurface surface(100, 40);
  HDC dc = surface.NewDC(RECT{0, 0, 60, 40});
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 0));
  IntersectClipRect(dc, 10, 0, 100, 30);
  // Far off every edge, and across all of them: nothing outside is touched, nothing crashes.
  for (POINT at : {POINT{-30, -8}, POINT{50, 30}, POINT{-1000, 5}, POINT{5, 1000}, POINT{INT_MIN, INT_MAX}, POINT{INT_MAX, INT_MIN}}) {
    EXPECT_TRUE(TextOutW(dc, at.x, at.y, u"Wide text run", 13));
  }
  RECT ink = surface.InkBox(kWhite);
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 60);
  EXPECT_LE(ink.bottom, 30);
  EXPECT_NE(ink.right, 0) << "something was drawn";

  // The viewport origin moves logical coordinates on the device.
  surface.Clear(0xFFFFFFFF);
  SetViewportOrgEx(dc, 20, 0, nullptr);
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 0, 0, u"I", 1);
  EXPECT_GE(surface.InkBox(kWhite).left, 20);
  EXPECT_TRUE(gdi32::DeleteWindowDC(dc));
}

TEST(TextLayouts, A24BitBottomUpSurfaceGetsTheSamePixelsAsA32BitTopDownOne) {
  TestSurface topDown(120, 30);
  TestSurface bottomUp(120, 30, 24, true);
  for (TestSurface* surface : {&topDown, &bottomUp}) {
    HDC dc = surface->NewDC();
    SetTextColor(dc, RGB(200, 30, 60));
    TextOutW(dc, 3, 4, u"Layout gj", 9);
    EXPECT_TRUE(gdi32::DeleteWindowDC(dc));
  }
  EXPECT_NE(topDown.InkBox(kWhite).right, 0);
  EXPECT_EQ(topDown.Difference(bottomUp), "");
}

TEST_F(TextFixture, PartialExtentsFitAndCharacterExtraAgreeWithWholeExtents) {
  const std::u16string text = u"Partial extents";
  std::vector<INT> partial(text.size());
  INT fit = -1;
  SIZE whole{};
  INT limit = Extent(dc, text.substr(0, 7)).cx;
  ASSERT_TRUE(GetTextExtentExPointW(dc, text.data(), static_cast<INT>(text.size()), limit, &fit, partial.data(), &whole));
  EXPECT_EQ(fit, 7);
  EXPECT_EQ(whole.cx, Extent(dc, text).cx);
  for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(partial[i], Extent(dc, text.substr(0, i + 1)).cx) << i;
  ASSERT_TRUE(GetTextExtentExPointW(dc, text.data(), static_cast<INT>(text.size()), limit - 1, &fit, nullptr, &whole));
  EXPECT_EQ(fit, 6);

  // Character extra widens each character, measured and drawn alike.
  EXPECT_EQ(SetTextCharacterExtra(dc, 3), 0);
  EXPECT_EQ(Extent(dc, u"abc").cx, Extent(dc, u"a").cx + Extent(dc, u"b").cx + Extent(dc, u"c").cx);
  SetTextCharacterExtra(dc, 0);
  INT widths[3];
  ASSERT_TRUE(GetCharWidth32W(dc, u'a', u'c', widths));
  EXPECT_EQ(Extent(dc, u"abc").cx, widths[0] + widths[1] + widths[2]);
  SetTextCharacterExtra(dc, 3);
  Out(dc, 10, 10, u"abc");
  TestSurface spaced(surface.Pixels().width, surface.Pixels().height);
  HDC other = spaced.NewDC();
  SelectObject(other, font);
  SetBkMode(other, TRANSPARENT);
  const INT dx[] = {widths[0] + 3, widths[1] + 3, widths[2] + 3};
  ExtTextOutW(other, 10, 10, 0, nullptr, u"abc", 3, dx);
  EXPECT_EQ(surface.Difference(spaced), "");
  EXPECT_TRUE(gdi32::DeleteWindowDC(other));
}

TEST_F(TextFixture, ASurrogatePairIsOneGlyphOfItsFirstUnit) {
  const std::u16string pair = u"\U0001D400";  // mathematical bold capital A
  std::vector<INT> partial(2);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentExPointW(dc, pair.data(), 2, 0, nullptr, partial.data(), &size));
  INT width = 0;
  GetCharWidth32W(dc, 0x1D400, 0x1D400, &width);
  EXPECT_EQ(partial[0], width);
  EXPECT_EQ(partial[1], width);
  // An unpaired surrogate draws as a character of its own, without reading past the string.
  EXPECT_TRUE(TextOutW(dc, 0, 0, pair.data(), 1));
}

TEST_F(TextFixture, AnUnderlinedFontUnderlinesTheWholeRun) {
  UseFont(-13, u"Tahoma", FW_NORMAL, false, true);
  SIZE size = Extent(dc, u"    ");
  Out(dc, 10, 10, u"    ");
  RECT ink = surface.InkBox(kWhite);
  TEXTMETRICW tm = Metrics();
  EXPECT_EQ(ink.left, 10);
  EXPECT_EQ(ink.right, 10 + size.cx);
  EXPECT_GT(ink.top, 10 + tm.tmAscent - 1) << "below the baseline";
  EXPECT_LE(ink.bottom, 10 + tm.tmHeight);
}

TEST(TextCalls, FailOnBadArguments) {
  HDC notDc = static_cast<HDC>(GetStockObject(WHITE_BRUSH));
  SIZE size{};
  TEXTMETRICW tm{};
  EXPECT_FALSE(TextOutW(notDc, 0, 0, u"x", 1));
  EXPECT_FALSE(GetTextExtentPoint32W(notDc, u"x", 1, &size));
  EXPECT_FALSE(GetTextMetricsW(notDc, &tm));
  EXPECT_EQ(GetTextFaceW(notDc, 0, nullptr), 0);
  EXPECT_EQ(SetBkMode(notDc, OPAQUE), 0);
  EXPECT_EQ(SetTextAlign(notDc, TA_LEFT), GDI_ERROR);
  TestSurface surface(8, 8);
  HDC dc = surface.NewDC();
  EXPECT_FALSE(TextOutW(dc, 0, 0, u"x", -1));
  EXPECT_FALSE(TextOutW(dc, 0, 0, nullptr, 3));
  EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", 1, nullptr));
  EXPECT_EQ(SetBkMode(dc, 7), 0);
  EXPECT_EQ(GetBkMode(dc), OPAQUE) << "the default, unchanged";
  EXPECT_FALSE(GetCharWidth32W(dc, 5, 4, reinterpret_cast<INT*>(&size)));
  // Extremes are bounded, never overflowing.
  SetTextCharacterExtra(dc, INT_MAX);
  EXPECT_TRUE(GetTextExtentPoint32W(dc, u"xxxx", 4, &size));
  EXPECT_GT(size.cx, 0);
  EXPECT_TRUE(TextOutW(dc, 0, 0, u"xxxx", 4));
  const INT far[] = {INT_MAX, INT_MAX, INT_MIN, INT_MAX};
  EXPECT_TRUE(ExtTextOutW(dc, 0, 0, 0, nullptr, u"xxxx", 4, far));
  EXPECT_TRUE(gdi32::DeleteWindowDC(dc));
}

}  // namespace
