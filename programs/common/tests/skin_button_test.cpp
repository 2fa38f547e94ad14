// The bitmap-skinned button: the bitmap of each state (a missing disabled one falls back to the
// normal one), sizing to the mask at natural size, and the automatic check box and radio group.
#include "programs/common/skin_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/win32/kernel32/module_resources_control.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "programs/common/tests/skin_fixture.h"

namespace {

using skin_test::RgbOf;
using user32_test::DialogTemplateBuilder;
using user32_test::TemplateControl;

constexpr UINT kNormal = 201, kDown = 202, kOver = 203, kDisabled = 204, kFocus = 205, kMask = 206;
constexpr UINT kFirst = 1001, kSecond = 1002, kCheck = 1003;

// A bitmap resource: a BMP file without its file header, all one colour.
std::vector<BYTE> BitmapResource(DWORD rgb, int width, int height) {
  std::vector<BYTE> file = gdiplus_test::EncodeBmp(
      gdiplus_test::Pixels(static_cast<size_t>(width * height), 0xFF000000u | rgb), width, height, 24, false);
  return std::vector<BYTE>(file.begin() + 14, file.end());
}

class SkinButtons : public skin_test::SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    const std::pair<UINT, DWORD> colours[] = {
        {kNormal, 0x102030}, {kDown, 0x405060}, {kOver, 0x708090}, {kDisabled, 0xA0B0C0}, {kFocus, 0x00FF00}};
    for (const auto& [id, rgb] : colours) bitmaps_.push_back(BitmapResource(rgb, 8, 8));
    bitmaps_.push_back(BitmapResource(0x000000, 30, 12));
    UINT ids[] = {kNormal, kDown, kOver, kDisabled, kFocus, kMask};
    for (size_t i = 0; i < bitmaps_.size(); ++i) {
      table_.push_back({RT_BITMAP, MAKEINTRESOURCEW(ids[i]), 0, bitmaps_[i].data(),
                        static_cast<DWORD>(bitmaps_[i].size())});
    }
    table_.push_back({nullptr, nullptr, 0, nullptr, 0});
    platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), table_.data());
    layout_.Font(8, u"MS Shell Dlg 2")
        .Add(TemplateControl{0x0080, u"", u"", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE,
                             RECT{10, 10, 30, 10}, kFirst, {}})
        .Add(TemplateControl{0x0080, u"", u"", BS_AUTORADIOBUTTON | WS_VISIBLE, RECT{10, 25, 30, 10}, kSecond, {}})
        .Add(TemplateControl{0x0080, u"", u"", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE,
                             RECT{10, 40, 30, 10}, kCheck, {}});
    ASSERT_TRUE(dialog_.CreateIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes())));
    for (UINT id : {kFirst, kSecond, kCheck}) {
      buttons_.push_back(std::make_unique<CxSkinButton>());
      ASSERT_TRUE(buttons_.back()->SubclassDlgItem(id, &dialog_));
    }
  }
  void TearDown() override {
    dialog_.DestroyWindow();
    buttons_.clear();
    platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), nullptr);
    SkinFixture::TearDown();
  }
  static DWORD PixelAfterPaint(CWnd& button) {
    button.RedrawWindow();
    return RgbOf(CClientDC(&button).GetPixel(2, 2));
  }
  static void Click(CWnd& button) {
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  }
  static void PumpPosted() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  std::vector<std::vector<BYTE>> bitmaps_;
  std::vector<TdModuleResource> table_;
  DialogTemplateBuilder layout_{WS_POPUP | WS_VISIBLE | DS_SETFONT, RECT{0, 0, 100, 60}, u"Skins"};
  CDialog dialog_;
  std::vector<std::unique_ptr<CxSkinButton>> buttons_;
};

TEST_F(SkinButtons, EachStateDrawsItsBitmap) {
  CxSkinButton& button = *buttons_[2];
  button.SetSkin(kNormal, kDown, kOver, kDisabled, kFocus, 0, CxSkinButton::kStretch, 0, 0);
  EXPECT_EQ(PixelAfterPaint(button), 0x102030u);
  button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  EXPECT_EQ(PixelAfterPaint(button), 0x708090u) << "hover";
  button.SendMessage(WM_MOUSELEAVE);
  button.SendMessage(BM_SETSTATE, TRUE);
  EXPECT_EQ(PixelAfterPaint(button), 0x405060u) << "pressed";
  button.SendMessage(BM_SETSTATE, FALSE);
  button.EnableWindow(FALSE);
  EXPECT_EQ(PixelAfterPaint(button), 0xA0B0C0u) << "disabled";
  button.SetSkin(kNormal, kDown, kOver, 0, kFocus, 0, CxSkinButton::kStretch, 0, 0);
  EXPECT_EQ(PixelAfterPaint(button), 0x102030u) << "disabled without its bitmap";
}

TEST_F(SkinButtons, AtNaturalSizeTheButtonTakesItsMasksSize) {
  CxSkinButton& button = *buttons_[0];
  button.SetSkin(kNormal, 0, 0, 0, 0, kMask, CxSkinButton::kNatural, 0, 0);
  CRect place;
  button.GetWindowRect(&place);
  EXPECT_EQ(place.Size(), CSize(30, 12));
}

TEST_F(SkinButtons, TheCheckBoxTogglesAndARadioButtonClearsTheRestOfItsGroup) {
  CxSkinButton& check = *buttons_[2];
  Click(check);
  EXPECT_EQ(check.SendMessage(BM_GETCHECK), BST_CHECKED);
  check.SendMessage(WM_KEYUP, VK_SPACE);
  EXPECT_EQ(check.SendMessage(BM_GETCHECK), BST_UNCHECKED);

  CxSkinButton& first = *buttons_[0];
  CxSkinButton& second = *buttons_[1];
  Click(first);
  PumpPosted();
  Click(second);
  PumpPosted();
  EXPECT_EQ(second.SendMessage(BM_GETCHECK), BST_CHECKED);
  EXPECT_EQ(first.SendMessage(BM_GETCHECK), BST_UNCHECKED);
  EXPECT_EQ(check.SendMessage(BM_GETCHECK), BST_UNCHECKED) << "another group";
}

}  // namespace
