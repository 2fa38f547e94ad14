// The x86 input filter loaded in this process between the i8042 port and the keyboard and mouse
// class drivers, with a stand-in input service that records what its capture client sends: the
// hooks, routing by mode, the button tracker, the control device and its I/O controls, LEDs, and
// the control device's life with the filtered devices.
#include <gtest/gtest.h>
#include <wdm.h>
#include <kbdmou.h>
#include <ntdd8042.h>
#include <ntddk.h>
#include <hidclass.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/tditcommon/io_requests.h"
#include "drivers/tditfltr/filter_devices.h"
#include "include/tdit_client_interface.h"
#include "include/tditfltr_ioctl.h"
#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"
#include "platform/classdrv/inputclass/input_driver_setup.h"
#include "platform/hw/ps2/ps2_devices.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/file_io_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "testkit/pass_through_filter.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

using namespace platform::kernel;
using platform::ps2::Ps2Keyboard;
using platform::ps2::Ps2Mouse;

constexpr char16_t kService[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tditfltr";
constexpr char16_t kFakeService[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tditdrv";

std::string Hex(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(status));
  return text;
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

std::vector<UCHAR> Request(std::initializer_list<UCHAR> head, size_t size) {
  std::vector<UCHAR> bytes(head);
  bytes.resize(size, 0);
  return bytes;
}

// ---- The stand-in input service: "\Device\tditdrv" taking one capture client ----

struct FakeService {
  std::mutex lock;
  std::vector<std::pair<UCHAR, std::vector<UCHAR>>> sent;
  std::vector<ULONG> held;
  ULONG trackedRecords = 0;
  ULONG trackCalls = 0;
  int disconnects = 0;
  NTSTATUS sendStatus = STATUS_SUCCESS;
  TDIT_CLIENT_INTERFACE client{};
  PDEVICE_OBJECT device = nullptr;
};
FakeService* service = nullptr;
UCHAR fakeChannel;

NTSTATUS NTAPI FakeSendInput(PTDIT_CHANNEL, PVOID, PTDIT_SEND_DESCRIPTOR send) {
  std::lock_guard<std::mutex> hold(service->lock);
  auto data = static_cast<const UCHAR*>(send->Data);
  service->sent.push_back({send->MessageType, {data, data + send->DataSize}});
  return service->sendStatus;
}

NTSTATUS NTAPI FakeKeyHeld(PTDIT_CHANNEL, PVOID, ULONG down) {
  std::lock_guard<std::mutex> hold(service->lock);
  service->held.push_back(down);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI FakeTrackMouse(PTDIT_CHANNEL, PVOID, const VOID*, ULONG count) {
  std::lock_guard<std::mutex> hold(service->lock);
  service->trackedRecords += count;
  ++service->trackCalls;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI FakeDisconnect(PTDIT_CHANNEL, PVOID) {
  std::lock_guard<std::mutex> hold(service->lock);
  ++service->disconnects;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI FakeDispatch(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL) return CompleteRequest(irp, STATUS_SUCCESS, 0);
  auto buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_TDIT_GET_VERSION:
      std::memset(buffer, 0, 8);
      buffer[0] = buffer[1] = 1;
      return CompleteRequest(irp, STATUS_SUCCESS, 8);
    case IOCTL_TDIT_CONNECT_CLIENT: {
      auto record = reinterpret_cast<TDIT_CLIENT_INTERFACE*>(buffer);
      EXPECT_EQ(record->Channel, TDIT_CAPTURE_CHANNEL);
      record->ChannelHandle = reinterpret_cast<PTDIT_CHANNEL>(&fakeChannel);
      record->TditDisconnect = FakeDisconnect;
      record->TditSendInput = FakeSendInput;
      record->TditTrackMouse = FakeTrackMouse;
      record->TditKeyHeld = FakeKeyHeld;
      service->client = *record;
      return CompleteRequest(irp, STATUS_SUCCESS, sizeof *record);
    }
    default: return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
  }
}

VOID NTAPI FakeUnload(PDRIVER_OBJECT driver) {
  IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS NTAPI FakeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (ULONG i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driver->MajorFunction[i] = FakeDispatch;
  driver->DriverUnload = FakeUnload;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, TDIT_DEVICE_NAME);
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &service->device);
  if (NT_SUCCESS(status)) {
    service->device->Flags |= DO_BUFFERED_IO;
    service->device->Flags &= ~DO_DEVICE_INITIALIZING;
  }
  return status;
}

// ---- The filter's control device ----

class Client {
 public:
  Client() {
    OpenRequest open;
    open.desiredAccess = GENERIC_READ | GENERIC_WRITE;
    open.shareAccess = FILE_SHARE_READ | FILE_SHARE_WRITE;
    IO_STATUS_BLOCK io{};
    opened = OpenDeviceFile(u"\\Device\\tditfltr\\Tandor", open, UserMode, &handle, &io);
  }
  ~Client() {
    if (handle != nullptr) ZwClose(handle);
  }
  NTSTATUS Control(ULONG code, std::vector<UCHAR>* buffer, ULONG outLength, ULONG_PTR* information = nullptr) {
    IO_STATUS_BLOCK io{};
    ULONG inLength = static_cast<ULONG>(buffer->size());
    if (buffer->size() < outLength) buffer->resize(outLength);
    NTSTATUS status = ControlFile(UserMode, handle, nullptr, nullptr, &io, code, buffer->data(), inLength, buffer->data(),
                                  outLength);
    if (information != nullptr) *information = io.Information;
    return status == STATUS_PENDING ? io.Status : status;
  }
  NTSTATUS Control(ULONG code, std::vector<UCHAR> buffer, ULONG outLength = 0) { return Control(code, &buffer, outLength); }
  HANDLE handle = nullptr;
  NTSTATUS opened;
};

std::vector<UCHAR> Modes(ULONG keyboard, ULONG mouse, ULONG touch = 0) {
  std::vector<UCHAR> request = Request({1}, 16);
  Put(&request, 4, keyboard);
  Put(&request, 8, mouse);
  Put(&request, 12, touch);
  return request;
}

std::vector<UCHAR> PathRequest(UCHAR set, const std::string& path, USHORT unit = 0) {
  std::vector<UCHAR> request = Request({set}, TDIT_DEVICE_REQUEST_SIZE);
  Put(&request, 2, unit);
  std::memcpy(request.data() + 4, path.data(), path.size());
  return request;
}

const std::string kLinkPath = "\\\\?\\usb#vid_1234&pid_5678#1#{00000000-0000-0000-0000-000000000000}\\DmaSet3";

// A class device opened through its interface, read as the raw input thread reads it.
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
  // Reads records of `size` bytes until one satisfies `last`; all of them.
  template <typename Record, typename Last>
  std::vector<Record> ReadUntil(Last last) {
    std::vector<Record> records;
    for (int reads = 0; reads < 16; ++reads) {
      std::vector<Record> buffer(4);
      IO_STATUS_BLOCK io{};
      KeClearEvent(static_cast<PKEVENT>(done_));
      NTSTATUS status = ZwReadFile(file_, event_, nullptr, nullptr, &io, buffer.data(),
                                   static_cast<ULONG>(buffer.size() * sizeof(Record)), nullptr, nullptr);
      if (status == STATUS_PENDING) {
        LARGE_INTEGER limit;
        limit.QuadPart = -600000000LL;  // a minute: only a lost record takes that long
        EXPECT_EQ(KeWaitForSingleObject(done_, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
        status = io.Status;
      }
      EXPECT_EQ(status, STATUS_SUCCESS);
      if (!NT_SUCCESS(status)) break;
      for (size_t i = 0; i < io.Information / sizeof(Record); ++i) {
        records.push_back(buffer[i]);
        if (last(buffer[i])) return records;
      }
    }
    ADD_FAILURE() << "the last record never came";
    return records;
  }

 private:
  HANDLE file_ = nullptr;
  HANDLE event_ = nullptr;
  PVOID done_ = nullptr;
};

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    HANDLE key = nullptr;
    ASSERT_EQ(OpenKeyByPath(std::u16string(kService) + u"\\Parameters", KEY_ALL_ACCESS, KeyPathCreation::kCreateAll, &key),
              STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"FilterTypes");
    ZwSetValueKey(key, &name, 0, REG_DWORD, &filterTypes, sizeof filterTypes);
    ZwClose(key);
    ASSERT_EQ(platform::classdrv::SetUpInputDrivers(), STATUS_SUCCESS);
    ASSERT_EQ(pnp::SetClassFilters(platform::classdrv::kKeyboardClassGuid, true, {u"tditfltr", u"kbdclass"}), STATUS_SUCCESS);
    ASSERT_EQ(pnp::SetClassFilters(platform::classdrv::kMouseClassGuid, true, {u"tditfltr", u"mouclass"}), STATUS_SUCCESS);
    ASSERT_EQ(LoadDriver(u"tditfltr", DriverEntry, kService, &driver), STATUS_SUCCESS);
    fake = std::make_unique<FakeService>();
    service = fake.get();
    ASSERT_EQ(LoadDriver(u"tditdrv", FakeEntry, kFakeService, &fakeDriver), STATUS_SUCCESS);
  }
  void TearDown() override {
    keyboard.reset();
    mouse.reset();
    client.reset();
    if (driver != nullptr) {
      EXPECT_EQ(UnloadDriver(driver), STATUS_SUCCESS);  // with its leak checks
    }
    if (fakeDriver != nullptr) {
      EXPECT_EQ(UnloadDriver(fakeDriver), STATUS_SUCCESS);
    }
    driver = fakeDriver = nullptr;
    service = nullptr;
    platform::classdrv::TearDownInputDrivers();
  }
  // Both devices, a client, the filter enabled, modes set and the link path given (connecting).
  void Share(ULONG keyboardMode, ULONG mouseMode) {
    if (keyboard == nullptr) keyboard = std::make_unique<Ps2Keyboard>();
    if (mouse == nullptr) mouse = std::make_unique<Ps2Mouse>();
    if (client == nullptr) client = std::make_unique<Client>();
    ASSERT_EQ(client->opened, STATUS_SUCCESS);
    ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_ENABLE, Request({1, 0, 0, 0, 15}, 8)), STATUS_SUCCESS);
    ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_MODES, Modes(keyboardMode, mouseMode)), STATUS_SUCCESS);
    std::vector<UCHAR> path = Request({1}, 264);
    std::memcpy(path.data() + 4, kLinkPath.data(), kLinkPath.size());
    ASSERT_EQ(client->Control(IOCTL_TDIT_LINK_PATH, path), STATUS_SUCCESS);
  }
  // The filter device in the stack of the device with `pdo`.
  PDEVICE_OBJECT FilterOver(PDEVICE_OBJECT pdo) {
    for (PDEVICE_OBJECT d = pdo; d != nullptr; d = d->AttachedDevice) {
      if (d->DriverObject == driver) return d;
    }
    return nullptr;
  }
  std::vector<std::pair<UCHAR, std::vector<UCHAR>>> Sent() {
    std::lock_guard<std::mutex> hold(service->lock);
    return service->sent;
  }

  ULONG filterTypes = 15;
  PDRIVER_OBJECT driver = nullptr;
  PDRIVER_OBJECT fakeDriver = nullptr;
  std::unique_ptr<FakeService> fake;
  std::unique_ptr<Ps2Keyboard> keyboard;
  std::unique_ptr<Ps2Mouse> mouse;
  std::unique_ptr<Client> client;
};

