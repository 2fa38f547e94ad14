// The built-in controls as they draw: a dialog made from a template shows each control and its
// text where the template puts it, in the light look; owner-drawn buttons and statics, the colours
// a parent chooses, pictures in statics, and what the edit box shows of its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/screenshot.h"
#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/user32/button_control.h"
#include "platform/win32/user32/control_painting.h"
#include "platform/win32/user32/cursors.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/dialog_items.h"
#include "platform/win32/user32/dialog_units.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/icons.h"
#include "platform/win32/user32/system_metrics.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/static_control.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_geometry.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/image_compare.h"
#include "platform/win32/user32/tests/test_bitmaps.h"

namespace {

using user32_test::Pixel;

namespace theme = platform::win32::user32::theme;
using platform::machine::CaptureWindow;
using platform::machine::ScreenImage;
using tdlink::testing::SaveForViewing;
using user32_test::DialogTemplateBuilder;
using user32_test::TemplateControl;

bool IsDark(uint32_t p) { return ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128; }

class ControlDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::win32::user32::WindowStation::OfComputer().SetScreenSize(640, 480);
    SetCursorPos(639, 479);  // the pointer hovers over nothing
  }
};

// The picture of `hwnd`'s top-level window and where `hwnd`'s client area lies in it.
struct Shot {
  ScreenImage image;
  POINT clientOrigin{};
  uint32_t At(HWND of, LONG x, LONG y) const {
    POINT p{x, y};
    ClientToScreen(of, &p);
    return image.At(p.x - clientOrigin.x, p.y - clientOrigin.y);
  }
  // The box of dark pixels within `r` (client coordinates of `of`); empty when there are none.
  RECT DarkBox(HWND of, RECT r) const {
    RECT box{r.right, r.bottom, r.left, r.top};
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        if (!IsDark(At(of, x, y))) continue;
        box = RECT{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
      }
    }
    return box.left < box.right ? box : RECT{};
  }
};

Shot TakeShot(HWND hwnd) {
  UpdateWindow(GetAncestor(hwnd, GA_ROOT));
  Shot shot;
  EXPECT_TRUE(CaptureWindow(hwnd, &shot.image));
  RECT window{};
  GetWindowRect(GetAncestor(hwnd, GA_ROOT), &window);
  shot.clientOrigin = POINT{window.left, window.top};
  return shot;
}

