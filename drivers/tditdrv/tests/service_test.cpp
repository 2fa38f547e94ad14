// The input service loaded in this process: its control device and clients, the I/O controls'
// buffers and rights, the registry proxy against hostile requests, the kernel client interface,
// the edge detector, and the capture filters over PS/2 keyboards and mice.
#include <gtest/gtest.h>
#include <wdm.h>
#include <ntddk.h>
#include <ntddkbd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drivers/tditdrv/edge_detector.h"
#include "drivers/tditdrv/service_state.h"
#include "include/tdit_client_interface.h"
#include "platform/base/platform_clock.h"
#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"
#include "platform/classdrv/inputclass/input_driver_setup.h"
#include "platform/hw/ps2/ps2_devices.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/dispatcher_control.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/file_io_control.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "testkit/condition_poll.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

using namespace platform::kernel;

constexpr char16_t kService[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tditdrv";
const std::u16string kWisp = u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Wisp";

std::string Hex(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(status));
  return text;
}

void WriteParameter(const char16_t* name, ULONG value) {
  HANDLE key = nullptr;
  ASSERT_EQ(OpenKeyByPath(std::u16string(kService) + u"\\Parameters", KEY_ALL_ACCESS, KeyPathCreation::kCreateAll, &key),
            STATUS_SUCCESS);
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  ZwSetValueKey(key, &valueName, 0, REG_DWORD, &value, sizeof value);
  ZwClose(key);
}

// One open file of the control device, by kernel or user-mode requests.
class Client {
 public:
  explicit Client(KPROCESSOR_MODE mode = KernelMode, const std::u16string& name = u"\\Device\\tditdrv\\Tandor")
      : mode_(mode) {
    OpenRequest open;
    open.desiredAccess = GENERIC_READ | GENERIC_WRITE;
    open.shareAccess = FILE_SHARE_READ | FILE_SHARE_WRITE;
    IO_STATUS_BLOCK io{};
    opened = OpenDeviceFile(name, open, mode, &handle, &io);
  }
  ~Client() { Close(); }
  void Close() {
    if (handle != nullptr) ZwClose(handle);
    handle = nullptr;
  }
  // The status, with the bytes returned in `*information`.
  NTSTATUS Control(ULONG code, std::vector<UCHAR>* buffer, ULONG outLength, ULONG_PTR* information = nullptr) {
    IO_STATUS_BLOCK io{};
    ULONG inLength = static_cast<ULONG>(buffer->size());
    if (buffer->size() < outLength) buffer->resize(outLength);
    NTSTATUS status = ControlFile(mode_, handle, nullptr, nullptr, &io, code, buffer->data(), inLength,
                                  buffer->data(), outLength);
    if (information != nullptr) *information = io.Information;
    return status == STATUS_PENDING ? io.Status : status;
  }
  NTSTATUS Control(ULONG code, std::vector<UCHAR> buffer, ULONG outLength = 0) { return Control(code, &buffer, outLength); }
  HANDLE handle = nullptr;
  NTSTATUS opened;

 private:
  KPROCESSOR_MODE mode_;
};

std::vector<UCHAR> Request(std::initializer_list<UCHAR> head, size_t size) {
  std::vector<UCHAR> bytes(head);
  bytes.resize(size, 0);
  return bytes;
}

template <typename T>
void Put(std::vector<UCHAR>* bytes, size_t offset, T value) {
  if (bytes->size() < offset + sizeof value) bytes->resize(offset + sizeof value);
  std::memcpy(bytes->data() + offset, &value, sizeof value);
}

template <typename T>
T Get(const std::vector<UCHAR>& bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    WriteParameter(u"FilterTypes", filterTypes);
    HANDLE key = nullptr;
    ASSERT_EQ(OpenKeyByPath(u"\\Registry\\Machine\\SOFTWARE\\Microsoft", KEY_ALL_ACCESS, KeyPathCreation::kCreateAll, &key),
              STATUS_SUCCESS);
    ZwClose(key);
  }
  void Load() { ASSERT_EQ(LoadDriver(u"tditdrv", DriverEntry, kService, &driver), STATUS_SUCCESS); }
  void TearDown() override {
    if (driver != nullptr) {
      EXPECT_EQ(UnloadDriver(driver), STATUS_SUCCESS);  // with its leak checks
    }
    SetProcessUserIsAdministrator(true);
  }
  PDRIVER_OBJECT driver = nullptr;
  ULONG filterTypes = 0;
};

// ---- The control device and its clients ----

TEST_F(ServiceTest, FourClientsOpenByTheirNameAndOnlyClientsAreServed) {
  Load();
  Client wrongName(KernelMode, u"\\Device\\tditdrv\\Other");
  EXPECT_EQ(wrongName.opened, STATUS_INSUFFICIENT_RESOURCES);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<Client>());
    ASSERT_EQ(clients.back()->opened, STATUS_SUCCESS);
  }
  Client fifth;
  EXPECT_EQ(fifth.opened, STATUS_INSUFFICIENT_RESOURCES);
  std::vector<UCHAR> version(8, 0xEE);
  ULONG_PTR information = 0;
  EXPECT_EQ(clients[0]->Control(IOCTL_TDIT_GET_VERSION, &version, 8, &information), STATUS_SUCCESS);
  EXPECT_EQ(information, 8u);
  EXPECT_EQ(version, (std::vector<UCHAR>{1, 1, 0, 0, 0, 0, 0, 0}));
  clients[3]->Close();
  Client again;
  EXPECT_EQ(again.opened, STATUS_SUCCESS);
  EXPECT_EQ(again.Control(0x222028, Request({}, 8)), STATUS_NOT_SUPPORTED);
}

