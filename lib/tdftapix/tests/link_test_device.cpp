#include "lib/tdftapix/tests/link_test_device.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include <wdm.h>

#include "tdbus_guid.h"
#include "lib/tdftapix/tdft_brand_number.h"
#include "lib/tdftapix/tdft_usb_socket.h"
#include "platform/kernel/device_interface.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "testkit/forward_and_wait.h"

namespace tdft_test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr char16_t kService[] = u"tdtlink";

struct DeviceExtension {
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  PDEVICE_OBJECT pdo;
  UNICODE_STRING interfaceName;
};

// The far end and the requests waiting on it. IRP queues are kept under the spin lock (their
// cancel routines run at DISPATCH_LEVEL); the record of writes under the mutex.
// What the far end sends and the reads waiting for it.
struct Stream {
  std::deque<PIRP> reads;
  std::deque<std::vector<BYTE>> transfers;
  size_t frontTaken = 0;  // bytes of the front transfer already read
};

struct FarEnd {
  KSPIN_LOCK queueLock;
  Stream common;  // every channel but DmaSet0
  Stream frames;  // DmaSet0
  std::deque<PIRP> heldWrites;
  std::deque<PIRP> heldControls;
  bool gone = false;
  FarEndBehaviour behaviour;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<BYTE>> writes;
  std::vector<ULONG> controls;
  std::vector<std::pair<ULONG, std::vector<BYTE>>> controlInputs;
  std::vector<std::u16string> displaysOpened;
  size_t refusedFrameReads = 0;
  DeviceExtension* device = nullptr;
};
FarEnd* theFarEnd = nullptr;
PDRIVER_OBJECT theDriver = nullptr;

void Notify() {
  std::lock_guard<std::mutex> hold(theFarEnd->lock);
  theFarEnd->changed.notify_all();
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Takes the first request of `queue` whose cancel routine could still be cleared.
PIRP TakeRequest(std::deque<PIRP>& queue) {
  while (!queue.empty()) {
    PIRP irp = queue.front();
    queue.pop_front();
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) return irp;
  }
  return nullptr;
}

// Moves front transfers into waiting reads while both are there.
void ServeReads(Stream& stream) {
  while (true) {
    PIRP irp = nullptr;
    ULONG moved = 0;
    KIRQL irql;
    KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
    if (!stream.transfers.empty()) irp = TakeRequest(stream.reads);
    if (irp != nullptr) {
      const std::vector<BYTE>& front = stream.transfers.front();
      const size_t left = front.size() - stream.frontTaken;
      const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
      moved = length < left ? length : static_cast<ULONG>(left);
      std::memcpy(irp->AssociatedIrp.SystemBuffer, front.data() + stream.frontTaken, moved);
      stream.frontTaken += moved;
      if (stream.frontTaken == front.size()) {
        stream.transfers.pop_front();
        stream.frontTaken = 0;
      }
    }
    KeReleaseSpinLock(&theFarEnd->queueLock, irql);
    if (irp == nullptr) return;
    Complete(irp, STATUS_SUCCESS, moved);
  }
}

// "\DmaSet0" reads what the far end sends on the frame channel.
Stream& StreamOf(PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  const bool frames = file != nullptr && file->FileName.Length == 8 * sizeof(WCHAR) && file->FileName.Buffer[7] == u'0';
  return frames ? theFarEnd->frames : theFarEnd->common;
}

void FailWaiting(NTSTATUS status) {
  while (true) {
    KIRQL irql;
    KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
    PIRP irp = TakeRequest(theFarEnd->common.reads);
    if (irp == nullptr) irp = TakeRequest(theFarEnd->frames.reads);
    if (irp == nullptr) irp = TakeRequest(theFarEnd->heldWrites);
    if (irp == nullptr) irp = TakeRequest(theFarEnd->heldControls);
    KeReleaseSpinLock(&theFarEnd->queueLock, irql);
    if (irp == nullptr) break;
    Complete(irp, status);
  }
  Notify();
}

VOID NTAPI CancelQueued(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL irql;
  KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
  for (std::deque<PIRP>* queue :
       {&theFarEnd->common.reads, &theFarEnd->frames.reads, &theFarEnd->heldWrites, &theFarEnd->heldControls}) {
    for (auto it = queue->begin(); it != queue->end(); ++it) {
      if (*it == irp) {
        queue->erase(it);
        break;
      }
    }
  }
  KeReleaseSpinLock(&theFarEnd->queueLock, irql);
  Complete(irp, STATUS_CANCELLED);
  Notify();
}

