// TdftUI.exe on both computers of the cable while setup takes the host computer's link device
// away. First another program's window refuses the query-remove: the program let go of its
// device at the query and takes it again at the refusal, with a new link that comes up with the
// peer. Then the device is taken away and given back (a re-plug): the removal frees the link and
// the arrival makes it again. Each time the show puts the window up, which it does only with a
// link's connections.
#include <gtest/gtest.h>
#include <windows.h>

#include <dbt.h>
#include <setupapi.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/machine/two_computer_harness.h"
#include "tdbus_guid.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"
#include "testkit/two_computer_link.h"
#include "tdftui_window_probe.h"
#include "testkit/tdftui_window.h"

namespace {

using platform::machine::ScenarioContext;
using tdftui_test::ShownWhenLinked;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::testing::PollUntil;
using tdlink::testing::StartedProgram;
using tdlink::testing::tdftui::kDeadline;

constexpr char kBothLinked = 's';
constexpr char kRefused = 'r';
constexpr char kReady = 'q';
constexpr char kReplugged = 'p';
constexpr char kPlugDone = 'd';
constexpr const char16_t* kProgram = u"\"C:\\Program Files\\TD\\TdftUI.exe\"";

// Another program's window that holds the device at `path` open and refuses every query to
// remove it, on a thread of its own.
class RefusingWindow {
 public:
  explicit RefusingWindow(const std::u16string& path) : thread_([this, path] { Run(path); }) {
    PollUntil([&] { return ready_.load(); }, kDeadline);
  }
  ~RefusingWindow() {
    while (window_ == nullptr && !ended_) std::this_thread::yield();
    if (window_ != nullptr) PostMessageW(window_, WM_QUIT, 0, 0);
    thread_.join();
  }
  bool Registered() const { return registered_; }
  int Queries() const { return queries_; }

 private:
  static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEQUERYREMOVE) {
      auto* self = reinterpret_cast<RefusingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (self != nullptr) ++self->queries_;
      return BROADCAST_QUERY_DENY;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  void Run(const std::u16string& path) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.lpszClassName = u"TdftUiTestRefuser";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof(filter);
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = device;
    HDEVNOTIFY registration =
        device != INVALID_HANDLE_VALUE ? RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE) : nullptr;
    registered_ = registration != nullptr;
    window_ = window;
    ready_ = true;
    MSG msg;
    while (window != nullptr && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    if (registration != nullptr) UnregisterDeviceNotification(registration);
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, nullptr);
    ended_ = true;
  }

  std::atomic<bool> ready_{false}, ended_{false}, registered_{false};
  std::atomic<HWND> window_{nullptr};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

// Setup's property change (DICS_DISABLE, DICS_PROPCHANGE: disable and enable) on the device of
// the host computer's link interface; whether it was done.
bool ChangeLinkDeviceState(DWORD stateChange) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_TDBUS, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  SP_DEVICE_INTERFACE_DATA link{};
  link.cbSize = sizeof(link);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  bool changed = SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_TDBUS, 0, &link) &&
                 (SetupDiGetDeviceInterfaceDetailW(set, &link, nullptr, 0, nullptr, &device) ||
                  GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  if (changed) {
    SP_PROPCHANGE_PARAMS params{{sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE}, stateChange, DICS_FLAG_GLOBAL, 0};
    changed = SetupDiSetClassInstallParamsW(set, &device, &params.ClassInstallHeader, sizeof(params)) &&
              SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &device);
  }
  SetupDiDestroyDeviceInfoList(set);
  return changed;
}