TEST_F(ServiceTest, BuffersShorterThanTheirControlAndOutOfRangeValuesAreRefused) {
  Load();
  Client client;
  struct Case {
    const char* what;
    ULONG code;
    std::vector<UCHAR> input;
    ULONG out;
    NTSTATUS expected;
  } cases[] = {
      {"send keys: two keys in 16 bytes", IOCTL_TDIT_SEND_KEYS, Request({2}, 16), 0, STATUS_BUFFER_TOO_SMALL},
      {"send keys: none", IOCTL_TDIT_SEND_KEYS, Request({0}, 16), 0, STATUS_INVALID_PARAMETER},
      {"send keys: link down", IOCTL_TDIT_SEND_KEYS, Request({1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x1E}, 16), 0,
       STATUS_UNSUCCESSFUL},
      {"hot key: three keys in 32 bytes", IOCTL_TDIT_HOTKEY, Request({1, 0, 3}, 32), 0, STATUS_BUFFER_TOO_SMALL},
      {"hot key: slot 8", IOCTL_TDIT_HOTKEY, Request({1, 8, 0}, 16), 0, STATUS_INVALID_PARAMETER},
      {"hot key: no handle", IOCTL_TDIT_HOTKEY, Request({1, 0, 0}, 16), 0, STATUS_UNSUCCESSFUL},
      {"modes: 16", IOCTL_TDIT_INPUT_MODES, Request({1, 0, 0, 0, 2, 0, 0, 0, 16}, 16), 0, STATUS_INVALID_PARAMETER},
      {"mode: short", IOCTL_TDIT_INPUT_MODE, Request({1}, 7), 0, STATUS_BUFFER_TOO_SMALL},
      {"mode get: no class", IOCTL_TDIT_INPUT_MODE, Request({0, 4}, 8), 8, STATUS_INVALID_PARAMETER},
      {"event: index 5", IOCTL_TDIT_REGISTER_EVENT, Request({1, 0, 0, 0, 5}, 16), 0, STATUS_INVALID_PARAMETER},
      {"event: index -1", IOCTL_TDIT_REGISTER_EVENT, Request({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 16), 0,
       STATUS_INVALID_PARAMETER},
      {"link path: short", IOCTL_TDIT_LINK_PATH, Request({1, 0, 0, 0, '\\'}, 263), 0, STATUS_BUFFER_TOO_SMALL},
      {"version: short output", IOCTL_TDIT_GET_VERSION, {}, 7, STATUS_BUFFER_TOO_SMALL},
      {"touch: 3 contacts in 22 bytes", IOCTL_TDIT_SEND_TOUCH, Request({3}, 22), 0, STATUS_BUFFER_TOO_SMALL},
      {"read", 0x222028, Request({}, 8), 0, STATUS_NOT_SUPPORTED},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(client.Control(c.code, c.input, c.out)), Hex(c.expected));
  }
  // Nothing of the refused mode request was taken.
  std::vector<UCHAR> modes = Request({0}, 16);
  ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, &modes, 16), STATUS_SUCCESS);
  EXPECT_EQ(Get<ULONG>(modes, 8), 0u);
}

TEST_F(ServiceTest, LinkPathsOtherThanTheLinksInputChannelAreRefused) {
  Load();
  Client client;
  auto path = [](const std::string& text, size_t length = 0) {
    std::vector<UCHAR> request(264, 0);
    request[0] = 1;
    std::memcpy(request.data() + 4, text.data(), length != 0 ? length : text.size());
    return request;
  };
  struct Case {
    const char* what;
    std::vector<UCHAR> request;
    NTSTATUS expected;
  } cases[] = {
      {"no link device", path("\\\\?\\USB#VID_10B5&PID_5316#1#{2016aba7-d140-40c8-a3f9-c4377edae182}\\DmaSet3"),
       STATUS_INVALID_PARAMETER},
      {"a file", path("\\\\?\\C:\\Windows\\System32\\config\\SAM"), STATUS_INVALID_PARAMETER},
      {"unterminated", path(std::string(260, 'A'), 260), STATUS_INVALID_PARAMETER},
      {"empty clears", path(""), STATUS_SUCCESS},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(client.Control(IOCTL_TDIT_LINK_PATH, c.request)), Hex(c.expected));
  }
  std::vector<UCHAR> got = Request({0}, 264);
  ASSERT_EQ(client.Control(IOCTL_TDIT_LINK_PATH, &got, 264), STATUS_SUCCESS);
  EXPECT_EQ(got[4], 0) << "nothing refused was stored";
}

TEST_F(ServiceTest, OnlyTheKernelAndAdministratorsSendLocalKeys) {
  Load();
  std::vector<UCHAR> keys = Request({1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x1E}, 16);
  struct Case {
    KPROCESSOR_MODE mode;
    bool administrator;
    NTSTATUS keys;
  } cases[] = {
      {KernelMode, false, STATUS_UNSUCCESSFUL},  // allowed; the link is down
      {UserMode, true, STATUS_UNSUCCESSFUL},
      {UserMode, false, STATUS_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " administrator " << c.administrator);
    SetProcessUserIsAdministrator(c.administrator);
    Client client(c.mode, c.mode == UserMode ? u"\\??\\tditdrv\\Tandor" : u"\\Device\\tditdrv\\Tandor");
    ASSERT_EQ(client.opened, STATUS_SUCCESS);
    EXPECT_EQ(Hex(client.Control(IOCTL_TDIT_SEND_KEYS, keys)), Hex(c.keys));
    EXPECT_EQ(Hex(client.Control(IOCTL_TDIT_SEND_TOUCH, Request({1}, 13))), Hex(c.keys));
  }
}

// An event handle of this process's kernel, referenced by the service from kernel requests.
struct TestEvent {
  TestEvent() { ZwCreateEvent(&handle, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE); }
  ~TestEvent() { ZwClose(handle); }
  ULONG64 Value() const { return reinterpret_cast<ULONG64>(handle); }
  HANDLE handle = nullptr;
};

std::vector<UCHAR> EventRequest(UCHAR add, ULONG index, ULONG64 handle) {
  std::vector<UCHAR> request = Request({add}, 16);
  Put(&request, 4, index);
  Put(&request, 8, handle);
  return request;
}

