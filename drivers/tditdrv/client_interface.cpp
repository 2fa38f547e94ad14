#include "client_interface.h"

#include "edge_detector.h"
#include "service_state.h"
#include "user_events.h"

namespace {

// The channel the handle names, when it names one of the engine's.
PTDIT_CHANNEL KnownChannel(PTDIT_CHANNEL handle, ULONG* index) {
  for (ULONG i = 0; i < 2; ++i) {
    if (handle != nullptr && handle == TditEngineChannel(TditService.Engine, i)) {
      *index = i;
      return handle;
    }
  }
  return nullptr;
}

// A call on `channel` (of index `wanted`) by the client with `context`: STATUS_SUCCESS when the
// handle names that channel and the context is null or the registered one.
NTSTATUS NTAPI CheckCaller(PTDIT_CHANNEL channel, PVOID context, ULONG wanted) {
  ULONG index;
  if (KnownChannel(channel, &index) == nullptr || index != wanted) return STATUS_INVALID_PARAMETER;
  if (context != nullptr && context != TditChannelClientContext(channel)) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI Disconnect(PTDIT_CHANNEL channel, PVOID context) {
  ULONG index;
  if (KnownChannel(channel, &index) == nullptr || context == nullptr) return STATUS_INVALID_PARAMETER;
  TditUnregisterClient(channel);
  return STATUS_SUCCESS;
}

// The LED flags the inject side's keyboard shows go to the peer.
NTSTATUS NTAPI SendControl(PTDIT_CHANNEL channel, PVOID context, ULONG type, ULONG operation, PVOID data, ULONG size) {
  NTSTATUS status = CheckCaller(channel, context, TDIT_INJECT_CHANNEL);
  if (!NT_SUCCESS(status)) return status;
  if (type != TDIT_NOTIFY_LED_FLAGS || operation != TDIT_NOTIFY_SET || data == nullptr || size < sizeof(USHORT)) {
    return STATUS_INVALID_PARAMETER;
  }
  USHORT leds;
  RtlCopyMemory(&leds, data, sizeof leds);
  TDIT_SEND_DESCRIPTOR send{1, sizeof(TDIT_SEND_DESCRIPTOR), &leds, sizeof leds, TDIT_MSG_KEYBOARD_INDICATORS};
  return TditSend(TditService.Engine, &send);
}

NTSTATUS NTAPI SubmitRead(PTDIT_CHANNEL channel, PVOID context, PTDIT_READ_DESCRIPTOR descriptor) {
  NTSTATUS status = CheckCaller(channel, context, TDIT_INJECT_CHANNEL);
  return NT_SUCCESS(status) ? TditSubmitRead(TditService.Engine, descriptor) : status;
}

NTSTATUS NTAPI CancelRead(PTDIT_CHANNEL channel, PVOID context, PTDIT_READ_DESCRIPTOR descriptor) {
  NTSTATUS status = CheckCaller(channel, context, TDIT_INJECT_CHANNEL);
  return NT_SUCCESS(status) ? TditCancelRead(TditService.Engine, descriptor) : status;
}

NTSTATUS NTAPI SendInput(PTDIT_CHANNEL channel, PVOID context, PTDIT_SEND_DESCRIPTOR descriptor) {
  NTSTATUS status = CheckCaller(channel, context, TDIT_CAPTURE_CHANNEL);
  return NT_SUCCESS(status) ? TditSend(TditService.Engine, descriptor) : status;
}

NTSTATUS NTAPI SignalHotKey(PTDIT_CHANNEL channel, PVOID context, ULONG slot) {
  NTSTATUS status = CheckCaller(channel, context, TDIT_CAPTURE_CHANNEL);
  return NT_SUCCESS(status) ? TditSignalHotKeySlot(slot) : status;
}

NTSTATUS NTAPI TrackMouse(PTDIT_CHANNEL channel, PVOID context, const VOID* records, ULONG count) {
  NTSTATUS status = CheckCaller(channel, context, TDIT_CAPTURE_CHANNEL);
  if (!NT_SUCCESS(status)) return status;
  if (records == nullptr && count != 0) return STATUS_INVALID_PARAMETER;
  TditDetectEdge(static_cast<const MOUSE_INPUT_DATA*>(records), count);
  return STATUS_SUCCESS;
}

// One count per client press, kept while the link it was made in runs.
NTSTATUS NTAPI KeyHeld(PTDIT_CHANNEL channel, PVOID context, ULONG down) {
  NTSTATUS status = CheckCaller(channel, context, TDIT_CAPTURE_CHANNEL);
  if (!NT_SUCCESS(status)) return status;
  if (!TditLinkPathSet()) return STATUS_SUCCESS;
  if (down != 0) {
    TditHoldPress();
  } else {
    TditReleasePress(TditService.LinkGeneration + 1);
  }
  return STATUS_SUCCESS;
}

VOID FillDriverFields(TDIT_CLIENT_INTERFACE* record, PTDIT_CHANNEL channel) {
  BOOLEAN inject = record->Channel == TDIT_INJECT_CHANNEL;
  record->ChannelHandle = channel;
  record->TditDisconnect = Disconnect;
  record->TditSendControl = SendControl;
  record->TditSubmitRead = inject ? SubmitRead : nullptr;
  record->TditCancelRead = inject ? CancelRead : nullptr;
  record->TditSendInput = inject ? nullptr : SendInput;
  record->TditSignalHotKey = inject ? nullptr : SignalHotKey;
  record->DriverReserved = nullptr;
  record->TditTrackMouse = inject ? nullptr : TrackMouse;
  record->TditKeyHeld = inject ? nullptr : KeyHeld;
  RtlZeroMemory(record->Reserved, sizeof record->Reserved);
}

}  // namespace

NTSTATUS TditConnectClient(PIRP irp, PUCHAR buffer, ULONG inputLength, ULONG outputLength, ULONG_PTR* information) {
  *information = 0;
  if (irp->RequestorMode != KernelMode) return STATUS_ACCESS_DENIED;
  if (inputLength < sizeof(TDIT_CLIENT_INTERFACE) || outputLength < sizeof(TDIT_CLIENT_INTERFACE)) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  auto record = reinterpret_cast<TDIT_CLIENT_INTERFACE*>(buffer);
  if (record->Channel > TDIT_CAPTURE_CHANNEL || record->Context == nullptr) return STATUS_UNSUCCESSFUL;
  PTDIT_CHANNEL channel = TditEngineChannel(TditService.Engine, record->Channel);
  TDIT_CLIENT_CALLBACKS callbacks{record->ClientNotify, record->ClientDeliver, record->ClientHotKey, record->ClientReset};
  NTSTATUS status = TditRegisterClient(channel, record->Context, &callbacks);
  if (!NT_SUCCESS(status)) return status;
  FillDriverFields(record, channel);
  *information = sizeof(TDIT_CLIENT_INTERFACE);
  return STATUS_SUCCESS;
}
