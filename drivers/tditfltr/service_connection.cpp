#include "service_connection.h"

#include "filter_devices.h"
#include "io_requests.h"

namespace {

BOOLEAN Connected() { return FltState.TditSendInput != nullptr; }

// ClientNotify: the service asks for or hands over the LED flags and the modes.
NTSTATUS NTAPI ClientNotify(PTDIT_CHANNEL, PVOID context, ULONG type, ULONG operation, PVOID data, ULONG size) {
  if (context != &FltState) return STATUS_INVALID_PARAMETER;
  FLT_STATE& s = FltState;
  BOOLEAN set = operation == TDIT_NOTIFY_SET;
  if (type == TDIT_NOTIFY_LED_FLAGS && size >= sizeof(USHORT) && data != nullptr) {
    if (set) {
      USHORT leds;
      RtlCopyMemory(&leds, data, sizeof leds);
      FltSetLeds(leds);
    } else {
      RtlCopyMemory(data, &s.Leds, sizeof s.Leds);
    }
  } else if (type == TDIT_NOTIFY_ONE_MODE && size >= sizeof(ULONG) && data != nullptr) {
    ULONG mode = s.KeyboardMode;
    if (set) RtlCopyMemory(&mode, data, sizeof mode);
    if (set && mode < TDIT_MODE_LIMIT) s.KeyboardMode = mode;
    if (!set) RtlCopyMemory(data, &mode, sizeof mode);
  } else if (type == TDIT_NOTIFY_THREE_MODES && size >= 3 * sizeof(ULONG) && data != nullptr) {
    ULONG modes[3] = {s.KeyboardMode, s.MouseMode, s.TouchMode};
    if (!set) {
      RtlCopyMemory(data, modes, sizeof modes);
      return STATUS_SUCCESS;
    }
    RtlCopyMemory(modes, data, sizeof modes);
    if (modes[0] >= TDIT_MODE_LIMIT || modes[1] >= TDIT_MODE_LIMIT || modes[2] >= TDIT_MODE_LIMIT) {
      return STATUS_INVALID_PARAMETER;
    }
    s.KeyboardMode = modes[0];
    s.MouseMode = modes[1];
    s.TouchMode = modes[2];
  }
  return STATUS_SUCCESS;
}

// ClientHotKey: the slots are only kept.
NTSTATUS NTAPI ClientHotKey(PTDIT_CHANNEL, PVOID context, PVOID request, PVOID) {
  if (context != &FltState || request == nullptr) return STATUS_INVALID_PARAMETER;
  auto bytes = static_cast<const UCHAR*>(request);
  ULONG slot = bytes[1];
  if (slot >= FLT_HOT_KEY_SLOTS) return STATUS_INVALID_PARAMETER;
  RtlCopyMemory(FltState.HotKeys[slot], bytes, 16);
  return STATUS_SUCCESS;
}

NTSTATUS OpenService(PFILE_OBJECT* file) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, TDIT_KERNEL_CLIENT_PATH);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK io{};
  NTSTATUS status = ZwCreateFile(&handle, GENERIC_READ | GENERIC_WRITE, &attributes, &io, nullptr, 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF, FILE_SYNCHRONOUS_IO_NONALERT,
                                 nullptr, 0);
  if (!NT_SUCCESS(status)) return status;
  status = ObReferenceObjectByHandle(handle, 0, *IoFileObjectType, KernelMode, reinterpret_cast<PVOID*>(file), nullptr);
  ZwClose(handle);  // the referenced file object is enough; no client slot stays taken
  return status;
}

NTSTATUS Connect() {
  FLT_STATE& s = FltState;
  PFILE_OBJECT file = nullptr;
  NTSTATUS status = OpenService(&file);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT device = IoGetRelatedDeviceObject(file);
  UCHAR version[8] = {};
  status = SendIoControlSync(device, IOCTL_TDIT_GET_VERSION, nullptr, 0, version, sizeof version, FALSE, nullptr);
  if (NT_SUCCESS(status) && (version[0] != TDIT_VERSION_MAJOR || version[1] != TDIT_VERSION_MINOR)) {
    status = STATUS_REVISION_MISMATCH;
  }
  TDIT_CLIENT_INTERFACE record{};
  record.Channel = TDIT_CAPTURE_CHANNEL;
  record.Context = &s;
  record.ClientNotify = ClientNotify;
  record.ClientHotKey = ClientHotKey;
  if (NT_SUCCESS(status)) {
    status = SendIoControlSync(device, IOCTL_TDIT_CONNECT_CLIENT, &record, sizeof record, &record, sizeof record, FALSE,
                               nullptr);
  }
  if (NT_SUCCESS(status) && (record.TditSendInput == nullptr || record.TditDisconnect == nullptr)) {
    status = STATUS_UNSUCCESSFUL;
  }
  if (!NT_SUCCESS(status)) {
    ObDereferenceObject(file);
    return status;
  }
  KIRQL irql;
  KeAcquireSpinLock(&s.ConnectionLock, &irql);
  s.ServiceDevice = device;
  s.ServiceFile = file;
  s.Channel = record.ChannelHandle;
  s.TditDisconnect = record.TditDisconnect;
  s.TditSendControl = record.TditSendControl;
  s.TditSignalHotKey = record.TditSignalHotKey;
  s.Spare = record.DriverReserved;
  s.TditTrackMouse = record.TditTrackMouse;
  s.TditKeyHeld = record.TditKeyHeld;
  s.TditSendInput = record.TditSendInput;
  KeReleaseSpinLock(&s.ConnectionLock, irql);
  return STATUS_SUCCESS;
}