// ---- Hooks ----

TEST_F(FilterTest, HookRequestsAreCheckedAndASecondConnectIsRefused) {
  Share(0, 0);
  PDEVICE_OBJECT keys = FilterOver(keyboard->Pdo());
  PDEVICE_OBJECT motion = FilterOver(mouse->Pdo());
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(motion, nullptr);
  std::vector<UCHAR> big(64, 0);
  struct Case {
    const char* what;
    PDEVICE_OBJECT target;
    ULONG code;
    ULONG length;
    NTSTATUS expected;
  } cases[] = {
      {"keyboard connect again", keys, IOCTL_INTERNAL_KEYBOARD_CONNECT, sizeof(CONNECT_DATA), STATUS_SHARING_VIOLATION},
      {"keyboard connect short", keys, IOCTL_INTERNAL_KEYBOARD_CONNECT, sizeof(CONNECT_DATA) - 1, STATUS_BUFFER_TOO_SMALL},
      {"mouse connect again", motion, IOCTL_INTERNAL_MOUSE_CONNECT, sizeof(CONNECT_DATA), STATUS_SHARING_VIOLATION},
      {"keyboard disconnect", keys, IOCTL_INTERNAL_KEYBOARD_DISCONNECT, 0, STATUS_NOT_IMPLEMENTED},
      {"mouse disconnect", motion, IOCTL_INTERNAL_MOUSE_DISCONNECT, 0, STATUS_NOT_IMPLEMENTED},
      {"keyboard enable", keys, IOCTL_INTERNAL_KEYBOARD_ENABLE, 0, STATUS_NOT_SUPPORTED},
      {"mouse disable", motion, IOCTL_INTERNAL_MOUSE_DISABLE, 0, STATUS_NOT_SUPPORTED},
      {"keyboard hook short", keys, IOCTL_INTERNAL_I8042_HOOK_KEYBOARD, sizeof(INTERNAL_I8042_HOOK_KEYBOARD) - 1,
       STATUS_INVALID_PARAMETER},
      {"mouse hook short", motion, IOCTL_INTERNAL_I8042_HOOK_MOUSE, sizeof(INTERNAL_I8042_HOOK_MOUSE) - 1,
       STATUS_INVALID_PARAMETER},
      {"keyboard start information short", keys, IOCTL_INTERNAL_I8042_KEYBOARD_START_INFORMATION, 39,
       STATUS_INVALID_PARAMETER},
      {"mouse start information short", motion, IOCTL_INTERNAL_I8042_MOUSE_START_INFORMATION, 39,
       STATUS_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(SendIoControlSync(c.target, c.code, big.data(), c.length, nullptr, 0, TRUE, nullptr)), Hex(c.expected));
  }
  // The refused requests changed nothing: the keyboard still types through the class driver.
  ClassReader reader(GUID_DEVINTERFACE_KEYBOARD);
  ASSERT_TRUE(keyboard->Tap(0x1E));
  auto records = reader.ReadUntil<KEYBOARD_INPUT_DATA>([](const KEYBOARD_INPUT_DATA& r) { return r.Flags == KEY_BREAK; });
  EXPECT_EQ(records.front().MakeCode, 0x1E);
}

