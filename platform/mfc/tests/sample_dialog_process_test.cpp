// A dialog program written with the class library and built from its resource tables, run as a
// process of a booted computer: its application object lives from before InitInstance to the
// program's end, its dialog shows the template's controls where the template's dialog units put
// them with the dialog's font, with the icon and string of its resources, and OK ends it with the
// exchanged values.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/machine/screenshot.h"
#include "platform/mfc/tests/sample_dialog/sample_dialog_resources.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/image_compare.h"
#include "testkit/scripted_user.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using platform::machine::ScreenImage;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::ScriptedUser;
using tdlink::testing::StartedProgram;

constexpr DWORD kDialogDeadlineMilliseconds = 60000;  // a deadline, never a pace
constexpr uint32_t kDialogFace = 0xF0F0F0;       // COLOR_BTNFACE, the dialog's background

// Dialog units to pixels: a quarter of the font's average width across, an eighth of its height
// down, rounded to the nearest pixel.
LONG Across(LONG units, LONG baseWidth) { return (units * baseWidth * 2 + 4) / 8; }
LONG Down(LONG units, LONG baseHeight) { return (units * baseHeight * 2 + 8) / 16; }

// Where the control sits in its dialog's client area.
RECT ClientRectOf(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
  ScreenToClient(dialog, &topLeft);
  ScreenToClient(dialog, &bottomRight);
  return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

size_t OrderOf(const std::vector<std::string>& said, const std::string& text) {
  auto at = std::find_if(said.begin(), said.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; });
  return static_cast<size_t>(at - said.begin());
}

TEST(SampleDialogProgram, ShowsItsTemplatesControlsInPlaceAndLivesFromConstructionToExit) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{SAMPLE_DIALOG_PROGRAM_FILE, "tdsample.exe"}});
  StartedProgram program(u"\"C:\\Program Files\\TD\\tdsample.exe\"");
  ASSERT_TRUE(program.Started()) << program.StartError();
  ScriptedUser user;
  HWND dialog = user.WaitForWindow(u"Sample Dialog");
  ASSERT_NE(dialog, nullptr) << user.LastError() << DebugLog::Text();
  ASSERT_TRUE(user.WaitForText(u"Two computers, one desk.")) << "the text comes from the string table";

  const ResourceDialog layout = SampleDialogTemplate();
  platform::win32::user32::DialogBaseUnits base =
      platform::win32::user32::DialogFontBaseUnits(layout.face, layout.pointSize);
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, Across(layout.units.right, base.cx));
  EXPECT_EQ(client.bottom, Down(layout.units.bottom, base.cy));
  for (const ResourceControl& control : layout.controls) {
    if (control.id == static_cast<DWORD>(-1)) continue;
    SCOPED_TRACE(control.id);
    HWND item = GetDlgItem(dialog, static_cast<int>(control.id));
    ASSERT_NE(item, nullptr);
    RECT at = ClientRectOf(dialog, item);
    EXPECT_EQ(at.left, Across(control.units.left, base.cx));
    EXPECT_EQ(at.top, Down(control.units.top, base.cy));
    if (control.textOrdinal != 0) continue;  // a picture takes its image's size
    EXPECT_EQ(at.right - at.left, Across(control.units.right, base.cx));
    EXPECT_EQ(at.bottom - at.top, Down(control.units.bottom, base.cy));
  }

  RECT frame{};
  GetWindowRect(dialog, &frame);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  // The icon of the resources, drawn at the icon control's place: a blue tile with a white bar.
  LONG iconX = origin.x - frame.left + Across(7, base.cx), iconY = origin.y - frame.top + Down(7, base.cy);
  ScreenImage window;
  // The window's surface shows the dialog once its program has painted it, and its children after
  // it: the icon first, the Cancel button last (its frame and text are dark).
  auto iconPainted = [&] {
    uint32_t pixel = window.At(iconX + 1, iconY + 1) & 0xFFFFFF;
    return pixel != 0 && pixel != kDialogFace;
  };
  auto hasDarkPixel = [&](const ResourceControl& control) {
    LONG left = origin.x - frame.left + Across(control.units.left, base.cx);
    LONG top = origin.y - frame.top + Down(control.units.top, base.cy);
    for (LONG y = top; y < top + Down(control.units.bottom, base.cy); ++y) {
      for (LONG x = left; x < left + Across(control.units.right, base.cx); ++x) {
        uint32_t pixel = window.At(x, y);
        if (((pixel >> 16) & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(tdlink::testing::PollUntil(
      [&] {
        return platform::machine::CaptureWindow(dialog, &window) && iconPainted() &&
               hasDarkPixel(layout.controls.back());
      },
      std::chrono::seconds(60)));
  tdlink::testing::SaveForViewing(window, "sample_dialog.png");
  EXPECT_EQ(window.At(iconX + 1, iconY + 1) & 0xFFFFFF, 0x2060C0u);
  EXPECT_EQ(window.At(iconX + 16, iconY + 6) & 0xFFFFFF, 0xFFFFFFu);

  ASSERT_TRUE(user.Click(u"Sample Dialog", IDOK)) << user.LastError();
  ASSERT_EQ(program.ExitCode(kDialogDeadlineMilliseconds), static_cast<DWORD>(IDOK)) << DebugLog::Text();
  EXPECT_TRUE(program.Said("tdsample: ok PEER 1")) << DebugLog::Text();
  std::vector<std::string> said = program.DebugOutput();
  size_t constructed = OrderOf(said, "tdsample: constructed"), started = OrderOf(said, "tdsample: InitInstance"),
         ended = OrderOf(said, "tdsample: dialog 1"), destroyed = OrderOf(said, "tdsample: destroyed");
  ASSERT_LT(destroyed, said.size()) << "theApp is destroyed when the program ends\n" << DebugLog::Text();
  EXPECT_LT(constructed, started);
  EXPECT_LT(started, ended);
  EXPECT_LT(ended, destroyed);
}

}  // namespace
