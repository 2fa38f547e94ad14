// tdithid.sys loaded in this process under the HID class driver, with a stand-in for tditdrv's
// kernel client interface: the collections its settings give, its strings and features, and
// entries delivered to its reads reaching the collections' opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wdm.h>

#include <hidclass.h>
#include <ntddkbd.h>
#include <ntddmou.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/tdithid/tests/test_entries.h"
#include "drivers/tdithid/virtual_hid_device.h"
#include "include/tdit_client_interface.h"
#include "include/tdit_ioctl.h"
#include "platform/classdrv/hidclass/tests/hid_collection_files.h"
#include "platform/kernel/dispatcher_control.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "testkit/condition_poll.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

using namespace platform::kernel;
using namespace platform::kernel::pnp;
using namespace tdithid_test;
using ::testing::Contains;

constexpr char16_t kService[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdithid";

void WriteParameter(const char16_t* name, ULONG type, const void* data, ULONG size) {
  HANDLE key = nullptr;
  ASSERT_EQ(OpenKeyByPath(std::u16string(kService) + u"\\Parameters", KEY_ALL_ACCESS, KeyPathCreation::kCreateAll, &key),
            STATUS_SUCCESS);
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  ZwSetValueKey(key, &valueName, 0, type, const_cast<void*>(data), size);
  ZwClose(key);
}

void WriteParameter(const char16_t* name, ULONG value) { WriteParameter(name, REG_DWORD, &value, sizeof value); }

// ---- A stand-in for tditdrv's client interface: it keeps the reads and lets the test deliver ----

struct FakeEngine {
  std::mutex lock;
  PDRIVER_OBJECT driver = nullptr;
  PDEVICE_OBJECT device = nullptr;
  TDIT_CLIENT_INTERFACE client{};
  bool connected = false;
  std::deque<PVOID> reads;
  std::vector<USHORT> ledFlags;
  // While set, the LED flags sent stay with the engine until it is cleared.
  bool holdControls = false;
  int heldControls = 0;
  std::condition_variable controlsChanged;
};

FakeEngine& Engine() {
  static FakeEngine engine;
  return engine;
}

PTDIT_CHANNEL Handle() { return reinterpret_cast<PTDIT_CHANNEL>(&Engine()); }

NTSTATUS NTAPI Submit(PTDIT_CHANNEL, PVOID, PTDIT_READ_DESCRIPTOR read) {
  std::lock_guard<std::mutex> guard(Engine().lock);
  if (!Engine().connected) return STATUS_UNSUCCESSFUL;
  Engine().reads.push_back(read->Request);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI CancelRead(PTDIT_CHANNEL, PVOID, PTDIT_READ_DESCRIPTOR read) {
  std::lock_guard<std::mutex> guard(Engine().lock);
  std::erase(Engine().reads, read->Request);
  return STATUS_SUCCESS;
}

PVOID TakeRead() {
  std::lock_guard<std::mutex> guard(Engine().lock);
  if (Engine().reads.empty()) return nullptr;
  PVOID read = Engine().reads.front();
  Engine().reads.pop_front();
  return read;
}

NTSTATUS DeliverTo(PVOID read, const TDIT_ENTRY* entry) {
  TDIT_DELIVERY_DESCRIPTOR d{0, entry != nullptr ? 24u : 0u, read, const_cast<PTDIT_ENTRY>(entry)};
  return Engine().client.ClientDeliver(Handle(), Engine().client.Context, &d);
}

// Hands every queued read back without an entry, as a channel reset does.
NTSTATUS NTAPI Disconnect(PTDIT_CHANNEL, PVOID) {
  {
    std::lock_guard<std::mutex> guard(Engine().lock);
    Engine().connected = false;
  }
  if (Engine().client.ClientReset != nullptr) Engine().client.ClientReset(Handle(), Engine().client.Context);
  while (PVOID read = TakeRead()) DeliverTo(read, nullptr);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI SendControl(PTDIT_CHANNEL, PVOID, ULONG type, ULONG operation, PVOID data, ULONG size) {
  if (type != TDIT_NOTIFY_LED_FLAGS || operation != TDIT_NOTIFY_SET || size < 2) return STATUS_INVALID_PARAMETER;
  std::unique_lock<std::mutex> guard(Engine().lock);
  Engine().ledFlags.push_back(*static_cast<USHORT*>(data));
  ++Engine().heldControls;
  Engine().controlsChanged.notify_all();
  Engine().controlsChanged.wait(guard, [] { return !Engine().holdControls; });
  --Engine().heldControls;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI EngineDispatch(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    status = STATUS_INVALID_DEVICE_REQUEST;
    if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_TDIT_CONNECT_CLIENT &&
        stack->Parameters.DeviceIoControl.InputBufferLength >= sizeof(TDIT_CLIENT_INTERFACE)) {
      auto* record = static_cast<PTDIT_CLIENT_INTERFACE>(irp->AssociatedIrp.SystemBuffer);
      record->ChannelHandle = Handle();
      record->TditDisconnect = Disconnect;
      record->TditSendControl = SendControl;
      record->TditSubmitRead = Submit;
      record->TditCancelRead = CancelRead;
      std::lock_guard<std::mutex> guard(Engine().lock);
      Engine().client = *record;
      Engine().connected = true;
      status = STATUS_SUCCESS;
      information = sizeof *record;
    }
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS NTAPI EngineEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (PDRIVER_DISPATCH& routine : driver->MajorFunction) routine = EngineDispatch;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\tditdrv");
  return IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &Engine().device);
}

VOID NTAPI EngineUnload(PDRIVER_OBJECT) {
  if (Engine().device != nullptr) IoDeleteDevice(Engine().device);
  Engine().device = nullptr;
}

bool Eventually(const std::function<bool()>& condition) {
  return tdlink::testing::PollUntil(condition, std::chrono::seconds(10));
}

constexpr ULONG kVendorFeature = 261;

Bytes Feature(std::initializer_list<UCHAR> bytes) {
  Bytes feature(bytes);
  feature.resize(kVendorFeature);
  return feature;
}

class VirtualHidTest : public ::testing::Test {
 protected:
  void SetUp() override { registry::ResetHive(); }

  void TearDown() override {
    for (HANDLE h : handles_) ZwClose(h);
    if (!path_.empty()) UnplugRootDevice(path_);
    WaitForPnpIdle();
    if (driver_ != nullptr) {
      EXPECT_EQ(UnloadDriver(driver_), STATUS_SUCCESS);
    }
    if (Engine().driver != nullptr) UnloadDriver(Engine().driver);
    Engine().driver = nullptr;
    Engine().reads.clear();
    Engine().ledFlags.clear();
    Engine().connected = false;
    Engine().holdControls = false;
  }

  void LoadEngine() {
    ASSERT_EQ(LoadDriver(u"tditdrv", EngineEntry, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tditdrv",
                         &Engine().driver),
              STATUS_SUCCESS);
    Engine().driver->DriverUnload = EngineUnload;
  }

  NTSTATUS Plug() {
    EXPECT_EQ(LoadDriver(u"tdithid", DriverEntry, kService, &driver_), STATUS_SUCCESS);
    NTSTATUS status = InstallDriverForId(u"ROOT\\TDIT_HID", DriverBinding{u"tdithid", {}, {}, {}, {}});
    if (!NT_SUCCESS(status)) return status;
    RootDeviceTraits traits;
    traits.deviceId = u"ROOT\\TDIT_HID";
    traits.instanceId = u"0000";
    traits.hardwareIds = {u"ROOT\\TDIT_HID"};
    status = AddRootDevice(traits, &path_);
    WaitForPnpIdle();
    return status;
  }

  std::vector<std::u16string> Interfaces() { return hid_test::HidInterfaces(); }

  HANDLE Open(const std::u16string& part) {
    HANDLE handle = hid_test::OpenHidCollection(part);
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }

  NTSTATUS Control(HANDLE h, ULONG code, void* in, ULONG inLength, void* out, ULONG outLength, ULONG_PTR* got = nullptr) {
    return hid_test::HidControl(h, code, in, inLength, out, outLength, got);
  }

  // The vendor collection's features all take buffers of its longest, 261 bytes.
  Bytes GetFeature(HANDLE h, UCHAR id, ULONG length = kVendorFeature) {
    Bytes buffer(length, 0);
    buffer[0] = id;
    if (Control(h, IOCTL_HID_GET_FEATURE, nullptr, 0, buffer.data(), length) != STATUS_SUCCESS) return {};
    return buffer;
  }

  Bytes ReadReport(HANDLE h, ULONG length) {
    Bytes buffer(length);
    IO_STATUS_BLOCK iosb{};
    if (!NT_SUCCESS(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buffer.data(), length, nullptr, nullptr))) return {};
    buffer.resize(iosb.Information);
    return buffer;
  }

  // Sets a link path through the vendor collection: tdithid connects to the stand-in.
  void Connect(HANDLE vendor) {
    Bytes path = Feature({0x30, 'L'});
    ASSERT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, path.data(), kVendorFeature, nullptr, 0), STATUS_SUCCESS);
    ASSERT_TRUE(Eventually([] {
      std::lock_guard<std::mutex> guard(Engine().lock);
      return Engine().connected && !Engine().reads.empty();
    })) << "the class driver's reads reach the engine once the release rounds are over";
  }

  // The device with tditdrv's stand-in, connected; the vendor collection's handle.
  HANDLE StartConnected() {
    LoadEngine();
    EXPECT_EQ(Plug(), STATUS_SUCCESS);
    HANDLE vendor = Open(u"Col05");
    EXPECT_NE(vendor, nullptr);
    if (vendor != nullptr) Connect(vendor);
    return vendor;
  }

  PVOID WaitForRead() {
    PVOID read = nullptr;
    EXPECT_TRUE(Eventually([&] { return (read = TakeRead()) != nullptr; }));
    return read;
  }

  PDRIVER_OBJECT driver_ = nullptr;
  std::u16string path_;
  std::vector<HANDLE> handles_;
};

