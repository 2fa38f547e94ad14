// Image lists: images added from bitmap strips, colour keys and icons, drawn onto a memory DC in
// each style and checked pixel by pixel.
#include "platform/win32/comctl32/image_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/gdi32/tests/memory_canvas.h"
#include "platform/win32/user32/icons.h"
#include "platform/win32/user32/image_loading.h"
#include "platform/win32/user32/system_colors.h"
#include "platform/win32/user32/tests/test_bitmaps.h"
#include "testkit/image_compare.h"

namespace {

using gdi32_test::MemoryCanvas;

constexpr DWORD kBackground = 0x00336699;
constexpr DWORD kRed = 0x00FF0000;
constexpr DWORD kBlue = 0x000000FF;
constexpr DWORD kMagenta = 0x00FF00FF;

using user32_test::ColorBitmap;
using user32_test::MaskBitmap;

DWORD Rgb(DWORD pixel) { return pixel & 0x00FFFFFF; }

void ExpectNear(DWORD actual, DWORD expected, const char* what) {
  for (int shift : {0, 8, 16}) {
    EXPECT_NEAR(static_cast<int>(actual >> shift & 0xFF), static_cast<int>(expected >> shift & 0xFF), 1)
        << what << " channel " << shift;
  }
}

// A masked 2 x 1 list holding two images from one strip: image 0 red with its right pixel
// transparent (a magenta pixel under the mask), image 1 blue all opaque.
HIMAGELIST TwoMaskedImages() {
  HIMAGELIST list = ImageList_Create(2, 1, ILC_COLOR24 | ILC_MASK, 2, 2);
  HBITMAP image = ColorBitmap(4, 1, {kRed, kMagenta, kBlue, kBlue});
  HBITMAP mask = MaskBitmap({".#.."});
  EXPECT_EQ(ImageList_Add(list, image, mask), 0);
  EXPECT_TRUE(DeleteObject(image));
  EXPECT_TRUE(DeleteObject(mask));
  return list;
}

TEST(ImageList, MaskedImagesDrawTransparentOrOverTheBackgroundColour) {
  HIMAGELIST list = TwoMaskedImages();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  struct Case {
    const char* name;
    COLORREF listBackground;
    UINT style;
    DWORD right;  // the masked pixel as drawn
  };
  const Case cases[] = {
      {"no background colour", CLR_NONE, ILD_NORMAL, kBackground},
      {"transparent", RGB(0, 0x80, 0), ILD_TRANSPARENT, kBackground},
      {"background colour", RGB(0, 0x80, 0), ILD_NORMAL, 0x00008000},
  };
  for (const Case& c : cases) {
    ImageList_SetBkColor(list, c.listBackground);
    MemoryCanvas canvas(4, 1);
    canvas.Fill(kBackground);
    EXPECT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, c.style)) << c.name;
    EXPECT_TRUE(ImageList_Draw(list, 1, canvas.dc, 2, 0, c.style)) << c.name;
    EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), kRed) << c.name;
    EXPECT_EQ(Rgb(canvas.Pixel(1, 0)), c.right) << c.name;
    EXPECT_EQ(Rgb(canvas.Pixel(2, 0)), kBlue) << c.name;
    EXPECT_EQ(Rgb(canvas.Pixel(3, 0)), kBlue) << c.name;
  }
  EXPECT_EQ(ImageList_SetBkColor(list, CLR_NONE), RGB(0, 0x80, 0));
  EXPECT_EQ(ImageList_GetBkColor(list), CLR_NONE);

  MemoryCanvas canvas(2, 1);
  EXPECT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_MASK));
  EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), 0u);
  EXPECT_EQ(Rgb(canvas.Pixel(1, 0)), 0x00FFFFFFu);
  EXPECT_FALSE(ImageList_Draw(list, 2, canvas.dc, 0, 0, ILD_NORMAL));
  EXPECT_TRUE(ImageList_Destroy(list));
}