NTSTATUS Queue(std::deque<PIRP>& queue, PIRP irp) {
  KIRQL irql;
  KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
  if (theFarEnd->gone) {
    KeReleaseSpinLock(&theFarEnd->queueLock, irql);
    return Complete(irp, STATUS_DELETE_PENDING);
  }
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, CancelQueued);
  queue.push_back(irp);
  KeReleaseSpinLock(&theFarEnd->queueLock, irql);
  return STATUS_PENDING;
}

bool IsDataChannel(PCUNICODE_STRING name) {
  constexpr char16_t kPrefix[] = u"\\DMASET";
  const size_t chars = name->Length / sizeof(WCHAR);
  if (chars != 8) return false;
  for (size_t i = 0; i < 7; ++i) {
    WCHAR c = name->Buffer[i];
    if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
    if (c != kPrefix[i]) return false;
  }
  return name->Buffer[7] >= u'0' && name->Buffer[7] <= u'3';
}

// "\DISP" and two digits: a display slot's channel.
bool IsDisplayChannel(PCUNICODE_STRING name) {
  constexpr char16_t kPrefix[] = u"\\DISP";
  const size_t chars = name->Length / sizeof(WCHAR);
  if (chars != 7) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (name->Buffer[i] != kPrefix[i]) return false;
  }
  return name->Buffer[5] >= u'0' && name->Buffer[5] <= u'9' && name->Buffer[6] >= u'0' && name->Buffer[6] <= u'9';
}

NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT, PIRP irp) {
  if (theFarEnd->gone) return Complete(irp, STATUS_DELETE_PENDING);
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (IsDisplayChannel(&file->FileName)) {
    std::lock_guard<std::mutex> hold(theFarEnd->lock);
    theFarEnd->displaysOpened.emplace_back(file->FileName.Buffer + 1, file->FileName.Length / sizeof(WCHAR) - 1);
    return Complete(irp, STATUS_SUCCESS);
  }
  return Complete(irp, IsDataChannel(&file->FileName) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND);
}

NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

NTSTATUS NTAPI DispatchRead(PDEVICE_OBJECT, PIRP irp) {
  Stream& stream = StreamOf(irp);
  // The bus driver sends the frames itself in link mode 1 and refuses the frame channel then.
  if (&stream == &theFarEnd->frames && __atomic_load_n(&theFarEnd->behaviour.linkMode, __ATOMIC_ACQUIRE) == 1) {
    {
      std::lock_guard<std::mutex> hold(theFarEnd->lock);
      ++theFarEnd->refusedFrameReads;
    }
    Notify();
    return Complete(irp, STATUS_INVALID_HANDLE);
  }
  const NTSTATUS status = Queue(stream.reads, irp);
  Notify();
  ServeReads(stream);
  return status;
}

NTSTATUS NTAPI DispatchWrite(PDEVICE_OBJECT, PIRP irp) {
  const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  const BYTE* bytes = static_cast<const BYTE*>(irp->AssociatedIrp.SystemBuffer);
  {
    std::lock_guard<std::mutex> hold(theFarEnd->lock);
    theFarEnd->writes.emplace_back(bytes, bytes + length);
    theFarEnd->changed.notify_all();
  }
  if (theFarEnd->behaviour.holdWrites) return Queue(theFarEnd->heldWrites, irp);
  return Complete(irp, STATUS_SUCCESS, length);
}

// Input and output share the system buffer (buffered controls).
NTSTATUS AnswerBrandControl(PIRP irp, ULONG code) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* buffer = static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  const FarEndBehaviour& behaviour = theFarEnd->behaviour;
  if (code == IOCTL_TDBUS_GET_BRAND_ID) {
    if (!NT_SUCCESS(behaviour.brandStatus)) return Complete(irp, behaviour.brandStatus);
    *buffer = behaviour.brand;
    return Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
  }
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) return Complete(irp, STATUS_INVALID_PARAMETER);
  for (const auto& [item, value] : behaviour.eeprom) {
    if (item != *buffer) continue;
    *buffer = value;
    return Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
  }
  return Complete(irp, STATUS_UNSUCCESSFUL);
}