TEST_F(VirtualHidTest, SettingsGiveTheCollectionsAndTheTouchCount) {
  struct Case {
    ULONG functions;  // 0: not written
    ULONG maxTouch;   // ~0: not written
    size_t collections;
    UCHAR touchCount;
  };
  const Case cases[] = {
      {0, ~0u, 5, 0},         {0xFFFFFFFF, 0, 6, 1},  {0xFFFFFFFF, 1, 6, 1},
      {0xFFFFFFFF, 4, 9, 4},  {0xFFFFFFFF, 5, 9, 4},  {0xFFFFFFFF, 32, 9, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.functions << " max " << std::dec << c.maxTouch);
    registry::ResetHive();
    if (c.functions != 0) WriteParameter(u"EnableFunctions", c.functions);
    if (c.maxTouch != ~0u) WriteParameter(u"MaxTouchDevices", c.maxTouch);
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    EXPECT_EQ(Interfaces().size(), c.collections);
    HANDLE vendor = Open(u"Col05");
    ASSERT_NE(vendor, nullptr);
    Bytes state = GetFeature(vendor, 0x34);
    ASSERT_EQ(state.size(), kVendorFeature);
    EXPECT_EQ(state[1], c.touchCount);
    TearDown();
    handles_.clear();
    path_.clear();
    driver_ = nullptr;
  }
}

