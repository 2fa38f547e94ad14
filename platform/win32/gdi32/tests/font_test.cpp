#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/win32/gdi32/font_faces.h"
#include "platform/win32/gdi32/font_objects.h"
#include "platform/win32/gdi32/stock_objects.h"
#include "platform/win32/gdi32/tests/test_surface.h"
#include "platform/win32/gdi32/text_metrics.h"
#include "platform/win32/gdi32/text_output.h"

namespace {

namespace gdi32 = platform::win32::gdi32;

TEST(FontFaces, KnownNamesPickTheirFamilyAndStyleFileUnknownNamesDejaVuSans) {
  struct Case {
    const char16_t* name;
    bool bold;
    bool italic;
    const char* file;
    const char16_t* reported;
  };
  const Case cases[] = {
      {u"Tahoma", false, false, "DejaVuSans.ttf", u"Tahoma"},
      {u"segoe ui", true, false, "DejaVuSans-Bold.ttf", u"Segoe UI"},
      {u"MS Shell Dlg 2", false, true, "DejaVuSans-Oblique.ttf", u"MS Shell Dlg 2"},
      {u"Microsoft Sans Serif", true, true, "DejaVuSans-BoldOblique.ttf", u"Microsoft Sans Serif"},
      {u"Courier New", false, false, "DejaVuSansMono.ttf", u"Courier New"},
      {u"Consolas", true, true, "DejaVuSansMono-BoldOblique.ttf", u"Consolas"},
      {u"Times New Roman", false, true, "DejaVuSerif-Italic.ttf", u"Times New Roman"},
      {u"Times New Roman", true, false, "DejaVuSerif-Bold.ttf", u"Times New Roman"},
      {u"No Such Face", false, false, "DejaVuSans.ttf", u"DejaVu Sans"},
      {u"", false, false, "DejaVuSans.ttf", u"DejaVu Sans"},
  };
  for (const Case& c : cases) {
    gdi32::FaceChoice choice = gdi32::ChooseFace(c.name, c.bold, c.italic);
    EXPECT_EQ(choice.file, std::string("/usr/share/fonts/truetype/dejavu/") + c.file);
    EXPECT_EQ(choice.faceName, c.reported);
  }
}

TEST(FontObjects, GetObjectOfAFontGivesItsLogfontAsFarAsTheBufferHolds) {
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, 0,
                           CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS, u"Segoe UI");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(GetObjectType(font), OBJ_FONT);
  EXPECT_EQ(gdi32::DescribeFont(font, 0, nullptr), static_cast<INT>(sizeof(LOGFONTW)));
  LOGFONTW out{};
  EXPECT_EQ(gdi32::DescribeFont(font, sizeof out, &out), static_cast<INT>(sizeof(LOGFONTW)));
  EXPECT_EQ(out.lfHeight, -13);
  EXPECT_EQ(out.lfWeight, FW_BOLD);
  EXPECT_EQ(out.lfItalic, 1);
  EXPECT_EQ(out.lfQuality, CLEARTYPE_QUALITY);
  EXPECT_EQ(std::u16string(out.lfFaceName), u"Segoe UI");
  LOGFONTW part{};
  part.lfWeight = 123;
  EXPECT_EQ(gdi32::DescribeFont(font, 8, &part), 8) << "lfHeight and lfWidth only";
  EXPECT_EQ(part.lfHeight, -13);
  EXPECT_EQ(part.lfWeight, 123);
  EXPECT_EQ(gdi32::DescribeFont(static_cast<HFONT>(GetStockObject(WHITE_BRUSH)), sizeof out, &out), 0);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_EQ(gdi32::DescribeFont(font, sizeof out, &out), 0) << "a deleted font is no font";
}

TEST(FontObjects, AFaceNameFillingTheWholeArrayIsCutToFit) {
  LOGFONTW logfont{};
  for (WCHAR& c : logfont.lfFaceName) c = u'x';
  HFONT font = CreateFontIndirectW(&logfont);
  LOGFONTW out{};
  gdi32::DescribeFont(font, sizeof out, &out);
  EXPECT_EQ(std::u16string(out.lfFaceName).size(), static_cast<size_t>(LF_FACESIZE - 1));
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
  DeleteObject(font);
}

TEST(FontObjects, StockFontsHaveRealFacesAndHeights) {
  struct Case {
    INT index;
    const char16_t* face;
    LONG height;
    LONG weight;
  };
  const Case cases[] = {
      {SYSTEM_FONT, u"System", 16, FW_BOLD},           {DEFAULT_GUI_FONT, u"MS Shell Dlg", -11, FW_NORMAL},
      {ANSI_VAR_FONT, u"MS Sans Serif", 12, FW_NORMAL}, {ANSI_FIXED_FONT, u"Courier", 12, FW_NORMAL},
      {OEM_FIXED_FONT, u"Terminal", 12, FW_NORMAL},     {SYSTEM_FIXED_FONT, u"Fixedsys", 15, FW_NORMAL},
      {DEVICE_DEFAULT_FONT, u"System", 16, FW_BOLD},
  };
  platform::win32::gdi32::testing::TestSurface surface(8, 8);
  HDC dc = surface.NewDC();
  for (const Case& c : cases) {
    HGDIOBJ font = GetStockObject(c.index);
    LOGFONTW out{};
    ASSERT_EQ(gdi32::DescribeFont(static_cast<HFONT>(font), sizeof out, &out), static_cast<INT>(sizeof out));
    EXPECT_EQ(std::u16string(out.lfFaceName), c.face);
    EXPECT_EQ(out.lfHeight, c.height);
    EXPECT_EQ(out.lfWeight, c.weight);
    SelectObject(dc, font);
    WCHAR face[LF_FACESIZE]{};
    EXPECT_EQ(GetTextFaceW(dc, LF_FACESIZE, face), static_cast<INT>(std::u16string(c.face).size() + 1));
    EXPECT_EQ(std::u16string(face), c.face);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(c.height > 0 ? tm.tmHeight : tm.tmHeight - tm.tmInternalLeading, c.height > 0 ? c.height : -c.height);
  }
  EXPECT_TRUE(gdi32::DeleteWindowDC(dc));
}

