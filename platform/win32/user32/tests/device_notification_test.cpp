#include "platform/win32/user32/device_notification_control.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/user32/tests/device_change_recorder.h"
#include "platform/win32/user32/tests/test_bus_fixture.h"

using namespace user32_test;
using platform::kernel::pnp::NodeState;
using platform::win32::user32::ServiceDeviceEventRoute;
using platform::win32::user32::SetServiceDeviceEventRoute;

namespace {

// {0b3c5f2e-7d41-4e8a-9a61-2f0c7b9e4d13}: a class no driver registers.
constexpr GUID kOtherInterfaceClass = {0x0b3c5f2e, 0x7d41, 0x4e8a, {0x9a, 0x61, 0x2f, 0x0c, 0x7b, 0x9e, 0x4d, 0x13}};

DEV_BROADCAST_DEVICEINTERFACE_W InterfaceFilter(const GUID& interfaceClass) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = interfaceClass;
  return filter;
}

HDEVNOTIFY RegisterClass(HANDLE recipient, const GUID& interfaceClass, DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter = InterfaceFilter(interfaceClass);
  return RegisterDeviceNotificationW(recipient, &filter, flags);
}

// A service status handle the tests' route knows, whose device events go to `recorder`.
class FakeService {
 public:
  static inline const HANDLE kStatusHandle = reinterpret_cast<HANDLE>(0x5150);
  FakeService() {
    previous_ = SetServiceDeviceEventRoute(ServiceDeviceEventRoute{
        [](HANDLE recipient) { return recipient == kStatusHandle; },
        [this](HANDLE recipient, DWORD eventType, LPVOID eventData, DWORD* answer) {
          if (recipient != kStatusHandle) return false;
          *answer = static_cast<DWORD>(recorder_.Take(eventType, eventData));
          return true;
        }});
  }
  ~FakeService() { SetServiceDeviceEventRoute(std::move(previous_)); }
  DeviceEventRecorder& Recorder() { return recorder_; }

 private:
  DeviceEventRecorder recorder_;
  ServiceDeviceEventRoute previous_;
};

