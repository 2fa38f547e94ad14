#include "testkit/udev_test_client.h"

#include <chrono>
#include <cstring>

#include "platform/base/platform_clock.h"
#include "platform/hal/dma_adapter.h"
#include "platform/kernel/driver_object.h"
#include "platform/kernel/pool.h"
#include "testkit/usb_link_bench.h"

namespace udev_test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

struct ClientExtension {
  UdevClient* client;
  // The library's extension follows.
};

UdevClient* ClientOf(PDEVICE_OBJECT device) { return static_cast<ClientExtension*>(device->DeviceExtension)->client; }

NTSTATUS ClientCallback(PDEVICE_OBJECT context, PUDEV_DESCRIPTOR_SET set) { return ClientOf(context)->OnEvent(set); }

VOID ClientUnload(PDRIVER_OBJECT) {}

NTSTATUS ClientEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = ClientUnload;
  return STATUS_SUCCESS;
}

void Put16(std::vector<UCHAR>& v, size_t at, USHORT value) {
  v[at] = static_cast<UCHAR>(value);
  v[at + 1] = static_cast<UCHAR>(value >> 8);
}

}  // namespace

std::vector<UCHAR> Configuration(const std::vector<EndpointLayout>& endpoints, bool companions, UCHAR attributes) {
  std::vector<UCHAR> c = {9, 2, 0, 0, 1, 1, 0, attributes, 50, 9, 4, 0, 0, static_cast<UCHAR>(endpoints.size()),
                          0xFF, 0, 0, 0};
  for (const EndpointLayout& e : endpoints) {
    size_t at = c.size();
    c.insert(c.end(), {7, 5, e.address, e.attributes, 0, 0, 0});
    Put16(c, at + 4, e.maxPacket);
    if (companions) c.insert(c.end(), {6, 0x30, e.burst, 0, 0, 0});
  }
  Put16(c, 2, static_cast<USHORT>(c.size()));
  return c;
}

std::array<UCHAR, 8> SetupPacket(UCHAR requestType, UCHAR request, USHORT value, USHORT index, USHORT length) {
  return {requestType,
          request,
          static_cast<UCHAR>(value),
          static_cast<UCHAR>(value >> 8),
          static_cast<UCHAR>(index),
          static_cast<UCHAR>(index >> 8),
          static_cast<UCHAR>(length),
          static_cast<UCHAR>(length >> 8)};
}

// ---------------------------------------------------------------------------------------------

HostPort::HostPort(platform::hw::Usb3380& chip) : chip_(chip) { chip_.SetListener(this); }

HostPort::~HostPort() { chip_.SetListener(nullptr); }

void HostPort::BusPresenceChanged(bool present) {
  std::lock_guard<std::mutex> guard(mutex_);
  present_ = present;
  ++notices_;
  changed_.notify_all();
}

void HostPort::EndpointReady(UCHAR) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++notices_;
  changed_.notify_all();
}

void HostPort::RemoteWakeup() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++remoteWakeups_;
}

int HostPort::RemoteWakeups() {
  std::lock_guard<std::mutex> guard(mutex_);
  return remoteWakeups_;
}

bool HostPort::Present() {
  std::lock_guard<std::mutex> guard(mutex_);
  return present_;
}

// The deadline is for each wait, not for the whole transfer: a large transfer on a loaded machine
// may take longer than it in all, but a device that is moving never leaves a wait that long.
template <class F>
auto HostPort::Retry(F attempt) -> decltype(attempt()) {
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      seen = notices_;
    }
    auto result = attempt();
    if (!result.nak) return result;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kDeadline, [&] { return notices_ != seen; })) {
      ADD_FAILURE() << "the device never became ready";
      return result;
    }
  }
}

UsbHandshake HostPort::Setup(const std::array<UCHAR, 8>& setup) {
  UCHAR packet[8];
  std::memcpy(packet, setup.data(), 8);
  return chip_.Setup(packet);
}

UsbHandshake HostPort::StatusStage() {
  struct R {
    bool nak;
    UsbHandshake h;
  };
  return Retry([&] {
           UsbHandshake h = chip_.StatusStage();
           return R{h == UsbHandshake::kNak, h};
         })
      .h;
}