// A filter above tditfltr hooks the port's interrupt routine and drops Q's make byte (0x10) there:
// the port calls tditfltr's routines, which call the hooks they took the place of.
BOOLEAN NTAPI DropQ(PVOID context, PKEYBOARD_INPUT_DATA, POUTPUT_PACKET, UCHAR, PUCHAR byte, PBOOLEAN, PKEYBOARD_SCAN_STATE) {
  EXPECT_EQ(context, &fakeChannel) << "the hook's own context";
  return *byte != 0x10;
}

NTSTATUS NTAPI HookInternalControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_I8042_HOOK_KEYBOARD) {
    auto* hook = static_cast<PINTERNAL_I8042_HOOK_KEYBOARD>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    hook->Context = &fakeChannel;
    hook->IsrRoutine = DropQ;
  }
  return tdlink::testing::PassDown(device, irp);
}

NTSTATUS NTAPI HookFilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = HookInternalControl;
  return STATUS_SUCCESS;
}

TEST_F(FilterTest, TheI8042HooksOfFiltersAboveStillRun) {
  PDRIVER_OBJECT hookDriver = nullptr;
  ASSERT_EQ(tdlink::testing::LoadFilterDriver(u"tdhookflt", HookFilterEntry, &hookDriver), STATUS_SUCCESS);
  ASSERT_EQ(pnp::SetClassFilters(platform::classdrv::kKeyboardClassGuid, true, {u"tditfltr", u"tdhookflt", u"kbdclass"}),
            STATUS_SUCCESS);
  {
    Ps2Keyboard keys;
    ClassReader reader(GUID_DEVINTERFACE_KEYBOARD);
    ASSERT_TRUE(keys.Tap(0x10));
    ASSERT_TRUE(keys.Tap(0x1E));
    auto records = reader.ReadUntil<KEYBOARD_INPUT_DATA>(
        [](const KEYBOARD_INPUT_DATA& r) { return r.MakeCode == 0x1E && r.Flags == KEY_BREAK; });
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].MakeCode, 0x10);
    EXPECT_EQ(records[0].Flags, KEY_BREAK) << "Q's make byte was dropped by the hook above";
  }
  pnp::WaitForPnpIdle();
  EXPECT_EQ(UnloadDriver(hookDriver), STATUS_SUCCESS);
}

