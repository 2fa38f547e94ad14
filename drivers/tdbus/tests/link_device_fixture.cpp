#include "drivers/tdbus/tests/link_device_fixture.h"

#include <thread>

#include "platform/base/platform_clock.h"
#include "platform/hw/cable/cable_socket.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/syscall.h"
#include "platform/machine/install_step.h"
#include "platform/machine/installation_image.h"
#include "testkit/condition_poll.h"
#include "testkit/device_interface_access.h"
#include "testkit/driver_unload_wait.h"
#include "testkit/pass_through_filter.h"
#include "testkit/registry_binary_value.h"
#include "build_tree_path.h"

namespace tdbus::testing {

using namespace platform::kernel;
using namespace platform::kernel::pnp;
using platform::usbhost::testing::ScriptedDescriptors;
using platform::usbhost::testing::ScriptedUsbDevice;

namespace {

// kDeadline in platform time at the clock's current scale, as a relative wait.
LARGE_INTEGER RelativeDeadline() { return link_testing::RelativeTimeout(kDeadline); }

constexpr char16_t kFilterService[] = u"tdbusflt";
constexpr char16_t kInstanceKey[] = u"Machine\\System\\CurrentControlSet\\Services\\tdbus\\Parameters\\0000";

// ---- The lower filter ---------------------------------------------------------------------------

struct TransferDelay {
  USBD_PIPE_HANDLE pipe = nullptr;
  ULONG minLength = 0;
  LONGLONG delay100ns = 0;  // 0: none
};

struct FilterState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SentUrb> urbs;
  bool failPowerUp = false;
  TransferDelay delay;
} filterState;

// A transfer the filter holds until its timer expires; a cancel meanwhile is seen by the lower
// driver when the transfer reaches it.
struct HeldTransfer {
  KTIMER timer;
  KDPC dpc;
  PDEVICE_OBJECT device;
  PIRP irp;
};

VOID NTAPI PassHeldTransferDown(PKDPC, PVOID context, PVOID, PVOID) {
  auto* held = static_cast<HeldTransfer*>(context);
  tdlink::testing::PassDown(held->device, held->irp);
  delete held;
}

LONGLONG DelayOf(const SentUrb& sent) {
  std::lock_guard lock(filterState.mutex);
  const TransferDelay& d = filterState.delay;
  bool delayed = d.delay100ns != 0 && sent.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER &&
                 sent.pipe == d.pipe && sent.length >= d.minLength;
  return delayed ? d.delay100ns : 0;
}

NTSTATUS HoldTransfer(PDEVICE_OBJECT device, PIRP irp, LONGLONG delay100ns) {
  auto* held = new HeldTransfer{};
  held->device = device;
  held->irp = irp;
  KeInitializeTimer(&held->timer);
  KeInitializeDpc(&held->dpc, PassHeldTransferDown, held);
  IoMarkIrpPending(irp);
  LARGE_INTEGER due;
  due.QuadPart = -delay100ns;
  KeSetTimer(&held->timer, due, &held->dpc);
  return STATUS_PENDING;
}

NTSTATUS NTAPI FilterInternalControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB) {
    auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
    SentUrb sent{urb->UrbHeader.Function, nullptr, 0};
    if (sent.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
      sent.pipe = urb->UrbBulkOrInterruptTransfer.PipeHandle;
      sent.length = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    }
    {
      std::lock_guard lock(filterState.mutex);
      filterState.urbs.push_back(sent);
      filterState.changed.notify_all();
    }
    if (LONGLONG delay = DelayOf(sent)) return HoldTransfer(device, irp, delay);
  }
  return tdlink::testing::PassDown(device, irp);
}

NTSTATUS NTAPI FilterPower(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  bool powerUp = stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState &&
                 stack->Parameters.Power.State.DeviceState == PowerDeviceD0;
  bool fail = false;
  if (powerUp) {
    std::lock_guard lock(filterState.mutex);
    fail = filterState.failPowerUp;
    filterState.failPowerUp = false;
  }
  if (fail) {
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_UNSUCCESSFUL;
  }
  return tdlink::testing::PassPowerDown(device, irp);
}

NTSTATUS NTAPI FilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = FilterInternalControl;
  driver->MajorFunction[IRP_MJ_POWER] = FilterPower;
  return STATUS_SUCCESS;
}

}  // namespace

// ---- Fixture ------------------------------------------------------------------------------------

