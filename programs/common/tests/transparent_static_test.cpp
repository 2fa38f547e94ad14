// Transparent statics: the first erase only copies the parent's background bitmap behind the
// control, later paints show that copy under the text, a changed text leaves no trace of the old
// one, a parent with no bitmap gives a black copy, and the copy is taken again once the parent's
// bitmap or the control's place changed.
#include "programs/common/transparent_static.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "programs/common/background_bitmap_source.h"
#include "programs/common/tests/skin_fixture.h"

namespace {

using skin_test::RgbOf;
using user32_test::DialogTemplateBuilder;
using user32_test::TemplateControl;

constexpr UINT kStaticText = 1037;
constexpr DWORD kLeftColour = 0x0080FF;   // the bitmap's columns left of x = 40
constexpr DWORD kRightColour = 0x40C020;  // and from x = 40 on
constexpr int kSplit = 40;

// A dialog painted from a bitmap of two colour bands, which it offers its transparent texts.
class CBandedDialog : public CDialog, public CBackgroundBitmapSource {
 public:
  explicit CBandedDialog(bool offersBitmap) : offered(offersBitmap) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 200, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    DWORD* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x) bits[y * 200 + x] = x < kSplit ? kLeftColour : kRightColour;
    }
  }
  ~CBandedDialog() override {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
  }
  HBITMAP GetBackgroundBitmap() const override { return offered ? bitmap_ : nullptr; }
  bool offered;

 private:
  HBITMAP bitmap_ = nullptr;
};

class TransparentStatics : public skin_test::SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    layout_.Font(8, u"MS Shell Dlg 2")
        .Add(TemplateControl{0x0082, u"", u"", SS_LEFT | WS_VISIBLE, RECT{10, 10, 60, 10}, kStaticText, {}});
  }
  void TearDown() override {
    if (dialog_ != nullptr) dialog_->DestroyWindow();
    text_.reset();
    dialog_.reset();
    SkinFixture::TearDown();
  }
  // The text at (20, 20) of the dialog's client area, 60 x 16 pixels.
  CTransparentStatic& Open(bool offersBitmap) {
    dialog_ = std::make_unique<CBandedDialog>(offersBitmap);
    EXPECT_TRUE(dialog_->CreateIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes())));
    text_ = std::make_unique<CTransparentStatic>();
    EXPECT_TRUE(text_->SubclassDlgItem(kStaticText, dialog_.get()));
    text_->MoveWindow(20, 20, 60, 16);
    return *text_;
  }
  DWORD PixelAfterPaint(int x, int y) {
    text_->RedrawWindow();
    return Pixel(x, y);
  }
  DWORD Pixel(int x, int y) { return RgbOf(CClientDC(text_.get()).GetPixel(x, y)); }

  DialogTemplateBuilder layout_{WS_POPUP | WS_VISIBLE | DS_SETFONT, RECT{0, 0, 150, 80}, u"Texts"};
  std::unique_ptr<CBandedDialog> dialog_;
  std::unique_ptr<CTransparentStatic> text_;
};

TEST_F(TransparentStatics, TheFirstEraseCopiesAndLaterPaintsShowTheCopyInPlace) {
  Open(true);
  DWORD dialogOwn = PixelAfterPaint(50, 8);
  EXPECT_NE(dialogOwn, kRightColour) << "the first erase paints nothing";
  EXPECT_NE(text_->m_bmpBackground.GetSafeHandle(), nullptr);
  EXPECT_EQ(PixelAfterPaint(5, 8), kLeftColour);  // the dialog's x = 25
  EXPECT_EQ(Pixel(50, 8), kRightColour);          // the dialog's x = 70
}

TEST_F(TransparentStatics, ANewTextLeavesNoTraceOfTheOldOnes) {
  Open(true);
  PixelAfterPaint(0, 0);
  for (const char16_t* text : {u"WWWWWWWWWWWW", u"MMMMMMMM", u"i"}) text_->SetWindowText(text);
  int inked = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 60; ++x) {
      DWORD pixel = Pixel(x, y);
      if (x >= 20) {
        EXPECT_EQ(pixel, kRightColour) << x << ", " << y;
      }
      if (pixel != kLeftColour && pixel != kRightColour) ++inked;
    }
  }
  EXPECT_GT(inked, 0) << "the short text itself is drawn";
}

TEST_F(TransparentStatics, AParentWithoutABitmapGivesABlackCopy) {
  Open(false);
  PixelAfterPaint(0, 0);
  EXPECT_EQ(PixelAfterPaint(50, 15), 0x000000u);
}

TEST_F(TransparentStatics, TheCopyIsTakenAgainWhenTheBitmapArrivesOrTheControlMoves) {
  Open(false);  // painted before its dialog has loaded a bitmap, as dialogs start
  PixelAfterPaint(0, 0);
  ASSERT_EQ(PixelAfterPaint(50, 15), 0x000000u);
  dialog_->offered = true;
  PixelAfterPaint(0, 0);
  EXPECT_EQ(PixelAfterPaint(50, 15), kRightColour) << "no black box once the bitmap is there";
  EXPECT_EQ(Pixel(5, 15), kLeftColour);
  text_->MoveWindow(30, 20, 60, 16);
  PixelAfterPaint(0, 0);
  EXPECT_EQ(PixelAfterPaint(5, 15), kLeftColour) << "the dialog's x = 35";
  EXPECT_EQ(Pixel(15, 15), kRightColour) << "the dialog's x = 45";
}

}  // namespace
