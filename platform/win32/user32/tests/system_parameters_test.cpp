// SystemParametersInfoW on the computer's desktop parameters: the values the computer's settings
// start them with, the work area and the metrics that follow from it, changes and their
// announcement, and the structures' size checks.
#include "platform/win32/user32/system_parameters.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/desktop_parameters.h"
#include "platform/win32/user32/tests/message_recorder.h"
#include "platform/win32/user32/window_geometry.h"
#include "testkit/condition_poll.h"

namespace {

using platform::win32::user32::DesktopParameters;
using platform::win32::user32::DesktopSettings;
using user32_test::MessageRecordingWindow;

class SystemParametersTest : public ::testing::Test {
 protected:
  SystemParametersTest() { DesktopParameters::OfComputer().Reset(DesktopSettings{}); }
  ~SystemParametersTest() override { DesktopParameters::OfComputer().Reset(DesktopSettings{}); }
};

UINT ReadUint(UINT action) {
  UINT value = 0xDEAD;
  EXPECT_TRUE(SystemParametersInfoW(action, 0, &value, 0)) << action;
  return value;
}

TEST_F(SystemParametersTest, ReadsWindowsDefaults) {
  struct Case {
    UINT action;
    UINT value;
  };
  const Case cases[] = {
      {SPI_GETSCREENSAVEACTIVE, TRUE}, {SPI_GETSCREENSAVERRUNNING, FALSE}, {SPI_GETSCREENSAVETIMEOUT, 600},
      {SPI_GETFLATMENU, TRUE},         {SPI_GETMOUSEHOVERTIME, 400},       {SPI_GETWHEELSCROLLLINES, 3},
      {SPI_GETWHEELSCROLLCHARS, 3},    {SPI_GETMOUSEHOVERWIDTH, 4},        {SPI_GETMENUSHOWDELAY, 400},
      {SPI_GETDRAGFULLWINDOWS, TRUE},  {SPI_GETMENUDROPALIGNMENT, FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadUint(c.action), c.value) << "action 0x" << std::hex << c.action;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, nullptr, 0));
}

TEST_F(SystemParametersTest, TheWorkAreaLeavesOutTheTaskbarAndTheFullScreenMetricsFollowIt) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.left, 0);
  EXPECT_EQ(work.top, 0);
  EXPECT_EQ(work.right, 1920);
  EXPECT_EQ(work.bottom, 1040);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 1040 - 23);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);

  DesktopSettings tall;
  tall.taskbarHeight = 60;
  DesktopParameters::OfComputer().Reset(tall);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.bottom, 1020);

  RECT set{100, 0, 1800, 900};
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &set, 0));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.left, 100);
  EXPECT_EQ(work.bottom, 900);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1700);
  for (RECT bad : {RECT{0, 0, 1921, 900}, RECT{-1, 0, 100, 100}, RECT{50, 50, 50, 60}}) {
    EXPECT_FALSE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &bad, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_FALSE(SystemParametersInfoW(SPI_SETWORKAREA, 0, nullptr, 0));
}

TEST_F(SystemParametersTest, ChangesLastAndAreAnnouncedWhenAsked) {
  MessageRecordingWindow window({WM_SETTINGCHANGE});
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_UPDATEINIFILE));
  EXPECT_EQ(ReadUint(SPI_GETSCREENSAVEACTIVE), FALSE);
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
  EXPECT_EQ(ReadUint(SPI_GETSCREENSAVEACTIVE), TRUE);
  tdlink::testing::PollUntil([&] { return !window.Seen().empty(); }, std::chrono::seconds(60));
  EXPECT_EQ(window.Seen(), (std::vector<user32_test::SeenMessage>{{WM_SETTINGCHANGE, SPI_SETSCREENSAVEACTIVE, 0}}));

  // Setting the running screen saver hands back what it was.
  BOOL before = 7;
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, TRUE, &before, 0));
  EXPECT_EQ(before, FALSE);
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, FALSE, &before, 0));
  EXPECT_EQ(before, TRUE);

  ASSERT_TRUE(SystemParametersInfoW(SPI_SETFLATMENU, 0, reinterpret_cast<PVOID>(FALSE), 0));
  EXPECT_EQ(ReadUint(SPI_GETFLATMENU), FALSE);
  EXPECT_FALSE(SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, 0, nullptr, 0));
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, 90, nullptr, 0));
  EXPECT_EQ(ReadUint(SPI_GETSCREENSAVETIMEOUT), 90u);
}