// ---- Routing by mode ----

TEST_F(FilterTest, KeyboardAndMouseInputIsKeptDiscardedOrSentByMode) {
  Share(0, 0);
  ClassReader keys(GUID_DEVINTERFACE_KEYBOARD), motion(GUID_DEVINTERFACE_MOUSE);
  struct Case {
    ULONG mode;
    NTSTATUS sendStatus;
    bool local;
    bool sent;
  } cases[] = {
      {TDIT_MODE_LOCAL, STATUS_SUCCESS, true, false},
      {TDIT_MODE_SUPPRESS, STATUS_SUCCESS, false, false},
      {TDIT_MODE_REMOTE, STATUS_SUCCESS, false, true},
      {TDIT_MODE_REMOTE, STATUS_INSUFFICIENT_RESOURCES, true, true},  // the send failed: local
      {TDIT_MODE_INJECT, STATUS_SUCCESS, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " send " << Hex(c.sendStatus));
    {
      std::lock_guard<std::mutex> hold(service->lock);
      service->sent.clear();
      service->sendStatus = c.sendStatus;
    }
    ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_MODES, Modes(c.mode, c.mode)), STATUS_SUCCESS);
    ASSERT_TRUE(keyboard->Press(0x1E));
    ASSERT_TRUE(mouse->Move(7, 0));
    KeFlushQueuedDpcs();  // the port has handed both over
    ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_MODES, Modes(0, 0)), STATUS_SUCCESS);
    // A marker in mode 0 after each: what came before it is what the local stack got.
    ASSERT_TRUE(keyboard->Press(0x30));
    ASSERT_TRUE(mouse->Move(0, 3));
    auto keyRecords = keys.ReadUntil<KEYBOARD_INPUT_DATA>([](const KEYBOARD_INPUT_DATA& r) { return r.MakeCode == 0x30; });
    auto moves = motion.ReadUntil<MOUSE_INPUT_DATA>([](const MOUSE_INPUT_DATA& r) { return r.LastY == 3; });
    bool keyLocal = keyRecords.size() == 2 && keyRecords[0].MakeCode == 0x1E;
    bool moveLocal = moves.size() == 2 && moves[0].LastX == 7;
    EXPECT_EQ(keyLocal, c.local);
    EXPECT_EQ(moveLocal, c.local);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), c.sent ? 2u : 0u);
    if (c.sent) {
      EXPECT_EQ(sent[0].first, TDIT_MSG_KEYBOARD);
      EXPECT_EQ(Get<USHORT>(sent[0].second, 2), 0x1E);
      EXPECT_EQ(sent[1].first, TDIT_MSG_MOUSE);
      EXPECT_EQ(Get<LONG>(sent[1].second, 12), 7);
    }
    ASSERT_TRUE(keyboard->Release(0x1E));
    ASSERT_TRUE(keyboard->Release(0x30));
    keys.ReadUntil<KEYBOARD_INPUT_DATA>([](const KEYBOARD_INPUT_DATA& r) { return r.MakeCode == 0x30; });
  }
}

TEST_F(FilterTest, WithoutTheServiceModeTwoTypesLocally) {
  keyboard = std::make_unique<Ps2Keyboard>();
  client = std::make_unique<Client>();
  ASSERT_EQ(UnloadDriver(fakeDriver), STATUS_SUCCESS);
  fakeDriver = nullptr;
  ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_MODES, Modes(TDIT_MODE_REMOTE, TDIT_MODE_REMOTE)), STATUS_SUCCESS);
  std::vector<UCHAR> path = Request({1}, 264);
  std::memcpy(path.data() + 4, kLinkPath.data(), kLinkPath.size());
  ASSERT_EQ(client->Control(IOCTL_TDIT_LINK_PATH, path), STATUS_SUCCESS);
  ClassReader keys(GUID_DEVINTERFACE_KEYBOARD);
  ASSERT_TRUE(keyboard->Tap(0x1E));
  auto records = keys.ReadUntil<KEYBOARD_INPUT_DATA>([](const KEYBOARD_INPUT_DATA& r) { return r.Flags == KEY_BREAK; });
  EXPECT_EQ(records.front().MakeCode, 0x1E);
}