void LinkDeviceTest::StartWith(const DeviceOptions& options) {
  TempDrives::SetUp();
  started_ = true;
  registry::ResetHive();
  platform::machine::ConnectKernelToDriveMap();
  {
    std::lock_guard lock(filterState.mutex);
    filterState.urbs.clear();
    filterState.failPowerUp = false;
    filterState.delay = {};
  }
  std::filesystem::path image = C("Windows/System32/drivers/tdbus.sys");
  std::filesystem::create_directories(image.parent_path());
  std::filesystem::copy_file(TDBUS_FILE, image, std::filesystem::copy_options::overwrite_existing);
  platform::machine::ServiceEntry service;
  service.name = u"tdbus";
  ASSERT_EQ(platform::machine::WriteServiceEntry(service), STATUS_SUCCESS);
  if (options.parametersKey) {
    registry::Key parameters;
    ASSERT_EQ(registry::OpenKey(registry::RootKey(), u"Machine\\System\\CurrentControlSet\\Services\\tdbus", &parameters),
              STATUS_SUCCESS);
    ASSERT_EQ(registry::CreateKey(parameters, u"Parameters", false, &parameters, nullptr), STATUS_SUCCESS);
    for (const auto& [name, data] : options.parameters)
      ASSERT_EQ(registry::SetValue(parameters, name, REG_BINARY, data.data(), data.size()), STATUS_SUCCESS);
  }
  ASSERT_EQ(tdlink::testing::LoadFilterDriver(kFilterService, FilterEntry, &filter_), STATUS_SUCCESS);
  ASSERT_EQ(InstallDriverForId(kLinkDeviceId, DriverBinding{u"tdbus", {}, {kFilterService}, {}, u"Link device"}),
            STATUS_SUCCESS);
  interfaceEvents_ = std::make_unique<tdlink::testing::InterfaceEventQueue>(GUID_DEVINTERFACE_TDBUS);
  ASSERT_TRUE(interfaceEvents_->Listening());
  auto [hostFd, deviceFd] = platform::cable::CableSocketPair();
  device_ = std::make_unique<ScriptedUsbDevice>(deviceFd, platform::cable::UsbSpeed::Super, LinkDescriptors(options));
  platform::usbhost::UsbRootHubSettings settings;
  settings.plugAndPlay = true;
  hub_ = std::make_unique<platform::usbhost::UsbRootHub>(hostFd, settings);
}

void LinkDeviceTest::PlugIn(bool expectInterface) {
  device_->Connect();
  if (expectInterface) { ASSERT_TRUE(WaitForInterfaceEvent(true)) << "the link interface did not arrive"; }
}

void LinkDeviceTest::TearDown() {
  if (!started_) return;
  started_ = false;
  platform::PlatformClock::SetTimeScale(1.0);
  hub_.reset();
  device_.reset();
  WaitForPnpIdle();
  interfaceEvents_.reset();
  EXPECT_TRUE(link_testing::WaitUntilUnloaded(u"tdbus", kDeadline)) << "the driver stayed loaded without a device";
  if (filter_ != nullptr) { EXPECT_EQ(UnloadDriver(filter_), STATUS_SUCCESS); }
  filter_ = nullptr;
  TempDrives::TearDown();
}

std::u16string LinkDeviceTest::InstancePath() const {
  DeviceNodeInfo hub;
  if (!QueryDeviceNode(hub_->InstancePath(), &hub) || hub.children.empty()) return {};
  return hub.children.front();
}

PDEVICE_OBJECT LinkDeviceTest::Fdo() const {
  DeviceNodeInfo node;
  if (!QueryDeviceNode(InstancePath(), &node) || node.pdo == nullptr) return nullptr;
  return IoGetAttachedDevice(node.pdo);
}

bool LinkDeviceTest::WaitForInterfaceEvent(bool arrival) {
  tdlink::testing::InterfaceEvent event;
  if (interfaceEvents_->Next(RelativeDeadline(), &event) != STATUS_SUCCESS) return false;
  ULONG expected = arrival ? PnpEventInterfaceArrival : PnpEventInterfaceRemoval;
  if (event.kind != expected) return false;
  if (arrival) interfaceName_ = event.name;
  return true;
}

bool LinkDeviceTest::NoInterfaceEvent() { return interfaceEvents_->NoneWaiting(); }

bool LinkDeviceTest::InterfaceEnabled() const { return tdlink::testing::InterfaceEnabled(interfaceName_); }

NTSTATUS LinkDeviceTest::Open(const std::u16string& channel, HANDLE* file) {
  return tdlink::testing::OpenInterface(interfaceName_ + channel, file);
}

