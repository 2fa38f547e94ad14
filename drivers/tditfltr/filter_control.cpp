#include "filter_control.h"

#include "filter_devices.h"
#include "io_requests.h"
#include "service_connection.h"
#include "tditfltr_ioctl.h"

namespace {

constexpr ULONG kClientSlots = 4;

typedef struct _CONTROL_EXTENSION {
  ULONG Signature;  // FLT_SIGNATURE
  ULONG Kind;       // FLT_KIND_CONTROL
  KMUTEX ClientMutex;
  PFILE_OBJECT Clients[kClientSlots];
  ULONG ClientCount;
} CONTROL_EXTENSION, *PCONTROL_EXTENSION;

PCONTROL_EXTENSION ExtensionOf(PDEVICE_OBJECT device) { return static_cast<PCONTROL_EXTENSION>(device->DeviceExtension); }

BOOLEAN NamedAsClient(PFILE_OBJECT file) {
  if (file == nullptr) return FALSE;
  UNICODE_STRING expected;
  RtlInitUnicodeString(&expected, TDIT_CLIENT_FILE_NAME);
  return RtlEqualUnicodeString(&file->FileName, &expected, FALSE);
}

BOOLEAN HoldsSlot(PCONTROL_EXTENSION ext, PFILE_OBJECT file) {
  FltLock(&ext->ClientMutex);
  BOOLEAN found = FALSE;
  for (PFILE_OBJECT client : ext->Clients) found = found || (file != nullptr && client == file);
  FltUnlock(&ext->ClientMutex);
  return found;
}

NTSTATUS Create(PCONTROL_EXTENSION ext, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (!NamedAsClient(file)) return CompleteRequest(irp, status, 0);
  FltLock(&ext->ClientMutex);
  for (PFILE_OBJECT& slot : ext->Clients) {
    if (slot != nullptr) continue;
    slot = file;
    ++ext->ClientCount;
    status = STATUS_SUCCESS;
    break;
  }
  FltUnlock(&ext->ClientMutex);
  return CompleteRequest(irp, status, 0);
}

VOID ClearLinkPath() {
  FltLock(&FltState.StateMutex);
  FltState.LinkPath[0] = 0;
  FltUnlock(&FltState.StateMutex);
}

// Close and cleanup alike: a file lets go of its slot once, whichever comes first.
NTSTATUS Release(PCONTROL_EXTENSION ext, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  BOOLEAN released = FALSE;
  BOOLEAN last = FALSE;
  FltLock(&ext->ClientMutex);
  for (PFILE_OBJECT& slot : ext->Clients) {
    if (file == nullptr || slot != file) continue;
    slot = nullptr;
    released = TRUE;
    last = --ext->ClientCount == 0;
    break;
  }
  FltUnlock(&ext->ClientMutex);
  if (last) ClearLinkPath();
  if (released) FltDecideConnection();
  return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS Power(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
    FltState.ControlPower = stack->Parameters.Power.State.DeviceState;
  }
  PoStartNextPowerIrp(irp);
  return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

// One I/O control's buffers.
struct Request {
  PUCHAR buffer;
  ULONG in;
  ULONG out;
  BOOLEAN Set() const { return buffer[0] != 0; }
};

ULONG ReadU32(const Request& r, ULONG offset) {
  ULONG value;
  RtlCopyMemory(&value, r.buffer + offset, sizeof value);
  return value;
}

VOID WriteU32(const Request& r, ULONG offset, ULONG value) { RtlCopyMemory(r.buffer + offset, &value, sizeof value); }

NTSTATUS GetVersion(const Request& r, ULONG_PTR* information) {
  if (r.out < 8) return STATUS_BUFFER_TOO_SMALL;
  RtlZeroMemory(r.buffer, 8);
  r.buffer[0] = 1;
  r.buffer[1] = 1;
  *information = 8;
  return STATUS_SUCCESS;
}

NTSTATUS FilterEnable(const Request& r, ULONG_PTR* information) {
  FLT_STATE& s = FltState;
  if (r.in < 8) return STATUS_BUFFER_TOO_SMALL;
  if (!r.Set()) {
    if (r.out < 8) return STATUS_BUFFER_TOO_SMALL;
    WriteU32(r, 4, s.EnabledMask);
    *information = 8;
    return STATUS_SUCCESS;
  }
  FltLock(&s.StateMutex);
  s.EnabledMask = ReadU32(r, 4) & s.FilterTypes;
  if (s.EnabledMask == 0) {
    s.KeyboardMode = TDIT_MODE_LOCAL;
    s.MouseMode = TDIT_MODE_LOCAL;
    s.TouchMode = TDIT_MODE_LOCAL;
    s.LinkPath[0] = 0;
  }
  FltUnlock(&s.StateMutex);
  FltDecideConnection();
  return STATUS_SUCCESS;
}

// The mode variable of the first class the byte names (0 names the keyboard and the mouse).
volatile ULONG* ModeOfClasses(UCHAR classes) {
  FLT_STATE& s = FltState;
  if (classes == 0) classes = TDIT_CLASS_KEYBOARD | TDIT_CLASS_MOUSE;
  if ((classes & TDIT_CLASS_KEYBOARD) != 0) return &s.KeyboardMode;
  if ((classes & TDIT_CLASS_MOUSE) != 0) return &s.MouseMode;
  if ((classes & TDIT_CLASS_TOUCH) != 0) return &s.TouchMode;
  return nullptr;
}

NTSTATUS InputMode(const Request& r, ULONG_PTR* information) {
  if (r.in < 8) return STATUS_BUFFER_TOO_SMALL;
  volatile ULONG* mode = ModeOfClasses(r.buffer[1]);
  if (mode == nullptr) return STATUS_INVALID_PARAMETER;
  if (!r.Set()) {
    if (r.out < 8) return STATUS_BUFFER_TOO_SMALL;
    WriteU32(r, 4, *mode);
    *information = 8;
    return STATUS_SUCCESS;
  }
  ULONG value = ReadU32(r, 4);
  if (value >= TDIT_MODE_LIMIT) return STATUS_INVALID_PARAMETER;
  FltLock(&FltState.StateMutex);
  *mode = value;
  FltUnlock(&FltState.StateMutex);
  FltDecideConnection();
  return STATUS_SUCCESS;
}

BOOLEAN TerminatedWithin(const UCHAR* text, ULONG size) {
  for (ULONG i = 0; i < size; ++i) {
    if (text[i] == 0) return TRUE;
  }
  return FALSE;
}

NTSTATUS LinkPath(const Request& r, ULONG_PTR* information) {
  FLT_STATE& s = FltState;
  if (r.in < 4 + FLT_PATH_SIZE) return STATUS_BUFFER_TOO_SMALL;
  if (!r.Set()) {
    if (r.out < 4 + FLT_PATH_SIZE) return STATUS_BUFFER_TOO_SMALL;
    FltLock(&s.StateMutex);
    RtlCopyMemory(r.buffer + 4, s.LinkPath, FLT_PATH_SIZE);
    FltUnlock(&s.StateMutex);
    *information = 4 + FLT_PATH_SIZE;
    return STATUS_SUCCESS;
  }
  // Kept only as text that ends within its 260 bytes.
  if (!TerminatedWithin(r.buffer + 4, FLT_PATH_SIZE)) return STATUS_INVALID_PARAMETER;
  FltLock(&s.StateMutex);
  RtlCopyMemory(s.LinkPath, r.buffer + 4, FLT_PATH_SIZE);
  FltUnlock(&s.StateMutex);
  FltDecideConnection();
  return STATUS_SUCCESS;
}

NTSTATUS KeyboardIndicators(const Request& r, ULONG_PTR* information) {
  if (r.in < 8) return STATUS_BUFFER_TOO_SMALL;
  if (!r.Set()) {
    if (r.out < 8) return STATUS_BUFFER_TOO_SMALL;
    RtlCopyMemory(r.buffer + 4, &FltState.Leds, sizeof(USHORT));
    *information = 8;
    return STATUS_SUCCESS;
  }
  USHORT leds;
  RtlCopyMemory(&leds, r.buffer + 4, sizeof leds);
  FltSetLeds(leds);
  return STATUS_SUCCESS;
}

NTSTATUS FilterModes(const Request& r, ULONG_PTR* information) {
  FLT_STATE& s = FltState;
  if (r.in < 16) return STATUS_BUFFER_TOO_SMALL;
  if (!r.Set()) {
    if (r.out < 16) return STATUS_BUFFER_TOO_SMALL;
    WriteU32(r, 4, s.KeyboardMode);
    WriteU32(r, 8, s.MouseMode);
    WriteU32(r, 12, s.TouchMode);
    *information = 16;
    return STATUS_SUCCESS;
  }
  ULONG keyboard = ReadU32(r, 4), mouse = ReadU32(r, 8), touch = ReadU32(r, 12);
  if (keyboard >= TDIT_MODE_LIMIT || mouse >= TDIT_MODE_LIMIT || touch >= TDIT_MODE_LIMIT) return STATUS_INVALID_PARAMETER;
  FltLock(&s.StateMutex);
  s.KeyboardMode = keyboard;
  s.MouseMode = mouse;
  s.TouchMode = touch;
  FltUnlock(&s.StateMutex);
  FltDecideConnection();
  return STATUS_SUCCESS;
}

// The device the request's ANSI path names, under the device-list mutex the caller holds.
PFLT_FILTER_EXTENSION DeviceNamedBy(const Request& r, PWCHAR text) {
  const UCHAR* path = r.buffer + 4;
  if (!TerminatedWithin(path, FLT_PATH_SIZE)) return nullptr;
  USHORT length = 0;
  while (path[length] != 0) {
    text[length] = path[length];
    ++length;
  }
  UNICODE_STRING name{static_cast<USHORT>(length * sizeof(WCHAR)), static_cast<USHORT>(FLT_PATH_SIZE * sizeof(WCHAR)), text};
  return length == 0 ? nullptr : FltFindDeviceLocked(&name);
}

NTSTATUS DeviceUnit(const Request& r, ULONG_PTR* information) {
  if (r.in < TDIT_DEVICE_REQUEST_SIZE) return STATUS_BUFFER_TOO_SMALL;
  if (!r.Set() && r.out < TDIT_DEVICE_REQUEST_SIZE) return STATUS_BUFFER_TOO_SMALL;
  WCHAR text[FLT_PATH_SIZE];
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  FltLock(&FltState.DeviceListMutex);
  PFLT_FILTER_EXTENSION device = DeviceNamedBy(r, text);
  if (device != nullptr && r.Set()) {
    RtlCopyMemory(&device->Unit, r.buffer + 2, sizeof(USHORT));
    // A touch screen's unit is the display number its frames carry.
    device->Touch.DeviceNumber = static_cast<UCHAR>(device->Unit);
    status = STATUS_SUCCESS;
  } else if (device != nullptr) {
    RtlCopyMemory(r.buffer + 2, &device->Unit, sizeof(USHORT));
    *information = TDIT_DEVICE_REQUEST_SIZE;
    status = STATUS_SUCCESS;
  }
  FltUnlock(&FltState.DeviceListMutex);
  return status;
}

NTSTATUS DeviceTouchReport(const Request& r, ULONG_PTR* information) {
  if (r.in < TDIT_DEVICE_REQUEST_SIZE || r.out < TDIT_DEVICE_REQUEST_SIZE) return STATUS_BUFFER_TOO_SMALL;
  if (r.Set()) return STATUS_NOT_IMPLEMENTED;
  WCHAR text[FLT_PATH_SIZE];
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  FltLock(&FltState.DeviceListMutex);
  PFLT_FILTER_EXTENSION device = DeviceNamedBy(r, text);
  if (device != nullptr) {
    r.buffer[2] = (device->Kind & FLT_IS_TOUCH_SCREEN) != 0 ? device->Touch.ReportId : 0;
    *information = TDIT_DEVICE_REQUEST_SIZE;
    status = STATUS_SUCCESS;
  }
  FltUnlock(&FltState.DeviceListMutex);
  return status;
}

NTSTATUS Control(ULONG code, const Request& r, ULONG_PTR* information) {
  switch (code) {
    case IOCTL_TDIT_GET_VERSION: return GetVersion(r, information);
    case IOCTL_TDIT_FILTER_ENABLE: return FilterEnable(r, information);
    case IOCTL_TDIT_INPUT_MODE: return InputMode(r, information);
    case IOCTL_TDIT_LINK_PATH: return LinkPath(r, information);
    case IOCTL_TDIT_KEYBOARD_INDICATORS: return KeyboardIndicators(r, information);
    case IOCTL_TDIT_FILTER_MODES: return FilterModes(r, information);
    case IOCTL_TDIT_DEVICE_UNIT: return DeviceUnit(r, information);
    case IOCTL_TDIT_DEVICE_TOUCH_REPORT: return DeviceTouchReport(r, information);
    default: return STATUS_NOT_SUPPORTED;
  }
}

NTSTATUS DeviceControl(PCONTROL_EXTENSION ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG_PTR information = 0;
  NTSTATUS status = STATUS_NOT_SUPPORTED;
  Request r{static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer), stack->Parameters.DeviceIoControl.InputBufferLength,
            stack->Parameters.DeviceIoControl.OutputBufferLength};
  // Each control checks its lengths before it touches the buffer.
  if (HoldsSlot(ext, stack->FileObject)) status = Control(stack->Parameters.DeviceIoControl.IoControlCode, r, &information);
  if (!NT_SUCCESS(status)) information = 0;
  return CompleteRequest(irp, status, information);
}

}  // namespace