TEST_F(VirtualHidTest, StringsAttributesAndFeatures) {
  WriteParameter(u"EnableFunctions", 0xFFFFFFFF);
  WriteParameter(u"MaxTouchFingers", 7);
  ASSERT_EQ(Plug(), STATUS_SUCCESS);
  // The collections are named after the device's own ID, which the input service and the filter
  // know it by.
  for (const char16_t* id : {u"HID#TDIT_HID&Col01#", u"HID#TDIT_HID&Col02#", u"HID#TDIT_HID&Col05#"}) {
    std::vector<std::u16string> names = Interfaces();
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return n.find(id) != n.npos; }))
        << std::string(id, id + std::char_traits<char16_t>::length(id));
  }
  HANDLE vendor = Open(u"Col05");
  ASSERT_NE(vendor, nullptr);
  HID_COLLECTION_INFORMATION info{};
  ASSERT_EQ(Control(vendor, IOCTL_HID_GET_COLLECTION_INFORMATION, nullptr, 0, &info, sizeof info), STATUS_SUCCESS);
  EXPECT_EQ(info.VendorID, 0x4454);
  EXPECT_EQ(info.ProductID, 0x5449);
  EXPECT_EQ(info.VersionNumber, 0x0101);
  struct StringCase {
    ULONG code;
    std::u16string text;
  };
  const StringCase strings[] = {{IOCTL_HID_GET_MANUFACTURER_STRING, u"Velkarondo Corporation"},
                                {IOCTL_HID_GET_PRODUCT_STRING, u"Tandor Input Transfer HID Driver"},
                                {IOCTL_HID_GET_SERIALNUMBER_STRING, u"7A6F72766164"}};
  for (const StringCase& s : strings) {
    WCHAR text[64] = {};
    EXPECT_EQ(Control(vendor, s.code, nullptr, 0, text, sizeof text), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(text), s.text);
  }
  // The modes: each below 16; what was set reads back.
  Bytes modes = Feature({0x31, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, modes.data(), kVendorFeature, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(GetFeature(vendor, 0x31), Feature({0x31, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}));
  Bytes bad = Feature({0x31, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, bad.data(), kVendorFeature, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(GetFeature(vendor, 0x31), Feature({0x31, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}));
  // Read-only and write-only features.
  Bytes leds = Feature({0x32, 1, 2, 3, 4});
  EXPECT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, leds.data(), kVendorFeature, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(GetFeature(vendor, 0x33), Bytes{});
  HANDLE touch = Open(u"Col06");
  ASSERT_NE(touch, nullptr);
  EXPECT_EQ(GetFeature(touch, 6, 2), (Bytes{6, 7}));
  // Short buffers never reach the driver's copy.
  Bytes shortPath(100, 0);
  shortPath[0] = 0x30;
  EXPECT_NE(Control(vendor, IOCTL_HID_GET_FEATURE, nullptr, 0, shortPath.data(), 100), STATUS_SUCCESS);
  EXPECT_NE(Control(touch, IOCTL_HID_GET_FEATURE, nullptr, 0, shortPath.data(), 1), STATUS_SUCCESS);
}

TEST_F(VirtualHidTest, AReplacementDescriptorNeedsMaxInputReportSize) {
  const Bytes descriptor = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
                            0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};
  WriteParameter(u"ReportDescriptor", REG_BINARY, descriptor.data(), static_cast<ULONG>(descriptor.size()));
  WriteParameter(u"ReportDescriptorLength", static_cast<ULONG>(descriptor.size()));
  ASSERT_EQ(Plug(), STATUS_SUCCESS);
  EXPECT_TRUE(Interfaces().empty()) << "the start failed";
  TearDown();
  path_.clear();
  driver_ = nullptr;
  WriteParameter(u"MaxInputReportSize", 2);
  ASSERT_EQ(Plug(), STATUS_SUCCESS);
  EXPECT_EQ(Interfaces().size(), 1u);
  registry::ResetHive();
  WriteParameter(u"EnableFunctions", 0);
  TearDown();
  path_.clear();
  driver_ = nullptr;
  ASSERT_EQ(Plug(), STATUS_SUCCESS);
  EXPECT_TRUE(Interfaces().empty()) << "EnableFunctions 0 fails the start";
}

TEST_F(VirtualHidTest, DeliveredKeysReachTheKeyboardAndLedsGoToThePeer) {
  HANDLE vendor = StartConnected();
  ASSERT_NE(vendor, nullptr);
  HANDLE keyboard = Open(u"Col01");
  ASSERT_NE(keyboard, nullptr);
  Bytes down = Key(0x1E, 0);
  EXPECT_EQ(DeliverTo(WaitForRead(), AsEntry(down)), STATUS_SUCCESS);
  EXPECT_EQ(ReadReport(keyboard, 9), (Bytes{1, 0, 0, 0x04, 0, 0, 0, 0, 0}));
  // LEDs go to the peer only while the keyboard is injected.
  UCHAR leds[2] = {1, 0x02};
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(ZwWriteFile(keyboard, nullptr, nullptr, nullptr, &iosb, leds, 2, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_TRUE(Engine().ledFlags.empty());
  Bytes modes = Feature({0x31, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, modes.data(), kVendorFeature, nullptr, 0), STATUS_SUCCESS);
  ASSERT_EQ(ZwWriteFile(keyboard, nullptr, nullptr, nullptr, &iosb, leds, 2, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(Engine().ledFlags, std::vector<USHORT>{KEYBOARD_CAPS_LOCK_ON});
  EXPECT_EQ(GetFeature(vendor, 0x32), Feature({0x32, KEYBOARD_CAPS_LOCK_ON}));
}

TEST_F(VirtualHidTest, ModesLeavingInjectionReleaseWhatIsHeldBeforeNewInput) {
  HANDLE vendor = StartConnected();
  ASSERT_NE(vendor, nullptr);
  Bytes injected = Feature({0x31, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, injected.data(), kVendorFeature, nullptr, 0), STATUS_SUCCESS);
  HANDLE keyboard = Open(u"Col01");
  HANDLE mouse = Open(u"Col02");
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(mouse, nullptr);
  MOUSE_INPUT_DATA press{};
  press.ButtonFlags = MOUSE_LEFT_BUTTON_DOWN;
  Bytes shift = Key(0x2A, 0), button = Entry(TDIT_MSG_MOUSE, &press, sizeof press), a = Key(0x1E, 0);
  EXPECT_EQ(DeliverTo(WaitForRead(), AsEntry(shift)), STATUS_SUCCESS);
  EXPECT_EQ(DeliverTo(WaitForRead(), AsEntry(button)), STATUS_SUCCESS);
  EXPECT_EQ(ReadReport(keyboard, 9), (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadReport(mouse, 5), (Bytes{2, 1, 0, 0, 0}));
  Bytes local = Feature({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, local.data(), kVendorFeature, nullptr, 0), STATUS_SUCCESS);
  // The engine offers the next key to read after read until one carries it.
  NTSTATUS status = STATUS_RETRY;
  for (int reads = 0; status != STATUS_SUCCESS && reads < 20; ++reads) status = DeliverTo(WaitForRead(), AsEntry(a));
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(ReadReport(mouse, 5), (Bytes{2, 0, 0, 0, 0}));
  EXPECT_EQ(ReadReport(keyboard, 9), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadReport(keyboard, 9), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0})) << "the second round";
  EXPECT_EQ(ReadReport(keyboard, 9), (Bytes{1, 0, 0, 0x04, 0, 0, 0, 0, 0})) << "the key that waited";
}

TEST_F(VirtualHidTest, TouchFramesReachTheCollectionTheirDeviceNumberIsBoundTo) {
  WriteParameter(u"EnableFunctions", 0xFFFFFFFF);
  WriteParameter(u"MaxTouchDevices", 2);
  HANDLE vendor = StartConnected();
  ASSERT_NE(vendor, nullptr);
  HANDLE second = Open(u"Col07");
  ASSERT_NE(second, nullptr);
  Bytes bind = Feature({0x33, 7, 9});
  ASSERT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, bind.data(), kVendorFeature, nullptr, 0), STATUS_SUCCESS);
  Bytes beyond = Feature({0x33, 9, 4});  // the third collection does not exist: ignored
  ASSERT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, beyond.data(), kVendorFeature, nullptr, 0), STATUS_SUCCESS);
  const Bytes unbound = {4, 1, 0, 0, UCHAR(2 << 4 | 7), 1, 0, 2, 0};
  EXPECT_EQ(DeliverTo(WaitForRead(), AsEntry(Entry(TDIT_MSG_TOUCH, unbound.data(), unbound.size()))), STATUS_SUCCESS);
  const Bytes frame = {9, 1, 0, 0, UCHAR(2 << 4 | 7), 0x00, 0x10, 0x00, 0x08};
  EXPECT_EQ(DeliverTo(WaitForRead(), AsEntry(Entry(TDIT_MSG_TOUCH, frame.data(), frame.size()))), STATUS_SUCCESS);
  Bytes expected(52, 0);
  expected[0] = 7;
  std::memcpy(&expected[1], &frame[4], 5);
  expected[51] = 1;
  EXPECT_EQ(ReadReport(second, 52), expected) << "the unbound frame reached nobody";
}

TEST_F(VirtualHidTest, AReadCancelledDuringADeliveryLeavesTheEntryToTheNextRead) {
  HANDLE vendor = StartConnected();
  ASSERT_NE(vendor, nullptr);
  // The engine has taken a read for an entry when the device goes: the class driver cancels its
  // reads, and the removal hands the engine's other reads back.
  PVOID taken = WaitForRead();
  for (HANDLE h : handles_) ZwClose(h);
  handles_.clear();
  ASSERT_EQ(UnplugRootDevice(path_), STATUS_SUCCESS);
  WaitForPnpIdle();
  path_.clear();
  Bytes up = Key(0x1E, KEY_BREAK);
  EXPECT_EQ(DeliverTo(taken, AsEntry(up)), STATUS_CANCELLED) << "the entry goes to the next read";
}

// The keyboard's LED output report {1, Caps Lock} sent to the device itself, as the class driver
// sends a collection's output report.
NTSTATUS WriteLedsTo(PDEVICE_OBJECT fdo) {
  UCHAR leds[2] = {1, 0x02};
  HID_XFER_PACKET packet{leds, sizeof leds, 1};
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_HID_WRITE_REPORT, fdo, &packet, sizeof packet, &packet, sizeof packet,
                                           TRUE, &done, &iosb);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = IoCallDriver(fdo, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = iosb.Status;
  }
  return status;
}

