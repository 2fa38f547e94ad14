#include "tdit_connection.h"

#include "hid_reads.h"
#include "io_requests.h"
#include "tdit_ioctl.h"

namespace {

BOOLEAN ModesKeepNothingInjected(const ULONG* modes) {
  return modes[0] != kInjected && modes[1] != kInjected && modes[2] != kInjected;
}

NTSTATUS NTAPI ClientNotify(PTDIT_CHANNEL, PVOID context, ULONG type, ULONG operation, PVOID data, ULONG size) {
  if (context != &TditHid || data == nullptr) return STATUS_INVALID_PARAMETER;
  auto* values = static_cast<ULONG*>(data);
  if (type == TDIT_NOTIFY_ONE_MODE && size >= sizeof(ULONG)) {
    if (operation == TDIT_NOTIFY_GET) {
      values[0] = TditHid.Modes[0];
      return STATUS_SUCCESS;
    }
    if (operation != TDIT_NOTIFY_SET) return STATUS_INVALID_PARAMETER;
    if (TditHid.Modes[0] != values[0] || TditHid.Modes[1] != values[0]) {
      TditHid.Modes[0] = TditHid.Modes[1] = values[0];
      KeSetEvent(&TditHid.WorkerEvent, IO_NO_INCREMENT, FALSE);
    }
    return STATUS_SUCCESS;
  }
  if (type == TDIT_NOTIFY_THREE_MODES && size >= 3 * sizeof(ULONG)) {
    if (operation == TDIT_NOTIFY_GET) {
      RtlCopyMemory(values, TditHid.Modes, sizeof TditHid.Modes);
      return STATUS_SUCCESS;
    }
    if (operation != TDIT_NOTIFY_SET) return STATUS_INVALID_PARAMETER;
    if (RtlCompareMemory(values, TditHid.Modes, sizeof TditHid.Modes) != sizeof TditHid.Modes) {
      RtlCopyMemory(TditHid.Modes, values, sizeof TditHid.Modes);
      if (ModesKeepNothingInjected(TditHid.Modes)) TditHidStartReleaseRounds(1);
      KeSetEvent(&TditHid.WorkerEvent, IO_NO_INCREMENT, FALSE);
    }
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_PARAMETER;
}

NTSTATUS NTAPI ClientReset(PTDIT_CHANNEL, PVOID context) {
  if (context != &TditHid) return STATUS_INVALID_PARAMETER;
  TditHidStartReleaseRounds(2);
  return STATUS_SUCCESS;
}

// Opens tditdrv's control device and connects as its inject client; `connection` gets the entry points.
NTSTATUS OpenTditdrv(PFILE_OBJECT* file, TDIT_CLIENT_INTERFACE* connection) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, TDIT_KERNEL_CLIENT_PATH);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  NTSTATUS status = ZwCreateFile(&handle, 0, &attributes, &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 FILE_OPEN_IF, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) return status;
  status = ObReferenceObjectByHandle(handle, 0, *IoFileObjectType, KernelMode, reinterpret_cast<PVOID*>(file), nullptr);
  if (!NT_SUCCESS(status)) {
    ZwClose(handle);
    return status;
  }
  TDIT_CLIENT_INTERFACE& record = *connection;
  RtlZeroMemory(&record, sizeof record);
  record.Channel = TDIT_INJECT_CHANNEL;
  record.Context = &TditHid;
  record.ClientNotify = ClientNotify;
  record.ClientDeliver = TditHidDeliver;
  record.ClientReset = ClientReset;
  status = SendIoControlSync(IoGetRelatedDeviceObject(*file), IOCTL_TDIT_CONNECT_CLIENT, &record, sizeof record, &record,
                             sizeof record, FALSE, nullptr);
  ZwClose(handle);
  if (!NT_SUCCESS(status) || record.TditSubmitRead == nullptr) {
    ObDereferenceObject(*file);
    *file = nullptr;
    return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
  }
  return STATUS_SUCCESS;
}

VOID Connect() {
  PFILE_OBJECT file = nullptr;
  TDIT_CLIENT_INTERFACE record;
  if (!NT_SUCCESS(OpenTditdrv(&file, &record))) return;
  // Readers look at the record only once they see the connection.
  TditHid.Connection = record;
  TditHid.TditFile = file;
  TditHid.Connected = TRUE;
}

VOID Disconnect() {
  if (TditHid.Connected) {
    TditHid.Connected = FALSE;
    TditHid.Connection.TditDisconnect(TditHid.Connection.ChannelHandle, &TditHid);
    ObDereferenceObject(TditHid.TditFile);
    TditHid.TditFile = nullptr;
  }
  RtlZeroMemory(TditHid.Modes, sizeof TditHid.Modes);
}

BOOLEAN ShouldConnect() {
  TDIT_HID_DEVICE* device = TditHid.Device;
  return device != nullptr && device->PnpState == TditHidStarted && device->PowerState == TDIT_HID_D0 &&
         (TditHid.LinkPath[0] != 0 || TditHid.LinkPath[1] != 0);
}

}  // namespace

VOID TditHidDecideConnection() {
  KeWaitForSingleObject(&TditHid.ConnectionMutex, Executive, KernelMode, FALSE, nullptr);
  if (ShouldConnect()) {
    if (!TditHid.Connected) Connect();
  } else {
    Disconnect();
  }
  KeReleaseMutex(&TditHid.ConnectionMutex, FALSE);
  TditHidStartReleaseRounds(2);
}

VOID TditHidSendLedFlags(USHORT flags) {
  if (TditHid.Modes[0] != kInjected || !TditHid.Connected) return;
  const TDIT_CLIENT_INTERFACE& c = TditHid.Connection;
  c.TditSendControl(c.ChannelHandle, &TditHid, TDIT_NOTIFY_LED_FLAGS, TDIT_NOTIFY_SET, &flags, sizeof flags);
}
