#include "input_service_stand_in.h"

#include <wdm.h>

#include "tdit_ioctl.h"
#include "tditfltr_ioctl.h"

using tdit_stand_in::StandInRequest;

namespace {

constexpr ULONG kRecordLimit = 512;
constexpr ULONG kPathBytes = 264;

struct DeviceState {
  PDEVICE_OBJECT device;
  UCHAR linkPath[kPathBytes];
  ULONG modes[3];
  ULONG peerSide;
  ULONG edgeState;
};

DeviceState g_devices[2];
KSPIN_LOCK g_recordLock;
StandInRequest g_records[kRecordLimit];
ULONG g_recordCount;

ULONG ReadU32(const UCHAR* bytes) {
  ULONG value;
  RtlCopyMemory(&value, bytes, sizeof value);
  return value;
}

void Record(ULONG device, ULONG code, const UCHAR* input, ULONG length) {
  KIRQL irql;
  KeAcquireSpinLock(&g_recordLock, &irql);
  if (g_recordCount < kRecordLimit) {
    StandInRequest& r = g_records[g_recordCount++];
    r.device = device;
    r.code = code;
    r.inputLength = length;
    RtlZeroMemory(r.input, sizeof r.input);
    if (input != nullptr) RtlCopyMemory(r.input, input, length < sizeof r.input ? length : sizeof r.input);
  }
  KeReleaseSpinLock(&g_recordLock, irql);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = NT_SUCCESS(status) ? information : 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// An 8-byte {u8 set, 3 pad, u32 value} request: a set stores, a get answers the value.
NTSTATUS ValueRequest(PUCHAR buffer, ULONG in, ULONG out, ULONG* value, ULONG refused, ULONG_PTR* information) {
  if (in < 8) return STATUS_BUFFER_TOO_SMALL;
  if (buffer[0] != 0) {
    if (ReadU32(buffer + 4) == refused) return STATUS_INVALID_PARAMETER;
    *value = ReadU32(buffer + 4);
    return STATUS_SUCCESS;
  }
  if (out < 8) return STATUS_BUFFER_TOO_SMALL;
  RtlCopyMemory(buffer + 4, value, sizeof *value);
  *information = 8;
  return STATUS_SUCCESS;
}

NTSTATUS ServiceControl(DeviceState& s, ULONG code, PUCHAR buffer, ULONG in, ULONG out, ULONG_PTR* information) {
  switch (code) {
    case IOCTL_TDIT_GET_VERSION:
      if (out < 8) return STATUS_BUFFER_TOO_SMALL;
      RtlZeroMemory(buffer, 8);
      buffer[0] = 1;
      buffer[1] = &s == &g_devices[tdit_stand_in::kFilter] ? 1 : 0;
      *information = 8;
      return STATUS_SUCCESS;
    case IOCTL_TDIT_LINK_PATH:
      if (in < kPathBytes) return STATUS_BUFFER_TOO_SMALL;
      if (buffer[0] != 0) {
        RtlCopyMemory(s.linkPath, buffer, kPathBytes);
        return STATUS_SUCCESS;
      }
      if (out < kPathBytes) return STATUS_BUFFER_TOO_SMALL;
      RtlCopyMemory(buffer + 4, s.linkPath + 4, kPathBytes - 4);
      *information = kPathBytes;
      return STATUS_SUCCESS;
    case IOCTL_TDIT_INPUT_MODE:  // {u8 set, u8 classes, 2 pad, u32 mode}: keyboard and mouse
      if (in < 8) return STATUS_BUFFER_TOO_SMALL;
      if (buffer[0] != 0) {
        const ULONG mode = ReadU32(buffer + 4);
        if (mode == tdit_stand_in::kRefusedMode) return STATUS_INVALID_PARAMETER;
        s.modes[0] = s.modes[1] = mode;
        return STATUS_SUCCESS;
      }
      RtlCopyMemory(buffer + 4, &s.modes[1], sizeof(ULONG));
      *information = 8;
      return STATUS_SUCCESS;
    case IOCTL_TDIT_INPUT_MODES:  // {u32 set, keyboard, mouse, touch}
      if (in < 16) return STATUS_BUFFER_TOO_SMALL;
      if (ReadU32(buffer) != 0) {
        for (ULONG i = 0; i < 3; ++i) {
          if (ReadU32(buffer + 4 + 4 * i) == tdit_stand_in::kRefusedMode) return STATUS_INVALID_PARAMETER;
        }
        RtlCopyMemory(s.modes, buffer + 4, sizeof s.modes);
        return STATUS_SUCCESS;
      }
      RtlCopyMemory(buffer + 4, s.modes, sizeof s.modes);
      *information = 16;
      return STATUS_SUCCESS;
    case IOCTL_TDIT_PEER_SIDE:
      return ValueRequest(buffer, in, out, &s.peerSide, tdit_stand_in::kRefusedSide, information);
    case IOCTL_TDIT_EDGE_STATE:
      return ValueRequest(buffer, in, out, &s.edgeState, 0xFFFFFFFF, information);
    case IOCTL_TDIT_CURSOR_POSITION:
      return STATUS_NOT_SUPPORTED;
    default:
      // Anything else is taken; its output, if any, is zeros.
      if (out != 0 && buffer != nullptr) RtlZeroMemory(buffer, out);
      *information = out;
      return STATUS_SUCCESS;
  }
}

NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL) return Complete(irp, STATUS_SUCCESS, 0);
  const ULONG which = device == g_devices[tdit_stand_in::kFilter].device ? tdit_stand_in::kFilter : tdit_stand_in::kService;
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  Record(which, code, in != 0 ? buffer : nullptr, in);
  ULONG_PTR information = 0;
  const NTSTATUS status = ServiceControl(g_devices[which], code, buffer, in, out, &information);
  return Complete(irp, status, information);
}

