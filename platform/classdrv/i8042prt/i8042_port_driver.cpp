#include "i8042_port_driver.h"

#include <cstring>
#include <map>
#include <mutex>

#include "../inputclass/input_class_drivers.h"
#include "../inputclass/irp_forwarding.h"
#include "../inputclass/port_request_buffers.h"

namespace platform::classdrv {
namespace {

constexpr ULONG kQueueLength = 64;  // records between the interrupt work and the DPC
constexpr SHORT kWheelDelta = 120;

struct PortExtension {
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  PDEVICE_OBJECT pdo;
  BOOLEAN keyboard;
  BOOLEAN connected;
  CONNECT_DATA connect;
  INTERNAL_I8042_HOOK_KEYBOARD keyboardHook;
  INTERNAL_I8042_HOOK_MOUSE mouseHook;
  KSPIN_LOCK lock;
  KDPC dpc;
  // The interrupt work's state.
  KEYBOARD_SCAN_STATE scanState;
  KEYBOARD_INPUT_DATA currentKey;
  MOUSE_STATE mouseState;
  MOUSE_RESET_SUBSTATE resetState;
  UCHAR packet[4];
  UCHAR previousButtons;
  MOUSE_INPUT_DATA currentMouse;
  // Records for the DPC.
  KEYBOARD_INPUT_DATA keys[kQueueLength];
  MOUSE_INPUT_DATA moves[kQueueLength];
  ULONG queued;
  // What the keyboard was told.
  I8042KeyboardState settings;
};

PortExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<PortExtension*>(device->DeviceExtension); }

std::mutex startedLock;
std::map<PDEVICE_OBJECT, PortExtension*>& StartedPorts() {
  static auto* ports = new std::map<PDEVICE_OBJECT, PortExtension*>();
  return *ports;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// ---- the interrupt work (the port's lock held) ----

void QueueKeyLocked(PortExtension* ext) {
  if (ext->queued < kQueueLength) ext->keys[ext->queued++] = ext->currentKey;
}

void QueueMoveLocked(PortExtension* ext) {
  if (ext->queued < kQueueLength) ext->moves[ext->queued++] = ext->currentMouse;
}

VOID NTAPI QueueKeyboardPacket(PVOID context) { QueueKeyLocked(static_cast<PortExtension*>(context)); }
VOID NTAPI QueueMousePacket(PVOID context) { QueueMoveLocked(static_cast<PortExtension*>(context)); }
// Commands to the devices (LEDs, rates) have no effect on the models.
VOID NTAPI IsrWritePort(PVOID, UCHAR) {}
NTSTATUS NTAPI SynchReadPort(PVOID, PUCHAR value, BOOLEAN) {
  *value = 0xFA;  // the device's acknowledgement
  return STATUS_SUCCESS;
}
NTSTATUS NTAPI SynchWritePort(PVOID, UCHAR, BOOLEAN) { return STATUS_SUCCESS; }

void KeyboardByteLocked(PortExtension* ext, UCHAR byte) {
  if (byte == 0xE0 || byte == 0xE1) {
    ext->scanState = byte == 0xE0 ? GotE0 : GotE1;
    return;
  }
  ext->currentKey = KEYBOARD_INPUT_DATA{};
  ext->currentKey.MakeCode = byte & 0x7F;
  ext->currentKey.Flags = static_cast<USHORT>(((byte & 0x80) != 0 ? KEY_BREAK : KEY_MAKE) |
                                              (ext->scanState == GotE0 ? KEY_E0 : 0) |
                                              (ext->scanState == GotE1 ? KEY_E1 : 0));
  ext->scanState = Normal;
  QueueKeyLocked(ext);
}

USHORT ButtonTransitions(UCHAR before, UCHAR now) {
  constexpr USHORT kDown[] = {MOUSE_LEFT_BUTTON_DOWN, MOUSE_RIGHT_BUTTON_DOWN, MOUSE_MIDDLE_BUTTON_DOWN};
  constexpr USHORT kUp[] = {MOUSE_LEFT_BUTTON_UP, MOUSE_RIGHT_BUTTON_UP, MOUSE_MIDDLE_BUTTON_UP};
  USHORT flags = 0;
  for (int b = 0; b < 3; ++b) {
    bool was = (before & (1 << b)) != 0;
    bool is = (now & (1 << b)) != 0;
    if (is && !was) flags |= kDown[b];
    if (was && !is) flags |= kUp[b];
  }
  return flags;
}

LONG SignedMotion(UCHAR value, bool negative) { return negative ? static_cast<LONG>(value) - 256 : value; }

void MouseByteLocked(PortExtension* ext, UCHAR byte) {
  int at = ext->mouseState == MouseIdle ? 0 : ext->mouseState == XMovement ? 1 : ext->mouseState == YMovement ? 2 : 3;
  ext->packet[at] = byte;
  if (at < 3) {
    ext->mouseState = static_cast<MOUSE_STATE>(at + 1);
    return;
  }
  ext->mouseState = MouseIdle;
  UCHAR buttons = ext->packet[0] & 0x07;
  ext->currentMouse = MOUSE_INPUT_DATA{};
  ext->currentMouse.Flags = MOUSE_MOVE_RELATIVE;
  ext->currentMouse.LastX = SignedMotion(ext->packet[1], (ext->packet[0] & 0x10) != 0);
  ext->currentMouse.LastY = -SignedMotion(ext->packet[2], (ext->packet[0] & 0x20) != 0);
  ext->currentMouse.ButtonFlags = ButtonTransitions(ext->previousButtons, buttons);
  ext->currentMouse.RawButtons = buttons;
  auto wheel = static_cast<signed char>(ext->packet[3]);
  if (wheel != 0) {
    ext->currentMouse.ButtonFlags |= MOUSE_WHEEL;
    ext->currentMouse.ButtonData = static_cast<USHORT>(static_cast<SHORT>(-wheel * kWheelDelta));
  }
  ext->previousButtons = buttons;
  QueueMoveLocked(ext);
}

// One byte through the hooked interrupt routine, then the port's own work.
void InterruptByteLocked(PortExtension* ext, UCHAR byte) {
  BOOLEAN keep = TRUE;
  BOOLEAN continueProcessing = TRUE;
  OUTPUT_PACKET output{};
  constexpr UCHAR kOutputBufferFull = 0x01;
  if (ext->keyboard && ext->keyboardHook.IsrRoutine != nullptr) {
    keep = ext->keyboardHook.IsrRoutine(ext->keyboardHook.Context, &ext->currentKey, &output, kOutputBufferFull, &byte,
                                        &continueProcessing, &ext->scanState);
  } else if (!ext->keyboard && ext->mouseHook.IsrRoutine != nullptr) {
    keep = ext->mouseHook.IsrRoutine(ext->mouseHook.Context, &ext->currentMouse, &output, kOutputBufferFull, &byte,
                                     &continueProcessing, &ext->mouseState, &ext->resetState);
  }
  if (!keep || !continueProcessing) return;
  if (ext->keyboard) {
    KeyboardByteLocked(ext, byte);
  } else {
    MouseByteLocked(ext, byte);
  }
}

// The records go to the class driver at DISPATCH_LEVEL.
VOID NTAPI HandRecordsOn(PKDPC, PVOID context, PVOID, PVOID) {
  auto* ext = static_cast<PortExtension*>(context);
  KEYBOARD_INPUT_DATA keys[kQueueLength];
  MOUSE_INPUT_DATA moves[kQueueLength];
  KeAcquireSpinLockAtDpcLevel(&ext->lock);
  ULONG count = ext->queued;
  std::memcpy(keys, ext->keys, sizeof(KEYBOARD_INPUT_DATA) * count);
  std::memcpy(moves, ext->moves, sizeof(MOUSE_INPUT_DATA) * count);
  ext->queued = 0;
  BOOLEAN connected = ext->connected;
  CONNECT_DATA connect = ext->connect;
  KeReleaseSpinLockFromDpcLevel(&ext->lock);
  if (!connected || count == 0) return;
  ULONG consumed = 0;
  if (ext->keyboard) {
    reinterpret_cast<PKEYBOARD_CLASS_SERVICE>(connect.ClassService)(connect.ClassDeviceObject, keys, keys + count, &consumed);
  } else {
    reinterpret_cast<PMOUSE_CLASS_SERVICE>(connect.ClassService)(connect.ClassDeviceObject, moves, moves + count, &consumed);
  }
}

// ---- requests ----

NTSTATUS Connect(PortExtension* ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* data = static_cast<PCONNECT_DATA>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
  if (data == nullptr || stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(CONNECT_DATA))
    return Complete(irp, STATUS_INVALID_PARAMETER);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  NTSTATUS status = STATUS_SHARING_VIOLATION;
  if (!ext->connected) {
    ext->connect = *data;
    ext->connected = TRUE;
    status = STATUS_SUCCESS;
  }
  KeReleaseSpinLock(&ext->lock, irql);
  return Complete(irp, status);
}

KEYBOARD_ATTRIBUTES KeyboardAttributes() {
  KEYBOARD_ATTRIBUTES a{};
  a.KeyboardIdentifier = KEYBOARD_ID{4, 0};  // an enhanced 101/102-key keyboard
  a.KeyboardMode = 1;
  a.NumberOfFunctionKeys = 12;
  a.NumberOfIndicators = 3;
  a.NumberOfKeysTotal = 101;
  a.InputDataQueueLength = kQueueLength;
  a.KeyRepeatMinimum = KEYBOARD_TYPEMATIC_PARAMETERS{0, 2, 250};
  a.KeyRepeatMaximum = KEYBOARD_TYPEMATIC_PARAMETERS{0, 30, 1000};
  return a;
}

NTSTATUS KeyboardRequest(PortExtension* ext, PIRP irp, ULONG code) {
  switch (code) {
    case IOCTL_KEYBOARD_QUERY_ATTRIBUTES:
      return AnswerPortQuery(irp, KeyboardAttributes());
    case IOCTL_KEYBOARD_QUERY_INDICATORS:
      return AnswerPortQuery(irp, KEYBOARD_INDICATOR_PARAMETERS{0, ext->settings.leds});
    case IOCTL_KEYBOARD_QUERY_TYPEMATIC:
      return AnswerPortQuery(irp, ext->settings.typematic);
    case IOCTL_KEYBOARD_SET_INDICATORS: {
      KEYBOARD_INDICATOR_PARAMETERS leds;
      if (!TakePortSetting(irp, &leds)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      ext->settings.leds = leds.LedFlags;
      return Complete(irp, STATUS_SUCCESS);
    }
    case IOCTL_KEYBOARD_SET_TYPEMATIC: {
      KEYBOARD_TYPEMATIC_PARAMETERS typematic;
      if (!TakePortSetting(irp, &typematic)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      ext->settings.typematic = typematic;
      return Complete(irp, STATUS_SUCCESS);
    }
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS NTAPI DispatchInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PortExtension* ext = ExtensionOf(device);
  ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
  switch (code) {
    case IOCTL_INTERNAL_KEYBOARD_CONNECT:
    case IOCTL_INTERNAL_MOUSE_CONNECT:
      return Connect(ext, irp);
    case IOCTL_INTERNAL_KEYBOARD_DISCONNECT:
    case IOCTL_INTERNAL_MOUSE_DISCONNECT:
      return Complete(irp, STATUS_NOT_IMPLEMENTED);
    case IOCTL_INTERNAL_I8042_HOOK_KEYBOARD:
    case IOCTL_INTERNAL_I8042_HOOK_MOUSE:
      // The end of the hook request's way down: the record holds the hooks now.
      return Complete(irp, STATUS_SUCCESS);
    case IOCTL_MOUSE_QUERY_ATTRIBUTES:
      if (ext->keyboard) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
      return AnswerPortQuery(irp, MOUSE_ATTRIBUTES{WHEELMOUSE_I8042_HARDWARE, 3, 100, kQueueLength});
    default:
      if (!ext->keyboard) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
      return KeyboardRequest(ext, irp, code);
  }
}

// ---- Plug and Play ----

// The hook request goes to the top of the stack and down through every filter to the port.
NTSTATUS SendHookRequest(PortExtension* ext, ULONG code, PVOID record, ULONG size) {
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(ext->self);
  NTSTATUS status = SendInternalControlAndWait(top, code, record, size);
  ObDereferenceObject(top);
  return status;
}

NTSTATUS HookTheInterrupt(PortExtension* ext) {
  if (!ext->keyboard) {
    INTERNAL_I8042_HOOK_MOUSE hook{};
    hook.IsrWritePort = IsrWritePort;
    hook.QueueMousePacket = QueueMousePacket;
    hook.CallContext = ext;
    NTSTATUS status = SendHookRequest(ext, IOCTL_INTERNAL_I8042_HOOK_MOUSE, &hook, sizeof hook);
    if (NT_SUCCESS(status)) ext->mouseHook = hook;
    return status;
  }
  INTERNAL_I8042_HOOK_KEYBOARD hook{};
  hook.IsrWritePort = IsrWritePort;
  hook.QueueKeyboardPacket = QueueKeyboardPacket;
  hook.CallContext = ext;
  NTSTATUS status = SendHookRequest(ext, IOCTL_INTERNAL_I8042_HOOK_KEYBOARD, &hook, sizeof hook);
  if (!NT_SUCCESS(status)) return status;
  ext->keyboardHook = hook;
  if (hook.InitializationRoutine == nullptr) return STATUS_SUCCESS;
  BOOLEAN translate = TRUE;
  return hook.InitializationRoutine(hook.Context, ext, SynchReadPort, SynchWritePort, &translate);
}

bool IsKeyboardPdo(PDEVICE_OBJECT pdo) {
  WCHAR ids[256] = {};
  ULONG length = 0;
  if (!NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, sizeof ids - sizeof(WCHAR), ids, &length))) return false;
  return std::u16string_view(ids) == kPs2KeyboardId;
}

void Forget(PortExtension* ext) {
  std::lock_guard<std::mutex> guard(startedLock);
  StartedPorts().erase(ext->pdo);
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  PortExtension* ext = ExtensionOf(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = ForwardAndWait(ext->lower, irp);
      if (NT_SUCCESS(status)) status = HookTheInterrupt(ext);
      if (NT_SUCCESS(status)) {
        std::lock_guard<std::mutex> guard(startedLock);
        StartedPorts()[ext->pdo] = ext;
      }
      return Complete(irp, status, irp->IoStatus.Information);
    }
    case IRP_MN_SURPRISE_REMOVAL:
      Forget(ext);
      break;
    case IRP_MN_REMOVE_DEVICE: {
      Forget(ext);
      // No byte is delivered any more; a DPC already queued has to run out first.
      KeRemoveQueueDpc(&ext->dpc);
      KeFlushQueuedDpcs();
      IoSkipCurrentIrpStackLocation(irp);
      NTSTATUS status = IoCallDriver(ext->lower, irp);
      IoDetachDevice(ext->lower);
      IoDeleteDevice(device);
      return status;
    }
    default:
      break;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ext->lower, irp);
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(ExtensionOf(device)->lower, irp);
}

NTSTATUS NTAPI DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  bool keyboard = IsKeyboardPdo(pdo);
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(PortExtension), nullptr, FILE_DEVICE_8042_PORT, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PortExtension* ext = ExtensionOf(device);
  ext->self = device;
  ext->pdo = pdo;
  ext->keyboard = keyboard;
  ext->scanState = Normal;
  ext->mouseState = MouseIdle;
  ext->settings = I8042KeyboardState{};
  KeInitializeSpinLock(&ext->lock);
  KeInitializeDpc(&ext->dpc, HandRecordsOn, ext);
  ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
  if (ext->lower == nullptr) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

VOID NTAPI Unload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI PortDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS LoadI8042PortDriver(PDRIVER_OBJECT* driver) { return LoadBuiltInDriver(kI8042PortService, PortDriverEntry, driver); }

NTSTATUS DeliverI8042Bytes(PDEVICE_OBJECT pdo, const std::vector<UCHAR>& bytes) {
  std::lock_guard<std::mutex> guard(startedLock);
  auto it = StartedPorts().find(pdo);
  if (it == StartedPorts().end()) return STATUS_DEVICE_NOT_READY;
  PortExtension* ext = it->second;
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  for (UCHAR byte : bytes) InterruptByteLocked(ext, byte);
  KeReleaseSpinLock(&ext->lock, irql);
  KeInsertQueueDpc(&ext->dpc, nullptr, nullptr);
  return STATUS_SUCCESS;
}

bool QueryI8042KeyboardState(PDEVICE_OBJECT pdo, I8042KeyboardState* state) {
  std::lock_guard<std::mutex> guard(startedLock);
  auto it = StartedPorts().find(pdo);
  if (it == StartedPorts().end() || !it->second->keyboard) return false;
  *state = it->second->settings;
  return true;
}

}  // namespace platform::classdrv