NTSTATUS AnswerU32(PIRP irp, ULONG value) {
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG)) {
    return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  }
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &value, sizeof(value));
  return Complete(irp, STATUS_SUCCESS, sizeof(value));
}

NTSTATUS AnswerDisplayNumber(PIRP irp) {
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) {
    return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  }
  ULONG id = 0;
  std::memcpy(&id, irp->AssociatedIrp.SystemBuffer, sizeof(id));
  for (const auto& [displayId, number] : theFarEnd->behaviour.displayNumbers)
    if (displayId == id) return AnswerU32(irp, number);
  return Complete(irp, STATUS_UNSUCCESSFUL);
}

// The controls the system library sends at its start and at link-mode changes; false for others.
bool AnswerLinkControl(PIRP irp, ULONG code, NTSTATUS& status) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  FarEndBehaviour& behaviour = theFarEnd->behaviour;
  switch (code) {
    case IOCTL_TDBUS_GET_VERSION: {
      if (stack->Parameters.DeviceIoControl.OutputBufferLength < 8) {
        status = Complete(irp, STATUS_BUFFER_TOO_SMALL);
        return true;
      }
      BYTE version[8] = {1, 0};
      std::memcpy(irp->AssociatedIrp.SystemBuffer, version, sizeof(version));
      status = Complete(irp, STATUS_SUCCESS, sizeof(version));
      return true;
    }
    case IOCTL_TDBUS_GET_DEVICE_FLAGS:
      status = AnswerU32(irp, TDBUS_DEVICE_FLAGS);
      return true;
    case IOCTL_TDBUS_GET_LINK_MODE:
      status = NT_SUCCESS(behaviour.linkModeStatus) ? AnswerU32(irp, behaviour.linkMode)
                                                    : Complete(irp, behaviour.linkModeStatus);
      return true;
    case IOCTL_TDBUS_SET_LINK_MODE:
      if (!NT_SUCCESS(behaviour.linkModeStatus)) {
        status = Complete(irp, behaviour.linkModeStatus);
      } else if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) {
        status = Complete(irp, STATUS_BUFFER_TOO_SMALL);
      } else {
        ULONG mode = 0;
        std::memcpy(&mode, irp->AssociatedIrp.SystemBuffer, sizeof(mode));
        __atomic_store_n(&behaviour.linkMode, mode, __ATOMIC_RELEASE);
        status = Complete(irp, STATUS_SUCCESS);
      }
      return true;
    case IOCTL_TDBUS_SET_COMPRESSION:
    case IOCTL_TDBUS_DETACH_DISPLAY:
    case IOCTL_TDBUS_SET_DISPLAY_PARAM:
    case IOCTL_TDBUS_SET_ROTATION:
      status = Complete(irp, STATUS_SUCCESS);
      return true;
    case IOCTL_TDBUS_ATTACH_DISPLAY:
      status = Complete(irp, behaviour.attachStatus);
      return true;
    case IOCTL_TDBUS_GET_DISPLAY_NUMBER:
      status = AnswerDisplayNumber(irp);
      return true;
    default:
      return false;
  }
}

NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  {
    std::lock_guard<std::mutex> hold(theFarEnd->lock);
    theFarEnd->controls.push_back(code);
    const BYTE* in = static_cast<const BYTE*>(irp->AssociatedIrp.SystemBuffer);
    const ULONG inLength = in == nullptr ? 0 : stack->Parameters.DeviceIoControl.InputBufferLength;
    theFarEnd->controlInputs.emplace_back(code, std::vector<BYTE>(in, in + inLength));
  }
  NTSTATUS answered = STATUS_SUCCESS;
  if (AnswerLinkControl(irp, code, answered)) return answered;
  if (code == IOCTL_TDBUS_READ_EEPROM || code == IOCTL_TDBUS_GET_BRAND_ID) return AnswerBrandControl(irp, code);
  if (code != IOCTL_TDBUS_GET_USB_SPEED) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  if (theFarEnd->behaviour.holdControls) {
    const NTSTATUS status = Queue(theFarEnd->heldControls, irp);
    Notify();
    return status;
  }
  if (!NT_SUCCESS(theFarEnd->behaviour.speedStatus)) return Complete(irp, theFarEnd->behaviour.speedStatus);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG)) {
    return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  }
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &theFarEnd->behaviour.speed, sizeof(ULONG));
  return Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
}

