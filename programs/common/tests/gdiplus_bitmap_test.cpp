// The GDI+ bitmap holders: from a file (an unreadable one still leaves an object) and from a
// module's resources (missing, empty and unreadable resources leave nothing behind).
#include "programs/common/gdiplus_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/kernel32/module_resources_control.h"
#include "programs/common/tests/skin_fixture.h"

namespace {

using skin_test::Opaque;

class GdiPlusBitmaps : public skin_test::SkinFixture {};

TEST_F(GdiPlusBitmaps, AFileLoadsAndAnUnreadableOneLeavesAnObjectThatIsNotOk) {
  WritePng("UI/good.png", 3, 2, Opaque(1, 2, 3));
  WriteHost(C("TD/UI/bad.png"), "not a picture");
  CGdiPlusBitmap picture;
  EXPECT_TRUE(picture.Load(u"C:\\TD\\UI\\good.png"));
  ASSERT_NE(static_cast<Gdiplus::Bitmap*>(picture), nullptr);
  EXPECT_EQ(picture.m_pBitmap->GetWidth(), 3u);
  Gdiplus::Color color;
  picture.m_pBitmap->GetPixel(2, 1, &color);
  EXPECT_EQ(color.GetValue(), Opaque(1, 2, 3));

  EXPECT_FALSE(picture.Load(u"C:\\TD\\UI\\bad.png"));
  EXPECT_NE(picture.m_pBitmap, nullptr);
  EXPECT_FALSE(picture.Load(u"C:\\TD\\UI\\missing.png"));
  picture.Empty();
  EXPECT_EQ(picture.m_pBitmap, nullptr);
}

TEST_F(GdiPlusBitmaps, AResourceLoadsThroughItsOwnCopyAndFailuresLeaveNothing) {
  std::vector<BYTE> png = gdiplus_test::EncodePng(gdiplus_test::Pixels(4, Opaque(9, 8, 7)), 2, 2, true);
  const char garbage[] = "garbage";
  const TdModuleResource table[] = {
      {u"PNG", MAKEINTRESOURCEW(1), 0, png.data(), static_cast<DWORD>(png.size())},
      {u"PNG", MAKEINTRESOURCEW(2), 0, garbage, sizeof(garbage)},
      {u"PNG", MAKEINTRESOURCEW(3), 0, garbage, 0},
      {nullptr, nullptr, 0, nullptr, 0}};
  HMODULE module = GetModuleHandleW(nullptr);
  platform::win32::RegisterModuleResources(module, table);

  CGdiPlusBitmapResource picture;
  EXPECT_TRUE(picture.Load(MAKEINTRESOURCEW(1), u"PNG", module));
  ASSERT_NE(picture.m_pBitmap, nullptr);
  EXPECT_NE(picture.m_hBuffer, nullptr);
  png.assign(png.size(), 0);  // the bitmap reads its own copy, not the module's bytes
  Gdiplus::Color color;
  picture.m_pBitmap->GetPixel(1, 1, &color);
  EXPECT_EQ(color.GetValue(), Opaque(9, 8, 7));

  for (int id : {2, 3, 4}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(picture.Load(MAKEINTRESOURCEW(id), u"PNG", module));
    EXPECT_EQ(picture.m_pBitmap, nullptr);
    EXPECT_EQ(picture.m_hBuffer, nullptr);
  }
  platform::win32::RegisterModuleResources(module, nullptr);
}

}  // namespace
