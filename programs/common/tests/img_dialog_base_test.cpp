// The layered dialog base over a coloured desktop: the companion shows the body picture with its
// alpha and the printed controls, follows the dialog, draws a caret line for a focused edit, lets
// clicks through to the dialog, composes once per paint request; and no window stays in the map
// or subclassed however the dialog ends, also with dialogs on two threads at once.
#include "programs/common/img_dialog_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/base/platform_clock.h"
#include "platform/machine/screenshot.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "programs/common/gdip_button.h"
#include "programs/common/tests/skin_fixture.h"
#include "programs/common/transparent_static.h"
#include "testkit/image_compare.h"

namespace {

using platform::machine::CaptureScreen;
using platform::machine::ScreenImage;
using skin_test::Near;
using skin_test::Opaque;
using tdlink::testing::SaveForViewing;
using user32_test::DialogTemplateBuilder;
using user32_test::TemplateControl;

constexpr UINT kText = 1037;
constexpr UINT kEdit = 1040;
constexpr int kBodyWidth = 160;  // wider than an overlapped window's least size
constexpr int kBodyHeight = 60;
constexpr DWORD kDesktop = 0x2040C0;
constexpr DWORD kHalfRed = 0xFF0000;  // drawn at alpha 128
constexpr DWORD kGreen = 0x00C000;
constexpr DWORD kButtonColour = 0xFFE000;
constexpr DWORD kTextBackground = 0xF0F0F0;
constexpr POINT kAt{100, 60};

// The body: a transparent left third, a half-transparent red middle and an opaque green right.
gdiplus_test::Pixels BodyPixels() {
  gdiplus_test::Pixels pixels;
  for (int y = 0; y < kBodyHeight; ++y) {
    for (int x = 0; x < kBodyWidth; ++x)
      pixels.push_back(x < 40 ? 0x00000000u : x < 80 ? 0x80000000u | kHalfRed : 0xFF000000u | kGreen);
  }
  return pixels;
}

// A full-screen window of one colour under the dialogs.
class CDesktopWnd : public CWnd {
 public:
  CDesktopWnd() {
    CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, skin_test::kScreenWidth,
             skin_test::kScreenHeight, nullptr, nullptr);
    UpdateWindow();
  }
  ~CDesktopWnd() override { DestroyWindow(); }

 protected:
  BOOL OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, RGB(kDesktop >> 16, kDesktop >> 8 & 0xFF, kDesktop & 0xFF));
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDesktopWnd, CWnd)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

// The dialog under test: an image button, a transparent text and an edit; it counts its
// compositions and can end itself by a message once it is up.
class CSkinDialog : public CImgDialogBase {
 public:
  CSkinDialog() : CImgDialogBase(0, u"UI\\body.png", nullptr) {}
  UINT endWith = 0;  // posted to the dialog from OnInitDialog when set
  WPARAM endParam = 0;
  int compositions = 0;
  HWND companionSeen = nullptr;
  std::vector<std::pair<HWND, LONG_PTR>> proceduresBefore;
  CGdipButton button;
  CTransparentStatic text;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDOK, button);
    DDX_Control(dx, kText, text);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
      proceduresBefore.emplace_back(child, GetWindowLongPtrW(child, GWLP_WNDPROC));
  }
  BOOL OnInitDialog() override {
    CImgDialogBase::OnInitDialog();
    button.MoveWindow(100, 4, 12, 8);
    text.MoveWindow(100, 20, 16, 10);
    GetDlgItem(kEdit)->MoveWindow(2, 20, 30, 14);
    button.LoadNormalImage(u"C:\\TD\\UI\\button.png", u"PNG");
    m_hBkBitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, u"C:\\TD\\UI\\pbody2.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    companionSeen = m_hCompanionWnd;
    if (endWith != 0) PostMessage(endWith, endParam);
    return TRUE;
  }
  void DrawOnSurface(Gdiplus::Graphics*) override { ++compositions; }
};

