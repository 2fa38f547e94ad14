// Starting and stopping the engine's channels: each opens the link path itself, has its own named
// completion event and its own system thread. Also the channel resets, the clients' registration
// and the mode-change step.
#include "transfer_engine_internal.h"

namespace {

VOID LockMutex(PKMUTEX mutex) { KeWaitForSingleObject(mutex, Executive, KernelMode, FALSE, nullptr); }
VOID UnlockMutex(PKMUTEX mutex) { KeReleaseMutex(mutex, FALSE); }

NTSTATUS NTAPI CreateCompletionEvent(PTDIT_CHANNEL channel) {
  if (channel->CompletionEvent != nullptr) return STATUS_SUCCESS;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, channel->Index == TDIT_INJECT_CHANNEL ? u"\\BaseNamedObjects\\tditdrvRxEvent"
                                                                     : u"\\BaseNamedObjects\\tditdrvTxEvent");
  channel->CompletionEvent = IoCreateSynchronizationEvent(&name, &channel->CompletionHandle);
  return channel->CompletionEvent != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

VOID CloseChannelFile(PTDIT_CHANNEL channel) {
  if (channel->FileObject != nullptr) ObDereferenceObject(channel->FileObject);
  if (channel->File != nullptr) ZwClose(channel->File);
  channel->FileObject = nullptr;
  channel->Device = nullptr;
  channel->File = nullptr;
}

// The user-mode prefix "\\?\" becomes the object manager's "\??\".
NTSTATUS NTAPI OpenLinkPath(PTDIT_CHANNEL channel, PCSTR linkPath) {
  if (linkPath == nullptr || linkPath[0] == '\0') return STATUS_INVALID_PARAMETER;
  ANSI_STRING ansi;
  RtlInitAnsiString(&ansi, linkPath);
  UNICODE_STRING path;
  NTSTATUS status = RtlAnsiStringToUnicodeString(&path, &ansi, TRUE);
  if (!NT_SUCCESS(status)) return status;
  if (path.Length >= 2 * sizeof(WCHAR)) path.Buffer[1] = u'?';
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  IO_STATUS_BLOCK io{};
  status = ZwCreateFile(&channel->File, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                        &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                        nullptr, 0);
  RtlFreeUnicodeString(&path);
  if (!NT_SUCCESS(status)) {
    channel->File = nullptr;
    return status;
  }
  PVOID object = nullptr;
  status = ObReferenceObjectByHandle(channel->File, 0, *IoFileObjectType, KernelMode, &object, nullptr);
  if (!NT_SUCCESS(status)) {
    CloseChannelFile(channel);
    return status;
  }
  channel->FileObject = static_cast<PFILE_OBJECT>(object);
  channel->Device = IoGetRelatedDeviceObject(channel->FileObject);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI CreateChannelThread(PTDIT_CHANNEL channel) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE handle = nullptr;
  NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr,
                                         channel->Index == TDIT_INJECT_CHANNEL ? TditReceiveThread : TditSendThread,
                                         channel);
  if (!NT_SUCCESS(status)) return status;
  status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &channel->Thread, nullptr);
  ZwClose(handle);
  return status;
}

NTSTATUS NTAPI StartChannel(PTDIT_CHANNEL channel, PCSTR linkPath) {
  if (channel->Thread != nullptr) return STATUS_SUCCESS;
  NTSTATUS status = CreateCompletionEvent(channel);
  if (!NT_SUCCESS(status)) return status;
  LockMutex(&channel->OpenMutex);
  if (channel->File == nullptr) status = OpenLinkPath(channel, linkPath);
  UnlockMutex(&channel->OpenMutex);
  if (!NT_SUCCESS(status)) return status;
  KeClearEvent(&channel->StopEvent);
  KeClearEvent(&channel->QueueEvent);
  InterlockedExchange(&channel->Running, 1);
  status = CreateChannelThread(channel);
  if (!NT_SUCCESS(status)) InterlockedExchange(&channel->Running, 0);
  return status;
}

