#include "drivers/tdbuspci/tests/pci_link_fixture.h"

#include <thread>

#include "drivers/tdbuspci/tests/upper_test_filter.h"
#include "platform/base/platform_clock.h"
#include "platform/hal/bus_interface_standard_control.h"
#include "platform/kernel/cm_resources_control.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/pnp_root_bus.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/syscall.h"
#include "platform/machine/install_step.h"
#include "platform/machine/installation_image.h"
#include "testkit/condition_poll.h"
#include "testkit/driver_unload_wait.h"
#include "testkit/registry_binary_value.h"

namespace tdbuspci::testing {

using namespace platform::kernel;
using namespace platform::kernel::pnp;

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr char16_t kHardwareId[] = u"PCI\\VEN_10B5&DEV_3381";
constexpr char16_t kServiceKey[] = u"Machine\\System\\CurrentControlSet\\Services\\tdbuspci";
constexpr char16_t kInstanceKey[] = u"Machine\\System\\CurrentControlSet\\Services\\tdbuspci\\Parameters\\0000";
// {496B8280-6F25-11D0-BEAF-08002BE2092F}
constexpr GUID kBusInterfaceStandard = {0x496B8280, 0x6F25, 0x11D0, {0xBE, 0xAF, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

LARGE_INTEGER RelativeDeadline() { return link_testing::RelativeTimeout(kDeadline); }

void CopyImage(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The service key's "Parameters", created when missing.
bool OpenParameters(registry::Key* parameters) {
  return registry::OpenKey(registry::RootKey(), kServiceKey, parameters) == STATUS_SUCCESS &&
         registry::CreateKey(*parameters, u"Parameters", false, parameters, nullptr) == STATUS_SUCCESS;
}

}  // namespace

ULONG BridgeSlot::ReadConfig(ULONG offset, int width) {
  ULONG value = chip_.ReadConfig(offset, width);
  if (offset == 0 && width == 4) value = (value & 0xFFFF) | static_cast<ULONG>(options_.deviceId) << 16;
  if (offset == 2 && width == 2) value = options_.deviceId;
  Watched(offset, false);
  return value;
}

void BridgeSlot::WriteConfig(ULONG offset, int width, ULONG value) {
  chip_.WriteConfig(offset, width, value);
  Watched(offset, true);
}

ULONG BridgeSlot::ReadRegister(int bar, ULONG offset, int width) {
  ULONG value = chip_.ReadRegister(bar, offset, width);
  if (options_.legacyLayout && bar == 0 && offset == 0x90 && width == 4) value &= ~(1u << 11);
  return value;
}

void PciLinkTest::SetUp() {
  TempDrives::SetUp();
  BridgeOptions options = Options();
  platform::hw::Usb3380Settings settings;
  settings.eepromThreeByteAddress = options.threeByteEeprom;
  // Every address a two-byte EEPROM takes (16-bit byte addresses), or more than that.
  settings.eeprom.assign(options.threeByteEeprom ? 0x20000 : 0x10000, 0xFF);
  chip = std::make_unique<platform::hw::Usb3380>(settings);
  slot = std::make_unique<BridgeSlot>(*chip, options);
  registry::ResetHive();
  platform::machine::ConnectKernelToDriveMap();
  platform::PlatformClock::SetTimeScale(kTimeScale);
  CopyImage(TDBUSPCI_FILE, C("Windows/System32/drivers/tdbuspci.sys"));
  CopyImage(USBDEVCORE_FILE, C("Windows/System32/drivers/usbdevcore.sys"));
  CopyImage(WDMGENERIC_FILE, C("Windows/System32/drivers/wdmgeneric.sys"));
  platform::machine::ServiceEntry service;
  service.name = u"tdbuspci";
  ASSERT_EQ(platform::machine::WriteServiceEntry(service), STATUS_SUCCESS);
  // The driver keeps its per-instance values below "Parameters", which its installation creates.
  registry::Key parameters;
  ASSERT_TRUE(OpenParameters(&parameters));
  for (const auto& [name, data] : options.parameters) ASSERT_TRUE(SetParameter(name, data));
  std::vector<std::u16string> upperFilters;
  if (options.upperFilter) {
    ASSERT_EQ(LoadUpperFilter(&upperFilter_), STATUS_SUCCESS);
    upperFilters.push_back(kUpperFilterService);
  }
  ASSERT_EQ(InstallDriverForId(kHardwareId, DriverBinding{u"tdbuspci", upperFilters, {}, {}, u"Link adapter"}),
            STATUS_SUCCESS);
  interfaceEvents_ = std::make_unique<tdlink::testing::InterfaceEventQueue>(GUID_DEVINTERFACE_TDBUSPCI);
  ASSERT_TRUE(interfaceEvents_->Listening());

  ASSERT_TRUE(platform::hal::PlugPciDevice(kWhere, *slot));
  plugged_ = true;
  host = std::make_unique<udev_test::HostPort>(*chip);
  platform::hal::PciAssignedResources r = *platform::hal::PciResources(kWhere);
  RootDeviceTraits traits;
  traits.deviceId = u"PCI\\VEN_10B5&DEV_3381&SUBSYS_338110B5&REV_AB";
  traits.instanceId = u"0000";
  traits.hardwareIds = {u"PCI\\VEN_10B5&DEV_3381&SUBSYS_338110B5&REV_AB", kHardwareId};
  traits.resources = BuildResourceList(
      PCIBus, kWhere.bus,
      {MemoryResource(r.bars[0].start, r.bars[0].length),
       InterruptResource(r.interruptLevel, r.interruptVector, r.interruptAffinity, r.interruptLatched, true)});
  bool answers = options.busInterface;
  traits.queryInterface = [this, answers](PIO_STACK_LOCATION stack) -> NTSTATUS {
    if (*stack->Parameters.QueryInterface.InterfaceType == kBusInterfaceStandard) {
      busInterfaceQuerySize = stack->Parameters.QueryInterface.Size;
      busInterfaceQueryVersion = stack->Parameters.QueryInterface.Version;
    }
    if (!answers || *stack->Parameters.QueryInterface.InterfaceType != kBusInterfaceStandard) return STATUS_NOT_SUPPORTED;
    return platform::hal::FillBusInterfaceStandard(
        kWhere, reinterpret_cast<PBUS_INTERFACE_STANDARD>(stack->Parameters.QueryInterface.Interface));
  };
  ASSERT_EQ(AddRootDevice(traits, &path_), STATUS_SUCCESS);
  WaitForPnpIdle();
}

void PciLinkTest::TearDown() {
  // The driver at rest first: a link-state work item that returns its I/O count while the
  // device goes could still be returning into the driver's image when the kernel unloads it.
  if (PDEVICE_OBJECT fdo = Started() ? Fdo() : nullptr) {
    PDEVICE_EXTENSION extension = PciExtension(fdo);
    WaitUntil([extension] { return !extension->TimerArmed && extension->OutstandingIO == 1; });
  }
  if (!path_.empty() && !unplugged_) UnplugRootDevice(path_);
  WaitForPnpIdle();
  interfaceEvents_.reset();
  EXPECT_TRUE(link_testing::WaitUntilUnloaded(u"tdbuspci", kDeadline)) << "the driver stayed loaded without a device";
  if (upperFilter_ != nullptr) { EXPECT_EQ(UnloadDriver(upperFilter_), STATUS_SUCCESS); }
  upperFilter_ = nullptr;
  host.reset();
  if (plugged_) platform::hal::UnplugPciDevice(kWhere);
  platform::PlatformClock::SetTimeScale(1.0);
  TempDrives::TearDown();
}

PDEVICE_OBJECT PciLinkTest::Fdo() const {
  DeviceNodeInfo node;
  if (!QueryDeviceNode(path_, &node) || node.pdo == nullptr) return nullptr;
  return node.pdo->AttachedDevice;
}

bool PciLinkTest::Started() const {
  DeviceNodeInfo node;
  return QueryDeviceNode(path_, &node) && node.state == NodeState::kStarted;
}

void PciLinkTest::Attach(UsbSpeed speed) {
  chip->VbusChanged(true);
  ASSERT_TRUE(WaitUntil([&] { return host->Present(); })) << "the device never came onto the bus";
  PDEVICE_EXTENSION extension = Extension();
  ASSERT_TRUE(WaitUntil([&] { return extension->DescriptorSet->DeviceState == UDEV_DEVICE_ATTACHED; }));
  chip->BusReset(speed);
  ASSERT_EQ(Control(0x00, USB_REQUEST_SET_ADDRESS, 5, 0, 0).handshake, UsbHandshake::kAck);
  ASSERT_EQ(Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, 18).handshake, UsbHandshake::kAck);
}

UsbHandshake PciLinkTest::SetConfiguration(USHORT value) {
  return Control(0x00, USB_REQUEST_SET_CONFIGURATION, value, 0, 0).handshake;
}

void PciLinkTest::LinkUp(UsbSpeed speed) {
  Attach(speed);
  if (HasFatalFailure()) return;
  ASSERT_EQ(SetConfiguration(1), UsbHandshake::kAck);
  ASSERT_TRUE(WaitForInterfaceEvent(true)) << "the link interface did not arrive";
  ASSERT_TRUE(WaitForIdle());
}

udev_test::ControlResult PciLinkTest::Control(UCHAR requestType, UCHAR request, USHORT value, USHORT index,
                                              USHORT length) {
  return host->Control(udev_test::SetupPacket(requestType, request, value, index, length));
}

std::optional<bool> PciLinkTest::NextInterfaceEvent() {
  tdlink::testing::InterfaceEvent event;
  if (interfaceEvents_->Next(RelativeDeadline(), &event) != STATUS_SUCCESS) return std::nullopt;
  if (event.Arrival()) interfaceName_ = event.name;
  return event.Arrival();
}

bool PciLinkTest::WaitForInterfaceEvent(bool arrival) { return NextInterfaceEvent() == arrival; }

bool PciLinkTest::NoInterfaceEvent() { return interfaceEvents_->NoneWaiting(); }

std::vector<bool> PciLinkTest::TakeInterfaceEvents() {
  std::vector<bool> events;
  tdlink::testing::InterfaceEvent event;
  while (interfaceEvents_->Next(LARGE_INTEGER{}, &event) == STATUS_SUCCESS) {
    events.push_back(event.Arrival());
    if (event.Arrival()) interfaceName_ = event.name;
  }
  return events;
}

bool PciLinkTest::InterfaceEnabled() const { return tdlink::testing::InterfaceEnabled(interfaceName_); }

NTSTATUS PciLinkTest::Open(const std::u16string& channel, HANDLE* file) {
  return tdlink::testing::OpenInterface(interfaceName_ + channel, file);
}

NTSTATUS PciLinkTest::Control(HANDLE file, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                              ULONG_PTR* information) {
  IO_STATUS_BLOCK io{};
  NTSTATUS status =
      NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &io, code, const_cast<void*>(in), inLength, out, outLength);
  if (information != nullptr) *information = io.Information;
  return status;
}

NTSTATUS PciLinkTest::KernelControl(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                                    ULONG_PTR* information) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, Fdo(), const_cast<void*>(in), inLength, out, outLength, FALSE, &done,
                                           &io);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = IoCallDriver(Fdo(), irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = io.Status;
  }
  if (information != nullptr) *information = io.Information;
  return status;
}

