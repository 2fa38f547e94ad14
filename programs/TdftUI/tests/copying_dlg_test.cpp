// The copying dialog with a fake owner and progress: the bar's position from the session's
// counts, the creep without a session, a new file's 99 and fresh clock, the elapsed-time text, a
// cancel that asks the owner to stop unless the copy was declared over, and the dialog hiding
// itself once its owner no longer wants it.
#include "programs/TdftUI/copying_dlg.h"
#include "programs/TdftUI/copying_dlg_thread.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <vector>

#include "platform/machine/screenshot.h"
#include "platform/win32/user32/window_station.h"
#include "programs/TdftUI/tests/dialog_fixture.h"
#include "testkit/condition_poll.h"
#include "testkit/image_compare.h"

namespace {

using CopyingDialog = tdftui_test::SkinnedDialogs;

constexpr UINT_PTR kTick = 1;

// The copying dialog on a clock the test sets.
class CClockedCopyingDlg : public CCopyingDlg {
 public:
  DWORD now = 1000;
  std::vector<int> composed;  // the bar's position on each surface composed

 protected:
  DWORD CurrentTime() override { return now; }
  void DrawOnSurface(Gdiplus::Graphics*) override { composed.push_back(m_progress != nullptr ? m_progress->GetPos() : -1); }
};

// A window standing in for the main window, which the cancel request is posted to.
class CMainStandIn : public CWnd {
 public:
  CMainStandIn() { CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr); }
  ~CMainStandIn() override { DestroyWindow(); }
  int CancelsPosted() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, m_hWnd, WM_UI_COPY_CANCEL, WM_UI_COPY_CANCEL, PM_REMOVE)) ++count;
    return count;
  }
};

class CopyingDialogTest : public CopyingDialog {
 protected:
  void SetUp() override {
    CopyingDialog::SetUp();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};  // as the program starts up
    InitCommonControlsEx(&controls);
    owner_.ownerWindow = main_.m_hWnd;
    owner_.title = u"a.bin";
  }
  void TearDown() override {
    CloseDialog();
    CopyingDialog::TearDown();
  }
  void CloseDialog() {
    if (dialog_ != nullptr) dialog_->DestroyWindow();  // it deletes itself
    dialog_ = nullptr;
    owner_.hasSession = false;
  }
  CClockedCopyingDlg& Open() {
    dialog_ = new CClockedCopyingDlg;
    dialog_->m_pOwner = &owner_;
    EXPECT_TRUE(dialog_->Create());
    dialog_->ShowWindow(SW_SHOW);
    EXPECT_EQ(dialog_->Start(), 0);
    dialog_->RestartClock();
    return *dialog_;
  }
  void Tick() { dialog_->SendMessage(WM_TIMER, kTick); }
  int Position() { return dialog_->m_progress->GetPos(); }
  CString Elapsed() {
    CString text;
    dialog_->m_stcElapsed.GetWindowText(text);
    return text;
  }

  CMainStandIn main_;
  CClockedCopyingDlg* dialog_ = nullptr;
};

TEST_F(CopyingDialogTest, TheBarShowsTheSessionsShare) {
  struct Case {
    ULONGLONG total, transferred;
    int position;
    bool finished;
  } cases[] = {{10, 3, 30, false}, {10, 0, 2, false}, {10, 10, 100, true}, {0, 5, 100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.transferred << " of " << c.total);
    owner_.hasSession = true;
    owner_.sessionTotal = c.total;
    owner_.sessionTransferred = c.transferred;
    CClockedCopyingDlg& dialog = Open();
    dialog.now += 1500;
    Tick();
    EXPECT_EQ(Position(), c.position);
    dialog.now += 5000;
    EXPECT_EQ(dialog.UpdateElapsed(), c.finished ? 0u : 65u) << "a finished file's clock stops";
    CloseDialog();
  }
}

TEST_F(CopyingDialogTest, WithoutASessionTheBarCreepsTo91) {
  Open();
  Tick();
  EXPECT_EQ(Position(), 1);
  dialog_->m_progress->SetPos(90);
  Tick();
  Tick();
  EXPECT_EQ(Position(), 91);
}

TEST_F(CopyingDialogTest, ANewFileTouches99AndRestartsTheClock) {
  CClockedCopyingDlg& dialog = Open();
  dialog.now += 12345;
  Tick();
  EXPECT_EQ(Elapsed(), CString(u"Elapsed time: 12.3 second"));
  owner_.title = u"b.bin";
  dialog.now += 4000;
  EXPECT_EQ(dialog.UpdateFileName(), 0);
  EXPECT_EQ(Position(), 99);
  CString shown;
  dialog.m_stcFileName.GetWindowText(shown);
  EXPECT_EQ(shown, CString(u"b.bin"));
  dialog.now += 200;
  EXPECT_EQ(dialog.UpdateElapsed(), 2u);
}