TEST_F(FilterTest, AHeldButtonIsToldOnceAndMotionReachesTheEdgeDetectorOnlyWithNoneHeld) {
  Share(0, 0);
  auto motion = std::make_unique<ClassReader>(GUID_DEVINTERFACE_MOUSE);
  auto reach = [&](LONG y) { motion->ReadUntil<MOUSE_INPUT_DATA>([y](const MOUSE_INPUT_DATA& r) { return r.LastY == y; }); };
  auto tracked = [&] {
    std::lock_guard<std::mutex> hold(service->lock);
    return service->trackedRecords;
  };
  auto held = [&] {
    std::lock_guard<std::mutex> hold(service->lock);
    return service->held;
  };
  ASSERT_TRUE(mouse->Move(0, 1));
  reach(1);
  EXPECT_EQ(tracked(), 1u);
  ASSERT_TRUE(mouse->SetButtons(Ps2Mouse::kLeft));
  ASSERT_TRUE(mouse->Move(0, 2));
  ASSERT_TRUE(mouse->SetButtons(Ps2Mouse::kLeft | Ps2Mouse::kRight));
  ASSERT_TRUE(mouse->Move(0, 3));
  reach(3);
  EXPECT_EQ(held(), std::vector<ULONG>{1}) << "one press however many buttons";
  EXPECT_EQ(tracked(), 1u) << "no edge detection while a button is held";
  ASSERT_TRUE(mouse->SetButtons(Ps2Mouse::kRight));
  ASSERT_TRUE(mouse->SetButtons(0));
  ASSERT_TRUE(mouse->Move(0, 4));
  reach(4);
  EXPECT_EQ(held(), (std::vector<ULONG>{1, 0}));
  EXPECT_GE(tracked(), 2u);
  // A mouse that goes with a button held lets go of it.
  ASSERT_TRUE(mouse->SetButtons(Ps2Mouse::kMiddle));
  ASSERT_TRUE(mouse->Move(0, 5));
  reach(5);
  motion.reset();
  mouse.reset();
  pnp::WaitForPnpIdle();
  EXPECT_EQ(held(), (std::vector<ULONG>{1, 0, 1, 0}));
}

// ---- The control device ----