std::unique_ptr<PciLinkTest::Io> PciLinkTest::StartRead(HANDLE file, ULONG length) {
  return link_testing::StartRead(file, length);
}

std::unique_ptr<PciLinkTest::Io> PciLinkTest::StartWrite(HANDLE file, std::vector<uint8_t> data) {
  return link_testing::StartWrite(file, std::move(data));
}

bool PciLinkTest::Wait(Io& io) { return link_testing::Wait(io, kDeadline); }

bool PciLinkTest::WaitUntil(const std::function<bool()>& condition) {
  return tdlink::testing::PollUntil(condition, kDeadline);
}

bool PciLinkTest::WaitForIdle() {
  PDEVICE_EXTENSION extension = Extension();
  return WaitUntil([extension] { return extension->OutstandingIO == 1; });
}

bool PciLinkTest::SetParameter(const std::u16string& name, const std::vector<UCHAR>& data) {
  registry::Key parameters;
  return OpenParameters(&parameters) &&
         registry::SetValue(parameters, name, REG_BINARY, data.data(), data.size()) == STATUS_SUCCESS;
}

std::vector<UCHAR> PciLinkTest::InstanceValue(std::u16string_view name) {
  return tdlink::testing::BinaryValue(kInstanceKey, name);
}

}  // namespace tdbuspci::testing