// A tick changes the title, the file name, the bar and the elapsed time: the surface is composed
// once they all show the tick's state, and on a new file once more before, with its 99.
TEST_F(CopyingDialogTest, ATickComposesTheSurfaceOnceWithEveryChangeAndANewFilesNinetyNineBefore) {
  owner_.hasSession = true;
  owner_.sessionTotal = 10;
  owner_.sessionTransferred = 3;
  CClockedCopyingDlg& dialog = Open();
  Tick();
  dialog.composed.clear();
  dialog.now += 1500;
  owner_.sessionTransferred = 4;
  Tick();
  EXPECT_EQ(dialog.composed, std::vector<int>({40}));
  dialog.composed.clear();
  owner_.title = u"b.bin";
  Tick();
  EXPECT_EQ(dialog.composed, std::vector<int>({99, 40}));
}

TEST_F(CopyingDialogTest, CancelAsksTheOwnerToStopUnlessTheCopyWasDeclaredOver) {
  Open();
  dialog_->SendMessage(WM_COMMAND, IDCANCEL);
  EXPECT_EQ(main_.CancelsPosted(), 1);
  EXPECT_EQ(owner_.interrupts, 1);
  EXPECT_TRUE(dialog_->IsWindowVisible()) << "the job ends the dialog, not Cancel";

  dialog_->SendMessage(WM_COPYING_END, 1);
  dialog_->SendMessage(WM_COMMAND, IDCANCEL);
  dialog_->SendMessage(WM_CLOSE);
  EXPECT_EQ(main_.CancelsPosted(), 0);
  EXPECT_EQ(owner_.interrupts, 1);
}

TEST_F(CopyingDialogTest, AResumeTouches99AndAnEndOtherThanOneChangesNothing) {
  Open();
  dialog_->SendMessage(WM_COPYING_TIMER, 0);  // paused by an information box
  dialog_->SendMessage(WM_COPYING_TIMER, 1);
  EXPECT_EQ(Position(), 99);
  dialog_->SendMessage(WM_COPYING_END, 0);
  dialog_->SendMessage(WM_COMMAND, IDCANCEL);
  EXPECT_EQ(main_.CancelsPosted(), 1) << "only WM_COPYING_END with 1 declares the copy over";
}

TEST_F(CopyingDialogTest, ATickWithoutTheOwnersFlagHidesTheDialogAndLetsGoOfItsWindows) {
  Open();
  EXPECT_GT(CImgDialogBase::SubclassedWindowCount(), 0u);
  owner_.copyingUp = false;
  Tick();
  EXPECT_FALSE(dialog_->IsWindowVisible());
  EXPECT_TRUE(::IsWindow(dialog_->m_hWnd)) << "the window stays until the job ends its loop";
  EXPECT_EQ(CImgDialogBase::SubclassedWindowCount(), 0u);
}

TEST_F(CopyingDialogTest, OnceTheSessionIsGoneTheBarCreepsOn) {
  owner_.hasSession = true;
  owner_.sessionTotal = 10;
  owner_.sessionTransferred = 4;
  Open();
  Tick();
  EXPECT_EQ(Position(), 40);
  owner_.hasSession = false;  // the job's end: the owner let go of the session
  Tick();
  EXPECT_EQ(Position(), 41);
}

// The skin of a copying dialog as a product ships it: the background bitmap the texts sit on, the
// file's box, and the Cancel button's pictures.
class CopyingDialogOnItsSkin : public CopyingDialogTest {
 protected:
  static constexpr Gdiplus::ARGB kBehindTexts = skin_test::Opaque(40, 60, 90);  // the body's colour
  static constexpr Gdiplus::ARGB kCancelPicture = skin_test::Opaque(200, 60, 40);
  static constexpr RECT kFileBox{81, 120, 81 + 350, 120 + 20};

  void SetUp() override {
    CopyingDialogTest::SetUp();
    std::vector<BYTE> bmp = gdiplus_test::EncodeBmp(gdiplus_test::Pixels(kBodyWidth * kBodyHeight, kBehindTexts),
                                                    kBodyWidth, kBodyHeight, 24, false);
    WriteHost(C("TD/UI/Default/TDFT/pbody2.bmp"), std::string(bmp.begin(), bmp.end()));
    for (const char* state : {"normal", "hover", "pressed"})
      WritePng(std::string("UI/Default/TDFT/button/ENU/cancel_") + state + ".png", 116, 26, kCancelPicture);
    WriteHost(C("TD/UI/Default/tduis.dat"), "[ENU]\r\nUI_DIALOG_COPY_INFO_X=81\r\nUI_DIALOG_COPY_INFO_Y=120\r\n"
                                            "UI_DIALOG_COPY_INFO_W=350\r\nUI_DIALOG_COPY_INFO_H=20\r\n");
    owner_.settings.Load(owner_.settings.GetDeviceId());
    platform::win32::user32::WindowStation::OfComputer().SetScreenSize(800, 400);
    main_.MoveWindow(250, 100, 300, 200);  // the dialog, centred over it, lies on the screen
  }

