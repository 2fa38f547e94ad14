#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/gdi32/font_objects.h"
#include "platform/win32/gdi32/stock_objects.h"
#include "platform/win32/gdi32/tests/test_surface.h"
#include "platform/win32/gdi32/text_metrics.h"
#include "platform/win32/gdi32/text_output.h"
#include "platform/win32/user32/draw_text.h"

namespace {

namespace gdi32 = platform::win32::gdi32;
using gdi32::testing::TestSurface;

constexpr DWORD kWhite = 0xFFFFFF;


// Two surfaces with a DC each in the same font: DrawTextW draws on the first, the test draws
// what it expects with TextOutW on the second.
struct DrawTextFixture : ::testing::Test {
  TestSurface drawn{240, 80};
  TestSurface expected{240, 80};
  HDC dc = drawn.NewDC();
  HDC reference = expected.NewDC();
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
  TEXTMETRICW tm{};

  DrawTextFixture() {
    for (HDC each : {dc, reference}) {
      SelectObject(each, font);
      SetBkMode(each, TRANSPARENT);
    }
    GetTextMetricsW(dc, &tm);
  }
  ~DrawTextFixture() override {
    for (HDC each : {dc, reference}) {
      SelectObject(each, GetStockObject(SYSTEM_FONT));
      EXPECT_TRUE(gdi32::DeleteWindowDC(each));
    }
    DeleteObject(font);
  }
  LONG Width(std::u16string_view text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<INT>(text.size()), &size);
    return size.cx;
  }
  void Expect(LONG x, LONG y, std::u16string_view text) {
    TextOutW(reference, x, y, text.data(), static_cast<INT>(text.size()));
  }
  INT Draw(std::u16string_view text, RECT rect, UINT format) {
    return DrawTextW(dc, text.data(), static_cast<INT>(text.size()), &rect, format);
  }
  std::string Difference() { return drawn.Difference(expected); }
  // The longest head of `text` that fits in `width` with "..." after it.
  std::u16string EndShortened(const std::u16string& text, LONG width) {
    size_t kept = text.size();
    while (kept > 0 && Width(text.substr(0, kept) + u"...") > width) --kept;
    return text.substr(0, kept) + u"...";
  }
};

TEST_F(DrawTextFixture, AlignmentPlacesASingleLineInTheRectangle) {
  const std::u16string text = u"Aligned";
  const RECT box{20, 10, 220, 70};
  LONG w = Width(text);
  LONG h = tm.tmHeight;
  struct Case {
    UINT format;
    LONG x;
    LONG y;
    INT result;
  };
  const Case cases[] = {
      {DT_LEFT | DT_TOP | DT_SINGLELINE, 20, 10, h},
      {DT_CENTER | DT_SINGLELINE, 20 + (200 - w) / 2, 10, h},
      {DT_RIGHT | DT_SINGLELINE, 220 - w, 10, h},
      {DT_CENTER | DT_VCENTER | DT_SINGLELINE, 20 + (200 - w) / 2, 10 + (60 - h) / 2, (60 - h) / 2 + h},
      {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 220 - w, 70 - h, 60},
      {DT_VCENTER | DT_BOTTOM, 20, 10, h},  // vertical placement is for single lines only
  };
  for (const Case& c : cases) {
    drawn.Clear(0xFFFFFFFF);
    expected.Clear(0xFFFFFFFF);
    EXPECT_EQ(Draw(text, box, c.format), c.result) << c.format;
    Expect(c.x, c.y, text);
    EXPECT_EQ(Difference(), "") << c.format;
  }
}

