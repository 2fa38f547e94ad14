// The viewer window's life on a window thread of the test's: made hidden and topmost, shown and
// moved by SetOrigin, destroyed when the viewer is released on its thread or on another one while
// its thread is busy, and the thread's cursor hidden while any viewer window exists.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/tdapix/tdap_viewer_window.h"
#include "lib/tdapix/tdap_virtual_display.h"
#include "lib/tdapix/tests/library_on_link_device.h"
#include "lib/tdapix/tests/window_thread.h"
#include "testkit/condition_poll.h"

namespace {

const TDBUS_DISPLAY_MODE kModes[] = {{1024, 768, 32, 60}, {1280, 1024, 32, 60}};

class TdapVirtualDisplayTest : public tdap_test::LibraryOnLinkDevice {
 protected:
  void SetUp() override {
    LibraryOnLinkDevice::SetUp();
    ASSERT_EQ(tdap::RegisterViewerClass(platform::win32::ProgramModule(), tdap::SettingsPath()), S_OK);
    tdap::SetViewerScale(1.0f, 1.0f);
  }
  void TearDown() override {
    m_thread.reset();
    tdap::UnregisterViewerClass();
    tdap::SetViewerScale(1.0f, 1.0f);
    LibraryOnLinkDevice::TearDown();
  }
  // A viewer made on the window thread for a 1280 x 1024 monitor at (x, y).
  ITandorVirtualDisplay* Create(ULONG number = 2, SHORT x = 1920, SHORT y = 0, const WCHAR* name = u"\\\\.\\DISPLAY2",
                                HRESULT* result = nullptr) {
    const TdViewerPlacement placement{{1280, 1024, 32, 60, 1, 0}, x, y};
    return m_thread->Run<ITandorVirtualDisplay*>([=] {
      ITandorVirtualDisplay* viewer = nullptr;
      const HRESULT hr = CreateTandorVirtualDisplay(&viewer, nullptr, nullptr, number, name, &placement, kModes, 2);
      if (result != nullptr) *result = hr;
      return viewer;
    });
  }
  static HWND WindowTitled(const WCHAR* title) { return FindWindowW(u"Tandor Virtual Display", title); }
  static bool Visible(HWND window) { return IsWindowVisible(window) != FALSE; }

  std::unique_ptr<tdap_test::WindowThread> m_thread = std::make_unique<tdap_test::WindowThread>();
};

TEST_F(TdapVirtualDisplayTest, TheFactoryRefusesWhatNoMonitorHas) {
  const struct {
    const char* name;
    ULONG number;
    const WCHAR* device;
    HRESULT result;
  } cases[] = {
      {"GDI display 33", 33, u"\\\\.\\DISPLAY33", E_INVALIDARG},
      {"no device name", 1, nullptr, E_INVALIDARG},
      {"an empty device name", 1, u"", E_INVALIDARG},
      {"GDI display 32", 32, u"\\\\.\\DISPLAY32", S_OK},
  };
  for (const auto& c : cases) {
    HRESULT hr = E_UNEXPECTED;
    ITandorVirtualDisplay* viewer = Create(c.number, 0, 0, c.device, &hr);
    EXPECT_EQ(hr, c.result) << c.name;
    EXPECT_EQ(viewer != nullptr, c.result == S_OK) << c.name;
    if (viewer != nullptr) m_thread->Run<ULONG>([viewer] { return viewer->Release(); });
  }
  EXPECT_EQ(TandorVirtualDisplayCount(), 0);
  ITandorVirtualDisplay* none = nullptr;
  const TdViewerPlacement placement{};
  EXPECT_EQ(CreateTandorVirtualDisplay(nullptr, nullptr, nullptr, 1, u"\\\\.\\DISPLAY1", &placement, kModes, 2),
            E_INVALIDARG);
  EXPECT_EQ(CreateTandorVirtualDisplay(&none, nullptr, nullptr, 1, u"\\\\.\\DISPLAY1", nullptr, kModes, 2),
            E_INVALIDARG);
}

TEST_F(TdapVirtualDisplayTest, AViewerIsMadeHiddenAndTopmostAndHidesItsThreadsCursor) {
  EXPECT_EQ(m_thread->CursorCount(), 0);
  ITandorVirtualDisplay* viewer = Create();
  ASSERT_NE(viewer, nullptr);
  HWND window = WindowTitled(u"Tandor Virtual Display 2");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(Visible(window));
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP, static_cast<LONG_PTR>(WS_POPUP));
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 1920);
  EXPECT_EQ(rect.right, 1920 + 1280);
  EXPECT_EQ(rect.bottom, 1024);
  EXPECT_LE(m_thread->CursorCount(), -2);
  EXPECT_EQ(tdap::ViewerWindowCount(), 1);
  m_thread->Run<ULONG>([viewer] { return viewer->Release(); });
  EXPECT_EQ(WindowTitled(u"Tandor Virtual Display 2"), nullptr);
  EXPECT_GE(m_thread->CursorCount(), 0);
  EXPECT_EQ(TandorVirtualDisplayCount(), 0);
}

