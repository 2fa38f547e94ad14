// Image buttons read back as pixels: the surface of each state and picture set over a known
// background, the derived looks (brightened hover, greyed disabled, pressed shifted by one pixel),
// no drawing without a prepared surface, a double click as two clicks, and tool tips only for a
// text.
#include "programs/common/gdip_button.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/win32/gdi32/tests/memory_canvas.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "programs/common/tests/skin_fixture.h"

namespace {

using skin_test::Near;
using skin_test::Opaque;
using skin_test::RgbOf;
using user32_test::DialogTemplateBuilder;
using user32_test::TemplateControl;

constexpr UINT kImageButton = 1001;
constexpr int kButtonSize = 8;
constexpr int kPictureSize = 6;  // the pictures leave a two-pixel edge of background
constexpr DWORD kBackground = 0x204060;
constexpr DWORD kNormalColour = 0xC86432;     // 200, 100, 50
constexpr DWORD kBright = 0xDF7641;     // x 1.05 + 0.05 of full scale: 222.75, 117.75, 65.25
constexpr DWORD kGrey = 0x7C7C7C;       // 0.3 R + 0.59 G + 0.11 B: 124.5
constexpr DWORD kHover = 0x0AC80A;
constexpr DWORD kPressed = 0x3232FA;
constexpr DWORD kAlternate = 0xFAFA00;
constexpr DWORD kAlternateBright = 0xFFFF0D;  // 262.5 clipped, 12.75

Gdiplus::ARGB Argb(DWORD rgb) { return 0xFF000000u | rgb; }

DialogTemplateBuilder ButtonLayout() {
  DialogTemplateBuilder layout(WS_POPUP | WS_VISIBLE | DS_SETFONT, RECT{0, 0, 100, 60}, u"Buttons");
  layout.Font(8, u"MS Shell Dlg 2")
      .Add(TemplateControl{0x0080, u"", u"", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{10, 10, 20, 10},
                           kImageButton, {}});
  return layout;
}

class ImageButtons : public skin_test::SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    WritePng("UI/normal.png", kPictureSize, kPictureSize, Argb(kNormalColour));
    WritePng("UI/hover.png", kPictureSize, kPictureSize, Argb(kHover));
    WritePng("UI/pressed.png", kPictureSize, kPictureSize, Argb(kPressed));
    WritePng("UI/alternate.png", kPictureSize, kPictureSize, Argb(kAlternate));
  }
  void TearDown() override {
    CloseDialog();
    SkinFixture::TearDown();
  }

  // A dialog with one image button of 8 x 8 pixels at (10, 10), its background copied from a
  // canvas of one colour.
  CGdipButton& OpenButton() {
    CloseDialog();
    dialog_ = std::make_unique<CDialog>();
    EXPECT_TRUE(dialog_->CreateIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes())));
    button_ = std::make_unique<CGdipButton>();
    EXPECT_TRUE(button_->SubclassDlgItem(kImageButton, dialog_.get()));
    button_->MoveWindow(10, 10, kButtonSize, kButtonSize);
    gdi32_test::MemoryCanvas canvas(60, 60);
    canvas.Fill(kBackground);
    CDC canvasDc;
    canvasDc.Attach(canvas.dc);
    button_->CaptureBackground(&canvasDc);
    canvasDc.Detach();
    return *button_;
  }
  void CloseDialog() {
    if (dialog_ != nullptr) dialog_->DestroyWindow();
    button_.reset();
    dialog_.reset();
  }
  DWORD PixelAfterPaint(CGdipButton& button, int x, int y) {
    button.RedrawWindow();
    return RgbOf(CClientDC(&button).GetPixel(x, y));
  }
  static std::u16string Picture(const char16_t* name) { return ProgramPath(std::u16string(u"UI\\") + name); }

  DialogTemplateBuilder layout_ = ButtonLayout();
  std::unique_ptr<CDialog> dialog_;
  std::unique_ptr<CGdipButton> button_;
};