// A control's rectangle in its parent's client coordinates.
[[maybe_unused]] RECT PlaceOf(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ScreenToClient(GetParent(control), &corners[0]);
  ScreenToClient(GetParent(control), &corners[1]);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

[[maybe_unused]] bool Inside(RECT inner, RECT outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? FALSE : FALSE; }

enum : WORD { kName = 100, kNameEdit, kGroup, kShare, kCopy, kMove, kInfoIcon };

DialogTemplateBuilder LinkDialog() {
  DialogTemplateBuilder builder(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT | DS_MODALFRAME,
                                RECT{20, 20, 200, 120}, u"Link settings");
  using user32_test::kButtonOrdinal;
  using user32_test::kEditOrdinal;
  using user32_test::kStaticOrdinal;
  builder.Font(8, u"MS Shell Dlg")
      .Add({kStaticOrdinal, u"", u"&Peer name:", SS_LEFT | WS_VISIBLE, RECT{7, 9, 50, 8}, kName, {}})
      .Add({kEditOrdinal, u"", u"Office PC", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE,
            RECT{60, 7, 133, 14}, kNameEdit, {}})
      .Add({kButtonOrdinal, u"", u"Transfers", BS_GROUPBOX | WS_VISIBLE, RECT{7, 26, 186, 48}, kGroup, {}})
      .Add({kButtonOrdinal, u"", u"&Share the clipboard", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE,
            RECT{14, 38, 100, 10}, kShare, {}})
      .Add({kButtonOrdinal, u"", u"&Copy files", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE,
            RECT{14, 56, 60, 10}, kCopy, {}})
      .Add({kButtonOrdinal, u"", u"&Move files", BS_AUTORADIOBUTTON | WS_VISIBLE, RECT{90, 56, 60, 10}, kMove, {}})
      .Add({kStaticOrdinal, u"", std::u16string{0xFFFF, 32516}, SS_ICON | WS_VISIBLE, RECT{7, 92, 21, 20}, kInfoIcon,
            {}})
      .Add({kButtonOrdinal, u"", u"OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, RECT{89, 99, 50, 14},
            IDOK, {}})
      .Add({kButtonOrdinal, u"", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{143, 99, 50, 14}, IDCANCEL,
            {}});
  return builder;
}

TEST_F(ControlDrawingTest, ADialogShowsItsControlsAndTextWhereTheTemplatePutsThem) {
  DialogTemplateBuilder builder = LinkDialog();
  HWND dialog = CreateDialogIndirectParamW(nullptr, builder.Bytes(), nullptr, QuietDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  CheckDlgButton(dialog, kShare, BST_CHECKED);
  CheckDlgButton(dialog, kCopy, BST_CHECKED);
  Shot shot = TakeShot(dialog);
  SaveForViewing(shot.image, "link_settings_dialog.png");

  // Each control where the template's dialog units put it in the 8-point font's units (6 x 13).
  struct Placed {
    WORD id;
    RECT units;
  } placed[] = {{kName, {7, 9, 57, 17}},     {kNameEdit, {60, 7, 193, 21}}, {kGroup, {7, 26, 193, 74}},
                {kShare, {14, 38, 114, 48}}, {kCopy, {14, 56, 74, 66}},     {kMove, {90, 56, 150, 66}},
                {IDOK, {89, 99, 139, 113}},  {IDCANCEL, {143, 99, 193, 113}}};
  std::vector<RECT> places;
  for (const Placed& p : placed) {
    RECT expected = p.units;
    MapDialogRect(dialog, &expected);
    RECT actual = PlaceOf(GetDlgItem(dialog, p.id));
    EXPECT_EQ(actual.left, expected.left) << p.id;
    EXPECT_EQ(actual.top, expected.top) << p.id;
    EXPECT_EQ(actual.right, expected.right) << p.id;
    EXPECT_EQ(actual.bottom, expected.bottom) << p.id;
    places.push_back(actual);
    // Every control shows its text, within its own rectangle.
    RECT text = shot.DarkBox(dialog, actual);
    EXPECT_LT(text.left, text.right) << "control " << p.id << " shows no text";
    EXPECT_TRUE(Inside(text, actual)) << p.id;
  }
  // The icon the template names by its ordinal, at its own size.
  RECT icon = PlaceOf(GetDlgItem(dialog, kInfoIcon));
  RECT iconUnits{7, 92, 0, 0};
  MapDialogRect(dialog, &iconUnits);
  EXPECT_EQ(icon.left, iconUnits.left);
  EXPECT_EQ(icon.right - icon.left, GetSystemMetrics(SM_CXICON));
  EXPECT_NE(SendMessageW(GetDlgItem(dialog, kInfoIcon), STM_GETICON, 0, 0), 0);
  size_t iconPixels = 0;
  for (LONG y = icon.top; y < icon.bottom; ++y) {
    for (LONG x = icon.left; x < icon.right; ++x) iconPixels += shot.At(dialog, x, y) != Pixel(GetSysColor(COLOR_3DFACE));
  }
  EXPECT_GT(iconPixels, 100u) << "the icon shows";
  places.push_back(icon);
  // Nothing else is drawn on the dialog's face.
  RECT client{};
  GetClientRect(dialog, &client);
  size_t stray = 0;
  for (LONG y = 0; y < client.bottom; ++y) {
    for (LONG x = 0; x < client.right; ++x) {
      POINT at{x, y};
      bool onControl = std::any_of(places.begin(), places.end(), [at](const RECT& r) {
        return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
      });
      if (!onControl && shot.At(dialog, x, y) != Pixel(GetSysColor(COLOR_3DFACE))) ++stray;
    }
  }
  EXPECT_EQ(stray, 0u);

  // The looks: the default button's blue border, the other's grey one on its face; the edit box's
  // border around its white field; the check mark, the chosen radio button's dot.
  RECT ok = places[6], cancel = places[7], edit = places[1];
  EXPECT_EQ(shot.At(dialog, ok.left, ok.top + 5), Pixel(theme::kDefaultBorder));
  EXPECT_EQ(shot.At(dialog, ok.left + 1, ok.top + 5), Pixel(theme::kDefaultBorder));
  EXPECT_EQ(shot.At(dialog, cancel.left, cancel.top + 5), Pixel(theme::kButtonBorder));
  EXPECT_EQ(shot.At(dialog, cancel.left + 2, cancel.top + 2), Pixel(theme::kButtonFill));
  EXPECT_EQ(shot.At(dialog, edit.left, edit.top + 5), Pixel(theme::kFieldBorder));
  EXPECT_EQ(shot.At(dialog, edit.right - 3, edit.top + 3), Pixel(GetSysColor(COLOR_WINDOW)));
  auto glyphOf = [&](RECT r) {
    LONG top = r.top + (r.bottom - r.top - 13) / 2;
    return RECT{r.left, top, r.left + 13, top + 13};
  };
  RECT check = glyphOf(places[3]), copy = glyphOf(places[4]), move = glyphOf(places[5]);
  EXPECT_EQ(shot.At(dialog, check.left, check.top + 6), Pixel(theme::kGlyphBorder));
  RECT mark = shot.DarkBox(dialog, RECT{check.left + 2, check.top + 2, check.right - 2, check.bottom - 2});
  EXPECT_LT(mark.left, mark.right) << "the check box shows its check mark";
  EXPECT_TRUE(IsDark(shot.At(dialog, copy.left + 6, copy.top + 6))) << "the chosen radio button's dot";
  EXPECT_EQ(shot.At(dialog, move.left + 6, move.top + 6), Pixel(GetSysColor(COLOR_WINDOW)));
  // The label's text stands left of the box it names, and the box's text starts at its left.
  EXPECT_LT(shot.DarkBox(dialog, places[0]).right, edit.left);
  EXPECT_LT(shot.DarkBox(dialog, RECT{edit.left + 2, edit.top + 2, edit.right - 2, edit.bottom - 2}).left,
            edit.left + 6);
  DestroyWindow(dialog);
}

// A parent window of the test's thread at a place of the screen, recording WM_DRAWITEM and
// answering the colour messages as `colors` says.
class Parent {
 public:
  Parent() {
    hwnd_ = user32_test::MakeWindow(&handler_, u"Parent", nullptr, WS_POPUP | WS_VISIBLE);
    SetWindowPos(hwnd_, nullptr, 10, 10, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ~Parent() { DestroyWindow(hwnd_); }
  HWND Add(const WCHAR* className, DWORD style, INT id, const WCHAR* text, RECT r, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                           nullptr);
  }
  HWND Hwnd() const { return hwnd_; }
  std::vector<DRAWITEMSTRUCT> draws;
  std::vector<std::pair<WORD, WORD>> commands;
  std::vector<UINT> colorMessages;
  std::function<std::optional<LRESULT>(UINT, HDC, HWND)> colors;
  COLORREF ownerFill = RGB(200, 0, 0);

 private:
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_DRAWITEM) {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      draws.push_back(*draw);
      platform::win32::user32::FillSolid(draw->hDC, draw->rcItem, ownerFill);
      return TRUE;
    }
    if (message == WM_COMMAND) {
      commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
      return 0;
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
      colorMessages.push_back(message);
      if (colors) return colors(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    }
    return std::nullopt;
  };
  HWND hwnd_ = nullptr;
};

TEST_F(ControlDrawingTest, AnOwnerDrawnButtonIsDrawnByItsParentWithEachChange) {
  Parent parent;
  HWND button = parent.Add(u"Button", BS_OWNERDRAW, 31, u"Mine", RECT{20, 20, 100, 50});
  Shot shot = TakeShot(parent.Hwnd());
  ASSERT_FALSE(parent.draws.empty());
  const DRAWITEMSTRUCT& first = parent.draws.back();
  EXPECT_EQ(first.CtlType, ODT_BUTTON);
  EXPECT_EQ(first.CtlID, 31u);
  EXPECT_EQ(first.itemAction, ODA_DRAWENTIRE);
  EXPECT_EQ(first.itemState, 0u);
  EXPECT_EQ(first.hwndItem, button);
  EXPECT_EQ(first.rcItem.right, 80);
  EXPECT_EQ(first.rcItem.bottom, 30);
  EXPECT_EQ(shot.At(parent.Hwnd(), 60, 35), Pixel(parent.ownerFill)) << "what the parent drew shows";

  struct Step {
    std::function<void()> change;
    UINT action;
    UINT state;
  } steps[] = {
      {[&] { SendMessageW(button, BM_SETSTATE, TRUE, 0); }, ODA_SELECT, ODS_SELECTED},
      {[&] { SendMessageW(button, BM_SETSTATE, FALSE, 0); }, ODA_SELECT, 0},
      {[&] { SetFocus(button); }, ODA_FOCUS, ODS_FOCUS},
      {[&] { SetFocus(parent.Hwnd()); }, ODA_FOCUS, 0},
      {[&] { EnableWindow(button, FALSE); }, ODA_DRAWENTIRE, ODS_DISABLED},
  };
  for (const Step& step : steps) {
    parent.draws.clear();
    step.change();
    UpdateWindow(parent.Hwnd());
    ASSERT_FALSE(parent.draws.empty()) << step.action;
    EXPECT_EQ(parent.draws.front().itemAction, step.action);
    EXPECT_EQ(parent.draws.front().itemState, step.state) << step.action;
  }
  // Its double click is told to the parent, and no second click.
  EnableWindow(button, TRUE);
  parent.commands.clear();
  SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  SendMessageW(button, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(parent.commands, (std::vector<std::pair<WORD, WORD>>{{31, BN_CLICKED}, {31, BN_DOUBLECLICKED}}));
}

TEST_F(ControlDrawingTest, ControlsPaintWithTheColoursTheirParentAnswers) {
  Parent parent;
  HBRUSH pale = CreateSolidBrush(RGB(255, 240, 200));
  parent.colors = [pale](UINT, HDC dc, HWND) -> std::optional<LRESULT> {
    SetTextColor(dc, RGB(0, 0, 160));
    return reinterpret_cast<LRESULT>(pale);
  };
  HWND label = parent.Add(u"Static", SS_LEFT, 1, u"Label", RECT{10, 10, 110, 30});
  HWND edit = parent.Add(u"Edit", ES_AUTOHSCROLL, 2, u"Text", RECT{10, 40, 110, 60});
  HWND readOnly = parent.Add(u"Edit", ES_READONLY, 3, u"Fixed", RECT{10, 70, 110, 90});
  HWND check = parent.Add(u"Button", BS_AUTOCHECKBOX, 4, u"Box", RECT{10, 100, 110, 120});
  HWND push = parent.Add(u"Button", BS_PUSHBUTTON, 5, u"Push", RECT{10, 130, 110, 155});
  Shot shot = TakeShot(parent.Hwnd());
  SaveForViewing(shot.image, "parent_colours.png");
  struct Case {
    HWND control;
    UINT asked;
  } cases[] = {{label, WM_CTLCOLORSTATIC}, {edit, WM_CTLCOLOREDIT}, {readOnly, WM_CTLCOLORSTATIC},
               {check, WM_CTLCOLORSTATIC}, {push, WM_CTLCOLORBTN}};
  for (const Case& c : cases) {
    RECT r = PlaceOf(c.control);
    EXPECT_NE(std::find(parent.colorMessages.begin(), parent.colorMessages.end(), c.asked), parent.colorMessages.end());
    if (c.control == push) {
      EXPECT_EQ(shot.At(parent.Hwnd(), r.left + 2, r.top + 2), Pixel(theme::kButtonFill)) << "a push button keeps its face";
      continue;
    }
    EXPECT_EQ(shot.At(parent.Hwnd(), r.right - 2, r.bottom - 2), Pixel(RGB(255, 240, 200))) << r.top;
    // The text in the parent's colour: its darkest pixel is blue.
    uint32_t darkest = 0xFFFFFF;
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        uint32_t p = shot.At(parent.Hwnd(), x, y);
        if ((p & 0xFF00) < (darkest & 0xFF00)) darkest = p;
      }
    }
    EXPECT_GT(darkest & 0xFF, 100u) << "text in the parent's blue, control at " << r.top;
    EXPECT_LT((darkest >> 16) & 0xFF, 60u) << r.top;
  }
  // A disabled label greys its text whatever the parent chose.
  EnableWindow(label, FALSE);
  shot = TakeShot(parent.Hwnd());
  RECT r = PlaceOf(label);
  bool grey = false;
  for (LONG x = r.left; x < r.right && !grey; ++x) {
    for (LONG y = r.top; y < r.bottom && !grey; ++y) grey = shot.At(parent.Hwnd(), x, y) == Pixel(GetSysColor(COLOR_GRAYTEXT));
  }
  EXPECT_TRUE(grey);
  DestroyWindow(label);
  DestroyWindow(edit);
  DestroyWindow(readOnly);
  DestroyWindow(check);
  DestroyWindow(push);
  DeleteObject(pale);
}

// A 2 x 2 pattern of four colours in a 32 bpp bitmap of `size`.
HBITMAP PatternBitmap(LONG width, LONG height) {
  std::vector<DWORD> bits(static_cast<size_t>(width * height));
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) bits[static_cast<size_t>(y * width + x)] = x < width / 2 ? (y < height / 2 ? 0xFF0000u : 0x00FF00u) : (y < height / 2 ? 0x0000FFu : 0xFFFF00u);
  }
  return CreateBitmap(width, height, 1, 32, bits.data());
}