TEST(ImageList, AddMaskedMakesTheKeyColourTransparent) {
  HIMAGELIST list = ImageList_Create(3, 1, ILC_COLOR32 | ILC_MASK, 1, 1);
  HBITMAP image = ColorBitmap(3, 1, {kMagenta, kRed, kMagenta});
  HBITMAP second = ColorBitmap(3, 1, {kBlue, kMagenta, kBlue});
  EXPECT_EQ(ImageList_AddMasked(list, image, RGB(0xFF, 0, 0xFF)), 0);
  EXPECT_EQ(ImageList_AddMasked(list, second, CLR_DEFAULT), 1);  // keyed on its top-left pixel
  MemoryCanvas canvas(3, 2);
  canvas.Fill(kBackground);
  EXPECT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_TRUE(ImageList_Draw(list, 1, canvas.dc, 0, 1, ILD_TRANSPARENT));
  EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), kBackground);
  EXPECT_EQ(Rgb(canvas.Pixel(1, 0)), kRed);
  EXPECT_EQ(Rgb(canvas.Pixel(2, 0)), kBackground);
  EXPECT_EQ(Rgb(canvas.Pixel(0, 1)), kBackground);
  EXPECT_EQ(Rgb(canvas.Pixel(1, 1)), kMagenta);
  // The key colour's pixels of the bitmap given are black now.
  DWORD bits[3] = {};
  EXPECT_EQ(GetBitmapBits(image, sizeof(bits), bits), static_cast<LONG>(sizeof(bits)));
  EXPECT_EQ(bits[0] & 0xFFFFFF, 0u);
  EXPECT_EQ(bits[1] & 0xFFFFFF, kRed);
  EXPECT_TRUE(DeleteObject(image));
  EXPECT_TRUE(DeleteObject(second));
  EXPECT_TRUE(ImageList_Destroy(list));
}

TEST(ImageList, ThirtyTwoBitListsBlendByAlphaOthersDropIt) {
  // Opaque red, half-transparent white, fully transparent blue.
  HBITMAP image = ColorBitmap(3, 1, {0xFFFF0000, 0x80FFFFFF, 0x000000FF});
  HIMAGELIST withAlpha = ImageList_Create(3, 1, ILC_COLOR32, 1, 1);
  HIMAGELIST without = ImageList_Create(3, 1, ILC_COLOR24, 1, 1);
  EXPECT_EQ(ImageList_Add(withAlpha, image, nullptr), 0);
  EXPECT_EQ(ImageList_Add(without, image, nullptr), 0);
  EXPECT_TRUE(DeleteObject(image));

  MemoryCanvas canvas(3, 2);
  canvas.Fill(0);
  EXPECT_TRUE(ImageList_Draw(withAlpha, 0, canvas.dc, 0, 0, ILD_NORMAL));
  EXPECT_TRUE(ImageList_Draw(without, 0, canvas.dc, 0, 1, ILD_NORMAL));
  EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), kRed);
  ExpectNear(canvas.Pixel(1, 0), 0x00808080, "half white over black");
  EXPECT_EQ(Rgb(canvas.Pixel(2, 0)), 0u);
  EXPECT_EQ(Rgb(canvas.Pixel(0, 1)), kRed);
  EXPECT_EQ(Rgb(canvas.Pixel(1, 1)), 0x00FFFFFFu);
  EXPECT_EQ(Rgb(canvas.Pixel(2, 1)), kBlue);

  // Over a background colour the alpha image is blended onto that colour.
  canvas.Fill(0);
  EXPECT_TRUE(ImageList_DrawEx(withAlpha, 0, canvas.dc, 0, 0, 0, 0, RGB(0, 0, 0xFF), CLR_DEFAULT, ILD_NORMAL));
  ExpectNear(canvas.Pixel(1, 0), 0x008080FF, "half white over blue");
  EXPECT_EQ(Rgb(canvas.Pixel(2, 0)), kBlue);
  // Its mask is where its alpha is 0.
  EXPECT_TRUE(ImageList_Draw(withAlpha, 0, canvas.dc, 0, 0, ILD_MASK));
  EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), 0u);
  EXPECT_EQ(Rgb(canvas.Pixel(2, 0)), 0x00FFFFFFu);
  EXPECT_TRUE(ImageList_Destroy(withAlpha));
  EXPECT_TRUE(ImageList_Destroy(without));
}

