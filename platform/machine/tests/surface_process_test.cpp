// Window surfaces across processes: a program paints its layered window straight into its
// surface, and the computer's screenshot, composed in the kernel's process, shows it there with
// its colour key see-through; once the window has gone the screen shows the desktop again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/base/debug_log.h"
#include "platform/machine/screenshot.h"
#include "platform/win32/user32/compositor.h"
#include "platform/win32/user32/window_messages.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/image_compare.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using platform::machine::CaptureScreen;
using platform::machine::ScreenImage;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::StartedProgram;

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace
constexpr uint32_t kDesktop = platform::win32::user32::kDesktopBackground;

// The screen's part at (30, 40), 120 x 90, as the program paints it.
ScreenImage ExpectedWindow() {
  ScreenImage image(120, 90, 0x2468AC);
  for (int32_t y = 10; y < 40; ++y)
    for (int32_t x = 20; x < 60; ++x) image.At(x, y) = kDesktop;
  return image;
}

ScreenImage Part(const ScreenImage& screen, int32_t left, int32_t top, int32_t width, int32_t height) {
  ScreenImage part(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) part.At(x, y) = screen.At(left + x, top + y);
  return part;
}

TEST(SurfaceProcessTest, AProgramsPaintedLayeredWindowShowsOnTheComputersScreen) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_SURFACE_PROGRAM_FILE, "tdsurface.exe"}});
  StartedProgram program(u"\"C:\\Program Files\\TD\\tdsurface.exe\"");
  ASSERT_TRUE(program.Started()) << program.StartError();
  HWND hwnd = tdlink::testing::WaitForWindowByTitle(u"Surface Ready", std::chrono::seconds(60));
  ASSERT_NE(hwnd, nullptr) << DebugLog::Text();

  ScreenImage screen = CaptureScreen();
  tdlink::testing::SaveForViewing(screen, "surface_process.png");
  EXPECT_TRUE(tdlink::testing::ImagesMatch(Part(screen, 30, 40, 120, 90), ExpectedWindow()));
  EXPECT_EQ(screen.At(29, 40), kDesktop);

  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_EQ(program.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
  EXPECT_EQ(CaptureScreen().At(100, 100), kDesktop) << "the window's surface went with it";
}

}  // namespace