void ExpectInterfaceBroadcast(const SeenDeviceEvent& seen, UINT event, const std::u16string& path) {
  EXPECT_EQ(seen.event, event);
  const auto& broadcast = seen.As<DEV_BROADCAST_DEVICEINTERFACE_W>();
  EXPECT_EQ(broadcast.dbcc_size, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * 2);
  EXPECT_EQ(broadcast.dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_TRUE(broadcast.dbcc_classguid == pnp_test::kTestInterfaceClass);
  EXPECT_EQ(std::u16string(broadcast.dbcc_name), path);
}

TEST(DeviceNotificationTest, RefusesWhatCannotBeRegistered) {
  RecordingWindow window;
  HANDLE hwnd = window.Hwnd();
  DEV_BROADCAST_DEVICEINTERFACE_W shortFilter = InterfaceFilter(kOtherInterfaceClass);
  shortFilter.dbcc_size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << 2, 0};
  DEV_BROADCAST_HANDLE noFile{};
  noFile.dbch_size = sizeof noFile;
  noFile.dbch_devicetype = DBT_DEVTYP_HANDLE;
  noFile.dbch_handle = reinterpret_cast<HANDLE>(0x7f04);
  DEV_BROADCAST_HANDLE shortHandle = noFile;
  shortHandle.dbch_size = offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DEV_BROADCAST_HANDLE notAFile = noFile;
  notAFile.dbch_handle = event;
  DEV_BROADCAST_DEVICEINTERFACE_W good = InterfaceFilter(kOtherInterfaceClass);
  struct Case {
    const char* what;
    HANDLE recipient;
    void* filter;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"unknown flag", hwnd, &good, 0x2, ERROR_INVALID_PARAMETER},
      {"no filter", hwnd, nullptr, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_DATA},
      {"interface filter too short", hwnd, &shortFilter, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_DATA},
      {"handle filter too short", hwnd, &shortHandle, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_DATA},
      {"volumes are broadcast, not registered", hwnd, &volume, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_DATA},
      {"no window", reinterpret_cast<HANDLE>(0x7f00), &good, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_WINDOW_HANDLE},
      {"no service of this process", FakeService::kStatusHandle, &good, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_INVALID_HANDLE},
      {"a window is no service", hwnd, &good, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_INVALID_HANDLE},
      {"no open handle", hwnd, &noFile, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_HANDLE},
      {"a handle of something else than a file", hwnd, &notAFile, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(RegisterDeviceNotificationW(c.recipient, c.filter, c.flags), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  CloseHandle(event);

  HDEVNOTIFY registration = RegisterClass(hwnd, kOtherInterfaceClass);
  ASSERT_NE(registration, nullptr);
  EXPECT_TRUE(UnregisterDeviceNotification(registration));
  for (HDEVNOTIFY gone : {registration, HDEVNOTIFY{nullptr}, reinterpret_cast<HDEVNOTIFY>(0x1234)}) {
    SetLastError(0);
    EXPECT_FALSE(UnregisterDeviceNotification(gone));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

class DeviceInterfaceNotificationTest : public TestBusFixture {};

// Windows and services registered for the class (or for every class) hear of an interface's
// arrival and removal, each with its own copy of the broadcast; others hear nothing.
TEST_F(DeviceInterfaceNotificationTest, ArrivalAndRemovalReachTheRecipientsOfTheClass) {
  RecordingWindow ofTheClass, ofEveryClass(HWND_MESSAGE), ofAnotherClass, unregistered, notRegistered;
  FakeService service;
  HDEVNOTIFY registrations[] = {
      RegisterClass(ofTheClass.Hwnd(), pnp_test::kTestInterfaceClass),
      RegisterClass(ofEveryClass.Hwnd(), kOtherInterfaceClass, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES),
      RegisterClass(ofAnotherClass.Hwnd(), kOtherInterfaceClass),
      RegisterClass(FakeService::kStatusHandle, pnp_test::kTestInterfaceClass, DEVICE_NOTIFY_SERVICE_HANDLE),
  };
  for (HDEVNOTIFY registration : registrations) ASSERT_NE(registration, nullptr);
  ASSERT_TRUE(UnregisterDeviceNotification(RegisterClass(unregistered.Hwnd(), pnp_test::kTestInterfaceClass)));

  PlugChild(1);
  std::u16string path = LastInterfacePath();
  ASSERT_TRUE(path.starts_with(u"\\\\?\\USB#VID_1234&PID_5678#")) << platform::NarrowUtf16(path);
  UnplugChild(1);

  for (DeviceEventRecorder* recorder : {&ofTheClass.Recorder(), &ofEveryClass.Recorder(), &service.Recorder()}) {
    std::vector<SeenDeviceEvent> seen = recorder->WaitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    ExpectInterfaceBroadcast(seen[0], DBT_DEVICEARRIVAL, path);
    ExpectInterfaceBroadcast(seen[1], DBT_DEVICEREMOVECOMPLETE, path);
  }
  for (RecordingWindow* none : {&ofAnotherClass, &unregistered, &notRegistered}) {
    EXPECT_TRUE(none->Recorder().Events().empty());
  }
  for (HDEVNOTIFY registration : registrations) EXPECT_TRUE(UnregisterDeviceNotification(registration));
}

class DeviceHandleNotificationTest : public TestBusFixture {
 protected:
  static NodeState StateOf(const std::u16string& path) {
    platform::kernel::pnp::DeviceNodeInfo info;
    return platform::kernel::pnp::QueryDeviceNode(path, &info) ? info.state : NodeState::kReported;
  }
};

// A requested removal of the device behind a registered handle asks the recipient first: its
// BROADCAST_QUERY_DENY keeps the device, any other answer lets the removal go on. Every event
// carries the handle as registered and the registration.
TEST_F(DeviceHandleNotificationTest, RemovalAsksTheRecipientAndTellsItTheOutcome) {
  struct Case {
    const char* what;
    bool toService;
    bool denies;
    bool letsGoInTheQuery;  // unregisters and closes its handle in its handler, as programs do
    NTSTATUS removal;
    std::vector<UINT> events;
  } cases[] = {
      {"a window denies", false, true, false, STATUS_UNSUCCESSFUL, {DBT_DEVICEQUERYREMOVE, DBT_DEVICEQUERYREMOVEFAILED}},
      {"a service denies", true, true, false, STATUS_UNSUCCESSFUL, {DBT_DEVICEQUERYREMOVE, DBT_DEVICEQUERYREMOVEFAILED}},
      {"a window agrees", false, false, false, STATUS_SUCCESS,
       {DBT_DEVICEQUERYREMOVE, DBT_DEVICEREMOVEPENDING, DBT_DEVICEREMOVECOMPLETE}},
      {"a window lets go of the device", false, false, true, STATUS_SUCCESS, {DBT_DEVICEQUERYREMOVE}},
  };
  ULONG serial = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWindow window;
    FakeService service;
    DeviceEventRecorder& recorder = c.toService ? service.Recorder() : window.Recorder();
    if (c.denies) recorder.Answer(DBT_DEVICEQUERYREMOVE, BROADCAST_QUERY_DENY);
    std::u16string child = PlugChild(serial);
    HANDLE file = CreateFileW(LastInterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = file;
    HDEVNOTIFY registration =
        c.toService ? RegisterDeviceNotificationW(FakeService::kStatusHandle, &filter, DEVICE_NOTIFY_SERVICE_HANDLE)
                    : RegisterDeviceNotificationW(window.Hwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(registration, nullptr);
    bool letGo = false;
    if (c.letsGoInTheQuery) {
      // The removal waits for the handler's answer, not for the registration to go.
      recorder.OnEvent(DBT_DEVICEQUERYREMOVE, [&] {
        letGo = UnregisterDeviceNotification(registration) && StateOf(child) == NodeState::kStarted &&
                CloseHandle(file);
      });
    }

    EXPECT_EQ(platform::kernel::pnp::RequestDeviceRemoval(child), c.removal);
    std::vector<SeenDeviceEvent> seen = recorder.WaitFor(c.events.size());
    ASSERT_EQ(seen.size(), c.events.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].event, c.events[i]) << i;
      const auto& broadcast = seen[i].As<DEV_BROADCAST_HANDLE>();
      EXPECT_EQ(broadcast.dbch_size, sizeof(DEV_BROADCAST_HANDLE));
      EXPECT_EQ(broadcast.dbch_devicetype, DBT_DEVTYP_HANDLE);
      EXPECT_EQ(broadcast.dbch_handle, file);
      EXPECT_EQ(broadcast.dbch_hdevnotify, registration);
    }
    if (c.letsGoInTheQuery) {
      EXPECT_TRUE(letGo);
    } else {
      EXPECT_TRUE(UnregisterDeviceNotification(registration));
      EXPECT_TRUE(CloseHandle(file));
    }
    UnplugChild(serial++);
  }
}

}  // namespace