ULONG LinkDeviceTest::ChannelOf(HANDLE file) {
  PVOID object = nullptr;
  if (!NT_SUCCESS(ObReferenceObjectByHandle(file, 0, *IoFileObjectType, UserMode, &object, nullptr))) return ~0u;
  auto channel = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(static_cast<PFILE_OBJECT>(object)->FsContext));
  ObDereferenceObject(object);
  return channel;
}

LinkDeviceTest::Reply LinkDeviceTest::Control(HANDLE file, ULONG code, std::vector<uint8_t> input,
                                              ULONG outputLength) {
  Reply reply;
  reply.output.assign(outputLength, 0xEE);
  IO_STATUS_BLOCK status{};
  status.Status = STATUS_PENDING;
  reply.status = NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &status, code,
                                       input.empty() ? nullptr : input.data(), static_cast<ULONG>(input.size()),
                                       reply.output.empty() ? nullptr : reply.output.data(), outputLength);
  EXPECT_NE(reply.status, STATUS_PENDING) << "every I/O control completes at once";
  if (reply.status == status.Status) reply.information = status.Information;
  return reply;
}

LinkDeviceTest::Reply LinkDeviceTest::KernelControl(ULONG code, std::vector<uint8_t> input, ULONG outputLength) {
  Reply reply;
  reply.output.assign(outputLength, 0xEE);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, Fdo(), input.empty() ? nullptr : input.data(),
                                           static_cast<ULONG>(input.size()),
                                           reply.output.empty() ? nullptr : reply.output.data(), outputLength, FALSE,
                                           &done, &status);
  if (irp == nullptr) {
    ADD_FAILURE() << "no request";
    return reply;
  }
  reply.status = IoCallDriver(Fdo(), irp);
  EXPECT_NE(reply.status, STATUS_PENDING) << "every I/O control completes at once";
  reply.information = status.Information;
  return reply;
}

std::unique_ptr<LinkDeviceTest::Io> LinkDeviceTest::StartRead(HANDLE file, ULONG length) {
  return link_testing::StartRead(file, length);
}

std::unique_ptr<LinkDeviceTest::Io> LinkDeviceTest::StartWrite(HANDLE file, std::vector<uint8_t> data) {
  return link_testing::StartWrite(file, std::move(data));
}

bool LinkDeviceTest::Wait(Io& io) { return link_testing::Wait(io, kDeadline); }

bool LinkDeviceTest::WaitUntil(const std::function<bool()>& condition) {
  return tdlink::testing::PollUntil(condition, kDeadline);
}

bool LinkDeviceTest::WaitForIdle() {
  PDEVICE_EXTENSION extension = Extension();
  return extension != nullptr && WaitUntil([extension] { return extension->OutstandingIO == 1; });
}

std::vector<SentUrb> LinkDeviceTest::SentUrbs() const {
  std::lock_guard lock(filterState.mutex);
  return filterState.urbs;
}

std::vector<ULONG> LinkDeviceTest::TransferLengths(USBD_PIPE_HANDLE pipe) const {
  std::vector<ULONG> lengths;
  for (const SentUrb& urb : SentUrbs())
    if (urb.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER && urb.pipe == pipe) lengths.push_back(urb.length);
  return lengths;
}

bool LinkDeviceTest::WaitForTransfers(USBD_PIPE_HANDLE pipe, size_t count) {
  std::unique_lock lock(filterState.mutex);
  return filterState.changed.wait_for(lock, kDeadline, [&] {
    size_t seen = 0;
    for (const SentUrb& urb : filterState.urbs)
      if (urb.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER && urb.pipe == pipe) ++seen;
    return seen >= count;
  });
}

void LinkDeviceTest::ClearSentUrbs() {
  std::lock_guard lock(filterState.mutex);
  filterState.urbs.clear();
}

void LinkDeviceTest::FailNextPowerUp() {
  std::lock_guard lock(filterState.mutex);
  filterState.failPowerUp = true;
}

void LinkDeviceTest::DelayTransfers(USBD_PIPE_HANDLE pipe, ULONG minLength, std::chrono::milliseconds delay) {
  std::lock_guard lock(filterState.mutex);
  filterState.delay = {pipe, minLength, static_cast<LONGLONG>(delay.count()) * 10'000};
}

std::vector<UCHAR> LinkDeviceTest::InstanceValue(std::u16string_view name) {
  return tdlink::testing::BinaryValue(kInstanceKey, name);
}

}  // namespace tdbus::testing
