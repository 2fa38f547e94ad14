#include "testkit/udev_test_client.h"

#include <chrono>
#include <cstring>

#include "platform/base/platform_clock.h"
#include "platform/hal/dma_adapter_control.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pool_control.h"
#include "testkit/usb_link_bench.h"

namespace udev_test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

struct ClientExtension {
  UdevClient* client;
  // The library's extension follows.
};

UdevClient* ClientOf(PDEVICE_OBJECT device) { return static_cast<ClientExtension*>(device->DeviceExtension)->client; }

NTSTATUS NTAPI ClientCallback(PDEVICE_OBJECT context, PUDEV_DESCRIPTOR_SET set) { return ClientOf(context)->OnEvent(set); }

VOID NTAPI ClientUnload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI ClientEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = ClientUnload;
  return STATUS_SUCCESS;
}


}  // namespace

// ---------------------------------------------------------------------------------------------

TestTransfer::TestTransfer(UCHAR index, ULONG length, ULONG flags, size_t offset) : storage(length + offset + 8) {
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  t.EndpointIndex = index;
  t.Buffer = storage.data() + offset;
  t.Length = length;
  t.Flags = flags;
  t.Event = &done;
}

bool TestTransfer::WaitDone() {
  LARGE_INTEGER timeout;
  timeout.QuadPart = -100000000LL * static_cast<LONGLONG>(platform::PlatformClock::TimeScale());  // 10 s real
  return KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------

void UdevClient::CreateClient() {
  ASSERT_EQ(platform::kernel::LoadDriver(u"udevclient", ClientEntry, u"", &driver), STATUS_SUCCESS);
  ULONG size = sizeof(ClientExtension) + UDev_GetSizeofLibraryExtension();
  ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo), STATUS_SUCCESS);
  ASSERT_EQ(IoCreateDevice(driver, size, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo), STATUS_SUCCESS);
  static_cast<ClientExtension*>(fdo->DeviceExtension)->client = this;
  ext = static_cast<PUCHAR>(fdo->DeviceExtension) + sizeof(ClientExtension);
  UDEV_INIT_BLOCK init{sizeof(UDEV_INIT_BLOCK), fdo, pdo, pdo, FALSE};
  ASSERT_EQ(UDev_InitializeLibraryExtension(ext, &init), STATUS_SUCCESS);

  device = {18, 1, 0x0200, 0xFF, 0, 0, 64, 0x1234, 0x5678, 0x0100, 1, 2, 0, 1};
  qualifier = {10, 6, 0x0200, 0xFF, 0, 0, 64, 1, 0};
  std::vector<EndpointLayout> endpoints = {{0x01, 512}, {0x82, 512}};
  fullSpeed = Configuration({{0x01, 64}, {0x82, 64}}, false);
  highSpeed = Configuration(endpoints, false);
  superSpeed = Configuration({{0x01, 1024}, {0x82, 1024}}, true);
  set.ClientContext = fdo;
  set.DeviceDescriptor = &device;
  set.DeviceQualifier = &qualifier;
  set.FullSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(fullSpeed.data());
  set.HighSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(highSpeed.data());
  set.SuperSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(superSpeed.data());
  set.LanguageIds = reinterpret_cast<PUSB_STRING_DESCRIPTOR>(languages.data());
  set.Strings[0] = "Maker";
  set.Strings[1] = "Link bridge";
  set.EventCallback = ClientCallback;
}

void UdevClient::DestroyClient() {
  if (ext != nullptr && !stopped) UDev_StopDevice(ext);
  EXPECT_EQ(platform::kernel::Pool::ReportLeaksOfModule(reinterpret_cast<const void*>(&UDev_GetVersion), "usbdevcore"),
            0u);
  EXPECT_EQ(platform::hal::ReportDmaLeaksOfModule(reinterpret_cast<const void*>(&UDev_GetVersion), "usbdevcore"), 0u);
  if (fdo != nullptr) IoDeleteDevice(fdo);
  if (pdo != nullptr) IoDeleteDevice(pdo);
  if (driver != nullptr) platform::kernel::UnloadDriver(driver);
  fdo = pdo = nullptr;
  driver = nullptr;
  ext = nullptr;
}

void UdevTest::SetUp() {
  ASSERT_TRUE(platform::hal::PlugPciDevice(kWhere, bus));
  host = std::make_unique<HostPort>(chip);
  CreateClient();
}

void UdevTest::TearDown() {
  DestroyClient();
  host.reset();
  platform::hal::UnplugPciDevice(kWhere);
  platform::PlatformClock::SetTimeScale(1.0);
}