struct SurfaceCase {
  const char* what;
  bool hoverPicture, pressedPicture, alternatePicture;
  std::function<void(CGdipButton&)> act;
  DWORD atCorner, atOneOne, atEdge;  // pixels (0, 0), (1, 1) and (6, 6)
};

TEST_F(ImageButtons, EachStateShowsItsSurfaceOverTheBackground) {
  auto none = [](CGdipButton&) {};
  auto hover = [](CGdipButton& b) { b.SendMessage(WM_MOUSEHOVER, 0, 0); };
  auto press = [](CGdipButton& b) { b.SendMessage(BM_SETSTATE, TRUE); };
  auto set = [](int n) { return [n](CGdipButton& b) { b.SelectImageSet(n); }; };
  auto then = [](std::function<void(CGdipButton&)> a, std::function<void(CGdipButton&)> b) {
    return [a, b](CGdipButton& button) {
      a(button);
      b(button);
    };
  };
  const SurfaceCase cases[] = {
      {"normal", false, false, false, none, kNormalColour, kNormalColour, kBackground},
      {"hover without its picture: brightened", false, false, false, hover, kBright, kBright, kBackground},
      {"hover with its picture", true, false, false, hover, kHover, kHover, kBackground},
      {"pressed without its picture: shifted", false, false, false, press, kBackground, kNormalColour, kNormalColour},
      {"pressed with its picture", false, true, false, press, kPressed, kPressed, kBackground},
      {"disabled set: greyed", false, false, false, set(2), kGrey, kGrey, kBackground},
      {"disabled set while hovering", true, false, false, then(set(2), hover), kGrey, kGrey, kBackground},
      {"alternate set", false, false, true, set(1), kAlternate, kAlternate, kBackground},
      {"alternate pressed: shifted", false, false, true, then(set(1), press), kBackground, kAlternate, kAlternate},
      {"alternate hover: brightened", false, false, true, then(set(1), hover), kAlternateBright, kAlternateBright,
       kBackground},
  };
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    CGdipButton& button = OpenButton();
    EXPECT_TRUE(button.LoadNormalImage(Picture(u"normal.png").c_str(), u"PNG"));
    if (c.hoverPicture) button.LoadHoverImage(Picture(u"hover.png").c_str(), u"PNG");
    if (c.pressedPicture) button.LoadPressedImage(Picture(u"pressed.png").c_str(), u"PNG");
    if (c.alternatePicture) button.LoadAlternateImage(Picture(u"alternate.png").c_str(), u"PNG");
    PixelAfterPaint(button, 0, 0);  // the first paint prepares the surfaces
    c.act(button);
    EXPECT_TRUE(Near(PixelAfterPaint(button, 0, 0), c.atCorner, 1));
    EXPECT_TRUE(Near(PixelAfterPaint(button, 1, 1), c.atOneOne, 1));
    EXPECT_TRUE(Near(PixelAfterPaint(button, 6, 6), c.atEdge, 1));
  }
}

TEST_F(ImageButtons, PreparingTheSurfacesLeavesTheButtonShowingItsStatesLook) {
  // The reflected WM_CTLCOLOR prepares every surface in a buffer that then goes onto the button;
  // until the paint that follows, the button shows that buffer.
  struct Case {
    const char* what;
    bool alternatePicture;
    int set;
    DWORD shown;
  };
  const Case cases[] = {
      {"normal set, an alternate composed last", true, 0, kNormalColour},
      {"normal set, the greyed look composed last", false, 0, kNormalColour},
      {"alternate set", true, 1, kAlternate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CGdipButton& button = OpenButton();
    button.LoadNormalImage(Picture(u"normal.png").c_str(), u"PNG");
    if (c.alternatePicture) button.LoadAlternateImage(Picture(u"alternate.png").c_str(), u"PNG");
    button.m_nImageSet = c.set;
    CClientDC dc(&button);
    dialog_->SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                         reinterpret_cast<LPARAM>(button.GetSafeHwnd()));
    ASSERT_TRUE(button.m_bSurfacesReady);
    EXPECT_TRUE(Near(RgbOf(dc.GetPixel(3, 3)), c.shown, 1));
  }
}