TEST_F(ServiceTest, EventSlotsBelongToTheirClientAndOneClosingLeavesTheOthers) {
  Load();
  Client first, second;
  TestEvent a, b;
  ULONG_PTR information = 99;
  std::vector<UCHAR> request = EventRequest(1, 3, a.Value());
  EXPECT_EQ(first.Control(IOCTL_TDIT_REGISTER_EVENT, &request, 8, &information), STATUS_SUCCESS);
  EXPECT_EQ(information, 0u) << "16 bytes only into an output that holds them";
  EXPECT_EQ(second.Control(IOCTL_TDIT_REGISTER_EVENT, EventRequest(1, 3, b.Value())), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(second.Control(IOCTL_TDIT_REGISTER_EVENT, EventRequest(0, 3, a.Value())), STATUS_UNSUCCESSFUL)
      << "not its own";
  EXPECT_EQ(first.Control(IOCTL_TDIT_REGISTER_EVENT, EventRequest(0, 3, b.Value())), STATUS_UNSUCCESSFUL)
      << "another handle";
  request = EventRequest(1, 4, b.Value());
  EXPECT_EQ(second.Control(IOCTL_TDIT_REGISTER_EVENT, &request, 16, &information), STATUS_SUCCESS);
  EXPECT_EQ(information, 16u);
  std::vector<UCHAR> modes = Request({1, 0, 0, 0, 1, 0, 0, 0, 1}, 16);
  ASSERT_EQ(first.Control(IOCTL_TDIT_INPUT_MODES, modes), STATUS_SUCCESS);
  // The second client closes (cleanup and close both come): its slot empties, the first keeps
  // its event and the shared state stays.
  second.Close();
  EXPECT_EQ(first.Control(IOCTL_TDIT_REGISTER_EVENT, EventRequest(1, 4, b.Value())), STATUS_SUCCESS);
  EXPECT_EQ(first.Control(IOCTL_TDIT_REGISTER_EVENT, EventRequest(1, 3, b.Value())), STATUS_UNSUCCESSFUL);
  modes = Request({0}, 16);
  ASSERT_EQ(first.Control(IOCTL_TDIT_INPUT_MODES, &modes, 16), STATUS_SUCCESS);
  EXPECT_EQ(Get<ULONG>(modes, 4), 1u);
}

// ---- Registry proxy ----

std::vector<UCHAR> KeyRequest(const std::u16string& path, ULONG nameLength = 0) {
  std::vector<UCHAR> request(16 + 2 * (path.size() + 1), 0);
  Put<ULONG>(&request, 8, nameLength != 0 ? nameLength : static_cast<ULONG>(2 * (path.size() + 1)));
  std::memcpy(request.data() + 16, path.data(), 2 * path.size());
  return request;
}

std::vector<UCHAR> QueryRequest(ULONG64 key, const std::u16string& name, ULONG nameArea, ULONG dataSize) {
  std::vector<UCHAR> request(20 + 2 * (name.size() + 1) + 8, 0);
  Put(&request, 0, key);
  Put(&request, 8, nameArea);
  Put(&request, 16, dataSize);
  std::memcpy(request.data() + 20, name.data(), 2 * name.size());
  return request;
}

TEST_F(ServiceTest, TheRegistryProxyServesTheTouchKeysToItsOwnClientOnly) {
  Load();
  Client client, other;
  for (const std::u16string& parent : {kWisp, kWisp + u"\\Pen"}) {
    std::vector<UCHAR> request = KeyRequest(parent);
    ASSERT_EQ(client.Control(IOCTL_TDIT_REG_CREATE_KEY, &request, static_cast<ULONG>(request.size())), STATUS_SUCCESS);
    std::vector<UCHAR> close(request.begin(), request.begin() + 8);
    ASSERT_EQ(client.Control(IOCTL_TDIT_REG_CLOSE_KEY, close), STATUS_SUCCESS);
  }
  std::vector<UCHAR> created = KeyRequest(kWisp + u"\\Pen\\Digimon");
  ASSERT_EQ(client.Control(IOCTL_TDIT_REG_CREATE_KEY, &created, static_cast<ULONG>(created.size())), STATUS_SUCCESS);
  ULONG64 key = Get<ULONG64>(created, 0);
  std::vector<UCHAR> set(20 + 4 + 4, 0);
  Put(&set, 0, key);
  Put<ULONG>(&set, 8, REG_DWORD);
  Put<ULONG>(&set, 12, 4);
  Put<ULONG>(&set, 16, 4);
  std::memcpy(set.data() + 20, u"A", 4);
  Put<ULONG>(&set, 24, 0x1234);
  EXPECT_EQ(client.Control(IOCTL_TDIT_REG_SET_VALUE, set), STATUS_SUCCESS);
  std::vector<UCHAR> query = QueryRequest(key, u"A", 4, 4);
  ULONG_PTR information = 0;
  ASSERT_EQ(client.Control(IOCTL_TDIT_REG_QUERY_VALUE, &query, static_cast<ULONG>(query.size()), &information),
            STATUS_SUCCESS);
  EXPECT_EQ(Get<ULONG>(query, 12), 4u);
  EXPECT_EQ(Get<ULONG>(query, 24), 0x1234u);

  struct Case {
    const char* what;
    Client* by;
    ULONG code;
    std::vector<UCHAR> request;
    NTSTATUS expected;
  } cases[] = {
      {"outside the subtree", &client, IOCTL_TDIT_REG_CREATE_KEY, KeyRequest(u"\\Registry\\Machine\\SYSTEM"),
       STATUS_ACCESS_DENIED},
      {"below the served keys", &client, IOCTL_TDIT_REG_OPEN_KEY, KeyRequest(kWisp + u"\\Pen\\Digimon\\X"),
       STATUS_ACCESS_DENIED},
      {"a name longer than the input", &client, IOCTL_TDIT_REG_OPEN_KEY, KeyRequest(kWisp, 0xFFFFFFF8),
       STATUS_BUFFER_TOO_SMALL},
      {"an unterminated name", &client, IOCTL_TDIT_REG_OPEN_KEY, KeyRequest(kWisp, 2 * static_cast<ULONG>(kWisp.size())),
       STATUS_INVALID_PARAMETER},
      {"another client's handle", &other, IOCTL_TDIT_REG_QUERY_VALUE, QueryRequest(key, u"A", 4, 4), STATUS_INVALID_HANDLE},
      {"a made-up handle", &client, IOCTL_TDIT_REG_FLUSH_KEY, QueryRequest(key + 4, u"A", 4, 4), STATUS_INVALID_HANDLE},
      {"wrapping sizes", &client, IOCTL_TDIT_REG_QUERY_VALUE, QueryRequest(key, u"A", 4, 0xFFFFFFF0),
       STATUS_BUFFER_TOO_SMALL},
      {"a name past its area", &client, IOCTL_TDIT_REG_QUERY_VALUE, QueryRequest(key, u"A", 2, 4), STATUS_INVALID_PARAMETER},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UCHAR> request = c.request;
    EXPECT_EQ(Hex(c.by->Control(c.code, &request, static_cast<ULONG>(request.size()))), Hex(c.expected));
  }
  std::vector<UCHAR> enumerate(24 + 8, 0);
  Put(&enumerate, 0, key);
  Put<ULONG>(&enumerate, 20, 8);
  ASSERT_EQ(client.Control(IOCTL_TDIT_REG_ENUM_VALUE, &enumerate, 32), STATUS_SUCCESS);
  EXPECT_EQ(Get<ULONG>(enumerate, 12), static_cast<ULONG>(REG_DWORD));
  EXPECT_EQ(Get<ULONG>(enumerate, 16), 2u);
  EXPECT_EQ(Get<char16_t>(enumerate, 24), u'A');
  Put<ULONG>(&enumerate, 8, 1);
  Put<ULONG>(&enumerate, 16, 0);
  EXPECT_EQ(client.Control(IOCTL_TDIT_REG_ENUM_VALUE, &enumerate, 32), STATUS_NO_MORE_ENTRIES);
  std::vector<UCHAR> close(8, 0);
  Put(&close, 0, key);
  EXPECT_EQ(client.Control(IOCTL_TDIT_REG_CLOSE_KEY, close), STATUS_SUCCESS);
  EXPECT_EQ(client.Control(IOCTL_TDIT_REG_CLOSE_KEY, close), STATUS_INVALID_HANDLE) << "closed";
  // A handle left open goes with its client (the unload's leak checks see none).
  std::vector<UCHAR> open = KeyRequest(kWisp);
  ASSERT_EQ(client.Control(IOCTL_TDIT_REG_OPEN_KEY, &open, static_cast<ULONG>(open.size())), STATUS_SUCCESS);
}

TEST_F(ServiceTest, AStandardUserReachesTheTouchKeysThroughTheProxy) {
  Load();
  SetProcessUserIsAdministrator(false);
  Client client(UserMode, u"\\??\\tditdrv\\Tandor");
  ASSERT_EQ(client.opened, STATUS_SUCCESS);
  for (const std::u16string& path : {kWisp, kWisp + u"\\Pen", kWisp + u"\\PEN\\digimon"}) {
    std::vector<UCHAR> request = KeyRequest(path);
    EXPECT_EQ(Hex(client.Control(IOCTL_TDIT_REG_CREATE_KEY, &request, static_cast<ULONG>(request.size()))), "00000000");
  }
}

// ---- Kernel client interface ----

struct TestClient {
  static NTSTATUS NTAPI Reset(PTDIT_CHANNEL, PVOID context) {
    auto self = static_cast<TestClient*>(context);
    self->resetEntered = true;
    while (!self->releaseReset) std::this_thread::yield();
    self->resetFinished = true;
    return STATUS_SUCCESS;
  }
  static NTSTATUS NTAPI Deliver(PTDIT_CHANNEL, PVOID, PTDIT_DELIVERY_DESCRIPTOR) { return STATUS_SUCCESS; }
  std::atomic<bool> resetEntered{false}, releaseReset{true}, resetFinished{false};
};

NTSTATUS Connect(Client& client, TDIT_CLIENT_INTERFACE* record, ULONG size = sizeof(TDIT_CLIENT_INTERFACE)) {
  std::vector<UCHAR> buffer(size, 0);
  std::memcpy(buffer.data(), record, size < sizeof *record ? size : sizeof *record);
  NTSTATUS status = client.Control(IOCTL_TDIT_CONNECT_CLIENT, &buffer, size);
  std::memcpy(record, buffer.data(), size < sizeof *record ? size : sizeof *record);
  return status;
}

TEST_F(ServiceTest, KernelClientsConnectToOneChannelAndItsEntryPointsCheckTheirCaller) {
  Load();
  TestClient inject;
  struct Case {
    const char* what;
    KPROCESSOR_MODE mode;
    ULONG channel;
    PVOID context;
    ULONG size;
    NTSTATUS expected;
  } cases[] = {
      {"channel 2", KernelMode, 2, &inject, 280, STATUS_UNSUCCESSFUL},
      {"no context", KernelMode, 0, nullptr, 280, STATUS_UNSUCCESSFUL},
      {"a 32-bit record", KernelMode, 0, &inject, 144, STATUS_BUFFER_TOO_SMALL},
      {"from user mode", UserMode, 0, &inject, 280, STATUS_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(c.mode, c.mode == UserMode ? u"\\??\\tditdrv\\Tandor" : u"\\Device\\tditdrv\\Tandor");
    TDIT_CLIENT_INTERFACE record{};
    record.Channel = c.channel;
    record.Context = c.context;
    EXPECT_EQ(Hex(Connect(client, &record, c.size)), Hex(c.expected));
  }
  TDIT_CLIENT_INTERFACE injectRecord{}, captureRecord{};
  injectRecord.Channel = TDIT_INJECT_CHANNEL;
  injectRecord.Context = &inject;
  injectRecord.ClientDeliver = TestClient::Deliver;
  injectRecord.ClientReset = TestClient::Reset;
  captureRecord.Channel = TDIT_CAPTURE_CHANNEL;
  captureRecord.Context = &captureRecord;
  {
    Client client;
    ASSERT_EQ(Connect(client, &injectRecord), STATUS_SUCCESS);
    ASSERT_EQ(Connect(client, &captureRecord), STATUS_SUCCESS);
  }
  EXPECT_NE(injectRecord.TditSubmitRead, nullptr);
  EXPECT_EQ(injectRecord.TditSendInput, nullptr);
  EXPECT_EQ(captureRecord.TditSubmitRead, nullptr);
  EXPECT_NE(captureRecord.TditKeyHeld, nullptr);
  PTDIT_CHANNEL channel = injectRecord.ChannelHandle;
  int request = 0;
  TDIT_READ_DESCRIPTOR read{0, sizeof(TDIT_READ_DESCRIPTOR), &request};
  USHORT leds = 2;
  EXPECT_EQ(Hex(injectRecord.TditSubmitRead(channel, &captureRecord, &read)), Hex(STATUS_INVALID_PARAMETER)) << "wrong context";
  EXPECT_EQ(Hex(injectRecord.TditSubmitRead(channel, &inject, &read)), Hex(STATUS_UNSUCCESSFUL)) << "before the link";
  EXPECT_EQ(Hex(injectRecord.TditCancelRead(channel, nullptr, &read)), Hex(STATUS_SUCCESS)) << "nothing queued";
  EXPECT_EQ(Hex(injectRecord.TditSubmitRead(captureRecord.ChannelHandle, &inject, &read)), Hex(STATUS_INVALID_PARAMETER));
  EXPECT_EQ(Hex(captureRecord.TditSendControl(captureRecord.ChannelHandle, nullptr, TDIT_NOTIFY_LED_FLAGS, TDIT_NOTIFY_SET,
                                              &leds, 2)),
            Hex(STATUS_INVALID_PARAMETER))
      << "LED flags only from the inject side";
  EXPECT_EQ(Hex(captureRecord.TditSignalHotKey(captureRecord.ChannelHandle, nullptr, 8)), Hex(STATUS_INVALID_PARAMETER));
  EXPECT_EQ(Hex(captureRecord.TditKeyHeld(captureRecord.ChannelHandle, nullptr, 1)), Hex(STATUS_SUCCESS));

  // A disconnect while a callback runs returns only after it has returned.
  inject.releaseReset = false;
  std::thread reset([&] {
    Client client;
    client.Control(IOCTL_TDIT_RESET, Request({1}, 1));
  });
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return inject.resetEntered.load(); }, std::chrono::seconds(30)));
  std::atomic<bool> finishedBeforeReturn{false};
  std::thread disconnect([&] {
    injectRecord.TditDisconnect(channel, &inject);
    finishedBeforeReturn = inject.resetFinished.load();
  });
  inject.releaseReset = true;
  disconnect.join();
  reset.join();
  EXPECT_TRUE(finishedBeforeReturn);
  EXPECT_EQ(Hex(captureRecord.TditDisconnect(captureRecord.ChannelHandle, &captureRecord)), Hex(STATUS_SUCCESS));
}