std::vector<UCHAR> UdevTest::Resources(bool memory, bool interrupt) const {
  return platform::usbhost::testing::BridgeResources(kWhere, memory, interrupt);
}

NTSTATUS UdevClient::Construct() { return UDev_ConstructDevice(ext, &set); }

void UdevTest::Connect(UsbSpeed speed) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  ASSERT_EQ(UDev_UsbEnable(ext), STATUS_SUCCESS);
  chip.VbusChanged(true);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_ATTACHED));
  chip.BusReset(speed);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_BUS_RESET));
  ControlResult address = host->Control(SetupPacket(0x00, USB_REQUEST_SET_ADDRESS, 5, 0, 0));
  ASSERT_EQ(address.handshake, UsbHandshake::kAck);
  // The host's first control read: it also ends the chip's first-read workaround.
  ControlResult descriptor = host->Control(SetupPacket(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, 18));
  ASSERT_EQ(descriptor.handshake, UsbHandshake::kAck);
}

std::function<NTSTATUS(PUDEV_DESCRIPTOR_SET)> UdevClient::CreatingEndpoints(
    ULONG createFlags, std::function<NTSTATUS(PUDEV_DESCRIPTOR_SET)> next) {
  return [this, createFlags, next](PUDEV_DESCRIPTOR_SET s) -> NTSTATUS {
    if (s->Event != UDEV_EVENT_SET_CONFIGURATION) return next ? next(s) : STATUS_UNSUCCESSFUL;
    endpointHandles.clear();
    for (LONG i = 1; i <= s->EndpointCount; ++i) {
      PVOID handle = nullptr;
      EXPECT_EQ(UDev_EpCreate(ext, static_cast<ULONG>(i), createFlags, &handle), STATUS_SUCCESS);
      endpointHandles.push_back(handle);
    }
    return STATUS_SUCCESS;
  };
}

void UdevTest::Configure(ULONG createFlags) {
  auto previous = onEvent;
  onEvent = CreatingEndpoints(createFlags, previous);
  ASSERT_EQ(host->Control(SetupPacket(0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0)).handshake, UsbHandshake::kAck);
  onEvent = previous;
}

void UdevTest::ConfigureHighSpeedEndpoints(const std::vector<EndpointLayout>& endpoints) {
  highSpeed = Configuration(endpoints, false);
  set.HighSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(highSpeed.data());
  if (set.EnableState == 0) {  // never started
    Connect();
  } else {
    ASSERT_EQ(Construct(), STATUS_SUCCESS);
    ASSERT_EQ(UDev_UsbEnable(ext), STATUS_SUCCESS);
    chip.BusReset(UsbSpeed::kHigh);
    ASSERT_EQ(host->Control(SetupPacket(0x00, USB_REQUEST_SET_ADDRESS, 5, 0, 0)).handshake, UsbHandshake::kAck);
    ASSERT_EQ(host->Control(SetupPacket(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, 18)).handshake,
              UsbHandshake::kAck);
  }
  ASSERT_EQ(host->Control(SetupPacket(0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0)).handshake, UsbHandshake::kAck);
}

void UdevTest::RunDpcHere() {
  KIRQL irql;
  KeRaiseIrql(DISPATCH_LEVEL, &irql);
  UDevAdv_DpcIsr(nullptr, nullptr, nullptr, ext);
  KeLowerIrql(irql);
}

ULONG UdevTest::Indexed(ULONG index) {
  ULONG previous = Reg(0x30);
  chip.WriteRegister(0, 0x30, 4, index);
  ULONG value = Reg(0x34);
  chip.WriteRegister(0, 0x30, 4, previous);
  return value;
}

NTSTATUS UdevClient::OnEvent(PUDEV_DESCRIPTOR_SET s) {
  NTSTATUS status = onEvent ? onEvent(s) : (s->Event == UDEV_EVENT_SET_CONFIGURATION ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
  std::lock_guard<std::mutex> guard(eventsMutex_);
  events_.push_back(s->Event);
  eventsChanged_.notify_all();
  return status;
}

std::vector<ULONG> UdevClient::Events() {
  std::lock_guard<std::mutex> guard(eventsMutex_);
  return events_;
}

size_t UdevClient::CountOf(ULONG code) {
  std::lock_guard<std::mutex> guard(eventsMutex_);
  return static_cast<size_t>(std::count(events_.begin(), events_.end(), code));
}

bool UdevClient::WaitForEvents(ULONG code, size_t count) {
  std::unique_lock<std::mutex> lock(eventsMutex_);
  return eventsChanged_.wait_for(lock, kDeadline, [&] {
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), code)) >= count;
  });
}

}  // namespace udev_test
