// The display model in the kernel's own process: two monitors on the virtual screen, what each
// monitor's frame buffer shows of the windows, the changes it refuses, monitors a kernel client
// adds and removes, the arrangement saved for a set of monitors coming back, and WM_DISPLAYCHANGE
// reaching windows of busy threads without holding up the change.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "platform/kernel/registry_hive.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/display_targets.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/tests/display_test_setup.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_dc.h"
#include "platform/win32/user32/window_geometry.h"
#include "platform/win32/user32/window_messages.h"
#include "platform/win32/user32/window_station.h"

namespace {

namespace gdi32 = platform::win32::gdi32;
namespace registry = platform::kernel::registry;
using namespace platform::win32::user32;

using display_test::kFirst;
using display_test::kSecond;
using display_test::PaintedWindow;
using display_test::TwoMonitors;
constexpr ULONG kLinked = 0x55443301;

const DisplayMonitor& MonitorOf(const DisplaySnapshot& s, ULONG target) {
  for (const DisplayMonitor& m : s.monitors) {
    if (m.targetId == target) return m;
  }
  throw std::runtime_error("no such monitor");
}

bool RectIs(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
  return r.left == left && r.top == top && r.right == right && r.bottom == bottom;
}

DWORD FramePixel(ULONG target, LONG x, LONG y) {
  std::shared_ptr<SharedSurface> frame = DisplayTargetFrameBuffer(target);
  return frame == nullptr ? 0xDEADu : frame->Pixels().Read(x, y) & 0xFFFFFFu;
}

class DisplayModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    model().Reset(TwoMonitors());
    SetCursorPos(0, 1079);  // the arrow out of the way
  }
  void TearDown() override { model().Reset(DefaultDisplaySetup()); }
  static DisplayModel& model() { return DisplayModel::OfComputer(); }
};

TEST_F(DisplayModelTest, TwoMonitorsMakeOneVirtualScreenAndTheMetricsFollowChanges) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);

  // The second monitor becomes primary: everything moves so that it is at (0, 0).
  ASSERT_EQ(model().SetPrimary(kSecond), ERROR_SUCCESS);
  DisplaySnapshot s = model().Snapshot();
  EXPECT_TRUE(MonitorOf(s, kSecond).primary);
  EXPECT_TRUE(RectIs(MonitorOf(s, kFirst).DesktopRect(), -1920, 0, 0, 1080));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1920);

  // Turned a quarter, its width and height swap on the desktop.
  ASSERT_EQ(model().SetRotation(kSecond, kRotation90), ERROR_SUCCESS);
  EXPECT_TRUE(RectIs(MonitorOf(model().Snapshot(), kSecond).DesktopRect(), 0, 0, 1024, 1280));
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1280);

  ASSERT_EQ(model().ApplyTopology(kTopologyClone, 0), ERROR_SUCCESS);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1) << "duplicates count once";
  EXPECT_EQ(model().Snapshot().topology, kTopologyClone);
}

TEST_F(DisplayModelTest, EachFrameBufferShowsItsPartOfTheWindowsAndReportsWhatChanged) {
  PaintedWindow across(RECT{1900, 100, 2000, 200}, 0xFFFF0000u);
  std::vector<RECT> changed;
  ASSERT_EQ(DisplayComposeTarget(kSecond, &changed), STATUS_SUCCESS);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_TRUE(RectIs(changed[0], 0, 0, 1280, 1024)) << "the first composition is all new";
  EXPECT_EQ(FramePixel(kSecond, 0, 100), 0xFF0000u);
  EXPECT_EQ(FramePixel(kSecond, 79, 199), 0xFF0000u);
  EXPECT_EQ(FramePixel(kSecond, 80, 100), kDesktopBackground);

  ASSERT_EQ(DisplayComposeTarget(kSecond, &changed), STATUS_SUCCESS);
  EXPECT_TRUE(changed.empty()) << "nothing changed";

  across.Paint(RECT{50, 10, 60, 20}, 0xFF00FF00u);  // x 1950..1960 on the screen: 30..40 on the second
  ASSERT_EQ(DisplayComposeTarget(kSecond, &changed), STATUS_SUCCESS);
  ASSERT_FALSE(changed.empty());
  for (const RECT& r : changed) {
    EXPECT_GE(r.left, 30);
    EXPECT_LE(r.right, 40);
    EXPECT_LE(r.top, 110);
    EXPECT_GE(r.bottom, 120);
  }
  EXPECT_EQ(FramePixel(kSecond, 30, 110), 0x00FF00u);

  ASSERT_EQ(DisplayComposeTarget(kFirst, &changed), STATUS_SUCCESS);
  EXPECT_EQ(FramePixel(kFirst, 1919, 100), 0xFF0000u) << "the same window on the primary's edge";

  // Duplicated, the second monitor shows the primary's top-left part.
  ASSERT_EQ(model().ApplyTopology(kTopologyClone, 0), ERROR_SUCCESS);
  ASSERT_EQ(DisplayComposeTarget(kSecond, &changed), STATUS_SUCCESS);
  EXPECT_EQ(FramePixel(kSecond, 0, 100), kDesktopBackground);
  std::shared_ptr<SharedSurface> frame = DisplayTargetFrameBuffer(kSecond);
  EXPECT_EQ(frame->Pixels().width, 1280) << "the mode both monitors share";
}