void DropInterface(DeviceExtension* ext) {
  if (ext->interfaceName.Buffer == nullptr) return;
  IoSetDeviceInterfaceState(&ext->interfaceName, FALSE);
  RtlFreeUnicodeString(&ext->interfaceName);
}

// The device went: no more requests, the waiting ones fail, the interface goes.
void Gone(DeviceExtension* ext) {
  KIRQL irql;
  KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
  theFarEnd->gone = true;
  KeReleaseSpinLock(&theFarEnd->queueLock, irql);
  DropInterface(ext);
  FailWaiting(STATUS_DELETE_PENDING);
}

NTSTATUS PassDown(DeviceExtension* ext, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ext->lower, irp);
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = tdlink::testing::ForwardAndWait(ext->lower, irp);
      if (NT_SUCCESS(status)) {
        status = IoRegisterDeviceInterface(ext->pdo, &GUID_DEVINTERFACE_TDBUS, nullptr, &ext->interfaceName);
      }
      if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&ext->interfaceName, TRUE);
      return Complete(irp, status);
    }
    case IRP_MN_SURPRISE_REMOVAL:
      Gone(ext);
      return PassDown(ext, irp);
    case IRP_MN_REMOVE_DEVICE: {
      Gone(ext);
      const NTSTATUS status = PassDown(ext, irp);
      IoDetachDevice(ext->lower);
      theFarEnd->device = nullptr;
      IoDeleteDevice(ext->self);
      return status;
    }
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
      return PassDown(ext, irp);
    default:
      IoSkipCurrentIrpStackLocation(irp);
      return IoCallDriver(ext->lower, irp);
  }
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(ext->lower, irp);
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  *ext = DeviceExtension{device, IoAttachDeviceToDeviceStack(device, pdo), pdo, {}};
  device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  theFarEnd->device = ext;
  return STATUS_SUCCESS;
}

VOID NTAPI Unload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchClose;
  driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  return STATUS_SUCCESS;
}

}  // namespace