// A capture client that watches hot keys: it records each request and can refuse one.
struct HotKeyClient {
  static NTSTATUS NTAPI HotKey(PTDIT_CHANNEL, PVOID context, PVOID request, PVOID) {
    auto self = static_cast<HotKeyClient*>(context);
    auto bytes = static_cast<const UCHAR*>(request);
    self->seen.push_back(std::to_string(bytes[0]) + ":" + std::to_string(bytes[1]) + ":" + std::to_string(bytes[2]));
    return self->refuse ? STATUS_INVALID_DEVICE_REQUEST : STATUS_SUCCESS;
  }
  std::vector<std::string> seen;
  bool refuse = false;
};

std::vector<UCHAR> HotKeyRequest(UCHAR add, UCHAR slot, ULONG64 handle, UCHAR keys) {
  std::vector<UCHAR> request = Request({add, slot, keys}, 16 + 8 * keys);
  Put(&request, 8, handle);
  for (UCHAR k = 0; k < keys; ++k) request[16 + 8 * k] = 4;
  return request;
}

TEST_F(ServiceTest, HotKeysGoToTheCaptureClientWhichSignalsTheirEvents) {
  Load();
  Client client;
  HotKeyClient watcher;
  TDIT_CLIENT_INTERFACE record{};
  record.Channel = TDIT_CAPTURE_CHANNEL;
  record.Context = &watcher;
  record.ClientHotKey = HotKeyClient::HotKey;
  ASSERT_EQ(Connect(client, &record), STATUS_SUCCESS);
  TestEvent event;
  EXPECT_EQ(client.Control(IOCTL_TDIT_HOTKEY, HotKeyRequest(1, 2, event.Value(), 2)), STATUS_SUCCESS);
  EXPECT_EQ(client.Control(IOCTL_TDIT_HOTKEY, HotKeyRequest(1, 2, event.Value(), 1)), STATUS_UNSUCCESSFUL) << "taken";
  PVOID object = nullptr;
  ASSERT_EQ(ObReferenceObjectByHandle(event.handle, 0, *ExEventObjectType, KernelMode, &object, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(object)), 0);
  EXPECT_EQ(record.TditSignalHotKey(record.ChannelHandle, &watcher, 2), STATUS_SUCCESS);
  EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(object)), 1);
  ObDereferenceObject(object);
  // A refusal of the client undoes the registration.
  watcher.refuse = true;
  EXPECT_EQ(client.Control(IOCTL_TDIT_HOTKEY, HotKeyRequest(1, 5, event.Value(), 1)), STATUS_INVALID_DEVICE_REQUEST);
  watcher.refuse = false;
  EXPECT_EQ(client.Control(IOCTL_TDIT_HOTKEY, HotKeyRequest(1, 5, event.Value(), 1)), STATUS_SUCCESS) << "slot 5 stayed free";
  // Unregistering tells the client too; the client's release lets go of what is left.
  EXPECT_EQ(client.Control(IOCTL_TDIT_HOTKEY, HotKeyRequest(0, 2, event.Value(), 0)), STATUS_SUCCESS);
  EXPECT_EQ(watcher.seen, (std::vector<std::string>{"1:2:2", "1:5:1", "1:5:1", "0:2:0"}));
  EXPECT_EQ(record.TditDisconnect(record.ChannelHandle, &watcher), STATUS_SUCCESS);
}