bool HostPort::Out(UCHAR address, const std::vector<UCHAR>& data) {
  size_t sent = 0;
  struct R {
    bool nak;
    UsbHandshake h;
  };
  R r = Retry([&] {
    platform::hw::UsbOutResult o = chip_.Out(address, data.data() + sent, data.size() - sent);
    sent += o.accepted;
    bool more = o.handshake == UsbHandshake::kNak || (o.handshake == UsbHandshake::kAck && sent < data.size());
    return R{more, o.handshake};
  });
  return r.h == UsbHandshake::kAck && sent == data.size();
}

std::vector<UCHAR> HostPort::In(UCHAR address, size_t length, bool* shortPacket) {
  std::vector<UCHAR> got(length);
  size_t have = 0;
  bool ended = false;
  struct R {
    bool nak;
  };
  Retry([&] {
    platform::hw::UsbInResult in = chip_.In(address, got.data() + have, length - have);
    have += in.length;
    ended = in.shortPacket;
    bool more = (in.handshake == UsbHandshake::kNak || in.handshake == UsbHandshake::kAck) && !ended && have < length;
    return R{more};
  });
  got.resize(have);
  if (shortPacket != nullptr) *shortPacket = ended;
  return got;
}

ControlResult HostPort::Control(const std::array<UCHAR, 8>& setup, const std::vector<UCHAR>& out) {
  ControlResult result;
  EXPECT_EQ(Setup(setup), UsbHandshake::kAck);
  USHORT length = static_cast<USHORT>(setup[6] | setup[7] << 8);
  struct R {
    bool nak;
    UsbHandshake h;
  };
  if (length != 0 && (setup[0] & 0x80)) {
    std::vector<UCHAR> got(length);
    size_t have = 0;
    bool ended = false;
    R r = Retry([&] {
      platform::hw::UsbInResult in = chip_.In(0x80, got.data() + have, length - have);
      have += in.length;
      ended = in.shortPacket;
      bool more = (in.handshake == UsbHandshake::kNak || in.handshake == UsbHandshake::kAck) && !ended && have < length;
      return R{more, in.handshake};
    });
    got.resize(have);
    result.data = got;
    if (r.h == UsbHandshake::kStall) {
      result.handshake = UsbHandshake::kStall;
      return result;
    }
  } else if (!out.empty()) {
    size_t sent = 0;
    R r = Retry([&] {
      platform::hw::UsbOutResult o = chip_.Out(0x00, out.data() + sent, out.size() - sent);
      sent += o.accepted;
      bool more = o.handshake == UsbHandshake::kNak || (o.handshake == UsbHandshake::kAck && sent < out.size());
      return R{more, o.handshake};
    });
    if (r.h == UsbHandshake::kStall) {
      result.handshake = UsbHandshake::kStall;
      return result;
    }
  }
  result.handshake = StatusStage();
  return result;
}

// ---------------------------------------------------------------------------------------------

ULONG ChipBus::ReadRegister(int bar, ULONG offset, int width) {
  ULONG value = chip_.ReadRegister(bar, offset, width);
  std::function<void(ULONG)> hook;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    hook = onRead_;
  }
  if (hook) hook(offset);
  return value;
}

void ChipBus::WriteRegister(int bar, ULONG offset, int width, ULONG value) {
  if (StartsDmaChain(bar, offset, width, value)) ++dmaChainsStarted_;
  chip_.WriteRegister(bar, offset, width, value);
}

void ChipBus::OnRead(std::function<void(ULONG offset)> hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  onRead_ = std::move(hook);
}

bool StartsDmaChain(int bar, ULONG offset, int width, ULONG value) {
  constexpr ULONG kFirstDmaStatus = 0x184, kDmaStride = 0x20, kStart = 1;
  if (bar != 0 || width != 4 || offset < kFirstDmaStatus || offset >= kFirstDmaStatus + 4 * kDmaStride) return false;
  return (offset - kFirstDmaStatus) % kDmaStride == 0 && (value & kStart) != 0;
}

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