TEST(ImageList, SelectedAndFocusedImagesBlendWithTheHighlight) {
  HIMAGELIST list = TwoMaskedImages();
  DWORD highlight = GetSysColor(COLOR_HIGHLIGHT);
  DWORD highlightPixel = (highlight & 0xFF) << 16 | (highlight & 0xFF00) | (highlight >> 16 & 0xFF);
  auto mixed = [&](DWORD share) {
    DWORD out = 0;
    for (int shift : {0, 8, 16}) {
      DWORD a = kRed >> shift & 0xFF;
      DWORD b = highlightPixel >> shift & 0xFF;
      out |= ((a * (100 - share) + b * share) / 100) << shift;
    }
    return out;
  };
  struct Case {
    UINT style;
    DWORD share;
  } const cases[] = {{ILD_SELECTED, 50}, {ILD_FOCUS, 25}};
  for (const Case& c : cases) {
    MemoryCanvas canvas(2, 1);
    canvas.Fill(kBackground);
    EXPECT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, c.style | ILD_TRANSPARENT));
    ExpectNear(canvas.Pixel(0, 0), mixed(c.share), c.style == ILD_SELECTED ? "selected" : "focused");
    EXPECT_EQ(Rgb(canvas.Pixel(1, 0)), kBackground);
  }
  // CLR_NONE as the blend colour lets half the destination through.
  MemoryCanvas canvas(2, 1);
  canvas.Fill(0);
  EXPECT_TRUE(ImageList_DrawEx(list, 0, canvas.dc, 0, 0, 0, 0, CLR_NONE, CLR_NONE, ILD_SELECTED));
  ExpectNear(canvas.Pixel(0, 0), 0x00800000, "half red over black");
  EXPECT_EQ(Rgb(canvas.Pixel(1, 0)), 0u);
  EXPECT_TRUE(ImageList_Destroy(list));
}

TEST(ImageList, DrawExDrawsPartOfTheImage) {
  HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR24, 1, 1);
  HBITMAP image = ColorBitmap(2, 2, {kRed, kBlue, kBlue, kBlue});
  EXPECT_EQ(ImageList_Add(list, image, nullptr), 0);
  EXPECT_TRUE(DeleteObject(image));
  MemoryCanvas canvas(2, 2);
  canvas.Fill(kBackground);
  EXPECT_TRUE(ImageList_DrawEx(list, 0, canvas.dc, 0, 0, 1, 1, CLR_NONE, CLR_NONE, ILD_NORMAL));
  EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), kRed);
  EXPECT_EQ(Rgb(canvas.Pixel(1, 0)), kBackground);
  EXPECT_EQ(Rgb(canvas.Pixel(0, 1)), kBackground);
  EXPECT_TRUE(ImageList_Destroy(list));
}

// A 4 x 4 icon: a red square with a see-through border.
HICON BorderedIcon() {
  std::vector<DWORD> pixels(16, 0);
  HBITMAP mask = MaskBitmap({"####", "#..#", "#..#", "####"});
  for (int i : {5, 6, 9, 10}) pixels[static_cast<size_t>(i)] = kRed;
  HBITMAP color = ColorBitmap(4, 4, pixels);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  EXPECT_TRUE(DeleteObject(color));
  EXPECT_TRUE(DeleteObject(mask));
  return icon;
}

