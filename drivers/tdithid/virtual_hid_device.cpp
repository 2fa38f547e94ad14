#include "virtual_hid_device.h"

#include <ntddkbd.h>

#include "hid_features.h"
#include "hid_reads.h"
#include "io_requests.h"
#include "service_parameters.h"
#include "tdit_connection.h"

namespace {

constexpr USHORT kVendorId = 0x4454;
constexpr USHORT kProductId = 0x5449;
constexpr USHORT kVersion = 0x0101;
constexpr ULONG kPnpTag = TD_POOL_TAG('P', 'n', 'P', ' ');
constexpr ULONG kMostTouchDevices = 32;

NTSTATUS CopyOut(PIRP irp, const void* data, ULONG size) {
  if (irp->UserBuffer == nullptr) return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength < size) {
    return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  RtlCopyMemory(irp->UserBuffer, data, size);
  return CompleteRequest(irp, STATUS_SUCCESS, size);
}

// ---- Internal controls ----

const WCHAR* StringText(ULONG id) {
  switch (id & 0xFFFF) {
    case HID_STRING_ID_IMANUFACTURER: return u"Velkarondo Corporation";
    case HID_STRING_ID_IPRODUCT: return u"Tandor Input Transfer HID Driver";
    case HID_STRING_ID_ISERIALNUMBER: return u"7A6F72766164";
    default: return nullptr;
  }
}

// The text and three zero characters.
NTSTATUS GetString(PIRP irp) {
  auto id = static_cast<ULONG>(
      reinterpret_cast<ULONG_PTR>(IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.Type3InputBuffer));
  const WCHAR* text = StringText(id);
  if (text == nullptr) return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
  ULONG characters = 0;
  while (text[characters] != 0) ++characters;
  ULONG size = (characters + 3) * sizeof(WCHAR);
  if (irp->UserBuffer == nullptr) return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength < size) {
    return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  RtlZeroMemory(irp->UserBuffer, size);
  RtlCopyMemory(irp->UserBuffer, text, characters * sizeof(WCHAR));
  return CompleteRequest(irp, STATUS_SUCCESS, size);
}

NTSTATUS GetAttributes(PIRP irp) {
  HID_DEVICE_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  attributes.VendorID = kVendorId;
  attributes.ProductID = kProductId;
  attributes.VersionNumber = kVersion;
  return CopyOut(irp, &attributes, sizeof attributes);
}

USHORT IndicatorFlags(UCHAR ledBits) {
  USHORT flags = 0;
  if (ledBits & 1) flags |= KEYBOARD_NUM_LOCK_ON;
  if (ledBits & 2) flags |= KEYBOARD_CAPS_LOCK_ON;
  if (ledBits & 4) flags |= KEYBOARD_SCROLL_LOCK_ON;
  if (ledBits & 8) flags |= 8;
  return flags;
}

// The keyboard's LED output report: its two bytes are read only when the packet holds them.
NTSTATUS WriteReport(TDIT_HID_DEVICE* device, PIRP irp) {
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength < sizeof(HID_XFER_PACKET)) {
    return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  auto* packet = static_cast<PHID_XFER_PACKET>(irp->UserBuffer);
  if (packet == nullptr || packet->reportBuffer == nullptr || packet->reportBufferLen < 2) {
    return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  if (packet->reportId != 1) return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
  device->LedFlags = IndicatorFlags(packet->reportBuffer[1]);
  TditHidSendLedFlags(device->LedFlags);
  return CompleteRequest(irp, STATUS_SUCCESS, packet->reportBufferLen);
}

NTSTATUS Feature(TDIT_HID_DEVICE* device, PIRP irp, BOOLEAN get) {
  auto* packet = static_cast<PHID_XFER_PACKET>(irp->UserBuffer);
  ULONG_PTR information = 0;
  NTSTATUS status = get ? TditHidGetFeature(device, packet, &information) : TditHidSetFeature(device, packet);
  return CompleteRequest(irp, status, information);
}

// ---- Descriptors ----

ULONG ReadSetting(PCWSTR name, ULONG defaultValue) {
  ULONG value = defaultValue;
  ReadParametersValue(name, sizeof value, &value);
  return value;
}

NTSTATUS BuildReplacementDescriptor(TDIT_HID_DEVICE* device, ULONG length) {
  ULONG largest = ReadSetting(u"MaxInputReportSize", 0);
  if (largest == 0) return STATUS_UNSUCCESSFUL;
  auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, (length + 7) & ~7u, TDIT_HID_POOL_TAG));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(buffer, length);
  ReadParametersValue(u"ReportDescriptor", length, buffer);
  device->ReportDescriptor = buffer;
  device->ReportDescriptorLength = length;
  device->LargestInputReport = largest;
  return STATUS_SUCCESS;
}