LONG MonitorPower() { return DesktopParameters::OfComputer().Read(SIZE{1920, 1080}).monitorPower; }

// The monitor's power follows WM_SYSCOMMAND SC_MONITORPOWER broadcast to the top-level windows,
// whose default procedure applies it; the command's low bits do not matter and an unknown state is
// ignored.
TEST_F(SystemParametersTest, MonitorPowerFollowsTheSystemCommandBroadcast) {
  MessageRecordingWindow window({WM_SYSCOMMAND});
  EXPECT_EQ(MonitorPower(), -1);
  struct Step {
    WPARAM command;
    LPARAM state;
    LONG expected;
  } steps[] = {{SC_MONITORPOWER, 2, 2}, {SC_MONITORPOWER | 0x2, 5, 2}, {SC_MONITORPOWER | 0x2, 1, 1},
               {SC_MONITORPOWER, -1, -1}};
  size_t posted = 0;
  for (const Step& s : steps) {
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, s.command, s.state));
    // A command of no meaning behind it: once it is seen, the one before has been handled.
    ASSERT_TRUE(PostMessageW(window.Hwnd(), WM_SYSCOMMAND, 0, 0));
    posted += 2;
    tdlink::testing::PollUntil([&] { return window.Seen().size() == posted; }, std::chrono::seconds(60));
    EXPECT_EQ(MonitorPower(), s.expected) << "state " << s.state;
  }
}

TEST_F(SystemParametersTest, TheSettingsStartTheValues) {
  DesktopSettings settings;
  settings.screenSaverActive = false;
  settings.wheelScrollLines = 7;
  settings.mouseHoverTimeMs = 250;
  settings.flatMenu = false;
  settings.highContrast = true;
  DesktopParameters::OfComputer().Reset(settings);
  EXPECT_EQ(ReadUint(SPI_GETSCREENSAVEACTIVE), FALSE);
  EXPECT_EQ(ReadUint(SPI_GETWHEELSCROLLLINES), 7u);
  EXPECT_EQ(ReadUint(SPI_GETMOUSEHOVERTIME), 250u);
  EXPECT_EQ(ReadUint(SPI_GETFLATMENU), FALSE);
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0));
  EXPECT_EQ(contrast.dwFlags, HCF_AVAILABLE | HCF_HIGHCONTRASTON);
  ASSERT_NE(contrast.lpszDefaultScheme, nullptr);
  contrast.cbSize = 8;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, 8, &contrast, 0));
}

TEST_F(SystemParametersTest, NonClientMetricsAreWindowsTensWithSegoeUiInBothLayouts) {
  for (UINT size : {static_cast<UINT>(sizeof(NONCLIENTMETRICSW)),
                    static_cast<UINT>(offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth))}) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = size;
    metrics.iPaddedBorderWidth = -5;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, size, &metrics, 0)) << size;
    EXPECT_EQ(metrics.cbSize, size);
    EXPECT_EQ(metrics.iCaptionHeight, 22);
    EXPECT_EQ(metrics.iScrollWidth, 17);
    EXPECT_EQ(metrics.iMenuHeight, 19);
    for (const LOGFONTW* font : {&metrics.lfCaptionFont, &metrics.lfSmCaptionFont, &metrics.lfMenuFont,
                                 &metrics.lfStatusFont, &metrics.lfMessageFont}) {
      EXPECT_EQ(std::u16string(font->lfFaceName), u"Segoe UI");
      EXPECT_EQ(font->lfHeight, -12);
      EXPECT_EQ(font->lfWeight, FW_NORMAL);
    }
    // The older layout ends before the padded border: nothing past it is written.
    EXPECT_EQ(metrics.iPaddedBorderWidth, size == sizeof(NONCLIENTMETRICSW) ? 4 : -5);
  }
  NONCLIENTMETRICSW wrong{};
  wrong.cbSize = 12;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 12, &wrong, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