// A DC with a font of the test's own selected into it.
struct FontDc : ::testing::Test {
  platform::win32::gdi32::testing::TestSurface surface{64, 64};
  HDC dc = surface.NewDC();
  HFONT font = nullptr;

  ~FontDc() override {
    Replace(nullptr);
    EXPECT_TRUE(gdi32::DeleteWindowDC(dc));
  }
  void Replace(HFONT made) {
    SelectObject(dc, made != nullptr ? made : GetStockObject(SYSTEM_FONT));
    if (font != nullptr) DeleteObject(font);
    font = made;
  }
  // Selects a new font and gives its metrics.
  TEXTMETRICW Select(LONG height, LONG width, const char16_t* face) {
    Replace(CreateFontW(height, width, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face));
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextMetricsW(dc, &tm));
    return tm;
  }
};

// Negative heights are em heights, positive ones cell heights, in every family.
TEST_F(FontDc, HeightsAreEmHeightsWhenNegativeAndCellHeightsWhenPositive) {
  for (const char16_t* face : {u"Tahoma", u"Courier New", u"Times New Roman"}) {
    for (LONG height : {-8, -11, -13, -24, -40, 8, 13, 16, 20, 33}) {
      TEXTMETRICW tm = Select(height, 0, face);
      LONG measured = height < 0 ? tm.tmHeight - tm.tmInternalLeading : tm.tmHeight;
      EXPECT_EQ(measured, height < 0 ? -height : height) << height;
      EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
      EXPECT_GT(tm.tmAscent, tm.tmDescent);
      EXPECT_GT(tm.tmAveCharWidth, 0);
      EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
      EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, std::u16string(face) == u"Courier New")
          << "the bit is set for a variable pitch";
    }
  }
}

// A width other than 0 is the average character width asked for: the glyphs widen, the cell stays.
TEST_F(FontDc, AWidthStretchesOrNarrowsTheGlyphsToThatAverageWidth) {
  for (LONG height : {LONG{-13}, LONG{0}}) {
    LONG naturalHeight = Select(height, 0, u"Segoe UI").tmHeight;
    LONG previousExtent = 0;
    for (LONG width : {4, 9, 18}) {
      TEXTMETRICW tm = Select(height, width, u"Segoe UI");
      SIZE size{};
      GetTextExtentPoint32W(dc, u"Wide", 4, &size);
      EXPECT_EQ(tm.tmAveCharWidth, width) << height;
      EXPECT_EQ(tm.tmHeight, naturalHeight) << width;
      EXPECT_GT(size.cx, previousExtent) << width;
      previousExtent = size.cx;
    }
  }
}

TEST_F(FontDc, ExtremeHeightsAndWidthsAreBoundedAndStillDraw) {
  for (LONG height : {LONG{INT_MIN}, LONG{INT_MAX}, LONG{-1}, LONG{1}, LONG{0}}) {
    TEXTMETRICW tm = Select(height, height, u"Arial");
    EXPECT_GT(tm.tmHeight, 0) << height;
    EXPECT_LE(tm.tmHeight, 4096) << height;
    EXPECT_TRUE(TextOutW(dc, 0, 0, u"Wg", 2)) << height;
  }
}

TEST_F(FontDc, DialogBaseUnitsAreTheAverageLetterWidthAndTheCellHeight) {
  // In a fixed-pitch font every letter is as wide as 'x'.
  TEXTMETRICW tm = Select(-13, 0, u"Courier New");
  INT x = 0;
  ASSERT_TRUE(GetCharWidth32W(dc, u'x', u'x', &x));
  SIZE units{};
  ASSERT_TRUE(gdi32::DialogBaseUnitsOfFont(font, &units));
  EXPECT_EQ(units.cx, x);
  EXPECT_EQ(units.cy, tm.tmHeight);
  // The dialog font's units are those of an 8-point sans face at 96 DPI.
  ASSERT_TRUE(gdi32::DialogBaseUnitsOfFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), &units));
  EXPECT_GE(units.cx, 6);
  EXPECT_LE(units.cx, 8);
  EXPECT_GE(units.cy, 13);
  EXPECT_LE(units.cy, 14);
  EXPECT_FALSE(gdi32::DialogBaseUnitsOfFont(static_cast<HFONT>(GetStockObject(WHITE_BRUSH)), &units));
}

}  // namespace