NTSTATUS BuildOwnDescriptor(TDIT_HID_DEVICE* device) {
  auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, TDIT_REPORT_DESCRIPTOR_MAX, TDIT_HID_POOL_TAG));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  ULONG largest = 0;
  ULONG length = TditBuildReportDescriptor(device->EnableFunctions, device->MaxTouchDevices, buffer, &largest);
  if (length == 0) {
    ExFreePoolWithTag(buffer, TDIT_HID_POOL_TAG);
    return STATUS_UNSUCCESSFUL;
  }
  device->ReportDescriptor = buffer;
  device->ReportDescriptorLength = length;
  device->LargestInputReport = largest;
  return STATUS_SUCCESS;
}

VOID FreeDescriptor(TDIT_HID_DEVICE* device) {
  if (device->ReportDescriptor != nullptr) ExFreePoolWithTag(device->ReportDescriptor, TDIT_HID_POOL_TAG);
  device->ReportDescriptor = nullptr;
  device->ReportDescriptorLength = 0;
}

NTSTATUS BuildDescriptors(TDIT_HID_DEVICE* device) {
  FreeDescriptor(device);
  device->EnableFunctions = ReadSetting(u"EnableFunctions", TDIT_HID_DEFAULT_FUNCTIONS);
  if (device->EnableFunctions == 0) return STATUS_UNSUCCESSFUL;
  ULONG touch = ReadSetting(u"MaxTouchDevices", 1);
  device->MaxTouchDevices = touch == 0 ? 1 : touch > kMostTouchDevices ? kMostTouchDevices : touch;
  ULONG fingers = ReadSetting(u"MaxTouchFingers", TDIT_HID_FINGERS);
  device->MaxTouchFingers = fingers == 0 ? 1 : fingers > TDIT_HID_FINGERS ? TDIT_HID_FINGERS : fingers;
  ULONG replacement = ReadSetting(u"ReportDescriptorLength", 0);
  NTSTATUS status = replacement != 0 ? BuildReplacementDescriptor(device, replacement) : BuildOwnDescriptor(device);
  if (!NT_SUCCESS(status)) return status;
  device->HidDescriptor = {9, 0x21, 0x0100, 0, 1, {{0x22, static_cast<USHORT>(device->ReportDescriptorLength)}}};
  return STATUS_SUCCESS;
}

// ---- Plug and Play ----

NTSTATUS NTAPI SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS ForwardAndWait(TDIT_HID_DEVICE* device, PIRP irp, BOOLEAN power) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
  NTSTATUS status = power ? PoCallDriver(device->Lower, irp) : IoCallDriver(device->Lower, irp);
  if (status == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS PassDown(TDIT_HID_DEVICE* device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(device->Lower, irp);
}

VOID WakeUp(TDIT_HID_DEVICE* device) {
  device->PowerState = TDIT_HID_D0;
  TditHidDecideConnection();
  TditHidStartWorker(device);
}

// Disconnects, ends the local reads and the worker: the device stops, goes or sleeps.
VOID Quiesce(TDIT_HID_DEVICE* device) {
  TditHidDecideConnection();
  TditHidCancelLocalReads(device);
  TditHidStartReleaseRounds(2);
  TditHidStopWorker(device);
}

NTSTATUS Start(TDIT_HID_DEVICE* device, PIRP irp) {
  NTSTATUS status = ForwardAndWait(device, irp, FALSE);
  if (NT_SUCCESS(status)) status = BuildDescriptors(device);
  if (NT_SUCCESS(status)) {
    device->PnpState = TditHidStarted;
    TditHid.Device = device;
    WakeUp(device);
  }
  return CompleteRequest(irp, status, 0);
}

NTSTATUS QueryId(TDIT_HID_DEVICE* device, PIRP irp) {
  BUS_QUERY_ID_TYPE type = IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType;
  if (type != BusQueryDeviceID && type != BusQueryHardwareIDs) return PassDown(device, irp);
  static const WCHAR kId[] = u"HID\\TDIT_HID";
  auto* ids = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, 32, kPnpTag));
  if (ids == nullptr) return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  RtlZeroMemory(ids, 32);
  RtlCopyMemory(ids, kId, sizeof kId - sizeof(WCHAR));
  return CompleteRequest(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(ids));
}