TEST_F(ControlDrawingTest, APictureStaticShowsItsBitmapAndTakesItsSize) {
  Parent parent;
  HWND picture = parent.Add(u"Static", SS_BITMAP, 7, u"", RECT{30, 30, 40, 40});
  HWND centred = parent.Add(u"Static", SS_BITMAP | SS_CENTERIMAGE, 8, u"", RECT{150, 30, 250, 130});
  HWND icon = parent.Add(u"Static", SS_ICON, 9, u"", RECT{150, 150, 182, 182});
  HBITMAP first = PatternBitmap(40, 20);
  HBITMAP second = PatternBitmap(20, 10);
  constexpr WPARAM kBitmap = 0, kIcon = 1;
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, kBitmap, reinterpret_cast<LPARAM>(first)), 0);
  EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, kBitmap, 0), reinterpret_cast<LRESULT>(first));
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, kIcon, reinterpret_cast<LPARAM>(first)), 0) << "not an icon static";
  EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, kIcon, 0), 0);
  EXPECT_EQ(SendMessageW(icon, STM_SETIMAGE, kBitmap, reinterpret_cast<LPARAM>(first)), 0) << "not a bitmap static";
  RECT placed = PlaceOf(picture);
  EXPECT_EQ(placed.right - placed.left, 40) << "the control takes the bitmap's size";
  EXPECT_EQ(placed.bottom - placed.top, 20);
  EXPECT_EQ(SendMessageW(centred, STM_SETIMAGE, kBitmap, reinterpret_cast<LPARAM>(second)), 0);
  RECT kept = PlaceOf(centred);
  EXPECT_EQ(kept.right - kept.left, 100) << "SS_CENTERIMAGE keeps the control's size";

  Shot shot = TakeShot(parent.Hwnd());
  SaveForViewing(shot.image, "picture_statics.png");
  EXPECT_EQ(shot.At(parent.Hwnd(), 30, 30), 0xFF0000u);
  EXPECT_EQ(shot.At(parent.Hwnd(), 69, 30), 0x0000FFu);
  EXPECT_EQ(shot.At(parent.Hwnd(), 30, 49), 0x00FF00u);
  EXPECT_EQ(shot.At(parent.Hwnd(), 69, 49), 0xFFFF00u);
  EXPECT_EQ(shot.At(parent.Hwnd(), 190, 75), 0xFF0000u) << "the small bitmap in the middle";
  EXPECT_EQ(shot.At(parent.Hwnd(), 209, 84), 0xFFFF00u);
  EXPECT_EQ(shot.At(parent.Hwnd(), 189, 75), Pixel(GetSysColor(COLOR_3DFACE)));

  // Setting another answers the one it had, which stays the program's to delete.
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, kBitmap, reinterpret_cast<LPARAM>(second)),
            reinterpret_cast<LRESULT>(first));
  // An icon static shows its icon through its mask, at the icon's size.
  HBITMAP colour = PatternBitmap(16, 16);
  // Each row's first byte 0 (the left half opaque), its second 0xFF (the right half shows through).
  std::vector<WORD> maskRows(16, 0xFF00);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskRows.data());
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON made = CreateIconIndirect(&info);
  ASSERT_NE(made, nullptr);
  DeleteObject(colour);
  DeleteObject(mask);
  EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(made), 0), 0);
  EXPECT_EQ(SendMessageW(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(made));
  EXPECT_EQ(SendMessageW(icon, STM_GETIMAGE, kIcon, 0), reinterpret_cast<LRESULT>(made));
  RECT iconPlace = PlaceOf(icon);
  EXPECT_EQ(iconPlace.right - iconPlace.left, 16);
  shot = TakeShot(parent.Hwnd());
  SaveForViewing(shot.image, "picture_statics.png");
  EXPECT_EQ(shot.At(parent.Hwnd(), 150, 150), 0xFF0000u) << "the icon's opaque half";
  EXPECT_EQ(shot.At(parent.Hwnd(), 165, 150), Pixel(GetSysColor(COLOR_3DFACE)) ^ 0x0000FFu)
      << "its transparent half: the background with the colour inverted into it";
  DestroyWindow(picture);
  DestroyWindow(centred);
  DestroyWindow(icon);
  EXPECT_TRUE(DestroyIcon(made));
  EXPECT_TRUE(DeleteObject(first));
  EXPECT_TRUE(DeleteObject(second));
}