NTSTATUS FltCreateControlDevice() {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, TDIT_FILTER_DEVICE_NAME);
  RtlInitUnicodeString(&link, TDIT_FILTER_DOS_DEVICE_NAME);
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(FltState.Driver, sizeof(CONTROL_EXTENSION), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PCONTROL_EXTENSION ext = ExtensionOf(device);
  RtlZeroMemory(ext, sizeof *ext);
  ext->Signature = FLT_SIGNATURE;
  ext->Kind = FLT_KIND_CONTROL;
  KeInitializeMutex(&ext->ClientMutex, 0);
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  FltState.ControlDevice = device;
  FltState.ControlPower = PowerDeviceD0;
  return STATUS_SUCCESS;
}

VOID FltDeleteControlDevice() {
  PDEVICE_OBJECT device = FltState.ControlDevice;
  if (device == nullptr) return;
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, TDIT_FILTER_DOS_DEVICE_NAME);
  IoDeleteSymbolicLink(&link);
  FltState.ControlDevice = nullptr;
  // Files still open on it keep it, and their requests are still served.
  IoDeleteDevice(device);
}

BOOLEAN FltIsControlDevice(PDEVICE_OBJECT device) {
  auto ext = ExtensionOf(device);
  return ext != nullptr && ext->Signature == FLT_SIGNATURE && (ext->Kind & FLT_KIND_MASK) == FLT_KIND_CONTROL;
}

NTSTATUS NTAPI FltControlDispatch(PDEVICE_OBJECT device, PIRP irp) {
  PCONTROL_EXTENSION ext = ExtensionOf(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE: return Create(ext, irp);
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP: return Release(ext, irp);
    case IRP_MJ_READ:
    case IRP_MJ_WRITE: return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: return DeviceControl(ext, irp);
    case IRP_MJ_POWER: return Power(irp);
    default: return CompleteRequest(irp, STATUS_SUCCESS, 0);
  }
}
