// Images loaded from files (ICO, CUR, BMP on a mapped drive) and from a module's resources, the
// image chosen for the size asked, malformed bytes refused, and the system's icons.
#include "platform/win32/user32/image_loading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/gdi32/blits.h"
#include "platform/win32/gdi32/tests/memory_canvas.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/module_resources_control.h"
#include "platform/win32/user32/cursors.h"
#include "platform/win32/user32/dib_reader.h"
#include "platform/win32/user32/system_colors.h"
#include "platform/win32/user32/tests/icon_file_builder.h"
#include "platform/win32/user32/window_geometry.h"

namespace {

using gdi32_test::MemoryCanvas;
using icon_test::Bytes;
using icon_test::ImageSpec;
using icon_test::Solid;
using platform::win32::ProgramModule;
using platform::win32::RegisterModuleResources;

constexpr DWORD kSmallColor = 0xFF00FF00;  // the 16 x 16 image: green
constexpr DWORD kLargeColor = 0xFF0000FF;  // the 32 x 32 image: blue

struct IconFacts {
  LONG width = 0;
  LONG height = 0;
  DWORD centre = 0;  // the colour drawn at the middle over black
  POINT hotSpot{0, 0};
  BOOL isIcon = FALSE;
};

IconFacts FactsOf(HICON icon) {
  IconFacts facts;
  ICONINFO info{};
  EXPECT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap{};
  EXPECT_NE(GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap), 0);
  facts.width = bitmap.bmWidth;
  facts.height = info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2;
  facts.hotSpot = POINT{static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
  facts.isIcon = info.fIcon;
  if (info.hbmColor != nullptr) {
    EXPECT_TRUE(DeleteObject(info.hbmColor));
  }
  EXPECT_TRUE(DeleteObject(info.hbmMask));
  MemoryCanvas canvas(facts.width, facts.height);
  canvas.Fill(0);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  facts.centre = canvas.Pixel(facts.width / 2, facts.height / 2) & 0xFFFFFF;
  return facts;
}

// A small icon of 4 bpp colours and a large one of 32 bpp with alpha.
std::vector<ImageSpec> TwoSizes() { return {Solid(16, 4, kSmallColor), Solid(32, 32, kLargeColor)}; }

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tdlink-icons-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    platform::win32::SetDriveMap({{'C', folder_}});
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(const char* name, const Bytes& bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path folder_;
};

TEST_F(ImageFileTest, AnIconFileGivesTheImageNearestTheSizeAsked) {
  Write("two.ico", icon_test::IconFile(TwoSizes()));
  struct Case {
    INT cx;
    UINT flags;
    LONG width;
    DWORD centre;
  } const cases[] = {
      {16, 0, 16, kSmallColor & 0xFFFFFF},
      {32, 0, 32, kLargeColor & 0xFFFFFF},
      {0, LR_DEFAULTSIZE, 32, kLargeColor & 0xFFFFFF},
      {20, 0, 20, kSmallColor & 0xFFFFFF},  // nearer 16: the small one, stretched
      {24, 0, 24, kLargeColor & 0xFFFFFF},  // as near both: the larger
      {48, 0, 48, kLargeColor & 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    auto icon = static_cast<HICON>(LoadImageW(nullptr, u"C:\\two.ico", IMAGE_ICON, c.cx, c.cx, LR_LOADFROMFILE | c.flags));
    ASSERT_NE(icon, nullptr);
    IconFacts facts = FactsOf(icon);
    EXPECT_EQ(facts.width, c.width);
    EXPECT_EQ(facts.height, c.width);
    EXPECT_EQ(facts.centre, c.centre);
    EXPECT_TRUE(facts.isIcon);
    EXPECT_TRUE(DestroyIcon(icon));
  }
  // Size 0 without LR_DEFAULTSIZE: the chosen image at its own size.
  auto own = static_cast<HICON>(LoadImageW(nullptr, u"C:\\two.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  EXPECT_EQ(FactsOf(own).width, 32);
  EXPECT_TRUE(DestroyIcon(own));
}

TEST_F(ImageFileTest, MalformedIconFilesAreRefusedWhole) {
  Bytes good = icon_test::IconFile(TwoSizes());
  Bytes opaque = icon_test::IconFile({Solid(16, 4, kSmallColor)});
  auto cut = [](Bytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  auto edited = [](Bytes bytes, size_t at, BYTE value) {
    bytes[at] = value;
    return bytes;
  };
  // Where the large image (the one chosen for 32 x 32) begins: the second entry's offset.
  size_t large = good[34] | good[35] << 8;
  // The single image's size told 64 bytes short and those bytes cut: its mask is missing.
  Bytes unmasked = cut(opaque, opaque.size() - 64);
  DWORD told = static_cast<DWORD>(unmasked[14] | unmasked[15] << 8) - 64;
  unmasked[14] = static_cast<BYTE>(told);
  unmasked[15] = static_cast<BYTE>(told >> 8);
  struct Case {
    const char* name;
    Bytes bytes;
  } const cases[] = {
      {"empty", {}},
      {"cut in the directory", cut(good, 20)},
      {"cut in the last image", cut(good, good.size() - 100)},
      {"an opaque image without its mask", unmasked},
      {"no images", edited(good, 4, 0)},
      {"a cursor file", edited(good, 2, 2)},
      {"an image offset past the end", edited(good, 6 + 16 + 15, 0x40)},
      {"a header larger than the image", edited(good, large + 1, 0x70)},
      {"an unknown depth", edited(good, large + 14, 7)},
      {"run-length compressed", edited(good, large + 16, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("bad.ico", c.bytes);
    SetLastError(0);
    EXPECT_EQ(LoadImageW(nullptr, u"C:\\bad.ico", IMAGE_ICON, 32, 32, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  }
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\missing.ico", IMAGE_ICON, 32, 32, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ImageFileTest, OneBitIconsAreMonochromeOnlyInBlackAndWhite) {
  ImageSpec twoColours = Solid(16, 1, 0x000000FF);
  twoColours.color = [](LONG x, LONG) { return x < 8 ? 0x000000FFu : 0x00FFFF00u; };
  ImageSpec blackAndWhite = Solid(16, 1, 0);
  blackAndWhite.color = [](LONG x, LONG) { return x < 8 ? 0u : 0x00FFFFFFu; };
  struct Case {
    const char* name;
    ImageSpec spec;
    bool monochrome;
    DWORD left;
  } const cases[] = {{"two colours", twoColours, false, 0x000000FF}, {"black and white", blackAndWhite, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("one.ico", icon_test::IconFile({c.spec}));
    auto icon = static_cast<HICON>(LoadImageW(nullptr, u"C:\\one.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_EQ(info.hbmColor == nullptr, c.monochrome);
    if (info.hbmColor != nullptr) {
      EXPECT_TRUE(DeleteObject(info.hbmColor));
    }
    EXPECT_TRUE(DeleteObject(info.hbmMask));
    MemoryCanvas canvas(16, 16);
    canvas.Fill(0x00808080);
    EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.Pixel(2, 2) & 0xFFFFFF, c.left);
    EXPECT_TRUE(DestroyIcon(icon));
  }
}

TEST_F(ImageFileTest, ACursorFileKeepsItsHotSpot) {
  ImageSpec arrow = Solid(32, 32, 0xFFFFFFFF);
  arrow.transparent = [](LONG x, LONG y) { return x > y; };
  Write("pointer.cur", icon_test::IconFile({arrow}, true, {POINT{3, 5}}));
  auto cursor = static_cast<HCURSOR>(LoadImageW(nullptr, u"C:\\pointer.cur", IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(cursor, nullptr);
  IconFacts facts = FactsOf(cursor);
  EXPECT_FALSE(facts.isIcon);
  EXPECT_EQ(facts.hotSpot.x, 3);
  EXPECT_EQ(facts.hotSpot.y, 5);
  EXPECT_TRUE(DestroyCursor(cursor));
  HCURSOR fromFile = LoadCursorFromFileW(u"C:\\pointer.cur");
  EXPECT_EQ(FactsOf(fromFile).hotSpot.y, 5);
  EXPECT_TRUE(DestroyCursor(fromFile));
  // An icon file is no cursor file.
  Write("icon.ico", icon_test::IconFile(TwoSizes()));
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\icon.ico", IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE), nullptr);
}

TEST_F(ImageFileTest, BitmapFilesLoadAsDeviceBitmapsOrDibSections) {
  ImageSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.color = [](LONG x, LONG y) { return y == 0 ? 0x00FF0000u : (x == 0 ? 0x0000FF00u : 0x000000FFu); };
  for (WORD depth : {WORD{24}, WORD{8}, WORD{4}}) {
    SCOPED_TRACE(depth);
    spec.bitCount = depth;
    Write("picture.bmp", icon_test::BmpFile(spec));
    auto bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, u"C:\\picture.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr);
    MemoryCanvas canvas(3, 2);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(source, bitmap);
    EXPECT_TRUE(BitBlt(canvas.dc, 0, 0, 3, 2, source, 0, 0, SRCCOPY));
    SelectObject(source, previous);
    DeleteDC(source);
    EXPECT_EQ(canvas.Pixel(1, 0) & 0xFFFFFF, 0x00FF0000u);
    EXPECT_EQ(canvas.Pixel(0, 1) & 0xFFFFFF, 0x0000FF00u);
    EXPECT_EQ(canvas.Pixel(2, 1) & 0xFFFFFF, 0x000000FFu);
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  spec.bitCount = 24;
  Write("picture.bmp", icon_test::BmpFile(spec));
  auto section = static_cast<HBITMAP>(
      LoadImageW(nullptr, u"C:\\picture.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  DIBSECTION dib{};
  ASSERT_EQ(GetObjectW(section, sizeof(dib), &dib), static_cast<INT>(sizeof(dib)));
  EXPECT_EQ(dib.dsBmih.biBitCount, 24);
  EXPECT_EQ(dib.dsBmih.biHeight, 2);  // bottom-up, as the file
  EXPECT_TRUE(DeleteObject(section));

  Bytes truncated = icon_test::BmpFile(spec);
  truncated.resize(truncated.size() - 4);
  Write("cut.bmp", truncated);
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\cut.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

// The bitmap's pixel at (x, y), 0x00RRGGBB, read through a blit.
DWORD BitmapPixel(HBITMAP bitmap, LONG x, LONG y) {
  MemoryCanvas canvas(1, 1);
  HDC source = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(source, bitmap);
  EXPECT_TRUE(BitBlt(canvas.dc, 0, 0, 1, 1, source, x, y, SRCCOPY));
  SelectObject(source, previous);
  DeleteDC(source);
  return canvas.Pixel(0, 0) & 0xFFFFFF;
}

TEST_F(ImageFileTest, ColourTableFlagsRepaintPalettedBitmapsOnly) {
  ImageSpec spec;
  spec.width = 3;
  spec.height = 1;
  spec.color = [](LONG x, LONG) { return x == 0 ? 0x00FF00FFu : (x == 1 ? 0x00C0C0C0u : 0x00808080u); };
  DWORD window = GetSysColor(COLOR_WINDOW);
  DWORD face = GetSysColor(COLOR_3DFACE);
  DWORD shadow = GetSysColor(COLOR_3DSHADOW);
  auto rgb = [](COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
  struct Case {
    WORD depth;
    UINT flags;
    DWORD expected[3];
  } const cases[] = {
      {8, LR_LOADTRANSPARENT, {rgb(window), 0x00C0C0C0, 0x00808080}},
      {8, LR_LOADMAP3DCOLORS, {0x00FF00FF, rgb(face), rgb(shadow)}},
      {24, LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS, {0x00FF00FF, 0x00C0C0C0, 0x00808080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    spec.bitCount = c.depth;
    Write("keyed.bmp", icon_test::BmpFile(spec));
    auto bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, u"C:\\keyed.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | c.flags));
    ASSERT_NE(bitmap, nullptr);
    for (LONG x = 0; x < 3; ++x) EXPECT_EQ(BitmapPixel(bitmap, x, 0), c.expected[x]) << x;
    EXPECT_TRUE(DeleteObject(bitmap));
  }
}

TEST(CopyImage, CopiesIconsAndBitmapsAtANewSize) {
  HICON error = LoadIconW(nullptr, IDI_ERROR);
  auto small = static_cast<HICON>(CopyImage(error, IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(FactsOf(small).width, 16);
  auto again = static_cast<HICON>(CopyImage(small, IMAGE_ICON, 0, 0, LR_COPYDELETEORG));
  EXPECT_EQ(FactsOf(again).width, 16);
  EXPECT_FALSE(DestroyIcon(small));  // deleted by the copy
  EXPECT_TRUE(DestroyIcon(again));

  // An icon with alpha shrinks by averaging: opaque red and blue over two clear pixels make one
  // half-transparent purple pixel.
  const DWORD alphaPixels[4] = {0xFFFF0000, 0xFF0000FF, 0x00000000, 0x00000000};
  HBITMAP alphaColor = CreateBitmap(2, 2, 1, 32, alphaPixels);
  ICONINFO alphaInfo{TRUE, 0, 0, nullptr, alphaColor};
  HICON alphaIcon = CreateIconIndirect(&alphaInfo);
  EXPECT_TRUE(DeleteObject(alphaColor));
  auto shrunk = static_cast<HICON>(CopyImage(alphaIcon, IMAGE_ICON, 1, 1, LR_COPYDELETEORG));
  ICONINFO shrunkInfo{};
  ASSERT_TRUE(GetIconInfo(shrunk, &shrunkInfo));
  DWORD averaged = 0;
  EXPECT_EQ(GetBitmapBits(shrunkInfo.hbmColor, sizeof(averaged), &averaged), 4);
  EXPECT_EQ(averaged, 0x80800080u);
  EXPECT_TRUE(DeleteObject(shrunkInfo.hbmColor));
  EXPECT_TRUE(DeleteObject(shrunkInfo.hbmMask));
  EXPECT_TRUE(DestroyIcon(shrunk));

  const DWORD pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, pixels);
  auto grown = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 4, 4, LR_COPYDELETEORG));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(GetObjectType(bitmap), 0u);
  BITMAP info{};
  ASSERT_NE(GetObjectW(grown, sizeof(info), &info), 0);
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(BitmapPixel(grown, 3, 0), 0x0000FF00u);
  EXPECT_EQ(BitmapPixel(grown, 0, 3), 0x000000FFu);
  EXPECT_TRUE(DeleteObject(grown));
  EXPECT_EQ(CopyImage(nullptr, IMAGE_ICON, 0, 0, 0), nullptr);
}

// A program module with two icon sizes in a group, a cursor and a bitmap.
class ResourceImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<ImageSpec> images = TwoSizes();
    group_ = icon_test::GroupDirectory(images, {7, 8});
    small_ = icon_test::IconDib(images[0]);
    large_ = icon_test::IconDib(images[1]);
    ImageSpec hand = Solid(32, 32, 0xFFFF0000);
    cursorGroup_ = icon_test::GroupDirectory({hand}, {9}, true);
    cursor_ = icon_test::CursorResource(hand, POINT{10, 2});
    bitmap_ = icon_test::PackedDib(Solid(2, 24, 0x00123456));
    table_ = {
        {RT_GROUP_ICON, MAKEINTRESOURCEW(100), 0, group_.data(), static_cast<DWORD>(group_.size())},
        {RT_ICON, MAKEINTRESOURCEW(7), 0, small_.data(), static_cast<DWORD>(small_.size())},
        {RT_ICON, MAKEINTRESOURCEW(8), 0, large_.data(), static_cast<DWORD>(large_.size())},
        {RT_GROUP_CURSOR, u"HAND", 0, cursorGroup_.data(), static_cast<DWORD>(cursorGroup_.size())},
        {RT_CURSOR, MAKEINTRESOURCEW(9), 0, cursor_.data(), static_cast<DWORD>(cursor_.size())},
        {RT_BITMAP, MAKEINTRESOURCEW(200), 0, bitmap_.data(), static_cast<DWORD>(bitmap_.size())},
        {nullptr, nullptr, 0, nullptr, 0},
    };
    RegisterModuleResources(ProgramModule(), table_.data());
  }
  void TearDown() override { RegisterModuleResources(ProgramModule(), nullptr); }

  Bytes group_, small_, large_, cursorGroup_, cursor_, bitmap_;
  std::vector<TdModuleResource> table_;
};

TEST_F(ResourceImageTest, LoadIconTakesTheSystemSizeAndSharesTheHandle) {
  HICON icon = LoadIconW(ProgramModule(), MAKEINTRESOURCEW(100));
  ASSERT_NE(icon, nullptr);
  IconFacts facts = FactsOf(icon);
  EXPECT_EQ(facts.width, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(facts.centre, kLargeColor & 0xFFFFFF);
  EXPECT_EQ(LoadIconW(ProgramModule(), u"#100"), icon);
  // Shared: destroying it leaves it usable.
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(FactsOf(icon).centre, kLargeColor & 0xFFFFFF);

  auto small = static_cast<HICON>(LoadImageW(ProgramModule(), MAKEINTRESOURCEW(100), IMAGE_ICON, 16, 16, 0));
  EXPECT_EQ(FactsOf(small).centre, kSmallColor & 0xFFFFFF);
  EXPECT_NE(small, icon);
  EXPECT_TRUE(DestroyIcon(small));
  EXPECT_FALSE(DestroyIcon(small));

  EXPECT_EQ(LoadIconW(ProgramModule(), MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(ResourceImageTest, CursorsAndBitmapsComeFromTheModule) {
  HCURSOR cursor = LoadCursorW(ProgramModule(), u"hand");
  ASSERT_NE(cursor, nullptr);
  IconFacts facts = FactsOf(cursor);
  EXPECT_FALSE(facts.isIcon);
  EXPECT_EQ(facts.hotSpot.x, 10);
  EXPECT_EQ(facts.hotSpot.y, 2);
  EXPECT_EQ(facts.centre, 0x00FF0000u);
  EXPECT_EQ(LoadCursorW(ProgramModule(), u"HAND"), cursor);

  HBITMAP bitmap = LoadBitmapW(ProgramModule(), MAKEINTRESOURCEW(200));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_NE(GetObjectW(bitmap, sizeof(info), &info), 0);
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmBitsPixel, 32);
  DWORD pixels[4] = {};
  EXPECT_EQ(GetBitmapBits(bitmap, sizeof(pixels), pixels), static_cast<LONG>(sizeof(pixels)));
  EXPECT_EQ(pixels[3] & 0xFFFFFF, 0x00123456u);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(LoadBitmapW(ProgramModule(), MAKEINTRESOURCEW(201)), nullptr);
}

TEST_F(ResourceImageTest, DirectoryLookupAndIconsFromResourceBytes) {
  EXPECT_EQ(LookupIconIdFromDirectoryEx(group_.data(), TRUE, 16, 16, 0), 7);
  EXPECT_EQ(LookupIconIdFromDirectoryEx(group_.data(), TRUE, 32, 32, 0), 8);
  EXPECT_EQ(LookupIconIdFromDirectory(group_.data(), TRUE), 8);
  EXPECT_EQ(LookupIconIdFromDirectoryEx(group_.data(), FALSE, 32, 32, 0), 0);  // not a cursor group

  HICON icon = CreateIconFromResourceEx(small_.data(), static_cast<DWORD>(small_.size()), TRUE, 0x00030000, 0, 0, 0);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(FactsOf(icon).width, 16);
  EXPECT_TRUE(DestroyIcon(icon));
  HICON sized = CreateIconFromResource(small_.data(), static_cast<DWORD>(small_.size()), TRUE, 0x00030000);
  EXPECT_EQ(FactsOf(sized).width, GetSystemMetrics(SM_CXICON));
  EXPECT_TRUE(DestroyIcon(sized));
  HCURSOR cursor = CreateIconFromResourceEx(cursor_.data(), static_cast<DWORD>(cursor_.size()), FALSE, 0x00030000, 0, 0, 0);
  EXPECT_EQ(FactsOf(cursor).hotSpot.x, 10);
  EXPECT_TRUE(DestroyCursor(cursor));
  // Each cut of the bytes is refused, never read past.
  for (size_t keep = 0; keep < small_.size() - 32; keep += 7) {
    Bytes cut(small_.begin(), small_.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_EQ(CreateIconFromResourceEx(cut.data(), static_cast<DWORD>(cut.size()), TRUE, 0x00030000, 0, 0, 0), nullptr)
        << keep;
  }
}

TEST(SystemImages, SystemIconsAreSharedPicturesAndCursorsTheSystemCursors) {
  HICON error = LoadIconW(nullptr, IDI_ERROR);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(LoadIconW(nullptr, IDI_HAND), error);
  IconFacts facts = FactsOf(error);
  EXPECT_EQ(facts.width, 32);
  EXPECT_TRUE(DestroyIcon(error));
  EXPECT_EQ(LoadIconW(nullptr, IDI_ERROR), error);
  // The disc is red about its cross; its corners are see-through.
  MemoryCanvas canvas(32, 32);
  canvas.Fill(0);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, error, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(canvas.Pixel(16, 4) & 0xFFFFFF, 0x00E81123u);
  EXPECT_EQ(canvas.Pixel(16, 16) & 0xFFFFFF, 0x00FFFFFFu);
  EXPECT_EQ(canvas.Pixel(0, 0) & 0xFFFFFF, 0u);

  for (LPCWSTR id : {IDI_APPLICATION, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION, IDI_WINLOGO, IDI_SHIELD}) {
    EXPECT_NE(LoadIconW(nullptr, id), nullptr);
  }
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  auto small = static_cast<HICON>(LoadImageW(nullptr, IDI_WARNING, IMAGE_ICON, 16, 16, LR_SHARED));
  EXPECT_EQ(FactsOf(small).width, 16);
  EXPECT_EQ(LoadImageW(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_SHARED), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(LoadImageW(nullptr, IDI_ERROR, 7, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// A one-pixel 32 bpp BI_BITFIELDS packed DIB: the 40-byte header, three masks, the pixel.
Bytes OnePixelBitfieldsDib(DWORD red, DWORD green, DWORD blue, DWORD pixel) {
  Bytes dib(40 + 12 + 4, 0);
  auto put32 = [&dib](size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) dib[at + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
  };
  put32(0, 40);
  put32(4, 1);
  put32(8, 1);
  dib[12] = 1;   // planes
  dib[14] = 32;  // bits per pixel
  put32(16, 3);  // BI_BITFIELDS
  put32(40, red);
  put32(44, green);
  put32(48, blue);
  put32(52, pixel);
  return dib;
}

}  // namespace

// A channel's mask may be any run of bits, the whole DWORD included; its top eight bits are the
// channel's value.
TEST(DibReader, BitfieldMasksOfAnyWidthGiveTheirTopByte) {
  struct Case {
    DWORD red, green, blue, pixel, expected;
  } cases[] = {
      {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456, 0x00123456},
      {0xFFFFFFFF, 0x0000FF00, 0x000000FF, 0x80C0FF10, 0x0080FF10},
      {0x00000000, 0xFFFFFFFF, 0x00000000, 0x7F000000, 0x00007F00},
  };
  for (const Case& c : cases) {
    Bytes dib = OnePixelBitfieldsDib(c.red, c.green, c.blue, c.pixel);
    platform::win32::user32::DibPixels pixels;
    ASSERT_TRUE(platform::win32::user32::ReadPackedDib(dib.data(), dib.size(), &pixels));
    ASSERT_EQ(pixels.pixels.size(), 1u);
    EXPECT_EQ(pixels.pixels[0], c.expected) << std::hex << c.red << " " << c.green << " " << c.blue;
  }
}