DialogTemplateBuilder SkinLayout() {
  DialogTemplateBuilder layout(WS_POPUP | DS_SETFONT, RECT{0, 0, 150, 80}, u"Skin");
  layout.Font(8, u"MS Shell Dlg 2")
      .Add(TemplateControl{0x0080, u"", u"", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{1, 1, 8, 8}, IDOK, {}})
      .Add(TemplateControl{0x0082, u"", u"T", SS_LEFT | WS_VISIBLE, RECT{1, 20, 8, 8}, kText, {}})
      .Add(TemplateControl{0x0081, u"", u"", ES_LEFT | WS_BORDER | WS_TABSTOP | WS_VISIBLE, RECT{1, 30, 8, 8}, kEdit,
                           {}});
  return layout;
}

class LayeredDialogs : public skin_test::SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    WritePng("UI/body.png", kBodyWidth, kBodyHeight, BodyPixels());
    WritePng("UI/button.png", 12, 8, 0xFF000000u | kButtonColour);
    std::vector<BYTE> bmp = gdiplus_test::EncodeBmp(
        gdiplus_test::Pixels(kBodyWidth * kBodyHeight, 0xFF000000u | kTextBackground), kBodyWidth, kBodyHeight, 24,
        false);
    WriteHost(C("TD/UI/pbody2.bmp"), std::string(bmp.begin(), bmp.end()));
  }
  void TearDown() override {
    if (dialog_ != nullptr && dialog_->GetSafeHwnd() != nullptr) dialog_->DestroyWindow();
    dialog_.reset();
    desktop_.reset();
    EXPECT_EQ(CImgDialogBase::SubclassedWindowCount(), 0u);
    SkinFixture::TearDown();
  }
  CSkinDialog& OpenOverDesktop() {
    desktop_ = std::make_unique<CDesktopWnd>();
    dialog_ = std::make_unique<CSkinDialog>();
    EXPECT_TRUE(dialog_->CreateIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes())));
    dialog_->SetWindowPos(nullptr, kAt.x, kAt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dialog_->ShowWindow(SW_SHOW);
    dialog_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return *dialog_;
  }
  static DWORD ScreenAt(const ScreenImage& screen, int x, int y) { return screen.At(kAt.x + x, kAt.y + y) & 0xFFFFFF; }
  static RECT RectOf(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return r;
  }

  DialogTemplateBuilder layout_ = SkinLayout();
  std::unique_ptr<CDesktopWnd> desktop_;
  std::unique_ptr<CSkinDialog> dialog_;
};

TEST_F(LayeredDialogs, TheCompanionShowsTheBodyWithItsAlphaAndThePrintedControls) {
  CSkinDialog& dialog = OpenOverDesktop();
  EXPECT_EQ(dialog.m_nWidth, static_cast<UINT>(kBodyWidth));
  CRect place;
  dialog.GetWindowRect(&place);
  EXPECT_EQ(place, CRect(kAt.x, kAt.y, kAt.x + kBodyWidth, kAt.y + kBodyHeight));
  EXPECT_EQ(CRect(RectOf(dialog.m_hCompanionWnd)), place);
  dialog.RedrawWindow();  // the texts show their background from the second paint on
  ScreenImage screen = CaptureScreen();
  SaveForViewing(screen, "layered_dialog_over_desktop.png");

  // The dialog itself adds 5 / 255 of its own pixels everywhere.
  EXPECT_TRUE(Near(ScreenAt(screen, 5, 5), kDesktop, 6)) << "a transparent body pixel shows the desktop";
  DWORD blended = ScreenAt(screen, 60, 5);  // half red over the desktop: between the two
  EXPECT_GT(blended >> 16, (kDesktop >> 16) + 40);
  EXPECT_LT(blended >> 16, 0xFFu - 40);
  EXPECT_LT(blended & 0xFF, (kDesktop & 0xFF) - 40);
  EXPECT_GT(blended & 0xFF, 20u);
  EXPECT_TRUE(Near(ScreenAt(screen, 130, 50), kGreen, 1));
  EXPECT_TRUE(Near(ScreenAt(screen, 105, 6), kButtonColour, 1)) << "the printed button";
  EXPECT_TRUE(Near(ScreenAt(screen, 114, 28), kTextBackground, 1)) << "the transparent text's background copy";
}

