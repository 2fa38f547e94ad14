#include "hid_keyboard_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "../../classdrv/hidclass/hidclass_api.h"
#include "../../classdrv/hidparse/hidpi_api.h"
#include "../inputclass/input_class_drivers.h"
#include "../inputclass/port_request_buffers.h"

namespace platform::classdrv {
namespace {

// Scan code set 1 of the Keyboard page's usages 0x04-0x65; 0xE0xx is an E0 key, 0 none.
constexpr USHORT kScanCodes[] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19,    // a-p
    0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,                                        // q-z
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,                                        // 1-0
    0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34,    // Enter-.
    0x35, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,                // / Caps F1-F12
    0xE037, 0x46, 0 /* Pause */, 0xE052, 0xE047, 0xE049, 0xE053, 0xE04F, 0xE051,                       // PrtSc-PgDn
    0xE04D, 0xE04B, 0xE050, 0xE048,                                                                    // arrows
    0x45, 0xE035, 0x37, 0x4A, 0x4E, 0xE01C, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,      // keypad
    0x52, 0x53, 0x56, 0xE05D};
static_assert(sizeof kScanCodes / sizeof kScanCodes[0] == 0x65 - 0x04 + 1);
// The modifiers, usages 0xE0-0xE7.
constexpr USHORT kModifierScanCodes[] = {0x1D, 0x2A, 0x38, 0xE05B, 0xE01D, 0x36, 0xE038, 0xE05C};
constexpr USHORT kPauseUsage = 0x48;

struct Keyboard {
  PDEVICE_OBJECT self = nullptr;
  PDEVICE_OBJECT lower = nullptr;
  PDEVICE_OBJECT pdo = nullptr;
  KSPIN_LOCK lock;
  CONNECT_DATA connect{};
  bool connected = false;
  // The open collection and its reader.
  HANDLE handle = nullptr;
  PFILE_OBJECT file = nullptr;
  std::vector<UCHAR> preparsed;
  ULONG reportLength = 0;
  std::vector<USAGE> down;
  PVOID thread = nullptr;
  KEYBOARD_INDICATOR_PARAMETERS leds{};
  KEYBOARD_TYPEMATIC_PARAMETERS typematic{0, 31, 250};
};

Keyboard* KeyboardOf(PDEVICE_OBJECT device) { return *static_cast<Keyboard**>(device->DeviceExtension); }

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS Signal(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends a create, cleanup or close of the reader's file to the collection below.
NTSTATUS SendFileRequest(Keyboard* k, UCHAR major) {
  PIRP irp = IoAllocateIrp(k->lower->StackSize, FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = k->file;
  IoSetCompletionRoutine(irp, Signal, &done, TRUE, TRUE, TRUE);
  IoCallDriver(k->lower, irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  NTSTATUS status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

NTSTATUS CollectionControl(Keyboard* k, ULONG code, PVOID out, ULONG outLength) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, k->lower, nullptr, 0, out, outLength, TRUE, &done, &iosb);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = IoCallDriver(k->lower, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = iosb.Status;
  }
  return status;
}

void Send(Keyboard* k, std::vector<KEYBOARD_INPUT_DATA>& records) {
  if (records.empty()) return;
  KIRQL irql;
  KeAcquireSpinLock(&k->lock, &irql);
  CONNECT_DATA connect = k->connect;
  bool connected = k->connected;
  KeReleaseSpinLock(&k->lock, irql);
  if (!connected) return;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  ULONG consumed = 0;
  reinterpret_cast<PKEYBOARD_CLASS_SERVICE>(connect.ClassService)(connect.ClassDeviceObject, records.data(),
                                                                  records.data() + records.size(), &consumed);
  KeLowerIrql(old);
}

void TakeReport(Keyboard* k, std::vector<UCHAR>& report) {
  auto* preparsed = reinterpret_cast<PHIDP_PREPARSED_DATA>(k->preparsed.data());
  ULONG room = HidP_MaxUsageListLength(HidP_Input, HID_USAGE_PAGE_KEYBOARD, preparsed);
  std::vector<USAGE> now(room);
  ULONG n = room;
  if (HidP_GetUsages(HidP_Input, HID_USAGE_PAGE_KEYBOARD, 0, now.data(), &n, preparsed, reinterpret_cast<PCHAR>(report.data()),
                     k->reportLength) != HIDP_STATUS_SUCCESS)
    return;
  now.resize(n);
  // A report with every key slot saying "roll over" tells no change.
  if (std::count(now.begin(), now.end(), USAGE{1}) != 0) return;
  std::vector<KEYBOARD_INPUT_DATA> records;
  auto add = [&](USAGE usage, bool down) {
    for (const KEYBOARD_INPUT_DATA& r : KeyRecordsOfUsage(usage, down)) records.push_back(r);
  };
  // Releases first, so that a key that moved between slots is not released after it is pressed.
  for (USAGE usage : k->down)
    if (std::find(now.begin(), now.end(), usage) == now.end()) add(usage, false);
  std::vector<USAGE> ordered = now;
  std::stable_partition(ordered.begin(), ordered.end(), [](USAGE u) { return u >= 0xE0 && u <= 0xE7; });
  for (USAGE usage : ordered)
    if (std::find(k->down.begin(), k->down.end(), usage) == k->down.end()) add(usage, true);
  k->down = std::move(now);
  Send(k, records);
}

VOID ReadLoop(PVOID context) {
  auto* k = static_cast<Keyboard*>(context);
  std::vector<UCHAR> buffer(k->reportLength);
  for (;;) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    LARGE_INTEGER offset{};
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_READ, k->lower, buffer.data(), k->reportLength, &offset, &done, &iosb);
    if (irp == nullptr) break;
    IoGetNextIrpStackLocation(irp)->FileObject = k->file;
    NTSTATUS status = IoCallDriver(k->lower, irp);
    if (status == STATUS_PENDING) {
      KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
      status = iosb.Status;
    }
    if (!NT_SUCCESS(status)) break;  // the collection went, or the reader is closing
    TakeReport(k, buffer);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

// Opens the collection below: a file on it, the create sent down to the collection itself.
NTSTATUS OpenCollection(Keyboard* k) {
  WCHAR name[128];
  ULONG length = 0;
  NTSTATUS status =
      IoGetDeviceProperty(k->pdo, DevicePropertyPhysicalDeviceObjectName, sizeof name - sizeof(WCHAR), name, &length);
  if (!NT_SUCCESS(status)) return status;
  name[length / sizeof(WCHAR)] = 0;
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, name);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  IO_STATUS_BLOCK iosb{};
  status = ZwCreateFile(&k->handle, GENERIC_READ, &attributes, &iosb, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        FILE_OPEN, 0, nullptr, 0);
  if (!NT_SUCCESS(status)) return status;
  status = ObReferenceObjectByHandle(k->handle, 0, *IoFileObjectType, KernelMode, reinterpret_cast<PVOID*>(&k->file), nullptr);
  if (NT_SUCCESS(status)) status = SendFileRequest(k, IRP_MJ_CREATE);
  HID_COLLECTION_INFORMATION info{};
  if (NT_SUCCESS(status)) status = CollectionControl(k, IOCTL_HID_GET_COLLECTION_INFORMATION, &info, sizeof info);
  if (NT_SUCCESS(status)) {
    k->preparsed.assign(info.DescriptorSize, 0);
    status = CollectionControl(k, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, k->preparsed.data(), info.DescriptorSize);
  }
  HIDP_CAPS caps{};
  if (NT_SUCCESS(status) &&
      HidP_GetCaps(reinterpret_cast<PHIDP_PREPARSED_DATA>(k->preparsed.data()), &caps) != HIDP_STATUS_SUCCESS)
    status = STATUS_DEVICE_CONFIGURATION_ERROR;
  k->reportLength = caps.InputReportByteLength;
  if (NT_SUCCESS(status) && k->reportLength == 0) status = STATUS_DEVICE_CONFIGURATION_ERROR;
  HANDLE thread = nullptr;
  if (NT_SUCCESS(status)) status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, ReadLoop, k);
  if (NT_SUCCESS(status)) {
    ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &k->thread, nullptr);
    ZwClose(thread);
  }
  return status;
}