// ---- Edge detector ----

TEST(TditEdgeDetector, PushesIntoTheLocalEdgeGoRemoteAndPushesBackAcrossThePeersReturn) {
  struct Case {
    LONG x, y;
    ULONG edge, peerEdge;
    TDIT_EDGE_DECISION expected;
  } cases[] = {
      {-3, 0, 1, 0, TditEdgeGoRemote}, {3, 0, 3, 0, TditEdgeGoRemote},  {0, -3, 2, 0, TditEdgeGoRemote},
      {0, 3, 4, 0, TditEdgeGoRemote},  {-3, 0, 0, 3, TditEdgeReturn},   {3, 0, 0, 1, TditEdgeReturn},
      {0, -3, 0, 4, TditEdgeReturn},   {0, 3, 0, 2, TditEdgeReturn},    {3, 0, 1, 0, TditEdgeNone},
      {0, 0, 1, 3, TditEdgeNone},      {3, -3, 2, 0, TditEdgeGoRemote},  // X decides nothing, Y does
  };
  for (const Case& c : cases) {
    MOUSE_INPUT_DATA records[2] = {};
    records[1].LastX = c.x;
    records[1].LastY = c.y;
    EXPECT_EQ(TditEdgeDecision(records, 2, c.edge, c.peerEdge), c.expected) << c.x << "," << c.y << " " << c.edge << "/" << c.peerEdge;
  }
}

// ---- Capture over PS/2 ----

class CaptureTest : public ServiceTest {
 protected:
  void SetUp() override {
    filterTypes = 3;
    ServiceTest::SetUp();
    ASSERT_EQ(platform::classdrv::SetUpInputDrivers(), STATUS_SUCCESS);
  }
  void TearDown() override {
    ServiceTest::TearDown();
    driver = nullptr;
    platform::classdrv::TearDownInputDrivers();
  }
};

// A class device opened through its interface, read as the input thread reads it.
class ClassReader {
 public:
  explicit ClassReader(const GUID& interfaceClass) {
    PWSTR list = nullptr;
    EXPECT_EQ(IoGetDeviceInterfaces(&interfaceClass, nullptr, 0, &list), STATUS_SUCCESS);
    std::u16string link = list;
    ExFreePool(list);
    OpenRequest open;
    open.desiredAccess = GENERIC_READ;
    open.shareAccess = FILE_SHARE_READ;
    IO_STATUS_BLOCK io{};
    EXPECT_EQ(OpenDeviceFile(link, open, KernelMode, &file_, &io), STATUS_SUCCESS);
    ZwCreateEvent(&event_, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE);
    ObReferenceObjectByHandle(event_, 0, *ExEventObjectType, KernelMode, &done_, nullptr);
  }
  ~ClassReader() {
    ObDereferenceObject(done_);
    ZwClose(event_);
    ZwClose(file_);
  }
  NTSTATUS Cancel() {
    IO_STATUS_BLOCK io{};
    return ZwCancelIoFile(file_, &io);
  }
  NTSTATUS Start(ULONG length) {
    buffer_.assign(length, 0xEE);
    status_ = IO_STATUS_BLOCK{};
    KeClearEvent(static_cast<PKEVENT>(done_));
    return ZwReadFile(file_, event_, nullptr, nullptr, &status_, buffer_.data(), length, nullptr, nullptr);
  }
  IO_STATUS_BLOCK Finish() {
    LARGE_INTEGER limit;
    limit.QuadPart = -600000000LL;
    EXPECT_EQ(KeWaitForSingleObject(done_, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
    return status_;
  }
  // The keyboard's LEDs as its port driver knows them.
  USHORT Leds() {
    KEYBOARD_INDICATOR_PARAMETERS leds{};
    IO_STATUS_BLOCK io{};
    NTSTATUS status = ZwDeviceIoControlFile(file_, nullptr, nullptr, nullptr, &io, IOCTL_KEYBOARD_QUERY_INDICATORS, nullptr,
                                            0, &leds, sizeof leds);
    return NT_SUCCESS(status) ? leds.LedFlags : 0xFFFF;
  }
  // The bytes of the finished read.
  std::vector<UCHAR> Bytes() const { return {buffer_.begin(), buffer_.begin() + status_.Information}; }

 private:
  HANDLE file_ = nullptr;
  HANDLE event_ = nullptr;
  PVOID done_ = nullptr;
  IO_STATUS_BLOCK status_{};
  std::vector<UCHAR> buffer_;
};

// Enables capture and waits until the attach thread has put a filter over the keyboard (its LEDs
// follow the service's); the mouse is found in the same round.
void EnableCapture(Client& client, platform::ps2::Ps2Keyboard& keyboard) {
  ASSERT_EQ(client.Control(IOCTL_TDIT_FILTER_ENABLE, Request({1, 0, 0, 0, 3}, 8)), STATUS_SUCCESS);
  std::vector<UCHAR> leds = Request({1, 0, 0, 0, KEYBOARD_CAPS_LOCK_ON}, 8);
  ASSERT_TRUE(tdlink::testing::PollUntil(
      [&] {
        client.Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, 0}, 8));
        client.Control(IOCTL_TDIT_KEYBOARD_INDICATORS, leds);
        return keyboard.Leds() == KEYBOARD_CAPS_LOCK_ON;
      },
      std::chrono::seconds(60)));
}