TEST_F(DisplayModelTest, ChangesTheMonitorsCannotTakeChangeNothing) {
  const DisplaySnapshot before = model().Snapshot();
  const MonitorPlacement first = MonitorOf(before, kFirst).now;
  const MonitorPlacement second = MonitorOf(before, kSecond).now;
  auto with = [](MonitorPlacement p, auto edit) {
    edit(p);
    return p;
  };
  struct Case {
    const char* what;
    std::vector<MonitorPlacement> placements;
  };
  const Case cases[] = {
      {"a mode the monitor lacks", {with(second, [](auto& p) { p.mode = DisplayMode{1920, 1080, 32, 60}; })}},
      {"a refresh rate it lacks", {with(second, [](auto& p) { p.mode.frequency = 75; })}},
      {"overlapping monitors", {with(second, [](auto& p) { p.position = POINT{1000, 0}; })}},
      {"no monitor at (0, 0)", {with(first, [](auto& p) { p.position = POINT{5, 0}; })}},
      {"no active monitor", {with(first, [](auto& p) { p.active = false; }), with(second, [](auto& p) { p.active = false; })}},
      {"duplicates of different sizes",
       {with(second, [&](auto& p) { p.sourceId = first.sourceId; p.position = POINT{0, 0}; })}},
      {"an unknown monitor", {with(second, [](auto& p) { p.targetId = 0x999; })}},
      {"a rotation out of range", {with(second, [](auto& p) { p.rotation = 5; })}},
      {"a position out of range", {with(second, [](auto& p) { p.position = POINT{0x7FFFFFF0, 0}; })}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model().Apply(c.placements, 0), ERROR_INVALID_PARAMETER) << c.what;
    EXPECT_EQ(MonitorOf(model().Snapshot(), kSecond).now, second) << c.what;
    EXPECT_EQ(MonitorOf(model().Snapshot(), kFirst).now, first) << c.what;
  }
  // A valid change that is only tested changes nothing either.
  MonitorPlacement smaller = with(second, [](auto& p) { p.mode = DisplayMode{1024, 768, 32, 60}; });
  EXPECT_EQ(model().Apply({smaller}, DisplayModel::kTestOnly), ERROR_SUCCESS);
  EXPECT_EQ(MonitorOf(model().Snapshot(), kSecond).now, second);
  EXPECT_EQ(model().Apply({smaller}, 0), ERROR_SUCCESS);
  EXPECT_EQ(MonitorOf(model().Snapshot(), kSecond).now, smaller);
}