TEST_F(ControlDrawingTest, StaticsDrawTheirKindAndNotifyOnlyWithSsNotify) {
  Parent parent;
  HWND ellipsis = parent.Add(u"Static", SS_LEFT | SS_ENDELLIPSIS, 1, u"A label far too long for its box", RECT{10, 10, 70, 26});
  HWND right = parent.Add(u"Static", SS_RIGHT, 2, u"Right", RECT{10, 30, 150, 46});
  HWND etched = parent.Add(u"Static", SS_ETCHEDHORZ, 3, u"", RECT{10, 60, 150, 62});
  HWND black = parent.Add(u"Static", SS_BLACKRECT, 4, u"", RECT{10, 70, 20, 80});
  HWND notify = parent.Add(u"Static", SS_NOTIFY, 5, u"Click", RECT{10, 90, 60, 106});
  HWND quiet = parent.Add(u"Static", 0, 6, u"Quiet", RECT{10, 110, 60, 126});
  Shot shot = TakeShot(parent.Hwnd());
  SaveForViewing(shot.image, "statics.png");
  RECT cut = shot.DarkBox(parent.Hwnd(), PlaceOf(ellipsis));
  EXPECT_LE(cut.right, 70);
  EXPECT_GT(cut.right, 50) << "the shortened text runs to the end of its box";
  EXPECT_LT(cut.bottom - cut.top, 16) << "on one line";
  RECT rightText = shot.DarkBox(parent.Hwnd(), PlaceOf(right));
  EXPECT_GE(rightText.right, 146);
  EXPECT_GT(rightText.left, 90);
  EXPECT_EQ(shot.At(parent.Hwnd(), 50, 60), Pixel(GetSysColor(COLOR_3DSHADOW)));
  EXPECT_EQ(shot.At(parent.Hwnd(), 50, 61), Pixel(GetSysColor(COLOR_3DHIGHLIGHT)));
  EXPECT_EQ(shot.At(parent.Hwnd(), 15, 75), Pixel(GetSysColor(COLOR_WINDOWFRAME)));
  (void)etched;
  (void)black;

  SendMessageW(notify, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  SendMessageW(notify, WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
  SendMessageW(quiet, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EnableWindow(notify, FALSE);
  EnableWindow(notify, TRUE);
  EXPECT_EQ(parent.commands, (std::vector<std::pair<WORD, WORD>>{{5, STN_CLICKED}, {5, STN_DBLCLK}, {5, STN_DISABLE}, {5, STN_ENABLE}}));
  EXPECT_EQ(SendMessageW(quiet, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_NE(SendMessageW(notify, WM_NCHITTEST, 0, MAKELPARAM(15, 95)), HTTRANSPARENT);
}

TEST_F(ControlDrawingTest, ButtonsShowTheirStateAndFocus) {
  Parent parent;
  HWND push = parent.Add(u"Button", BS_PUSHBUTTON | BS_NOTIFY, 1, u"Push", RECT{10, 10, 90, 35});
  HWND box = parent.Add(u"Button", BS_AUTO3STATE, 2, u"Maybe", RECT{10, 50, 110, 70});
  SendMessageW(push, BM_SETSTATE, TRUE, 0);
  SendMessageW(box, BM_SETCHECK, BST_INDETERMINATE, 0);
  SetFocus(box);
  Shot shot = TakeShot(parent.Hwnd());
  SaveForViewing(shot.image, "button_states.png");
  EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  EXPECT_EQ(shot.At(parent.Hwnd(), 12, 12), Pixel(theme::kButtonPressedFill));
  EXPECT_EQ(shot.At(parent.Hwnd(), 10, 20), Pixel(theme::kButtonPressedBorder));
  // The indeterminate box is a filled square; the focus shows as a dotted rectangle by its text.
  EXPECT_EQ(shot.At(parent.Hwnd(), 16, 60), Pixel(theme::kGlyphMark));
  RECT text = shot.DarkBox(parent.Hwnd(), RECT{26, 50, 110, 70});
  ASSERT_LT(text.left, text.right);
  EXPECT_LT(text.bottom - text.top, 20) << "the text and its focus rectangle";

  SendMessageW(push, BM_SETSTATE, FALSE, 0);
  EnableWindow(push, FALSE);
  shot = TakeShot(parent.Hwnd());
  EXPECT_EQ(shot.At(parent.Hwnd(), 12, 12), Pixel(theme::kDisabledFill));
  EXPECT_EQ(shot.At(parent.Hwnd(), 10, 20), Pixel(theme::kDisabledBorder));
  EnableWindow(push, TRUE);

  // The pointer over a button makes it hot until it leaves.
  SendMessageW(push, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_HOT, BST_HOT);
  shot = TakeShot(parent.Hwnd());
  EXPECT_EQ(shot.At(parent.Hwnd(), 12, 12), Pixel(theme::kButtonHotFill));
  SendMessageW(push, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_HOT, 0u);

  // BS_NOTIFY: the focus coming and going, and a double click.
  EnableWindow(push, TRUE);
  parent.commands.clear();
  SetFocus(push);
  SendMessageW(push, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  SetFocus(box);
  EXPECT_EQ(parent.commands,
            (std::vector<std::pair<WORD, WORD>>{{1, BN_SETFOCUS}, {1, BN_DOUBLECLICKED}, {1, BN_KILLFOCUS}}));
}

}  // namespace