void CloseCollection(Keyboard* k) {
  if (k->file != nullptr) {
    // The cleanup ends the pending read; the reader then ends.
    SendFileRequest(k, IRP_MJ_CLEANUP);
    if (k->thread != nullptr) {
      KeWaitForSingleObject(k->thread, Executive, KernelMode, FALSE, nullptr);
      ObfDereferenceObject(k->thread);
      k->thread = nullptr;
    }
    SendFileRequest(k, IRP_MJ_CLOSE);
    ObfDereferenceObject(k->file);
    k->file = nullptr;
  }
  if (k->handle != nullptr) ZwClose(k->handle);
  k->handle = nullptr;
  k->down.clear();
}

NTSTATUS ForwardAndWait(Keyboard* k, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, Signal, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(k->lower, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS PassDown(Keyboard* k, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(k->lower, irp);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  Keyboard* k = KeyboardOf(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = ForwardAndWait(k, irp);
      if (NT_SUCCESS(status)) status = OpenCollection(k);
      if (!NT_SUCCESS(status)) CloseCollection(k);
      return Complete(irp, status);
    }
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
      CloseCollection(k);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(k, irp);
    case IRP_MN_REMOVE_DEVICE: {
      CloseCollection(k);
      irp->IoStatus.Status = STATUS_SUCCESS;
      NTSTATUS status = PassDown(k, irp);
      IoDetachDevice(k->lower);
      PDEVICE_OBJECT self = k->self;
      delete k;
      IoDeleteDevice(self);
      return status;
    }
    default: return PassDown(k, irp);
  }
}

NTSTATUS Connect(Keyboard* k, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* data = static_cast<PCONNECT_DATA>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
  if (data == nullptr || stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(CONNECT_DATA))
    return Complete(irp, STATUS_INVALID_PARAMETER);
  KIRQL irql;
  KeAcquireSpinLock(&k->lock, &irql);
  NTSTATUS status = k->connected ? STATUS_SHARING_VIOLATION : STATUS_SUCCESS;
  if (!k->connected) {
    k->connect = *data;
    k->connected = true;
  }
  KeReleaseSpinLock(&k->lock, irql);
  return Complete(irp, status);
}

NTSTATUS DispatchInternalControl(PDEVICE_OBJECT device, PIRP irp) {
  Keyboard* k = KeyboardOf(device);
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_KEYBOARD_CONNECT: return Connect(k, irp);
    case IOCTL_INTERNAL_KEYBOARD_DISCONNECT: return Complete(irp, STATUS_NOT_IMPLEMENTED);
    case IOCTL_KEYBOARD_QUERY_ATTRIBUTES: {
      KEYBOARD_ATTRIBUTES a{};
      a.KeyboardIdentifier = KEYBOARD_ID{0x51, 0};  // a HID keyboard
      a.KeyboardMode = 1;
      a.NumberOfFunctionKeys = 12;
      a.NumberOfIndicators = 3;
      a.NumberOfKeysTotal = 101;
      a.InputDataQueueLength = 1;
      return AnswerPortQuery(irp, a);
    }
    case IOCTL_KEYBOARD_QUERY_INDICATORS: return AnswerPortQuery(irp, k->leds);
    case IOCTL_KEYBOARD_QUERY_TYPEMATIC: return AnswerPortQuery(irp, k->typematic);
    case IOCTL_KEYBOARD_SET_INDICATORS:
      if (!TakePortSetting(irp, &k->leds)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      return Complete(irp, STATUS_SUCCESS);
    case IOCTL_KEYBOARD_SET_TYPEMATIC:
      if (!TakePortSetting(irp, &k->typematic)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      return Complete(irp, STATUS_SUCCESS);
    default: return PassDown(k, irp);
  }
}

NTSTATUS DispatchPassDown(PDEVICE_OBJECT device, PIRP irp) { return PassDown(KeyboardOf(device), irp); }

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(KeyboardOf(device)->lower, irp);
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(Keyboard*), nullptr, FILE_DEVICE_KEYBOARD, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* k = new Keyboard();
  k->self = device;
  k->pdo = pdo;
  KeInitializeSpinLock(&k->lock);
  *static_cast<Keyboard**>(device->DeviceExtension) = k;
  k->lower = IoAttachDeviceToDeviceStack(device, pdo);
  if (k->lower == nullptr) {
    delete k;
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

VOID Unload(PDRIVER_OBJECT) {}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = DispatchPassDown;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

}  // namespace

std::vector<KEYBOARD_INPUT_DATA> KeyRecordsOfUsage(USHORT usage, bool down) {
  auto record = [&](USHORT code, USHORT flags) {
    KEYBOARD_INPUT_DATA r{};
    r.MakeCode = code;
    r.Flags = static_cast<USHORT>(flags | (down ? KEY_MAKE : KEY_BREAK));
    return r;
  };
  if (usage == kPauseUsage) {
    // Pause has no break: its press is the whole sequence.
    if (!down) return {};
    return {record(0x1D, KEY_E1), record(0x45, 0)};
  }
  USHORT code = 0;
  if (usage >= 0x04 && usage <= 0x65) code = kScanCodes[usage - 0x04];
  if (usage >= 0xE0 && usage <= 0xE7) code = kModifierScanCodes[usage - 0xE0];
  if (code == 0) return {};
  if ((code & 0xFF00) == 0xE000) return {record(static_cast<USHORT>(code & 0xFF), KEY_E0)};
  return {record(code, 0)};
}

NTSTATUS LoadHidKeyboardDriver(PDRIVER_OBJECT* driver) { return LoadBuiltInDriver(kHidKeyboardService, DriverEntry, driver); }

}  // namespace platform::classdrv