TEST_F(DisplayModelTest, AKernelClientsMonitorsExtendOrDuplicateAndLeave) {
  DisplayTargetArrival arrival;
  arrival.targetId = kLinked;
  arrival.modes = {DisplayMode{1024, 768, 32, 60}, DisplayMode{1600, 900, 32, 60}};
  ASSERT_EQ(DisplayAddTarget(arrival), STATUS_SUCCESS);
  EXPECT_EQ(DisplayAddTarget(arrival), STATUS_OBJECT_NAME_COLLISION);
  DisplaySnapshot s = model().Snapshot();
  const DisplayMonitor& linked = MonitorOf(s, kLinked);
  EXPECT_TRUE(RectIs(linked.DesktopRect(), 3200, 0, 4800, 900)) << "its largest mode, right of the others";
  EXPECT_EQ(linked.edid.size(), 128u);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 3);

  // Its EDID is in its device node, and its device key exists for the client's values.
  registry::Key parameters, deviceKey;
  ASSERT_EQ(registry::OpenKey(registry::RootKey(), linked.DeviceNodePath().substr(10) + u"\\Device Parameters", &parameters),
            STATUS_SUCCESS);
  registry::Value edid;
  ASSERT_EQ(registry::QueryValue(parameters, u"EDID", &edid), STATUS_SUCCESS);
  EXPECT_EQ(edid.data, std::vector<UCHAR>(linked.edid.begin(), linked.edid.end()));
  EXPECT_EQ(registry::OpenKey(registry::RootKey(), DisplayTargetDeviceKey(kLinked).substr(10), &deviceKey), STATUS_SUCCESS);

  PaintedWindow onIt(RECT{3300, 50, 3400, 150}, 0xFF0000FFu);
  std::vector<RECT> changed;
  ASSERT_EQ(DisplayComposeTarget(kLinked, &changed), STATUS_SUCCESS);
  EXPECT_EQ(FramePixel(kLinked, 100, 50), 0x0000FFu);

  ASSERT_EQ(DisplaySetTargetDuplicate(kLinked, true), STATUS_INVALID_PARAMETER) << "it lacks the primary's mode";
  ASSERT_EQ(DisplaySetTargetRotation(kLinked, kRotation270), STATUS_SUCCESS);
  EXPECT_TRUE(RectIs(MonitorOf(model().Snapshot(), kLinked).DesktopRect(), 3200, 0, 4100, 1600));

  ASSERT_EQ(DisplayRemoveTarget(kLinked), STATUS_SUCCESS);
  EXPECT_EQ(DisplayRemoveTarget(kLinked), STATUS_NOT_FOUND);
  RECT moved{};
  ASSERT_TRUE(GetWindowRect(onIt.hwnd, &moved));
  EXPECT_TRUE(RectIs(moved, 100, 50, 200, 150)) << "the window on it moved onto the primary";
  EXPECT_EQ(DisplayTargetFrameBuffer(kLinked), nullptr);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);

  // A duplicate that has the primary's mode shows the primary's source.
  arrival.modes.push_back(DisplayMode{1920, 1080, 32, 60});
  arrival.duplicate = true;
  ASSERT_EQ(DisplayAddTarget(arrival), STATUS_SUCCESS);
  s = model().Snapshot();
  EXPECT_EQ(MonitorOf(s, kLinked).now.sourceId, MonitorOf(s, kFirst).now.sourceId);
  EXPECT_EQ(MonitorOf(s, kLinked).GdiDeviceName(), u"\\\\.\\DISPLAY1");
}

TEST_F(DisplayModelTest, WhenMonitorsGoTheArrangementSavedForTheRestComesBack) {
  // Saved for the two: the second on the left of the first.
  std::vector<MonitorPlacement> saved = {MonitorOf(model().Snapshot(), kFirst).now,
                                         MonitorOf(model().Snapshot(), kSecond).now};
  saved[1].position = POINT{-1280, 0};
  ASSERT_EQ(model().Apply(saved, DisplayModel::kSaveToDatabase), ERROR_SUCCESS);

  DisplayTargetArrival arrival;
  arrival.targetId = kLinked;
  arrival.modes = {DisplayMode{800, 600, 32, 60}};
  ASSERT_EQ(DisplayAddTarget(arrival), STATUS_SUCCESS);
  // The three are rearranged by hand, unsaved: the second moves to the far right.
  ASSERT_EQ(model().SetPosition(kSecond, POINT{2720, 0}), ERROR_SUCCESS);
  ASSERT_EQ(DisplayRemoveTarget(kLinked), STATUS_SUCCESS);
  EXPECT_EQ(MonitorOf(model().Snapshot(), kSecond).now.position.x, -1280);

  // Saved with all three, unplugged and plugged back: the three come back as saved.
  ASSERT_EQ(DisplayAddTarget(arrival), STATUS_SUCCESS);
  std::vector<MonitorPlacement> three{MonitorOf(model().Snapshot(), kLinked).now};
  three[0].position = POINT{-2080, 100};
  ASSERT_EQ(model().Apply(three, DisplayModel::kSaveToDatabase), ERROR_SUCCESS);
  ASSERT_EQ(DisplayRemoveTarget(kLinked), STATUS_SUCCESS);
  ASSERT_EQ(DisplayAddTarget(arrival), STATUS_SUCCESS);
  EXPECT_EQ(MonitorOf(model().Snapshot(), kLinked).now.position.x, -2080);
  EXPECT_EQ(MonitorOf(model().Snapshot(), kLinked).now.position.y, 100);
  ASSERT_EQ(DisplayRemoveTarget(kLinked), STATUS_SUCCESS);

  // Without anything saved for the set left, the primary going makes the other one primary.
  model().Reset(TwoMonitors());
  ASSERT_EQ(model().RemoveMonitor(kFirst), ERROR_SUCCESS);
  DisplaySnapshot s = model().Snapshot();
  EXPECT_TRUE(MonitorOf(s, kSecond).primary);
  EXPECT_TRUE(RectIs(MonitorOf(s, kSecond).DesktopRect(), 0, 0, 1280, 1024));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
}