TEST_F(FilterTest, TheControlDevicesTableServesItsClients) {
  filterTypes = 3;  // a computer without touch capture
  TearDown();
  SetUp();
  keyboard = std::make_unique<Ps2Keyboard>();
  client = std::make_unique<Client>();
  ASSERT_EQ(client->opened, STATUS_SUCCESS);
  // The keyboard's device path: its instance path with '#' for '\'.
  std::string path;
  for (char16_t c : keyboard->InstancePath()) path += c == u'\\' ? '#' : static_cast<char>(c);
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  struct Case {
    const char* what;
    ULONG code;
    std::vector<UCHAR> input;
    ULONG out;
    NTSTATUS expected;
    ULONG_PTR information;
    size_t at = 0;  // a value in the answer, when `information` is not 0
    ULONG value = 0;
    size_t valueSize = 0;
  } cases[] = {
      {"version", IOCTL_TDIT_GET_VERSION, {}, 8, STATUS_SUCCESS, 8, 0, 0x0101, 2},
      {"version short", IOCTL_TDIT_GET_VERSION, {}, 7, STATUS_BUFFER_TOO_SMALL, 0},
      {"enable 15 under FilterTypes 3", IOCTL_TDIT_FILTER_ENABLE, Request({1, 0, 0, 0, 15}, 8), 0, STATUS_SUCCESS, 0},
      {"enabled mask", IOCTL_TDIT_FILTER_ENABLE, Request({0}, 8), 8, STATUS_SUCCESS, 8, 4, 3, 4},
      {"enable short", IOCTL_TDIT_FILTER_ENABLE, Request({1}, 7), 0, STATUS_BUFFER_TOO_SMALL, 0},
      {"mode 16", IOCTL_TDIT_INPUT_MODE, Request({1, 1, 0, 0, 16}, 8), 0, STATUS_INVALID_PARAMETER, 0},
      {"keyboard and mouse mode 2: the keyboard's alone", IOCTL_TDIT_INPUT_MODE, Request({1, 3, 0, 0, 2}, 8), 0,
       STATUS_SUCCESS, 0},
      {"mouse mode", IOCTL_TDIT_INPUT_MODE, Request({0, 2}, 8), 8, STATUS_SUCCESS, 8, 4, 0, 4},
      {"keyboard mode by class 0", IOCTL_TDIT_INPUT_MODE, Request({0, 0}, 8), 8, STATUS_SUCCESS, 8, 4, 2, 4},
      {"touch mode 1", IOCTL_TDIT_INPUT_MODE, Request({1, 8, 0, 0, 1}, 8), 0, STATUS_SUCCESS, 0},
      {"three modes", IOCTL_TDIT_FILTER_MODES, Request({0}, 16), 16, STATUS_SUCCESS, 16, 12, 1, 4},
      {"three modes, one 16", IOCTL_TDIT_FILTER_MODES, Modes(0, 16), 0, STATUS_INVALID_PARAMETER, 0},
      {"modes short", IOCTL_TDIT_FILTER_MODES, Request({1}, 15), 0, STATUS_BUFFER_TOO_SMALL, 0},
      {"link path unterminated", IOCTL_TDIT_LINK_PATH, std::vector<UCHAR>(264, 'a'), 0, STATUS_INVALID_PARAMETER, 0},
      {"link path short", IOCTL_TDIT_LINK_PATH, Request({1}, 263), 0, STATUS_BUFFER_TOO_SMALL, 0},
      {"leds", IOCTL_TDIT_KEYBOARD_INDICATORS, Request({0}, 8), 8, STATUS_SUCCESS, 8, 4, FLT_LEDS_UNKNOWN, 2},
      {"unit of the keyboard", IOCTL_TDIT_DEVICE_UNIT, PathRequest(1, lower, 7), 0, STATUS_SUCCESS, 0},
      {"unit by path", IOCTL_TDIT_DEVICE_UNIT, PathRequest(0, path), 264, STATUS_SUCCESS, 264, 2, 7, 2},
      {"unit, a path with a separator after it", IOCTL_TDIT_DEVICE_UNIT, PathRequest(0, path + "#"), 264,
       STATUS_UNSUCCESSFUL, 0},
      {"unit, an unknown path", IOCTL_TDIT_DEVICE_UNIT, PathRequest(0, "ACPI#PNP0303#99"), 264, STATUS_UNSUCCESSFUL, 0},
      {"unit, no path", IOCTL_TDIT_DEVICE_UNIT, PathRequest(0, ""), 264, STATUS_UNSUCCESSFUL, 0},
      {"unit short", IOCTL_TDIT_DEVICE_UNIT, Request({0}, 263), 264, STATUS_BUFFER_TOO_SMALL, 0},
      {"touch report of a keyboard", IOCTL_TDIT_DEVICE_TOUCH_REPORT, PathRequest(0, path), 264, STATUS_SUCCESS, 264, 2, 0,
       1},
      {"touch report, an unknown path", IOCTL_TDIT_DEVICE_TOUCH_REPORT, PathRequest(0, "HID#X"), 264,
       STATUS_UNSUCCESSFUL, 0},
      {"touch report set", IOCTL_TDIT_DEVICE_TOUCH_REPORT, PathRequest(1, path), 264, STATUS_NOT_IMPLEMENTED, 0},
      {"touch report, short output", IOCTL_TDIT_DEVICE_TOUCH_REPORT, PathRequest(0, path), 263, STATUS_BUFFER_TOO_SMALL, 0},
      {"unknown code", 0x222020, Request({}, 8), 8, STATUS_NOT_SUPPORTED, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ULONG_PTR information = 99;
    std::vector<UCHAR> buffer = c.input;
    EXPECT_EQ(Hex(client->Control(c.code, &buffer, c.out, &information)), Hex(c.expected));
    EXPECT_EQ(information, c.information);
    if (c.information == 0) continue;
    ULONG value = 0;
    std::memcpy(&value, buffer.data() + c.at, c.valueSize);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(FilterTest, DevicePathsNameTheDeviceInstance) {
  struct Case {
    std::u16string link;
    std::u16string path;
  } cases[] = {
      {u"\\??\\ACPI#PNP0303#0#{696e7466-0305-7665-6c6b-61726f6e646f}", u"ACPI#PNP0303#0"},
      {u"\\??\\HID#VID_1234&PID_5678&Col01#7&1a2b&0&0000#{696e7466-0305-7665-6c6b-61726f6e646f}\\ref",
       u"HID#VID_1234&PID_5678&Col01#7&1a2b&0&0000"},
      {u"\\??\\SWD#{11111111-2222-3333-4444-555555555555}#1\\{696e7466-0305-7665-6c6b-61726f6e646f}",
       u"SWD#{11111111-2222-3333-4444-555555555555}#1"},
      {u"\\??\\ROOT#X#0000", u"ROOT#X#0000"},
  };
  for (Case& c : cases) {
    UNICODE_STRING link{static_cast<USHORT>(c.link.size() * 2), static_cast<USHORT>(c.link.size() * 2), c.link.data()};
    UNICODE_STRING path{};
    FltDevicePathOf(&link, &path);
    EXPECT_EQ(std::u16string(path.Buffer, path.Length / 2), c.path) << std::string(c.link.begin(), c.link.end());
  }
}

TEST_F(FilterTest, LedsReachTheKeyboardsLeftAfterOneIsRemoved) {
  Share(0, 0);
  auto second = std::make_unique<Ps2Keyboard>(1);
  ASSERT_EQ(client->Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, KEYBOARD_CAPS_LOCK_ON}, 8)),
            STATUS_SUCCESS);
  EXPECT_EQ(keyboard->Leds(), KEYBOARD_CAPS_LOCK_ON);
  EXPECT_EQ(second->Leds(), KEYBOARD_CAPS_LOCK_ON);
  second.reset();
  ASSERT_EQ(client->Control(IOCTL_TDIT_KEYBOARD_INDICATORS, Request({1, 0, 0, 0, KEYBOARD_NUM_LOCK_ON}, 8)),
            STATUS_SUCCESS);
  EXPECT_EQ(keyboard->Leds(), KEYBOARD_NUM_LOCK_ON);
  // The service's LED message arrives the same way; the mode notifications set the modes.
  USHORT leds = KEYBOARD_SCROLL_LOCK_ON;
  TDIT_CLIENT_INTERFACE& connected = service->client;
  ASSERT_NE(connected.ClientNotify, nullptr);
  EXPECT_EQ(connected.ClientNotify(nullptr, connected.Context, TDIT_NOTIFY_LED_FLAGS, TDIT_NOTIFY_SET, &leds, 2),
            STATUS_SUCCESS);
  EXPECT_EQ(keyboard->Leds(), KEYBOARD_SCROLL_LOCK_ON);
  ULONG modes[3] = {1, 2, 1};
  EXPECT_EQ(connected.ClientNotify(nullptr, connected.Context, TDIT_NOTIFY_THREE_MODES, TDIT_NOTIFY_SET, modes, 12),
            STATUS_SUCCESS);
  std::vector<UCHAR> answer = Request({0}, 16);
  ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_MODES, &answer, 16), STATUS_SUCCESS);
  EXPECT_EQ(Get<ULONG>(answer, 8), 2u);
  EXPECT_EQ(connected.ClientNotify(nullptr, nullptr, TDIT_NOTIFY_LED_FLAGS, TDIT_NOTIFY_GET, &leds, 2),
            STATUS_INVALID_PARAMETER);
  UCHAR hotKey[16] = {1, 8};
  EXPECT_EQ(connected.ClientHotKey(nullptr, connected.Context, hotKey, nullptr), STATUS_INVALID_PARAMETER);
  hotKey[1] = 7;
  EXPECT_EQ(connected.ClientHotKey(nullptr, connected.Context, hotKey, nullptr), STATUS_SUCCESS);
}