std::vector<UCHAR> Modes(ULONG keyboard, ULONG mouse) {
  std::vector<UCHAR> request = Request({1}, 16);
  Put(&request, 4, keyboard);
  Put(&request, 8, mouse);
  return request;
}

TEST_F(CaptureTest, PhysicalInputIsPassedDiscardedOrKeptLocalWhileTheLinkIsDownByMode) {
  platform::ps2::Ps2Keyboard keyboard;
  platform::ps2::Ps2Mouse mouse;
  Load();
  Client client;
  EnableCapture(client, keyboard);
  std::vector<UCHAR> mask = Request({0}, 8);
  ASSERT_EQ(client.Control(IOCTL_TDIT_FILTER_ENABLE, &mask, 8), STATUS_SUCCESS);
  EXPECT_EQ(Get<ULONG>(mask, 4), 3u);
  ClassReader keys(GUID_DEVINTERFACE_KEYBOARD), motion(GUID_DEVINTERFACE_MOUSE);
  struct Case {
    ULONG mode;
    bool local;  // the records reach the reader as they were; else zeroed, as many
  } cases[] = {{TDIT_MODE_LOCAL, true}, {TDIT_MODE_SUPPRESS, false}, {TDIT_MODE_REMOTE, true}, {TDIT_MODE_INJECT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, Modes(c.mode, c.mode)), STATUS_SUCCESS);
    keys.Start(sizeof(KEYBOARD_INPUT_DATA));
    ASSERT_TRUE(keyboard.Press(0x1E));
    IO_STATUS_BLOCK done = keys.Finish();
    ASSERT_EQ(done.Status, STATUS_SUCCESS);
    ASSERT_EQ(done.Information, sizeof(KEYBOARD_INPUT_DATA));
    EXPECT_EQ(Get<USHORT>(keys.Bytes(), 2), c.local ? 0x1E : 0);
    ASSERT_TRUE(keyboard.Release(0x1E));
    keys.Start(sizeof(KEYBOARD_INPUT_DATA));
    keys.Finish();
    motion.Start(sizeof(MOUSE_INPUT_DATA));
    ASSERT_TRUE(mouse.Move(5, 0));
    done = motion.Finish();
    ASSERT_EQ(done.Information, sizeof(MOUSE_INPUT_DATA));
    EXPECT_EQ(Get<LONG>(motion.Bytes(), 12), c.local ? 5 : 0);
  }
}

TEST_F(CaptureTest, UnloadWithFiltersAttachedEndsTheReadsInTheClassDevices) {
  platform::ps2::Ps2Keyboard keyboard;
  Load();
  Client client;
  EnableCapture(client, keyboard);
  ClassReader keys(GUID_DEVINTERFACE_KEYBOARD);
  ASSERT_EQ(keys.Start(sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
  client.Close();
  ASSERT_EQ(UnloadDriver(driver), STATUS_SUCCESS);
  driver = nullptr;
  EXPECT_EQ(keys.Finish().Status, STATUS_CANCELLED);
  // The keyboard reads on without the filter.
  keys.Start(sizeof(KEYBOARD_INPUT_DATA));
  ASSERT_TRUE(keyboard.Press(0x10));
  ASSERT_EQ(keys.Finish().Status, STATUS_SUCCESS);
  EXPECT_EQ(Get<USHORT>(keys.Bytes(), 2), 0x10);
}

TEST_F(CaptureTest, MaskZeroTakesTheFiltersAwayAndLedsNoLongerReachTheKeyboard) {
  platform::ps2::Ps2Keyboard keyboard;
  Load();
  Client client;
  EnableCapture(client, keyboard);
  ClassReader keys(GUID_DEVINTERFACE_KEYBOARD);
  ASSERT_EQ(keys.Start(sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
  ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, Modes(1, 1)), STATUS_SUCCESS);
  ASSERT_EQ(client.Control(IOCTL_TDIT_FILTER_ENABLE, Request({1, 0, 0, 0, 0}, 8)), STATUS_SUCCESS);
  EXPECT_EQ(keys.Finish().Status, STATUS_CANCELLED);
  std::vector<UCHAR> modes = Request({0}, 16);
  ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, &modes, 16), STATUS_SUCCESS);
  EXPECT_EQ(Get<ULONG>(modes, 4), 0u) << "the modes are local again";
  ASSERT_EQ(client.Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, KEYBOARD_NUM_LOCK_ON}, 8)),
            STATUS_SUCCESS);
  EXPECT_EQ(keyboard.Leds(), KEYBOARD_CAPS_LOCK_ON);
}