NTSTATUS CreateDevice(PDRIVER_OBJECT driver, const WCHAR* name, const WCHAR* link, DeviceState* state) {
  UNICODE_STRING deviceName, linkName;
  RtlInitUnicodeString(&deviceName, name);
  RtlInitUnicodeString(&linkName, link);
  NTSTATUS status = IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &state->device);
  if (!NT_SUCCESS(status)) return status;
  status = IoCreateSymbolicLink(&linkName, &deviceName);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(state->device);
    state->device = nullptr;
    return status;
  }
  state->device->Flags |= DO_BUFFERED_IO;
  state->device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

void DeleteDevice(const WCHAR* link, DeviceState* state) {
  if (state->device == nullptr) return;
  UNICODE_STRING linkName;
  RtlInitUnicodeString(&linkName, link);
  IoDeleteSymbolicLink(&linkName);
  IoDeleteDevice(state->device);
  state->device = nullptr;
}

VOID NTAPI Unload(PDRIVER_OBJECT) {
  DeleteDevice(TDIT_FILTER_DOS_DEVICE_NAME, &g_devices[tdit_stand_in::kFilter]);
  DeleteDevice(TDIT_DOS_DEVICE_NAME, &g_devices[tdit_stand_in::kService]);
}

}  // namespace

extern "C" ULONG TditStandInTakeRequests(StandInRequest* out, ULONG max) {
  KIRQL irql;
  KeAcquireSpinLock(&g_recordLock, &irql);
  const ULONG count = g_recordCount < max ? g_recordCount : max;
  RtlCopyMemory(out, g_records, count * sizeof(StandInRequest));
  g_recordCount = 0;
  KeReleaseSpinLock(&g_recordLock, irql);
  return count;
}

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  RtlZeroMemory(g_devices, sizeof g_devices);
  g_recordCount = 0;
  KeInitializeSpinLock(&g_recordLock);
  for (ULONG i = 0; i < IRP_MJ_MAXIMUM_FUNCTION + 1; ++i) driver->MajorFunction[i] = Dispatch;
  driver->DriverUnload = Unload;
  NTSTATUS status = CreateDevice(driver, TDIT_DEVICE_NAME, TDIT_DOS_DEVICE_NAME, &g_devices[tdit_stand_in::kService]);
  if (!NT_SUCCESS(status)) return status;
  status = CreateDevice(driver, TDIT_FILTER_DEVICE_NAME, TDIT_FILTER_DOS_DEVICE_NAME, &g_devices[tdit_stand_in::kFilter]);
  if (!NT_SUCCESS(status)) Unload(driver);
  return status;
}