void HostSideTakenAway(ScenarioContext& context, LinkedComputer& link) {
  std::string error;
  if (!tdftui_test::InstallTdftUi(&error)) return context.Fail(error);
  StartedProgram program(kProgram);
  HWND window = tdlink::testing::WaitForWindowByTitle(u"KVT-TDFT", kDeadline);
  if (window == nullptr) return context.Fail("no main window");
  context.Result("linked", ShownWhenLinked(program, window, "TDCTRL", 1) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kBothLinked)) return context.Fail("the peer never linked");

  {
    RefusingWindow refuser(link.devicePath);
    context.Result("refuser registered", refuser.Registered() ? "yes" : "no");
    tdftui_test::ForgetPeerName(window);
    context.Result("removal", ChangeLinkDeviceState(DICS_DISABLE) ? "done" : "refused");
    context.Result("refuser asked", std::to_string(refuser.Queries()));
  }
  context.Result("let go at the query", tdftui_test::CountSaid(program, "Device remove start") == 1 ? "yes" : "no");
  context.Result("linked after the refusal", ShownWhenLinked(program, window, "TDCTRL", 2) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kRefused)) return context.Fail("the peer never heard");
  if (!tdft_test::ExchangeWord(context, kReady)) return context.Fail("the peer never linked again");

  tdftui_test::ForgetPeerName(window);
  context.Result("re-plug", ChangeLinkDeviceState(DICS_PROPCHANGE) ? "done" : "refused");
  context.Result("linked after the re-plug", ShownWhenLinked(program, window, "TDCTRL", 3) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kReplugged)) return context.Fail("the peer never linked after the re-plug");
  if (!tdft_test::ExchangeWord(context, kPlugDone)) return context.Fail("the peer never finished");
  context.Result("ended", tdftui_test::EndWithClose(program) ? "yes" : "no");
}

void ControllerSideStays(ScenarioContext& context, LinkedComputer&) {
  std::string error;
  if (!tdftui_test::InstallTdftUi(&error)) return context.Fail(error);
  StartedProgram program(kProgram);
  HWND window = tdlink::testing::WaitForWindowByTitle(u"KVT-TDFT", kDeadline);
  if (window == nullptr) return context.Fail("no main window");
  context.Result("linked", ShownWhenLinked(program, window, "TDHOST", 1) ? "yes" : "no");
  // The label is blanked before the host goes on, so that only the link that comes back after
  // the host's change names the host there again.
  tdftui_test::ForgetPeerName(window);
  if (!tdft_test::ExchangeWord(context, kBothLinked)) return context.Fail("the host never linked");
  if (!tdft_test::ExchangeWord(context, kRefused)) return context.Fail("the host never came back after the refusal");
  context.Result("linked after the refusal", ShownWhenLinked(program, window, "TDHOST", 2) ? "yes" : "no");
  tdftui_test::ForgetPeerName(window);
  if (!tdft_test::ExchangeWord(context, kReady)) return context.Fail("the host never heard");
  if (!tdft_test::ExchangeWord(context, kReplugged)) return context.Fail("the host never came back after the re-plug");
  context.Result("linked after the re-plug", ShownWhenLinked(program, window, "TDHOST", 3) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kPlugDone)) return context.Fail("the host never finished");
  context.Result("ended", tdftui_test::EndWithClose(program) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostTakenAway) { return RunLinkSide(context, true, HostSideTakenAway); }
TD_COMPUTER_SCENARIO(TdftUiControllerStays) { return RunLinkSide(context, false, ControllerSideStays); }

}  // namespace

TEST(TdftUiPlug, ARefusedQueryRemoveAndAReplugEachEndWithALinkThatComesUpWithThePeer) {
  auto outcome = tdlink::system_testing::RunHostAndController("TdftUiHostTakenAway", "TdftUiControllerStays");
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  EXPECT_EQ(host["linked"], "yes");
  EXPECT_EQ(host["refuser registered"], "yes");
  EXPECT_EQ(host["removal"], "refused");
  EXPECT_EQ(host["refuser asked"], "1");
  EXPECT_EQ(host["let go at the query"], "yes");
  EXPECT_EQ(host["linked after the refusal"], "yes");
  EXPECT_EQ(host["re-plug"], "done");
  EXPECT_EQ(host["linked after the re-plug"], "yes");
  for (const char* step : {"linked", "linked after the refusal", "linked after the re-plug"})
    EXPECT_EQ(outcome.second.results[step], "yes") << "the controller side: " << step;
  for (auto* results : {&host, &outcome.second.results}) {
    EXPECT_EQ((*results)["ended"], "yes");
    EXPECT_EQ((*results)["shutdown"], "clean");
  }
}