bool SomeoneWaitsOn(KEVENT* event) {
  auto dispatcher = LockDispatcher();
  const LIST_ENTRY* waiters = &event->Header.WaitListHead;
  return waiters->Flink != waiters;
}

void HoldControls(bool hold) {
  std::lock_guard<std::mutex> guard(Engine().lock);
  Engine().holdControls = hold;
  Engine().controlsChanged.notify_all();
}

// A request tdithid is still working on (an LED report on its way to the peer) keeps the device:
// its stop waits until no request is left, its removal until the last has ended.
TEST_F(VirtualHidTest, StopAndRemovalWaitForTheRequestsInProgress) {
  struct Case {
    const char* name;
    bool removal;
  };
  for (const Case& c : {Case{"stop", false}, Case{"removal", true}}) {
    SCOPED_TRACE(c.name);
    HANDLE vendor = StartConnected();
    ASSERT_NE(vendor, nullptr);
    Bytes injected = Feature({0x31, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(Control(vendor, IOCTL_HID_SET_FEATURE, injected.data(), kVendorFeature, nullptr, 0), STATUS_SUCCESS);
    TDIT_HID_DEVICE* device = TditHid.Device;
    ASSERT_NE(device, nullptr);
    // The device object, and the extension in it, outlive the removal for the test's looks.
    PDEVICE_OBJECT fdo = device->Self;
    ObReferenceObject(fdo);
    for (HANDLE h : handles_) ZwClose(h);
    handles_.clear();

    EXPECT_EQ(KeReadStateEvent(&device->Io.IdleEvent), 0) << "the class driver's reads at the engine are in progress";
    HoldControls(true);
    NTSTATUS written = STATUS_PENDING;
    std::thread writer([&] { written = WriteLedsTo(fdo); });
    {
      std::unique_lock<std::mutex> guard(Engine().lock);
      EXPECT_TRUE(Engine().controlsChanged.wait_for(guard, std::chrono::seconds(10), [] { return Engine().heldControls == 1; }));
    }
    std::atomic<bool> done{false};
    NTSTATUS changed = STATUS_PENDING;
    std::thread pnp([&] {
      changed = c.removal ? pnp::RequestDeviceRemoval(path_) : pnp::RequestDeviceRestart(path_);
      done = true;
    });
    KEVENT* awaited = c.removal ? &device->Io.RemoveEvent : &device->Io.IdleEvent;
    EXPECT_TRUE(Eventually([&] { return done || SomeoneWaitsOn(awaited); }));
    EXPECT_FALSE(done) << "the device did not wait for the request";
    HoldControls(false);
    writer.join();
    pnp.join();
    EXPECT_EQ(written, STATUS_SUCCESS);
    EXPECT_EQ(changed, STATUS_SUCCESS);
    if (!c.removal) {
      EXPECT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> guard(Engine().lock);
        return Engine().connected && !Engine().reads.empty();
      })) << "started again, the device connects and its reads reach the engine";
    }
    ObDereferenceObject(fdo);
    TearDown();
    path_.clear();
    driver_ = nullptr;
  }
}

}  // namespace