  // The dialog's pixel at (x, y) of its own rectangle, as the screen shows it.
  static DWORD Seen(const platform::machine::ScreenImage& screen, HWND dialog, int x, int y) {
    RECT place{};
    ::GetWindowRect(dialog, &place);
    return screen.At(place.left + x, place.top + y) & 0xFFFFFF;
  }
  // How many of the dialog's pixels in `box` are not the body's colour: a text's glyphs.
  static int InkIn(const platform::machine::ScreenImage& screen, HWND dialog, const RECT& box) {
    int ink = 0;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) ink += Seen(screen, dialog, x, y) != (kBehindTexts & 0xFFFFFF) ? 1 : 0;
    }
    return ink;
  }
};

// Over its skin the dialog shows what a user reads off it: the current file in its box, the bar
// filled to the session's share, the elapsed time and the Cancel button, each in its place.
TEST_F(CopyingDialogOnItsSkin, ShowsTheFileTheBarTheTimeAndCancel) {
  owner_.hasSession = true;
  owner_.sessionTotal = 10;
  owner_.sessionTransferred = 3;
  owner_.title = u"Copy [C:\\a.bin] To Remote [C:\\b\\a.bin]";
  CClockedCopyingDlg& dialog = Open();
  dialog.now += 2500;
  Tick();
  CString file;
  dialog.m_stcFileName.GetWindowText(file);
  EXPECT_EQ(file, owner_.title);
  EXPECT_EQ(Elapsed(), CString(u"Elapsed time: 2.5 second"));
  EXPECT_EQ(Position(), 30);

  platform::machine::ScreenImage screen = platform::machine::CaptureScreen();
  tdlink::testing::SaveForViewing(screen, "copying_dialog_on_its_skin.png");
  const HWND shown = dialog.m_hWnd;
  EXPECT_GT(InkIn(screen, shown, kFileBox), 20) << "the file's name is drawn in its box";
  EXPECT_GT(InkIn(screen, shown, RECT{81, 200, 81 + 120, 200 + 12}), 20) << "the elapsed time is drawn";
  EXPECT_TRUE(skin_test::Near(Seen(screen, shown, 344 + 58, 200 + 13), kCancelPicture & 0xFFFFFF, 2)) << "Cancel";
  // The bar at (81, 170), 350 x 15: filled from its left, 30 % of the way, then its empty track.
  const int barRow = 170 + 7;
  const DWORD filled = Seen(screen, shown, 81 + 3, barRow);
  const DWORD track = Seen(screen, shown, 81 + 350 - 3, barRow);
  EXPECT_NE(filled, track);
  for (DWORD colour : {filled, track}) EXPECT_NE(colour, kBehindTexts & 0xFFFFFF) << "the bar is drawn";
  int filledLength = 0;
  while (filledLength < 350 && Seen(screen, shown, 81 + 3 + filledLength, barRow) == filled) ++filledLength;
  EXPECT_NEAR(filledLength, 350 * 30 / 100, 6);
}

}  // namespace

namespace {

class CopyingDialogThreadTest : public tdftui_test::SkinnedDialogs {
 protected:
  void SetUp() override {
    SkinnedDialogs::SetUp();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    owner_.ownerWindow = main_.m_hWnd;
  }
  CMainStandIn main_;
};

TEST_F(CopyingDialogThreadTest, TheDialogComesUpOnItsThreadAndGoesWhenTheJobEndsIt) {
  CCopyingDlgThread thread;
  thread.Start();
  // Start waits a bounded time for the dialog; a loaded machine may take longer to make it.
  HWND dialog = nullptr;
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return (dialog = thread.Window()) != nullptr; }, std::chrono::seconds(60)));
  EXPECT_TRUE(IsWindow(dialog));
  thread.Pause(true);
  EXPECT_FALSE(IsWindowVisible(dialog));
  thread.Pause(false);
  EXPECT_TRUE(IsWindowVisible(dialog));
  thread.End();
  EXPECT_EQ(thread.Window(), nullptr);
  EXPECT_FALSE(IsWindow(dialog));
  thread.End();  // a second end, as device removal and the job both may, does nothing
}

}  // namespace