TEST_F(FilterTest, TheLastClientEmptiesTheLinkPathWhichDisconnects) {
  Share(TDIT_MODE_REMOTE, 0);
  auto second = std::make_unique<Client>();
  ASSERT_EQ(second->opened, STATUS_SUCCESS);
  client.reset();
  EXPECT_EQ(service->disconnects, 0) << "one of two clients closing leaves the link";
  second.reset();
  EXPECT_EQ(service->disconnects, 1);
}

TEST_F(FilterTest, TheLastRemovalDeletesTheControlDeviceAndTheNextDeviceMakesItAgain) {
  keyboard = std::make_unique<Ps2Keyboard>();
  client = std::make_unique<Client>();
  ASSERT_EQ(client->opened, STATUS_SUCCESS);
  keyboard.reset();
  EXPECT_NE(Client().opened, STATUS_SUCCESS) << "no \\Device\\tditfltr without a filtered device";
  std::vector<UCHAR> version(8, 0);
  EXPECT_EQ(client->Control(IOCTL_TDIT_GET_VERSION, &version, 8), STATUS_SUCCESS) << "an open handle still works";
  keyboard = std::make_unique<Ps2Keyboard>();
  Client again;
  EXPECT_EQ(again.opened, STATUS_SUCCESS);
}

// ---- A touch screen: a HID collection with a null function driver, the filter above it ----

constexpr char16_t kHidClassGuid[] = u"{745a17a0-74d3-11d0-b6fe-00a0c90f57da}";

NTSTATUS NTAPI NullDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  return STATUS_SUCCESS;
}

class TouchTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    ASSERT_EQ(tdlink::testing::LoadFilterDriver(u"tdtouchnull", NullDriverEntry, &nullDriver), STATUS_SUCCESS);
    pnp::DriverBinding binding;
    binding.service = u"tdtouchnull";
    binding.classGuid = kHidClassGuid;
    ASSERT_EQ(pnp::InstallDriverForId(u"HID_DEVICE_UP:000D_U:0004", binding), STATUS_SUCCESS);
    ASSERT_EQ(pnp::SetClassFilters(kHidClassGuid, true, {u"tditfltr"}), STATUS_SUCCESS);
    hid_minidriver::Load();
    hid_minidriver::SetReportDescriptor(hid_test::TwoContactTouchScreen());
    ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
    PWSTR list = nullptr;
    ASSERT_EQ(IoGetDeviceInterfaces(&GUID_DEVINTERFACE_HID, nullptr, 0, &list), STATUS_SUCCESS);
    std::u16string link = list;
    ExFreePool(list);
    OpenRequest open;
    open.desiredAccess = GENERIC_READ;
    open.shareAccess = FILE_SHARE_READ | FILE_SHARE_WRITE;
    IO_STATUS_BLOCK io{};
    ASSERT_EQ(OpenDeviceFile(link, open, KernelMode, &file_, &io), STATUS_SUCCESS);
    ZwCreateEvent(&event_, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE);
    ObReferenceObjectByHandle(event_, 0, *ExEventObjectType, KernelMode, &done_, nullptr);
    devicePath_.clear();
    for (char16_t c : link.substr(4, link.find(u"#{") - 4)) devicePath_ += static_cast<char>(c);
  }
  void TearDown() override {
    if (done_ != nullptr) ObDereferenceObject(done_);
    if (event_ != nullptr) ZwClose(event_);
    if (file_ != nullptr) ZwClose(file_);
    pnp::UnplugRootDevice(path_);
    pnp::WaitForPnpIdle();
    hid_minidriver::Unload();
    FilterTest::TearDown();
    if (nullDriver != nullptr) {
      EXPECT_EQ(UnloadDriver(nullDriver), STATUS_SUCCESS);
    }
    nullDriver = nullptr;
    done_ = event_ = file_ = nullptr;
  }
  // What hid.dll asks when a program takes the collection's preparsed data.
  void TakePreparsedData() {
    HID_COLLECTION_INFORMATION info{};
    IO_STATUS_BLOCK io{};
    ASSERT_EQ(ZwDeviceIoControlFile(file_, nullptr, nullptr, nullptr, &io, IOCTL_HID_GET_COLLECTION_INFORMATION, nullptr, 0,
                                    &info, sizeof info),
              STATUS_SUCCESS);
    std::vector<UCHAR> preparsed(info.DescriptorSize);
    ASSERT_EQ(ZwDeviceIoControlFile(file_, nullptr, nullptr, nullptr, &io, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, nullptr, 0,
                                    preparsed.data(), static_cast<ULONG>(preparsed.size())),
              STATUS_SUCCESS);
  }
  // One read of the collection while `report` is pushed.
  std::vector<UCHAR> ReadWhilePushing(const std::vector<UCHAR>& report) {
    std::vector<UCHAR> buffer(report.size(), 0xEE);
    IO_STATUS_BLOCK io{};
    KeClearEvent(static_cast<PKEVENT>(done_));
    NTSTATUS status = ZwReadFile(file_, event_, nullptr, nullptr, &io, buffer.data(), static_cast<ULONG>(buffer.size()),
                                 nullptr, nullptr);
    hid_minidriver::PushInputReport(report);
    if (status == STATUS_PENDING) {
      LARGE_INTEGER limit;
      limit.QuadPart = -600000000LL;
      EXPECT_EQ(KeWaitForSingleObject(done_, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
      status = io.Status;
    }
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(io.Information, report.size());
    buffer.resize(io.Information);
    return buffer;
  }
  PDRIVER_OBJECT nullDriver = nullptr;
  std::u16string path_;
  std::string devicePath_;
  HANDLE file_ = nullptr;
  HANDLE event_ = nullptr;
  PVOID done_ = nullptr;
};

// Report 1: finger 1 {tip and in range, contact 5, X 0x4000, Y 0x2000}, finger 2 unused, one contact.
const std::vector<UCHAR> kTouch = {1, 0x03, 5, 0x00, 0x40, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 1};

TEST_F(TouchTest, ATouchScreenIsLearntThenItsReportsAreDiscardedOrSentByTheTouchMode) {
  Share(0, 0);
  TakePreparsedData();
  std::vector<UCHAR> request = PathRequest(0, devicePath_);
  ASSERT_EQ(client->Control(IOCTL_TDIT_DEVICE_TOUCH_REPORT, &request, 264), STATUS_SUCCESS);
  EXPECT_EQ(request[2], 1) << "the touch report id";
  ASSERT_EQ(client->Control(IOCTL_TDIT_DEVICE_UNIT, PathRequest(1, devicePath_, 2)), STATUS_SUCCESS);
  EXPECT_EQ(ReadWhilePushing(kTouch), kTouch) << "mode 0: local";
  ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_MODES, Modes(0, 0, TDIT_MODE_SUPPRESS)), STATUS_SUCCESS);
  EXPECT_EQ(ReadWhilePushing(kTouch), std::vector<UCHAR>(kTouch.size(), 0)) << "mode 1: zeroed, its length kept";
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_MODES, Modes(0, 0, TDIT_MODE_REMOTE)), STATUS_SUCCESS);
  EXPECT_EQ(ReadWhilePushing(kTouch), std::vector<UCHAR>(kTouch.size(), 0)) << "mode 2: sent";
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, TDIT_MSG_TOUCH);
  ASSERT_EQ(sent[0].second.size(), 4u + 5u);
  EXPECT_EQ(sent[0].second[0], 2) << "the unit: its monitor's display number";
  EXPECT_EQ(sent[0].second[1], 1) << "one contact";
}

TEST_F(TouchTest, WithoutTouchCaptureATouchScreenStaysLocal) {
  filterTypes = 3;
  TearDown();
  SetUp();
  Share(0, 0);
  TakePreparsedData();
  std::vector<UCHAR> request = PathRequest(0, devicePath_);
  ASSERT_EQ(client->Control(IOCTL_TDIT_DEVICE_TOUCH_REPORT, &request, 264), STATUS_SUCCESS);
  EXPECT_EQ(request[2], 0) << "never inspected";
  ASSERT_EQ(client->Control(IOCTL_TDIT_FILTER_MODES, Modes(0, 0, TDIT_MODE_REMOTE)), STATUS_SUCCESS);
  EXPECT_EQ(ReadWhilePushing(kTouch), kTouch);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