LinkTestDevice::LinkTestDevice() {
  using namespace platform::kernel::pnp;
  platform::kernel::registry::ResetHive();
  theFarEnd = new FarEnd();
  KeInitializeSpinLock(&theFarEnd->queueLock);
  EXPECT_EQ(platform::kernel::LoadDriver(kService, DriverEntry,
                                         u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdtlink", &theDriver),
            STATUS_SUCCESS);
  EXPECT_EQ(InstallDriverForId(u"ROOT\\TDTLINK", DriverBinding{kService, {}, {}, {}, u"Test link device"}),
            STATUS_SUCCESS);
  RootDeviceTraits traits;
  traits.deviceId = u"ROOT\\TDTLINK";
  traits.instanceId = u"0000";
  traits.hardwareIds = {u"ROOT\\TDTLINK"};
  EXPECT_EQ(AddRootDevice(traits, &m_instancePath), STATUS_SUCCESS);
  WaitForPnpIdle();
  if (theFarEnd->device == nullptr || theFarEnd->device->interfaceName.Buffer == nullptr) {
    ADD_FAILURE() << "the link device did not start";
    return;
  }
  const UNICODE_STRING& name = theFarEnd->device->interfaceName;
  m_interfacePath.assign(name.Buffer, name.Length / sizeof(WCHAR));
  m_interfacePath[1] = u'\\';  // "\??\" in the kernel is "\\?\" in user mode
}

LinkTestDevice::~LinkTestDevice() {
  platform::kernel::pnp::UnplugRootDevice(m_instancePath);
  platform::kernel::pnp::WaitForPnpIdle();
  if (theDriver != nullptr) { EXPECT_EQ(platform::kernel::UnloadDriver(theDriver), STATUS_SUCCESS); }
  theDriver = nullptr;
  delete theFarEnd;
  theFarEnd = nullptr;
}

std::u16string LinkTestDevice::ChannelPath(int channel) const {
  return m_interfacePath + u"\\DmaSet" + static_cast<char16_t>(u'0' + channel);
}

FarEndBehaviour& LinkTestDevice::Behaviour() { return theFarEnd->behaviour; }

namespace {

void SendOn(Stream& stream, const std::vector<BYTE>& transfer) {
  KIRQL irql;
  KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
  stream.transfers.push_back(transfer);
  KeReleaseSpinLock(&theFarEnd->queueLock, irql);
  ServeReads(stream);
}

}  // namespace

void LinkTestDevice::Sends(const std::vector<BYTE>& transfer) { SendOn(theFarEnd->common, transfer); }

void LinkTestDevice::SendsFrames(const std::vector<BYTE>& transfer) { SendOn(theFarEnd->frames, transfer); }

bool LinkTestDevice::WaitForFramesTaken() {
  std::unique_lock<std::mutex> hold(theFarEnd->lock);
  return theFarEnd->changed.wait_for(hold, kDeadline, [&] {
    KIRQL irql;
    KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
    const bool taken = theFarEnd->frames.transfers.empty() && !theFarEnd->frames.reads.empty();
    KeReleaseSpinLock(&theFarEnd->queueLock, irql);
    return taken;
  });
}

std::vector<std::vector<BYTE>> LinkTestDevice::Writes() {
  std::lock_guard<std::mutex> hold(theFarEnd->lock);
  return theFarEnd->writes;
}

std::vector<std::u16string> LinkTestDevice::DisplaysOpened() {
  std::lock_guard<std::mutex> hold(theFarEnd->lock);
  return theFarEnd->displaysOpened;
}

std::vector<ULONG> LinkTestDevice::Controls() {
  std::lock_guard<std::mutex> hold(theFarEnd->lock);
  return theFarEnd->controls;
}

std::vector<std::vector<BYTE>> LinkTestDevice::ControlInputs(ULONG code) {
  std::lock_guard<std::mutex> hold(theFarEnd->lock);
  std::vector<std::vector<BYTE>> inputs;
  for (const auto& [each, input] : theFarEnd->controlInputs) {
    if (each == code) inputs.push_back(input);
  }
  return inputs;
}

bool LinkTestDevice::WaitForWrites(size_t count) {
  std::unique_lock<std::mutex> hold(theFarEnd->lock);
  return theFarEnd->changed.wait_for(hold, kDeadline, [&] { return theFarEnd->writes.size() >= count; });
}

void LinkTestDevice::ReleaseWrites() {
  while (true) {
    KIRQL irql;
    KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
    PIRP irp = TakeRequest(theFarEnd->heldWrites);
    KeReleaseSpinLock(&theFarEnd->queueLock, irql);
    if (irp == nullptr) return;
    Complete(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length);
  }
}

void LinkTestDevice::CompleteControls(NTSTATUS status) {
  while (true) {
    KIRQL irql;
    KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
    PIRP irp = TakeRequest(theFarEnd->heldControls);
    KeReleaseSpinLock(&theFarEnd->queueLock, irql);
    if (irp == nullptr) return;
    Complete(irp, status);
  }
}

bool LinkTestDevice::WaitForPendingControls(size_t count) {
  std::unique_lock<std::mutex> hold(theFarEnd->lock);
  return theFarEnd->changed.wait_for(hold, kDeadline, [&] {
    KIRQL irql;
    KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
    const size_t pending = theFarEnd->heldControls.size();
    KeReleaseSpinLock(&theFarEnd->queueLock, irql);
    return pending >= count;
  });
}

size_t LinkTestDevice::PendingReads() {
  KIRQL irql;
  KeAcquireSpinLock(&theFarEnd->queueLock, &irql);
  const size_t count = theFarEnd->common.reads.size();
  KeReleaseSpinLock(&theFarEnd->queueLock, irql);
  return count;
}

bool LinkTestDevice::WaitForPendingReads(size_t count) {
  std::unique_lock<std::mutex> hold(theFarEnd->lock);
  return theFarEnd->changed.wait_for(hold, kDeadline, [&] { return PendingReads() >= count; });
}

bool LinkTestDevice::WaitForRefusedFrameReads(size_t count) {
  std::unique_lock<std::mutex> hold(theFarEnd->lock);
  return theFarEnd->changed.wait_for(hold, kDeadline, [&] { return theFarEnd->refusedFrameReads >= count; });
}

}  // namespace tdft_test