// Under the state mutex.
VOID DisconnectLocked() {
  FLT_STATE& s = FltState;
  KIRQL irql;
  KeAcquireSpinLock(&s.ConnectionLock, &irql);
  TDIT_DISCONNECT disconnect = s.TditDisconnect;
  PTDIT_CHANNEL channel = s.Channel;
  PFILE_OBJECT file = s.ServiceFile;
  s.ServiceDevice = nullptr;
  s.ServiceFile = nullptr;
  s.Channel = nullptr;
  s.TditDisconnect = nullptr;
  s.TditSendControl = nullptr;
  s.TditSendInput = nullptr;
  s.TditSignalHotKey = nullptr;
  s.Spare = nullptr;
  s.TditTrackMouse = nullptr;
  s.TditKeyHeld = nullptr;
  KeReleaseSpinLock(&s.ConnectionLock, irql);
  // No entry point is called after the fields are clear, so the service may go.
  if (disconnect != nullptr) disconnect(channel, &s);
  if (file != nullptr) ObDereferenceObject(file);
  s.Leds = FLT_LEDS_UNKNOWN;
}

}  // namespace

VOID FltDecideConnection() {
  FLT_STATE& s = FltState;
  FltLock(&s.StateMutex);
  BOOLEAN wanted = s.ControlPower == PowerDeviceD0 && s.LinkPath[0] != 0 && s.Unloading == 0;
  if (wanted && !Connected()) wanted = NT_SUCCESS(Connect());
  if (!wanted) DisconnectLocked();
  FltUnlock(&s.StateMutex);
}

VOID FltDisconnect() {
  FltLock(&FltState.StateMutex);
  DisconnectLocked();
  FltUnlock(&FltState.StateMutex);
}

ULONG FltRoutingMode(PFLT_FILTER_EXTENSION ext) {
  FLT_STATE& s = FltState;
  if (!Connected() || FltRoutingOf(ext) != FLT_ROUTING_CAPTURE) return TDIT_MODE_LOCAL;
  if ((ext->Kind & FLT_IS_KEYBOARD) != 0) return s.KeyboardMode;
  if ((ext->Kind & FLT_IS_MOUSE) != 0) return s.MouseMode;
  if ((ext->Kind & FLT_IS_TOUCH_SCREEN) != 0) return s.TouchMode;
  return TDIT_MODE_LOCAL;
}

BOOLEAN FltRouteInput(PFLT_FILTER_EXTENSION ext, PVOID data, ULONG size, UCHAR type) {
  ULONG mode = FltRoutingMode(ext);
  if (mode == TDIT_MODE_SUPPRESS) return TRUE;
  if (mode != TDIT_MODE_REMOTE) return FALSE;
  FLT_STATE& s = FltState;
  TDIT_SEND_DESCRIPTOR send{1, sizeof(TDIT_SEND_DESCRIPTOR), data, size, type};
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  KIRQL irql;
  KeAcquireSpinLock(&s.ConnectionLock, &irql);
  if (s.TditSendInput != nullptr) status = s.TditSendInput(s.Channel, &s, &send);
  KeReleaseSpinLock(&s.ConnectionLock, irql);
  if (!NT_SUCCESS(status)) DbgPrint("tditfltr: input of type %02X not sent (%08lx): it stays local\n", type, status);
  return NT_SUCCESS(status);
}

VOID FltTrackMouse(const MOUSE_INPUT_DATA* records, ULONG count) {
  FLT_STATE& s = FltState;
  KIRQL irql;
  KeAcquireSpinLock(&s.ConnectionLock, &irql);
  if (s.TditTrackMouse != nullptr) s.TditTrackMouse(s.Channel, &s, records, count);
  KeReleaseSpinLock(&s.ConnectionLock, irql);
}

VOID FltKeyHeld(ULONG down) {
  FLT_STATE& s = FltState;
  KIRQL irql;
  KeAcquireSpinLock(&s.ConnectionLock, &irql);
  if (s.TditKeyHeld != nullptr) s.TditKeyHeld(s.Channel, &s, down);
  KeReleaseSpinLock(&s.ConnectionLock, irql);
}