TEST_F(LayeredDialogs, AFocusedEditShowsACaretLineAndAFocusedButtonNone) {
  CSkinDialog& dialog = OpenOverDesktop();
  CWnd* edit = dialog.GetDlgItem(kEdit);
  auto caretColumnIsBlack = [&] {
    POINT caret{};
    GetCaretPos(&caret);
    ::ClientToScreen(edit->m_hWnd, &caret);
    ScreenImage screen = CaptureScreen();
    int black = 0;
    for (int y = 0; y < 13; ++y) black += (screen.At(caret.x, caret.y + y) & 0xFFFFFF) == 0 ? 1 : 0;
    return black;
  };
  edit->SetFocus();
  dialog.UpdateSurface();
  EXPECT_EQ(caretColumnIsBlack(), 13);
  dialog.button.SetFocus();
  dialog.UpdateSurface();
  edit->SetFocus();  // the caret's place again, for reading, with no update since
  EXPECT_LT(caretColumnIsBlack(), 13);
}

TEST_F(LayeredDialogs, TheCompanionFollowsMovesSizesAndVisibility) {
  CSkinDialog& dialog = OpenOverDesktop();
  HWND companion = dialog.m_hCompanionWnd;
  dialog.SetWindowPos(nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(RectOf(companion).left, 30);
  EXPECT_EQ(RectOf(companion).top, 20);

  dialog.SetWindowPos(nullptr, 0, 0, 150, 50, SWP_NOMOVE | SWP_NOZORDER);
  RECT shrunk = RectOf(companion);
  EXPECT_EQ(shrunk.right - shrunk.left, 150);
  EXPECT_EQ(shrunk.bottom - shrunk.top, 49) << "one pixel short until the next update";
  dialog.UpdateSurface();
  RECT pushed = RectOf(companion);
  EXPECT_EQ(pushed.right - pushed.left, kBodyWidth);
  EXPECT_EQ(pushed.bottom - pushed.top, kBodyHeight);

  dialog.ShowWindow(SW_HIDE);
  EXPECT_FALSE(::IsWindowVisible(companion));
  dialog.ShowWindow(SW_SHOW);
  EXPECT_TRUE(::IsWindowVisible(companion));
}

TEST_F(LayeredDialogs, AClickOnATransparentBodyPixelReachesTheDialog) {
  CSkinDialog& dialog = OpenOverDesktop();
  EXPECT_EQ(WindowFromPoint(POINT{kAt.x + 5, kAt.y + 5}), dialog.m_hWnd);
  EXPECT_EQ(WindowFromPoint(POINT{kAt.x + 105, kAt.y + 6}), dialog.button.m_hWnd);
}

TEST_F(LayeredDialogs, ARepaintComposesOnceForEachRequestNotForEachPrintedControl) {
  CSkinDialog& dialog = OpenOverDesktop();
  dialog.compositions = 0;
  dialog.text.RedrawWindow();  // its paint, and its colour request of the dialog
  EXPECT_GE(dialog.compositions, 1);
  EXPECT_LE(dialog.compositions, 2);
  dialog.compositions = 0;
  dialog.UpdateSurface();
  EXPECT_EQ(dialog.compositions, 1) << "printing the three controls composes nothing more";
}

TEST_F(LayeredDialogs, RemovingTheTreeGivesEveryWindowItsProcedureBack) {
  CSkinDialog& dialog = OpenOverDesktop();
  EXPECT_EQ(CImgDialogBase::SubclassedWindowCount(), 4u);
  CImgDialogBase::RemoveWindowTree(dialog.m_hWnd);
  EXPECT_EQ(CImgDialogBase::SubclassedWindowCount(), 0u);
  ASSERT_EQ(dialog.proceduresBefore.size(), 3u);
  for (const auto& [child, procedure] : dialog.proceduresBefore) EXPECT_EQ(GetWindowLongPtrW(child, GWLP_WNDPROC), procedure);
}

struct Ending {
  const char* what;
  UINT message;
  WPARAM wParam;
  INT_PTR result;
};

TEST_F(LayeredDialogs, EveryEndingTakesTheCompanionAndTheMapEntriesAway) {
  const Ending endings[] = {
      {"OnOK", WM_COMMAND, IDOK, IDOK},
      {"OnCancel", WM_COMMAND, IDCANCEL, IDCANCEL},
      {"WM_CLOSE", WM_CLOSE, 0, IDCANCEL},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    CSkinDialog dialog;
    dialog.InitModalIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes()));
    dialog.endWith = ending.message;
    dialog.endParam = ending.wParam;
    EXPECT_EQ(dialog.DoModal(), ending.result);
    EXPECT_NE(dialog.companionSeen, nullptr);
    EXPECT_FALSE(::IsWindow(dialog.companionSeen));
    EXPECT_EQ(dialog.m_hCompanionWnd, nullptr);
    WNDCLASSEXW again{};  // the companion's class was unregistered: its name is free again
    again.cbSize = sizeof(again);
    again.lpfnWndProc = DefWindowProcW;
    again.hInstance = GetModuleHandleW(nullptr);
    again.lpszClassName = dialog.m_strCompanionClass;
    EXPECT_NE(RegisterClassExW(&again), 0);
    UnregisterClassW(dialog.m_strCompanionClass, GetModuleHandleW(nullptr));
    EXPECT_EQ(CImgDialogBase::SubclassedWindowCount(), 0u);
    dialog.DestroyCompanion();  // a second time finds nothing to do
  }
  // A modeless dialog destroyed outright.
  CSkinDialog& dialog = OpenOverDesktop();
  EXPECT_GT(CImgDialogBase::SubclassedWindowCount(), 0u);
  dialog.DestroyWindow();
  EXPECT_EQ(CImgDialogBase::SubclassedWindowCount(), 0u);
}