VOID StopChannel(PTDIT_CHANNEL channel) {
  InterlockedExchange(&channel->Running, 0);
  KeSetEvent(&channel->StopEvent, IO_NO_INCREMENT, FALSE);
  if (channel->Thread != nullptr) {
    KeWaitForSingleObject(channel->Thread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(channel->Thread);
    channel->Thread = nullptr;
  }
  TditResetChannel(channel);
  LockMutex(&channel->OpenMutex);
  CloseChannelFile(channel);
  UnlockMutex(&channel->OpenMutex);
}

VOID NotifyModes(PTDIT_CHANNEL channel, ULONG keyboard, ULONG mouse, ULONG touch) {
  TDIT_CLIENT_CALL client;
  if (!TditHoldClient(channel, &client)) return;
  TDIT_CLIENT_NOTIFY notify = client.Callbacks.Notify;
  ULONG modes[3] = {keyboard, mouse, touch};
  if (notify != nullptr &&
      !NT_SUCCESS(notify(channel, client.Context, TDIT_NOTIFY_THREE_MODES, TDIT_NOTIFY_SET, modes, sizeof modes))) {
    notify(channel, client.Context, TDIT_NOTIFY_ONE_MODE, TDIT_NOTIFY_SET, &mouse, sizeof mouse);
  }
  TditReleaseClient(channel);
}

// Returns once no call into the channel's client runs; nothing holds the client afterwards.
VOID ForgetClient(PTDIT_CHANNEL channel) {
  KIRQL irql;
  KeAcquireSpinLock(&channel->ClientLock, &irql);
  channel->ClientContext = nullptr;
  channel->Callbacks = {};
  for (;;) {
    BOOLEAN idle = channel->ClientCalls == 0;
    if (!idle) KeClearEvent(&channel->ClientIdle);
    KeReleaseSpinLock(&channel->ClientLock, irql);
    if (idle) return;
    KeWaitForSingleObject(&channel->ClientIdle, Executive, KernelMode, FALSE, nullptr);
    KeAcquireSpinLock(&channel->ClientLock, &irql);
  }
}

VOID SendControl(PTDIT_LINK_ENGINE engine, UCHAR type, ULONG value) {
  TDIT_SEND_DESCRIPTOR send{1, sizeof(TDIT_SEND_DESCRIPTOR), &value, sizeof value, type};
  TditSend(engine, &send);
}

}  // namespace