// A monitor switched off by a change leaves the desktop as one removed does: a window that was on
// it alone comes onto the primary, in the same place relative to the monitor's corner; one that
// still meets a monitor stays.
TEST_F(DisplayModelTest, WindowsOnAMonitorAChangeSwitchesOffComeOntoThePrimary) {
  const struct {
    const char* name;
    std::function<DWORD()> switchOff;
  } ways[] = {
      {"Apply", [] {
         MonitorPlacement off = MonitorOf(model().Snapshot(), kSecond).now;
         off.active = false;
         return model().Apply({off}, 0);
       }},
      {"the internal topology", [] { return model().ApplyTopology(kTopologyInternal, 0); }},
      {"the registry's settings", [] {
         MonitorPlacement off = MonitorOf(model().Snapshot(), kSecond).now;
         off.active = false;
         const DWORD written = model().WriteRegistry(off);
         return written != ERROR_SUCCESS ? written : model().ApplyRegistry();
       }},
  };
  for (const auto& way : ways) {
    model().Reset(TwoMonitors());
    PaintedWindow alone(RECT{2000, 50, 2100, 150}, 0xFF0000FFu);
    PaintedWindow across(RECT{1900, 300, 2000, 400}, 0xFF00FF00u);
    ASSERT_EQ(way.switchOff(), ERROR_SUCCESS) << way.name;
    ASSERT_FALSE(MonitorOf(model().Snapshot(), kSecond).now.active) << way.name;
    RECT place{};
    ASSERT_TRUE(GetWindowRect(alone.hwnd, &place));
    EXPECT_TRUE(RectIs(place, 80, 50, 180, 150)) << way.name;
    ASSERT_TRUE(GetWindowRect(across.hwnd, &place));
    EXPECT_TRUE(RectIs(place, 1900, 300, 2000, 400)) << way.name;
  }
}

TEST_F(DisplayModelTest, DisplayChangeReachesABusyThreadsWindowWithoutHoldingUpTheChange) {
  struct Seen {
    std::mutex lock;
    std::vector<std::pair<WPARAM, LPARAM>> changes;
  } seen;
  user32_test::Handler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_DISPLAYCHANGE) return std::nullopt;
    std::lock_guard<std::mutex> guard(seen.lock);
    seen.changes.emplace_back(wParam, lParam);
    return 0;
  };
  // The window's thread does not take messages until released.
  user32_test::WindowThread busy([&] { return user32_test::MakeWindow(&handler); });
  ASSERT_EQ(model().SetMode(kFirst, DisplayMode{1280, 1024, 32, 60}), ERROR_SUCCESS);
  ASSERT_EQ(model().SetMode(kFirst, DisplayMode{1280, 1024, 32, 60}), ERROR_SUCCESS) << "no change: nothing to tell";
  busy.Release();
  // Sent messages are served in order, before posted ones: once this is answered, so is the
  // notification sent before it.
  SendMessageW(busy.Hwnd(), WM_NULL, 0, 0);
  {
    std::lock_guard<std::mutex> guard(seen.lock);
    ASSERT_EQ(seen.changes.size(), 1u);
    EXPECT_EQ(seen.changes[0].first, 32u);
    EXPECT_EQ(seen.changes[0].second, MAKELPARAM(1280, 1024));
  }
  busy.Quit();
}

}  // namespace