// Plug and Play requests come one at a time and are not counted: the one that stops or removes
// the device is the one that waits for the others.
NTSTATUS Leave(TDIT_HID_DEVICE* device, PIRP irp, ULONG state) {
  device->PnpState = state;
  Quiesce(device);
  if (state == TditHidStopped) WaitForIoIdle(&device->Io);
  if (state == TditHidRemoved) {
    if (TditHid.Device == device) TditHid.Device = nullptr;
    irp->IoStatus.Status = STATUS_SUCCESS;
    NTSTATUS status = PassDown(device, irp);
    LeaveIoAndWaitForRemoval(&device->Io);
    FreeDescriptor(device);
    return status;
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(device, irp);
}

NTSTATUS QueryLeave(TDIT_HID_DEVICE* device, PIRP irp, ULONG state) {
  device->PreviousPnpState = device->PnpState;
  device->PnpState = state;
  TditHidDecideConnection();
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(device, irp);
}

NTSTATUS CancelLeave(TDIT_HID_DEVICE* device, PIRP irp) {
  if (device->PnpState == TditHidStopPending || device->PnpState == TditHidRemovePending) {
    device->PnpState = device->PreviousPnpState;
  }
  TditHidDecideConnection();
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(device, irp);
}

NTSTATUS CompleteControl(TDIT_HID_DEVICE* device, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_HID_GET_DEVICE_DESCRIPTOR: return CopyOut(irp, &device->HidDescriptor, sizeof device->HidDescriptor);
    case IOCTL_HID_GET_REPORT_DESCRIPTOR: return CopyOut(irp, device->ReportDescriptor, device->ReportDescriptorLength);
    case IOCTL_HID_WRITE_REPORT: return WriteReport(device, irp);
    case IOCTL_HID_GET_STRING: return GetString(irp);
    case IOCTL_HID_GET_DEVICE_ATTRIBUTES: return GetAttributes(irp);
    case IOCTL_HID_SET_FEATURE: return Feature(device, irp, FALSE);
    case IOCTL_HID_GET_FEATURE: return Feature(device, irp, TRUE);
    default: return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
  }
}

// ---- Power ----

BOOLEAN ToWorkingState(PIO_STACK_LOCATION stack) {
  if (stack->Parameters.Power.Type == DevicePowerState) return stack->Parameters.Power.State.DeviceState == PowerDeviceD0;
  return stack->Parameters.Power.State.SystemState == PowerSystemWorking;
}

NTSTATUS Power(TDIT_HID_DEVICE* device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (device->PnpState == TditHidRemoved) {
    PoStartNextPowerIrp(irp);
    return CompleteRequest(irp, STATUS_DELETE_PENDING, 0);
  }
  if (stack->MinorFunction == IRP_MN_SET_POWER && device->PnpState == TditHidStarted) {
    if (ToWorkingState(stack)) {
      PoStartNextPowerIrp(irp);
      NTSTATUS status = ForwardAndWait(device, irp, TRUE);
      if (NT_SUCCESS(status)) WakeUp(device);
      return CompleteRequest(irp, status, irp->IoStatus.Information);
    }
    device->PowerState = TDIT_HID_SLEEPING;
    Quiesce(device);
  }
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(device->Lower, irp);
}

}  // namespace

NTSTATUS NTAPI TditHidInternalControl(PDEVICE_OBJECT fdo, PIRP irp) {
  TDIT_HID_DEVICE* device = TditHidDeviceOf(fdo);
  EnterIo(&device->Io);
  // A read keeps its count until it completes; every other control completes here.
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode == IOCTL_HID_READ_REPORT) {
    return TditHidRead(device, irp);
  }
  NTSTATUS status = CompleteControl(device, irp);
  LeaveIo(&device->Io);
  return status;
}

NTSTATUS NTAPI TditHidPnp(PDEVICE_OBJECT fdo, PIRP irp) {
  TDIT_HID_DEVICE* device = TditHidDeviceOf(fdo);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: return Start(device, irp);
    case IRP_MN_QUERY_STOP_DEVICE: return QueryLeave(device, irp, TditHidStopPending);
    case IRP_MN_QUERY_REMOVE_DEVICE: return QueryLeave(device, irp, TditHidRemovePending);
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE: return CancelLeave(device, irp);
    case IRP_MN_STOP_DEVICE: return Leave(device, irp, TditHidStopped);
    case IRP_MN_SURPRISE_REMOVAL: return Leave(device, irp, TditHidSurpriseRemoved);
    case IRP_MN_REMOVE_DEVICE: return Leave(device, irp, TditHidRemoved);
    case IRP_MN_QUERY_ID: return QueryId(device, irp);
    default: return PassDown(device, irp);
  }
}

NTSTATUS NTAPI TditHidPower(PDEVICE_OBJECT fdo, PIRP irp) {
  TDIT_HID_DEVICE* device = TditHidDeviceOf(fdo);
  EnterIo(&device->Io);
  NTSTATUS status = Power(device, irp);
  LeaveIo(&device->Io);
  return status;
}

NTSTATUS NTAPI TditHidAddDevice(PDRIVER_OBJECT, PDEVICE_OBJECT fdo) {
  TDIT_HID_DEVICE* device = TditHidDeviceOf(fdo);
  RtlZeroMemory(device, sizeof *device);
  device->Self = fdo;
  device->Lower = static_cast<PHID_DEVICE_EXTENSION>(fdo->DeviceExtension)->NextDeviceObject;
  InitializeListHead(&device->LocalReads);
  KeInitializeSpinLock(&device->LocalLock);
  InitializeIoCount(&device->Io);
  KeInitializeSpinLock(&device->StateLock);
  KeInitializeEvent(&device->WorkerStop, NotificationEvent, FALSE);
  return STATUS_SUCCESS;
}
