// The live viewer under Xvfb: it shows the computer's screen (an X screenshot of its window is
// the computer's own screenshot) and a click in it reaches the computer's window under the
// pointer; its --screenshot writes the same picture to a PNG file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/machine/screen_service.h"
#include "platform/machine/screenshot.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_dc.h"
#include "platform/win32/user32/window_position.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/condition_poll.h"
#include "testkit/image_compare.h"
#include "testkit/virtual_display.h"
#include "build_tree_path.h"

namespace {

using platform::machine::ScreenImage;
using tdlink::testing::PollUntil;

constexpr auto kDeadline = std::chrono::seconds(60);  // a deadline, never a pace

// A child process of the test, ended with SIGTERM (then waited for) at the end.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

Child Start(const std::vector<std::string>& arguments, const std::string& display) {
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Paints the window green, through its window DC's surface.
void PaintGreen(HWND hwnd) {
  namespace gdi32 = platform::win32::gdi32;
  HDC dc = GetWindowDC(hwnd);
  auto object = gdi32::GdiObjectTable::OfProcess().Find<gdi32::DeviceContext>(dc, OBJ_DC);
  {
    std::lock_guard<std::mutex> drawing(gdi32::GdiObjectTable::OfProcess().ContentLock());
    gdi32::SurfaceView view;
    if (object != nullptr && gdi32::SurfaceOfDC(*object, &view)) {
      for (LONG y = 0; y < view.surface.height; ++y)
        for (LONG x = 0; x < view.surface.width; ++x) view.surface.Write(x, y, 0xFF30C050u);
    }
  }
  ReleaseDC(hwnd, dc);
}

TEST(LiveViewerTest, ShowsTheComputersScreenAndAClickInItReachesTheWindowUnderIt) {
  tdlink::testing::VirtualDisplay x;
  if (!x.Started()) GTEST_SKIP() << "no Xvfb here";
  platform::win32::user32::WindowStation::OfComputer().SetScreenSize(200, 150);
  SetCursorPos(199, 149);

  std::atomic<LPARAM> clickedAt{-1};
  user32_test::Handler handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_LBUTTONDOWN) clickedAt = lParam;
    return std::nullopt;
  };
  auto owner = user32_test::WindowThread::Pumping([&] {
    HWND hwnd = user32_test::MakeWindow(&handler, u"", nullptr, WS_POPUP | WS_VISIBLE);
    SetWindowPos(hwnd, nullptr, 40, 30, 100, 80, SWP_NOZORDER | SWP_NOACTIVATE);
    PaintGreen(hwnd);
    return hwnd;
  });
  struct QuitAtEnd {
    user32_test::WindowThread& thread;
    ~QuitAtEnd() { thread.Quit(); }
  } quitAtEnd{*owner};

  const std::filesystem::path socket =
      std::filesystem::temp_directory_path() / ("tdview_" + std::to_string(getpid()) + ".socket");
  std::string error;
  auto service = platform::machine::ScreenService::Start(socket, &error);
  ASSERT_NE(service, nullptr) << error;
  Child viewer = Start({TDLINK_VIEW_FILE, "here=" + socket.string()}, x.Name());

  unsigned long window = 0;
  ASSERT_TRUE(PollUntil([&] { return (window = x.FindWindow("tdlink-view: here")) != 0; }, kDeadline));
  const ScreenImage screen = platform::machine::CaptureScreen();
  ScreenImage shown;
  EXPECT_TRUE(PollUntil([&] { return (shown = x.Screenshot(window, 200, 150)).pixels == screen.pixels; }, kDeadline))
      << tdlink::testing::ImagesMatch(shown, screen).message();

  x.Click(window, 40 + 10, 30 + 20);
  EXPECT_TRUE(PollUntil([&] { return clickedAt.load() == MAKELPARAM(10, 20); }, kDeadline))
      << "the click arrived at " << clickedAt.load();

  const std::filesystem::path file = socket.string() + ".png";
  Child screenshot = Start({TDLINK_VIEW_FILE, "--screenshot", socket.string(), file.string()}, x.Name());
  int status = 0;
  ASSERT_EQ(waitpid(screenshot.pid, &status, 0), screenshot.pid);
  screenshot.pid = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ScreenImage saved;
  ASSERT_TRUE(platform::machine::ReadPng(file, &saved, &error)) << error;
  EXPECT_TRUE(tdlink::testing::ImagesMatch(saved, platform::machine::CaptureScreen()));
  std::filesystem::remove(file);
}

}  // namespace