TEST_F(LayeredDialogs, DialogsMadeInOneMillisecondEachKeepTheirCompanionClass) {
  // The clock all but stopped: both dialogs are made at the same tick count.
  const double scale = platform::PlatformClock::TimeScale();
  platform::PlatformClock::SetTimeScale(1e-9);
  auto first = std::make_unique<CSkinDialog>();
  auto second = std::make_unique<CSkinDialog>();
  platform::PlatformClock::SetTimeScale(scale);
  EXPECT_NE(first->m_strCompanionClass, second->m_strCompanionClass);
  for (const CString& name : {first->m_strCompanionClass, second->m_strCompanionClass}) {
    const std::u16string text = static_cast<LPCWSTR>(name);
    EXPECT_EQ(text.rfind(u"FakeWnd", 0), 0u);
    EXPECT_EQ(text.find_first_not_of(u"0123456789ABCDEF", 7), std::u16string::npos);
  }
  // The first one's close leaves the second's companion and its class alone.
  ASSERT_TRUE(first->CreateIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes())));
  ASSERT_TRUE(second->CreateIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes())));
  first->DestroyWindow();
  WNDCLASSEXW same{};  // the second's class is still there: its name is taken
  same.cbSize = sizeof(same);
  same.lpfnWndProc = DefWindowProcW;
  same.hInstance = GetModuleHandleW(nullptr);
  same.lpszClassName = second->m_strCompanionClass;
  EXPECT_EQ(RegisterClassExW(&same), 0);
  EXPECT_TRUE(::IsWindow(second->m_hCompanionWnd));
  second->DestroyWindow();
}

TEST_F(LayeredDialogs, DialogsOnTwoThreadsAtOnceLeaveTheMapEmpty) {
  auto run = [] {
    DialogTemplateBuilder layout = SkinLayout();
    for (int i = 0; i < 10; ++i) {
      CSkinDialog dialog;
      dialog.InitModalIndirect(static_cast<LPCDLGTEMPLATEW>(layout.Bytes()));
      dialog.endWith = WM_COMMAND;
      dialog.endParam = i % 2 == 0 ? IDOK : IDCANCEL;
      dialog.DoModal();
    }
  };
  std::thread first(run);
  std::thread second(run);
  first.join();
  second.join();
  EXPECT_EQ(CImgDialogBase::SubclassedWindowCount(), 0u);
}

}  // namespace