extern "C" NTSTATUS TditStartEngine(PTDIT_LINK_ENGINE engine, PCSTR linkPath) {
  for (TDIT_CHANNEL& channel : engine->Channels) {
    NTSTATUS status = StartChannel(&channel, linkPath);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

extern "C" VOID TditStopEngine(PTDIT_LINK_ENGINE engine) {
  for (TDIT_CHANNEL& channel : engine->Channels) StopChannel(&channel);
  KIRQL irql;
  KeAcquireSpinLock(&engine->StateLock, &irql);
  engine->Peer.PeerTouchMask = 0;
  engine->Peer.PeerEdgeState = 0;
  engine->Peer.PeerHelloAccepted = FALSE;
  engine->Peer.PeerDisableFilterMask = 0;
  engine->Peer.VariableEntriesInUse = FALSE;
  KeReleaseSpinLock(&engine->StateLock, irql);
}

extern "C" NTSTATUS TditRegisterClient(PTDIT_CHANNEL channel, PVOID context, const TDIT_CLIENT_CALLBACKS* callbacks) {
  if (channel == nullptr || context == nullptr || callbacks == nullptr) return STATUS_UNSUCCESSFUL;
  LockMutex(&channel->ClientMutex);
  KIRQL irql;
  KeAcquireSpinLock(&channel->ClientLock, &irql);
  channel->ClientContext = context;
  channel->Callbacks = *callbacks;
  channel->Connected = TRUE;
  KeReleaseSpinLock(&channel->ClientLock, irql);
  UnlockMutex(&channel->ClientMutex);
  return STATUS_SUCCESS;
}

extern "C" VOID TditUnregisterClient(PTDIT_CHANNEL channel) {
  LockMutex(&channel->ClientMutex);
  channel->Connected = FALSE;
  TditResetChannel(channel);
  ForgetClient(channel);
  UnlockMutex(&channel->ClientMutex);
}

extern "C" PVOID TditChannelClientContext(PTDIT_CHANNEL channel) {
  KIRQL irql;
  KeAcquireSpinLock(&channel->ClientLock, &irql);
  PVOID context = channel->ClientContext;
  KeReleaseSpinLock(&channel->ClientLock, irql);
  return context;
}

BOOLEAN TditHoldClient(PTDIT_CHANNEL channel, TDIT_CLIENT_CALL* call) {
  KIRQL irql;
  KeAcquireSpinLock(&channel->ClientLock, &irql);
  BOOLEAN held = channel->ClientContext != nullptr;
  if (held) {
    ++channel->ClientCalls;
    call->Context = channel->ClientContext;
    call->Callbacks = channel->Callbacks;
  }
  KeReleaseSpinLock(&channel->ClientLock, irql);
  return held;
}

VOID TditReleaseClient(PTDIT_CHANNEL channel) {
  KIRQL irql;
  KeAcquireSpinLock(&channel->ClientLock, &irql);
  if (--channel->ClientCalls == 0) KeSetEvent(&channel->ClientIdle, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&channel->ClientLock, irql);
}

extern "C" VOID TditResetChannel(PTDIT_CHANNEL channel) {
  LIST_ENTRY taken;
  InitializeListHead(&taken);
  KIRQL irql;
  if (channel->Index == TDIT_CAPTURE_CHANNEL) {
    KeAcquireSpinLock(&channel->NodeLock, &irql);
    while (!IsListEmpty(&channel->WorkQueue)) InsertTailList(&channel->FreeNodes, RemoveHeadList(&channel->WorkQueue));
    InterlockedExchange(&channel->WorkCount, 0);
    KeReleaseSpinLock(&channel->NodeLock, irql);
    return;
  }
  TDIT_CLIENT_CALL client;
  BOOLEAN held = TditHoldClient(channel, &client);
  if (held && client.Callbacks.Reset != nullptr) client.Callbacks.Reset(channel, client.Context);
  KeAcquireSpinLock(&channel->NodeLock, &irql);
  while (!IsListEmpty(&channel->WorkQueue)) InsertTailList(&taken, RemoveHeadList(&channel->WorkQueue));
  InterlockedExchange(&channel->WorkCount, 0);
  KeReleaseSpinLock(&channel->NodeLock, irql);
  for (PLIST_ENTRY link = taken.Flink; link != &taken; link = link->Flink) {
    PTDIT_ENTRY_NODE node = CONTAINING_RECORD(link, TDIT_ENTRY_NODE, Links);
    TDIT_DELIVERY_DESCRIPTOR reset{0, 0, node->Request, nullptr};
    if (held && client.Callbacks.Deliver != nullptr) client.Callbacks.Deliver(channel, client.Context, &reset);
  }
  if (held) TditReleaseClient(channel);
  TditReturnNodes(channel, &taken);
  KeAcquireSpinLock(&channel->LocalLock, &irql);
  while (!IsListEmpty(&channel->LocalQueue)) InsertTailList(&channel->FreeLocal, RemoveHeadList(&channel->LocalQueue));
  InterlockedExchange(&channel->LocalCount, 0);
  KeReleaseSpinLock(&channel->LocalLock, irql);
}

extern "C" VOID TditModeChange(PTDIT_LINK_ENGINE engine, ULONG keyboard, ULONG mouse, ULONG touch,
                               ULONG referenceMouseMode) {
  NotifyModes(&engine->Channels[TDIT_CAPTURE_CHANNEL], keyboard, mouse, touch);
  NotifyModes(&engine->Channels[TDIT_INJECT_CHANNEL], keyboard, mouse, touch);
  if (referenceMouseMode == 2) {
    TditResetChannel(&engine->Channels[TDIT_CAPTURE_CHANNEL]);
    SendControl(engine, TDIT_MSG_RESET, 0);
  }
  if (mouse == 2) SendControl(engine, TDIT_MSG_PEER_INPUT, mouse);
}

VOID TditSleep(ULONG milliseconds) {
  LARGE_INTEGER interval;
  interval.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}