TEST_F(TdapVirtualDisplayTest, SetOriginShowsTheWindowWhereTheMonitorIsScaledAsThePrimary) {
  const struct {
    float scale;
    RECT expected;
  } cases[] = {{1.0f, {-1280, 0, 0, 1024}}, {2.0f / 3.0f, {-853, 0, -853 + 853, 682}}};
  for (const auto& c : cases) {
    tdap::SetViewerScale(c.scale, c.scale);
    ITandorVirtualDisplay* viewer = Create();
    ASSERT_NE(viewer, nullptr);
    HWND window = WindowTitled(u"Tandor Virtual Display 2");
    EXPECT_EQ(viewer->SetOrigin(-1280, 0), S_OK);
    RECT want = c.expected;
    want.right = want.left + static_cast<LONG>(1280 * c.scale);
    EXPECT_TRUE(tdlink::testing::PollUntil(
        [&] {
          RECT now{};
          GetWindowRect(window, &now);
          return Visible(window) && now.left == want.left && now.top == want.top && now.right == want.right &&
                 now.bottom == want.bottom;
        },
        std::chrono::seconds(10)))
        << c.scale;
    m_thread->Run<ULONG>([viewer] { return viewer->Release(); });
  }
  EXPECT_EQ(tdap::ViewerScaleMode(), 3);
}

TEST_F(TdapVirtualDisplayTest, TheCursorComesBackOnlyWhenTheLastViewerWindowIsGone) {
  ITandorVirtualDisplay* first = Create(1, 0, 0, u"\\\\.\\DISPLAY1");
  ITandorVirtualDisplay* second = Create(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  m_thread->Run<ULONG>([first] { return first->Release(); });
  EXPECT_LE(m_thread->CursorCount(), -2);
  m_thread->Run<ULONG>([second] { return second->Release(); });
  EXPECT_GE(m_thread->CursorCount(), 0);
}

TEST_F(TdapVirtualDisplayTest, AViewerReleasedOnAnotherThreadWhileItsWindowsThreadIsBusyGoesWithItsWindow) {
  ITandorVirtualDisplay* viewer = Create();
  ASSERT_NE(viewer, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::promise<void> busy;
  m_thread->Post([&] {
    busy.set_value();
    WaitForSingleObject(go, INFINITE);
  });
  busy.get_future().get();
  // The release waits its while for the window and returns; the window's thread destroys the
  // window when it gets to it, and the viewer's state goes with the window.
  std::thread([viewer] { viewer->Release(); }).join();
  EXPECT_EQ(TandorVirtualDisplayCount(), 0);
  EXPECT_EQ(tdap::ViewerWindowCount(), 1);
  SetEvent(go);
  EXPECT_TRUE(tdlink::testing::PollUntil(
      [] { return tdap::ViewerWindowCount() == 0 && WindowTitled(u"Tandor Virtual Display 2") == nullptr; },
      std::chrono::seconds(10)));
  EXPECT_GE(m_thread->CursorCount(), 0);
  CloseHandle(go);
}

}  // namespace