// A HID keyboard (its ID is no ACPI one): the filter holds the user's reads and reads the class
// device itself.
class HeldReadTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    hid_minidriver::Load();
    if (plugAtSetUp_) {
      ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
    }
  }
  void TearDown() override {
    if (driver != nullptr) {
      EXPECT_EQ(UnloadDriver(driver), STATUS_SUCCESS);
    }
    driver = nullptr;
    if (!path_.empty()) {
      platform::kernel::pnp::UnplugRootDevice(path_);
      platform::kernel::pnp::WaitForPnpIdle();
    }
    EXPECT_TRUE(tdlink::testing::PollUntil([] { return !hid_minidriver::DevicesRemain(); }, std::chrono::seconds(20)))
        << "the unplugged keyboard's device objects are deleted";
    hid_minidriver::Unload();
    CaptureTest::TearDown();
  }
  // Enables capture and waits until the keyboard's LEDs show the filter attached.
  void Enable(Client& client, ClassReader& keys) {
    ASSERT_EQ(client.Control(IOCTL_TDIT_FILTER_ENABLE, Request({1, 0, 0, 0, 3}, 8)), STATUS_SUCCESS);
    ASSERT_TRUE(tdlink::testing::PollUntil(
        [&] {
          client.Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, 0}, 8));
          client.Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, KEYBOARD_CAPS_LOCK_ON}, 8));
          return keys.Leds() == KEYBOARD_CAPS_LOCK_ON;
        },
        std::chrono::seconds(60)));
  }
  // Captures the keyboard and unplugs it while a reader holds its class device open: the
  // keyboard's stack stays, surprise-removed, until the reader closes.
  std::unique_ptr<ClassReader> CaptureAndUnplugWhileOpen(Client& client) {
    auto keys = std::make_unique<ClassReader>(GUID_DEVINTERFACE_KEYBOARD);
    Enable(client, *keys);
    platform::kernel::pnp::UnplugRootDevice(path_);
    platform::kernel::pnp::WaitForPnpIdle();
    path_.clear();
    return keys;
  }
  std::u16string path_;
  bool plugAtSetUp_ = true;
};

const std::vector<UCHAR> kKeyA = {1, 0, 0, 0x04, 0, 0, 0, 0, 0};
const std::vector<UCHAR> kNoKeys = {1, 0, 0, 0, 0, 0, 0, 0, 0};

TEST_F(HeldReadTest, DiscardedRecordsLeaveTheUserReadWaitingAndLocalOnesComplete) {
  Load();
  Client client;
  ClassReader keys(GUID_DEVINTERFACE_KEYBOARD);
  Enable(client, keys);
  ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, Modes(TDIT_MODE_LOCAL, 0)), STATUS_SUCCESS);
  ASSERT_EQ(keys.Start(2 * sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
  hid_minidriver::PushInputReport(kKeyA);
  ASSERT_EQ(keys.Finish().Status, STATUS_SUCCESS);
  EXPECT_EQ(Get<USHORT>(keys.Bytes(), 2), 0x1E);
  // Discarded: the read waits on while the key goes up, until it is cancelled.
  ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, Modes(TDIT_MODE_SUPPRESS, 0)), STATUS_SUCCESS);
  ASSERT_EQ(keys.Start(2 * sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
  hid_minidriver::PushInputReport(kNoKeys);
  keys.Cancel();
  IO_STATUS_BLOCK cancelled = keys.Finish();
  EXPECT_EQ(Hex(cancelled.Status), Hex(STATUS_CANCELLED));
  EXPECT_EQ(cancelled.Information, 0u);
  // With the link down, mode 2 keeps the keys local: the next press reaches the reader (after the
  // break, if that came after the change).
  ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, Modes(TDIT_MODE_REMOTE, 0)), STATUS_SUCCESS);
  hid_minidriver::PushInputReport(kKeyA);
  bool pressed = false;
  for (int reads = 0; reads < 3 && !pressed; ++reads) {
    keys.Start(2 * sizeof(KEYBOARD_INPUT_DATA));
    IO_STATUS_BLOCK done = keys.Finish();
    ASSERT_EQ(done.Status, STATUS_SUCCESS);
    std::vector<UCHAR> bytes = keys.Bytes();
    for (size_t at = 0; at + sizeof(KEYBOARD_INPUT_DATA) <= bytes.size(); at += sizeof(KEYBOARD_INPUT_DATA)) {
      pressed = pressed || (Get<USHORT>(bytes, at + 2) == 0x1E && Get<USHORT>(bytes, at + 4) == KEY_MAKE);
    }
  }
  EXPECT_TRUE(pressed);
  // A read shorter than the file's first one would get less than a read of the device gives.
  EXPECT_EQ(keys.Start(sizeof(KEYBOARD_INPUT_DATA)), STATUS_BUFFER_TOO_SMALL);
}

TEST_F(HeldReadTest, UnloadCompletesTheHeldReadsAndCancelsItsOwn) {
  Load();
  Client client;
  ClassReader keys(GUID_DEVINTERFACE_KEYBOARD);
  Enable(client, keys);
  ASSERT_EQ(keys.Start(sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
  client.Close();
  ASSERT_EQ(UnloadDriver(driver), STATUS_SUCCESS);
  driver = nullptr;
  EXPECT_EQ(keys.Finish().Status, STATUS_CANCELLED);
  keys.Start(sizeof(KEYBOARD_INPUT_DATA));
  hid_minidriver::PushInputReport(kKeyA);
  ASSERT_EQ(keys.Finish().Status, STATUS_SUCCESS);
  EXPECT_EQ(Get<USHORT>(keys.Bytes(), 2), 0x1E) << "the keyboard reads on without the filter";
}

TEST_F(HeldReadTest, RemovingTheKeyboardEndsItsHeldReadAndTheFilterGoesWithIt) {
  Load();
  Client client;
  {
    ClassReader keys(GUID_DEVINTERFACE_KEYBOARD);
    Enable(client, keys);
    ASSERT_EQ(keys.Start(sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
    platform::kernel::pnp::UnplugRootDevice(path_);
    platform::kernel::pnp::WaitForPnpIdle();
    path_.clear();
    EXPECT_FALSE(NT_SUCCESS(keys.Finish().Status));
  }
  // The service goes on without it (the unload's checks find no filter left behind).
  EXPECT_EQ(client.Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, KEYBOARD_NUM_LOCK_ON}, 8)), STATUS_SUCCESS);
}

// The threads waiting for `mutex` now.
size_t WaitersFor(KMUTEX* mutex) {
  auto dispatcher = platform::kernel::LockDispatcher();
  size_t waiters = 0;
  for (PLIST_ENTRY e = mutex->Header.WaitListHead.Flink; e != &mutex->Header.WaitListHead; e = e->Flink) ++waiters;
  return waiters;
}
bool SomeoneWaitsFor(KMUTEX* mutex) { return WaitersFor(mutex) != 0; }
bool Owned(KMUTEX* mutex) {
  auto dispatcher = platform::kernel::LockDispatcher();
  return mutex->OwnerThread != nullptr;
}

// The keyboard's removal meets an LED update that holds the filters' records: the update reaches
// the keyboard's class device while the filter is still on it, never one that left the stack.
TEST_F(HeldReadTest, AnLedUpdateDuringTheKeyboardsRemovalReachesNoClassDeviceThatLeft) {
  Load();
  Client client;
  std::unique_ptr<ClassReader> keys = CaptureAndUnplugWhileOpen(client);
  // The reader's close lets the removal go on, up to the records.
  TditLock(&TditService.DeviceListMutex);
  keys.reset();
  bool removalWaits = tdlink::testing::PollUntil([] { return SomeoneWaitsFor(&TditService.DeviceListMutex); },
                                                 std::chrono::seconds(30));
  NTSTATUS during = client.Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, KEYBOARD_NUM_LOCK_ON}, 8));
  TditUnlock(&TditService.DeviceListMutex);
  EXPECT_TRUE(removalWaits);
  EXPECT_EQ(during, STATUS_SUCCESS);
  platform::kernel::pnp::WaitForPnpIdle();
  EXPECT_EQ(client.Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, KEYBOARD_SCROLL_LOCK_ON}, 8)),
            STATUS_SUCCESS);
}