TEST(ImageList, IconsAreAppendedOrReplacedAtTheListSize) {
  HIMAGELIST list = TwoMaskedImages();
  ASSERT_TRUE(ImageList_SetIconSize(list, 2, 2));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  INT cx = 0;
  INT cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 2);
  EXPECT_EQ(cy, 2);

  HICON icon = BorderedIcon();
  EXPECT_EQ(ImageList_AddIcon(list, icon), 0);
  EXPECT_EQ(ImageList_AddIcon(list, icon), 1);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 1, icon), 1);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 5, icon), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);

  // Shrunk to 2 x 2, the icon's top-left quarter is border and its bottom-right is red.
  MemoryCanvas canvas(2, 2);
  canvas.Fill(kBackground);
  EXPECT_TRUE(ImageList_Draw(list, 1, canvas.dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), kBackground);
  EXPECT_EQ(Rgb(canvas.Pixel(1, 1)), kRed);

  // The icon the list gives back draws the same.
  HICON back = ImageList_GetIcon(list, 1, ILD_NORMAL);
  ASSERT_NE(back, nullptr);
  canvas.Fill(kBackground);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, back, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), kBackground);
  EXPECT_EQ(Rgb(canvas.Pixel(1, 1)), kRed);
  EXPECT_TRUE(DestroyIcon(back));
  EXPECT_EQ(ImageList_GetIcon(list, 2, ILD_NORMAL), nullptr);

  // In a 32-bit list without a mask the icon's mask becomes alpha.
  HIMAGELIST alphaList = ImageList_Create(4, 4, ILC_COLOR32, 1, 1);
  EXPECT_EQ(ImageList_AddIcon(alphaList, icon), 0);
  MemoryCanvas wide(4, 4);
  wide.Fill(kBackground);
  EXPECT_TRUE(ImageList_Draw(alphaList, 0, wide.dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(Rgb(wide.Pixel(0, 0)), kBackground);
  EXPECT_EQ(Rgb(wide.Pixel(1, 1)), kRed);
  EXPECT_TRUE(ImageList_Destroy(alphaList));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_TRUE(ImageList_Destroy(list));
}

TEST(ImageList, RemoveShiftsTheImagesAndMinusOneRemovesAll) {
  HIMAGELIST list = TwoMaskedImages();
  EXPECT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_GetImageCount(list), 1);
  MemoryCanvas canvas(2, 1);
  EXPECT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), kBlue);
  EXPECT_FALSE(ImageList_Remove(list, 1));
  EXPECT_TRUE(ImageList_SetImageCount(list, 3));
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  EXPECT_TRUE(ImageList_RemoveAll(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
}

TEST(ImageList, APermanentListCannotBeDestroyed) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  ASSERT_TRUE(platform::win32::comctl32::MakeImageListPermanent(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_FALSE(platform::win32::comctl32::MakeImageListPermanent(nullptr));
}

TEST(ImageList, RefusesABitmapNarrowerThanOneImage) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 1, 1);
  HBITMAP narrow = ColorBitmap(3, 4, std::vector<DWORD>(12, kRed));
  EXPECT_EQ(ImageList_Add(list, narrow, nullptr), -1);
  EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
  EXPECT_TRUE(DeleteObject(narrow));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_TRUE(ImageList_Destroy(list));
}

TEST(ImageList, APictureOfTheStylesOverAWindowBackground) {
  // System icons (with alpha) and a masked icon in a 32-bit masked list, each drawn normally,
  // selected and focused.
  HIMAGELIST list = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 4, 4);
  for (LPCWSTR id : {IDI_INFORMATION, IDI_WARNING, IDI_WINLOGO}) EXPECT_GE(ImageList_AddIcon(list, LoadIconW(nullptr, id)), 0);
  HICON bordered = BorderedIcon();
  EXPECT_EQ(ImageList_AddIcon(list, bordered), 3);
  EXPECT_TRUE(DestroyIcon(bordered));
  const UINT styles[] = {ILD_NORMAL, ILD_SELECTED, ILD_FOCUS};
  MemoryCanvas canvas(4 * 40 + 8, 3 * 40 + 8);
  canvas.Fill(0x00FFFFFF);
  for (INT row = 0; row < 3; ++row) {
    for (INT index = 0; index < 4; ++index) {
      EXPECT_TRUE(ImageList_Draw(list, index, canvas.dc, 8 + index * 40, 8 + row * 40, styles[row]));
    }
  }
  platform::machine::ScreenImage picture(canvas.width, canvas.height);
  for (LONG y = 0; y < canvas.height; ++y) {
    for (LONG x = 0; x < canvas.width; ++x) picture.At(x, y) = Rgb(canvas.Pixel(x, y));
  }
  tdlink::testing::SaveForViewing(picture, "image_list_styles.png");
  // The information icon's blue, plain and then half highlight; its corner stays white.
  DWORD blue = Rgb(canvas.Pixel(8 + 16, 8 + 4));
  DWORD selectedBlue = Rgb(canvas.Pixel(8 + 16, 48 + 4));
  EXPECT_EQ(blue, 0x001E78D7u);
  EXPECT_NE(selectedBlue, blue);
  EXPECT_EQ(Rgb(canvas.Pixel(8, 48)), 0x00FFFFFFu);
  EXPECT_TRUE(ImageList_Destroy(list));
}

}  // namespace
