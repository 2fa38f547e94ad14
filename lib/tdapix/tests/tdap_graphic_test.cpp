// The graphic container with recording children: what it forwards to its master and slave, the
// display change that comes during a link-mode change and is handed back to the client's window
// a moment later, and a child that cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kq_unknown.h"
#include "lib/tdapix/tdap_graphic.h"
#include "lib/tdapix/tests/recording_graphic_children.h"
#include "testkit/condition_poll.h"

namespace {

using tdap_test::ChildRecord;
using tdap_test::RecordingChild;

LRESULT CALLBACK QuietProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class TdapGraphicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildRecord::Current() = &m_record;
    m_baseline = KQC_Unknown::LiveObjects();
    WNDCLASSW wc{};
    wc.lpfnWndProc = QuietProcedure;
    wc.lpszClassName = u"TdapGraphicTestClient";
    RegisterClassW(&wc);
    m_window = CreateWindowExW(0, u"TdapGraphicTestClient", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(m_window, nullptr);
  }
  void TearDown() override {
    if (m_graphic != nullptr) m_graphic->Release();
    DestroyWindow(m_window);
    EXPECT_EQ(KQC_Unknown::LiveObjects(), m_baseline);
    ChildRecord::Current() = nullptr;
  }
  HRESULT Create() {
    return CreateTandorGraphic(&m_graphic, nullptr, nullptr, nullptr, u"\\\\?\\link", m_window, false,
                               RecordingChild::Children());
  }
  ITandorGraphicCtrl* Control() {
    ITandorGraphicCtrl* control = nullptr;
    EXPECT_EQ(m_graphic->QueryInterface(IID_ITandorGraphicCtrl, reinterpret_cast<void**>(&control)), S_OK);
    return control;
  }
  // Takes the WM_DISPLAYCHANGE messages that reached the client's window.
  bool DisplayChangePosted() {
    return tdlink::testing::PollUntil(
        [&] {
          MSG msg;
          return PeekMessageW(&msg, m_window, WM_DISPLAYCHANGE, WM_DISPLAYCHANGE, PM_REMOVE) != FALSE;
        },
        std::chrono::seconds(20));
  }

  ChildRecord m_record;
  LONG m_baseline = 0;
  HWND m_window = nullptr;
  ITandorGraphic* m_graphic = nullptr;
};

TEST_F(TdapGraphicTest, ModeChangesDisplayChangesAndShutdownReachTheMasterThenTheSlave) {
  ASSERT_EQ(Create(), S_OK);
  ITandorGraphicCtrl* control = Control();
  EXPECT_EQ(control->SetLinkMode(1), S_OK);
  EXPECT_EQ(m_graphic->DisplayChange(), S_OK);
  EXPECT_EQ(control->Shutdown(), S_OK);
  EXPECT_EQ(m_record.Take(), (std::vector<std::string>{"master SetLinkMode 1", "slave SetLinkMode 1",
                                                       "master NotifyDisplayChange", "slave NotifyDisplayChange",
                                                       "master Shutdown", "slave Shutdown"}));
  // The master's interfaces come from the master itself.
  ITandorMasterGraphicCtrl* master = nullptr;
  ASSERT_EQ(m_graphic->QueryInterface(IID_ITandorMasterGraphicCtrl, reinterpret_cast<void**>(&master)), S_OK);
  master->Release();
  control->Release();
  m_graphic->Release();
  m_graphic = nullptr;
  EXPECT_EQ(m_record.Take(), (std::vector<std::string>{"master gone", "slave gone"}));
}

TEST_F(TdapGraphicTest, ADisplayChangeDuringAModeChangeComesBackToTheWindowInsteadOfBeingForwarded) {
  m_record.holdSlaveLinkMode = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(Create(), S_OK);
  ITandorGraphicCtrl* control = Control();
  std::thread change([&] { control->SetLinkMode(2); });
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return m_record.Heard("slave SetLinkMode 2"); },
                                         std::chrono::seconds(20)));
  EXPECT_EQ(m_graphic->DisplayChange(), S_OK);
  EXPECT_TRUE(DisplayChangePosted());
  SetEvent(m_record.holdSlaveLinkMode);
  change.join();
  EXPECT_EQ(m_record.Take(), (std::vector<std::string>{"master SetLinkMode 2", "slave SetLinkMode 2"}));
  // Asked again once the change is over, the client's display change is forwarded.
  EXPECT_EQ(m_graphic->DisplayChange(), S_OK);
  EXPECT_EQ(m_record.Take(), (std::vector<std::string>{"master NotifyDisplayChange", "slave NotifyDisplayChange"}));
  control->Release();
  m_graphic->Release();
  m_graphic = nullptr;
  CloseHandle(m_record.holdSlaveLinkMode);
}

TEST_F(TdapGraphicTest, AChildThatCannotBeMadeFailsTheContainerAndLeavesNothing) {
  m_record.slaveCreation = E_OUTOFMEMORY;
  EXPECT_EQ(Create(), E_OUTOFMEMORY);
  EXPECT_EQ(m_graphic, nullptr);
  EXPECT_EQ(m_record.Take(), (std::vector<std::string>{"master gone"}));
}

}  // namespace