TEST_F(ImageButtons, WithoutAPreparedSurfaceNothingIsDrawn) {
  CGdipButton& bare = OpenButton();
  DWORD before = PixelAfterPaint(bare, 0, 0);
  EXPECT_FALSE(bare.m_bSurfacesReady);
  bare.SendMessage(BM_SETSTATE, TRUE);
  EXPECT_EQ(PixelAfterPaint(bare, 0, 0), before);

  // The alternate set without an alternate picture has no surfaces either.
  CGdipButton& button = OpenButton();
  button.LoadNormalImage(Picture(u"normal.png").c_str(), u"PNG");
  EXPECT_EQ(PixelAfterPaint(button, 0, 0), kNormalColour);
  button.SelectImageSet(1);
  EXPECT_NE(PixelAfterPaint(button, 0, 0), kNormalColour);
}

TEST_F(ImageButtons, ANewNormalPictureIsPreparedAgain) {
  CGdipButton& button = OpenButton();
  button.LoadNormalImage(Picture(u"normal.png").c_str(), u"PNG");
  EXPECT_EQ(PixelAfterPaint(button, 0, 0), kNormalColour);
  // The program's idle time deletes the temporary objects of the handle maps in between, as it
  // does between two skins: the surfaces keep no such object (the sanitizer build sees one used).
  CGdiObject::DeleteTempMap();
  CDC::DeleteTempMap();
  button.LoadNormalImage(Picture(u"hover.png").c_str(), u"PNG");
  EXPECT_EQ(PixelAfterPaint(button, 0, 0), kHover);
}

TEST_F(ImageButtons, AToolTipIsMadeOnlyForAText) {
  CGdipButton& button = OpenButton();
  button.SetTipText(CString(u""), TRUE);
  button.SendMessage(WM_MOUSEHOVER, 0, 0);
  EXPECT_EQ(button.m_pToolTip, nullptr);

  button.SetTipText(CString(u"Copy"), TRUE);
  ASSERT_NE(button.m_pToolTip, nullptr);
  EXPECT_EQ(button.m_pToolTip->GetToolCount(), 1);
  button.SendMessage(WM_MOUSEHOVER, 0, 0);  // the tip is made again on hovering
  ASSERT_NE(button.m_pToolTip, nullptr);
  CString text;
  button.m_pToolTip->GetText(text, &button, 1);
  EXPECT_EQ(text, CString(u"Copy"));
}

// A modal dialog whose image button gets a click and a double click as soon as it is up.
class CClickedDialog : public CDialog {
 public:
  int clicks = 0;
  int doubleClicks = 0;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    button_.SubclassDlgItem(kImageButton, this);
    LPARAM inside = MAKELPARAM(2, 2);
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
      button_.PostMessage(message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, inside);
    PostMessage(WM_COMMAND, IDCANCEL);
    return TRUE;
  }
  void OnClicked() { ++clicks; }
  void OnDoubleClicked() { ++doubleClicks; }
  DECLARE_MESSAGE_MAP()

 private:
  CGdipButton button_;
};

BEGIN_MESSAGE_MAP(CClickedDialog, CDialog)
  ON_BN_CLICKED(kImageButton, &CClickedDialog::OnClicked)
  ON_BN_DOUBLECLICKED(kImageButton, &CClickedDialog::OnDoubleClicked)
END_MESSAGE_MAP()

TEST_F(ImageButtons, ADoubleClickIsTwoClicks) {
  CClickedDialog dialog;
  dialog.InitModalIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes()));
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.clicks, 2);
  EXPECT_EQ(dialog.doubleClicks, 0);
}

}  // namespace