TEST_F(DrawTextFixture, CalcRectBoundsTheTextAndDrawsNothing) {
  RECT rect{5, 5, 200, 6};
  EXPECT_EQ(DrawTextW(dc, u"Two\r\nlines, wider", -1, &rect, DT_CALCRECT), 2 * tm.tmHeight);
  EXPECT_EQ(rect, (RECT{5, 5, 5 + Width(u"lines, wider"), 5 + 2 * tm.tmHeight}));
  EXPECT_EQ(drawn.InkBox(kWhite).right, 0);
  // Lines break at CR, LF and CR LF alike; DT_SINGLELINE keeps one line.
  EXPECT_EQ(DrawTextW(dc, u"a\nb\rc\r\nd", -1, &rect, DT_CALCRECT), 4 * tm.tmHeight);
  EXPECT_EQ(DrawTextW(dc, u"a\nb", -1, &rect, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(DrawTextW(dc, u"", -1, &rect, DT_CALCRECT), 0);
  EXPECT_EQ(rect.right, rect.left);
  DRAWTEXTPARAMS params{sizeof params, 0, 7, 3, 0};
  rect = RECT{5, 5, 200, 6};
  WCHAR text[] = u"Margins";
  EXPECT_EQ(DrawTextExW(dc, text, -1, &rect, DT_CALCRECT | DT_SINGLELINE, &params), tm.tmHeight);
  EXPECT_EQ(rect.right, 5 + 7 + Width(u"Margins") + 3);
  EXPECT_EQ(params.uiLengthDrawn, 7u);
}

TEST_F(DrawTextFixture, WordBreakWrapsBetweenWordsAndKeepsALongWordWhole) {
  const RECT box{10, 5, 10 + Width(u"one two") + 2, 80};
  EXPECT_EQ(Draw(u"one two three", box, DT_WORDBREAK), 2 * tm.tmHeight);
  Expect(10, 5, u"one two");
  Expect(10, 5 + tm.tmHeight, u"three");
  EXPECT_EQ(Difference(), "");

  RECT rect{0, 0, Width(u"ab"), 0};
  EXPECT_EQ(DrawTextW(dc, u"ab abcdefgh ab", -1, &rect, DT_WORDBREAK | DT_CALCRECT), 3 * tm.tmHeight);
  EXPECT_EQ(rect.right, Width(u"abcdefgh")) << "the widest word widens the rectangle";
  rect = RECT{0, 0, Width(u"abc"), 0};
  EXPECT_EQ(DrawTextW(dc, u"abcdefgh", -1, &rect, DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT), 3 * tm.tmHeight)
      << "an edit control breaks a long word";
}

// Where the line is shortened, the extent of what is left and the ellipsis is what says it fits.
TEST_F(DrawTextFixture, EndEllipsisCutsWhereTheExtentSays) {
  const std::u16string text = u"An ellipsis ends this long line";
  for (LONG width : {Width(u"An ell...") , Width(u"An ell...") + 1, Width(u"An ellipsis ends...") - 1, LONG{4}}) {
    std::u16string shortened = EndShortened(text, width);
    std::vector<WCHAR> buffer(text.begin(), text.end());
    buffer.resize(text.size() + 5, 0);
    RECT box{10, 10, 10 + width, 40};
    drawn.Clear(0xFFFFFFFF);
    expected.Clear(0xFFFFFFFF);
    DrawTextW(dc, buffer.data(), -1, &box, DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_SINGLELINE | DT_NOCLIP);
    EXPECT_EQ(std::u16string(buffer.data()), shortened) << width;
    Expect(10, 10, shortened);
    EXPECT_EQ(Difference(), "") << width;
  }
  // Only the text's end gets the ellipsis: a wider line before it is clipped as it is.
  drawn.Clear(0xFFFFFFFF);
  expected.Clear(0xFFFFFFFF);
  const LONG narrow = Width(u"An ell...");
  Draw(u"An ellipsis\nends the text", RECT{10, 10, 10 + narrow, 60}, DT_END_ELLIPSIS | DT_NOCLIP);
  Expect(10, 10, u"An ellipsis");
  Expect(10, 10 + tm.tmHeight, EndShortened(u"ends the text", narrow));
  EXPECT_EQ(Difference(), "");
  // A line that fits stays whole, and the string with it.
  WCHAR fits[] = u"Fits";
  RECT wide{0, 0, 200, 20};
  DrawTextW(dc, fits, -1, &wide, DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_EQ(std::u16string(fits), u"Fits");
}

TEST_F(DrawTextFixture, PathEllipsisKeepsTheLastComponent) {
  const std::u16string path = u"C:\\Users\\Someone\\Documents\\report.txt";
  struct Case {
    LONG width;
    std::u16string shortened;
  };
  const Case cases[] = {
      {Width(u"C:\\Us...\\report.txt"), u"C:\\Us...\\report.txt"},
      {Width(u"...\\report.txt"), u"...\\report.txt"},
      {Width(u"...\\rep..."), u"...\\rep..."},
      {Width(path), path},
  };
  for (const Case& c : cases) {
    std::vector<WCHAR> buffer(path.begin(), path.end());
    buffer.resize(path.size() + 5, 0);
    RECT box{0, 0, c.width, 20};
    DrawTextW(dc, buffer.data(), -1, &box, DT_PATH_ELLIPSIS | DT_MODIFYSTRING | DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(std::u16string(buffer.data()), c.shortened);
    EXPECT_EQ(box.right, Width(c.shortened));
  }
}

TEST_F(DrawTextFixture, PrefixesUnderlineTheirCharacterUnlessDtNoPrefix) {
  Draw(u"&File && more", RECT{10, 10, 200, 40}, DT_SINGLELINE);
  Expect(10, 10, u"File & more");
  LONG underlineRow = 10 + tm.tmAscent + 1;
  for (LONG x = 10; x < 10 + Width(u"F"); ++x) expected.Pixels().Write(x, underlineRow, 0xFF000000);
  EXPECT_EQ(Difference(), "");

  drawn.Clear(0xFFFFFFFF);
  expected.Clear(0xFFFFFFFF);
  Draw(u"&File", RECT{10, 10, 200, 40}, DT_SINGLELINE | DT_NOPREFIX);
  Expect(10, 10, u"&File");
  EXPECT_EQ(Difference(), "");

  drawn.Clear(0xFFFFFFFF);
  expected.Clear(0xFFFFFFFF);
  Draw(u"&File", RECT{10, 10, 200, 40}, DT_SINGLELINE | DT_HIDEPREFIX);
  Expect(10, 10, u"File");
  EXPECT_EQ(Difference(), "");
}

TEST_F(DrawTextFixture, ExpandedTabsGoToStopsOfAverageCharacterWidths) {
  Draw(u"a\tb\tc", RECT{0, 0, 240, 30}, DT_EXPANDTABS | DT_SINGLELINE);
  Expect(0, 0, u"a");
  Expect(8 * tm.tmAveCharWidth, 0, u"b");
  Expect(16 * tm.tmAveCharWidth, 0, u"c");
  EXPECT_EQ(Difference(), "");

  drawn.Clear(0xFFFFFFFF);
  expected.Clear(0xFFFFFFFF);
  Draw(u"a\tb", RECT{0, 0, 240, 30}, DT_EXPANDTABS | DT_TABSTOP | (4u << 8) | DT_SINGLELINE);
  Expect(0, 0, u"a");
  Expect(4 * tm.tmAveCharWidth, 0, u"b");
  EXPECT_EQ(Difference(), "");
}

TEST_F(DrawTextFixture, TextIsClippedToTheRectangleUnlessDtNoClip) {
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 0));
  const RECT box{10, 10, 40, 20};
  Draw(u"Clipped to the box", box, DT_SINGLELINE);
  EXPECT_EQ(drawn.InkBox(kWhite), box);
  drawn.Clear(0xFFFFFFFF);
  Draw(u"Clipped to the box", box, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_EQ(drawn.InkBox(kWhite), (RECT{10, 10, 10 + Width(u"Clipped to the box"), 10 + tm.tmHeight}));
}

TEST_F(DrawTextFixture, BadArgumentsDrawNothingAndGiveZero) {
  RECT rect{0, 0, 50, 50};
  EXPECT_EQ(DrawTextW(dc, u"x", 1, nullptr, 0), 0);
  EXPECT_EQ(DrawTextW(dc, nullptr, 3, &rect, 0), 0);
  EXPECT_EQ(DrawTextW(static_cast<HDC>(GetStockObject(WHITE_BRUSH)), u"x", 1, &rect, 0), 0);
  DRAWTEXTPARAMS params{};
  WCHAR text[] = u"x";
  EXPECT_EQ(DrawTextExW(dc, text, 1, &rect, 0, &params), 0) << "cbSize unset";
  EXPECT_EQ(drawn.InkBox(kWhite).right, 0);
}

}  // namespace