// The service's unload holds the filters' records when the keyboard's removal comes: the removal
// leaves the keyboard's filter to the unload, and neither waits for the other for good.
TEST_F(HeldReadTest, AnUnloadThatHoldsTheRecordsWhenTheKeyboardGoesTearsItsFilterDown) {
  Load();
  Client client;
  std::unique_ptr<ClassReader> keys = CaptureAndUnplugWhileOpen(client);
  client.Close();
  TditLock(&TditService.DeviceListMutex);
  auto unloaded = std::make_shared<std::promise<NTSTATUS>>();
  std::future<NTSTATUS> unload = unloaded->get_future();
  std::thread([unloaded, unloading = std::exchange(driver, nullptr)] { unloaded->set_value(UnloadDriver(unloading)); }).detach();
  // The unload's capture stop holds the attach mutex and waits for the records.
  bool stopWaits = tdlink::testing::PollUntil(
      [] { return Owned(&TditService.AttachMutex) && SomeoneWaitsFor(&TditService.DeviceListMutex); },
      std::chrono::seconds(30));
  keys.reset();
  bool removalWaits = tdlink::testing::PollUntil(
      [] { return WaitersFor(&TditService.AttachMutex) + WaitersFor(&TditService.DeviceListMutex) >= 2; },
      std::chrono::seconds(30));
  TditUnlock(&TditService.DeviceListMutex);
  EXPECT_TRUE(stopWaits);
  EXPECT_TRUE(removalWaits);
  ASSERT_EQ(unload.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the unload and the keyboard's removal wait for each other";
  EXPECT_EQ(unload.get(), STATUS_SUCCESS);
  platform::kernel::pnp::WaitForPnpIdle();
}

// The keyboard arrives while capture runs: the attach thread's next round puts a filter over it,
// and its keys are then routed by mode.
// Platform time runs faster here, so that the attach thread's 5 s round passes in a quarter second.
class PluggedDuringSharingTest : public HeldReadTest {
 protected:
  PluggedDuringSharingTest() { plugAtSetUp_ = false; }
  void SetUp() override {
    platform::PlatformClock::SetTimeScale(20);
    HeldReadTest::SetUp();
  }
  void TearDown() override {
    HeldReadTest::TearDown();
    platform::PlatformClock::SetTimeScale(1);
  }
};

TEST_F(PluggedDuringSharingTest, AKeyboardPluggedInWhileCaptureRunsIsCapturedByTheNextAttachRound) {
  Load();
  Client client;
  ASSERT_EQ(client.Control(IOCTL_TDIT_FILTER_ENABLE, Request({1, 0, 0, 0, 3}, 8)), STATUS_SUCCESS);
  ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, Modes(TDIT_MODE_SUPPRESS, 0)), STATUS_SUCCESS);
  ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
  ClassReader keys(GUID_DEVINTERFACE_KEYBOARD);
  // Waits for the round rather than for a time: the LEDs reach the keyboard only through its filter.
  Enable(client, keys);
  ASSERT_EQ(keys.Start(sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
  hid_minidriver::PushInputReport(kKeyA);
  hid_minidriver::PushInputReport(kNoKeys);
  keys.Cancel();
  EXPECT_EQ(Hex(keys.Finish().Status), Hex(STATUS_CANCELLED)) << "discarded while the keyboard mode is 3";
  ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, Modes(TDIT_MODE_LOCAL, 0)), STATUS_SUCCESS);
  keys.Start(sizeof(KEYBOARD_INPUT_DATA));
  hid_minidriver::PushInputReport(kKeyA);
  ASSERT_EQ(keys.Finish().Status, STATUS_SUCCESS);
  EXPECT_EQ(Get<USHORT>(keys.Bytes(), 2), 0x1E);
}

// A HID mouse (a USB one): held reads as for the HID keyboard; its motion is kept or discarded by
// the mouse mode.
class HidMouseTest : public HeldReadTest {
 protected:
  HidMouseTest() { plugAtSetUp_ = false; }
  void SetUp() override {
    HeldReadTest::SetUp();
    hid_minidriver::SetReportDescriptor(hid_test::WheelMouse());
    ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
  }
  // Whether a mouse class device has the service's filter on top.
  bool MouseFiltered() {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Driver\\mouclass");
    PVOID object = nullptr;
    if (!NT_SUCCESS(ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, nullptr, 0, *IoDriverObjectType, KernelMode,
                                            nullptr, &object))) {
      return false;
    }
    bool filtered = false;
    for (PDEVICE_OBJECT d = static_cast<PDRIVER_OBJECT>(object)->DeviceObject; d != nullptr; d = d->NextDevice) {
      PDEVICE_OBJECT top = IoGetAttachedDeviceReference(d);
      filtered = filtered || top->DriverObject == driver;
      ObDereferenceObject(top);
    }
    ObDereferenceObject(object);
    return filtered;
  }
};

TEST_F(HidMouseTest, AHidMousesMotionIsKeptOrDiscardedByTheMouseMode) {
  Load();
  Client client;
  ASSERT_EQ(client.Control(IOCTL_TDIT_FILTER_ENABLE, Request({1, 0, 0, 0, 3}, 8)), STATUS_SUCCESS);
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return MouseFiltered(); }, std::chrono::seconds(60)));
  ClassReader motion(GUID_DEVINTERFACE_MOUSE);
  struct Case {
    ULONG mode;
    bool local;  // else the read waits on, until it is cancelled
  } cases[] = {{TDIT_MODE_LOCAL, true}, {TDIT_MODE_SUPPRESS, false}, {TDIT_MODE_REMOTE, true}, {TDIT_MODE_INJECT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    ASSERT_EQ(client.Control(IOCTL_TDIT_INPUT_MODES, Modes(0, c.mode)), STATUS_SUCCESS);
    ASSERT_EQ(motion.Start(sizeof(MOUSE_INPUT_DATA)), STATUS_PENDING);
    hid_minidriver::PushInputReport({0, 5, 0, 0});  // buttons, X, Y, wheel
    if (!c.local) motion.Cancel();
    IO_STATUS_BLOCK done = motion.Finish();
    if (!c.local) {
      EXPECT_EQ(Hex(done.Status), Hex(STATUS_CANCELLED));
      continue;
    }
    ASSERT_EQ(done.Status, STATUS_SUCCESS);
    ASSERT_EQ(done.Information, sizeof(MOUSE_INPUT_DATA));
    EXPECT_EQ(Get<LONG>(motion.Bytes(), 12), 5);
  }
}

}  // namespace
