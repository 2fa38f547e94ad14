#include "transfer_engine.h"

#include "transfer_engine_internal.h"

namespace {

constexpr ULONG kXferTag = TD_POOL_TAG('x', 'f', 'e', 'r');

ULONG Minimum(ULONG a, ULONG b) { return a < b ? a : b; }
BOOLEAN IsPowerOfTwo(ULONG value) { return value != 0 && (value & (value - 1)) == 0; }

VOID InitializeChannel(PTDIT_LINK_ENGINE engine, PTDIT_CHANNEL channel, ULONG index) {
  channel->Engine = engine;
  channel->Index = index;
  InitializeListHead(&channel->FreeNodes);
  InitializeListHead(&channel->WorkQueue);
  InitializeListHead(&channel->FreeLocal);
  InitializeListHead(&channel->LocalQueue);
  KeInitializeSpinLock(&channel->NodeLock);
  KeInitializeSpinLock(&channel->LocalLock);
  KeInitializeMutex(&channel->OpenMutex, 0);
  KeInitializeMutex(&channel->ClientMutex, 0);
  KeInitializeEvent(&channel->StopEvent, NotificationEvent, FALSE);
  KeInitializeEvent(&channel->QueueEvent, SynchronizationEvent, FALSE);
  KeInitializeEvent(&channel->LocalEvent, SynchronizationEvent, FALSE);
  KeInitializeSpinLock(&channel->ClientLock);
  KeInitializeEvent(&channel->ClientIdle, NotificationEvent, TRUE);
  const TDIT_ENGINE_LIMITS& limits = engine->Limits;
  channel->UnitSize = limits.PhysicalPacketSize;
  channel->LargestVariablePayload = limits.LargestVariablePayload;
  channel->MaxNumVariableDescriptors = limits.MaxNumVariableDescriptors;
  channel->MaxNumConstDescriptors = limits.MaxNumConstDescriptors;
}

VOID FreeList(PLIST_ENTRY head) {
  while (!IsListEmpty(head)) ExFreePoolWithTag(RemoveHeadList(head), kXferTag);
}

VOID FreeChannel(PTDIT_CHANNEL channel) {
  FreeList(&channel->FreeNodes);
  FreeList(&channel->WorkQueue);
  FreeList(&channel->FreeLocal);
  FreeList(&channel->LocalQueue);
  if (channel->Buffer != nullptr) ExFreePoolWithTag(channel->Buffer, kXferTag);
  if (channel->CompletionHandle != nullptr) ZwClose(channel->CompletionHandle);
}

BOOLEAN AllocatePacketBuffer(PTDIT_CHANNEL channel) {
  channel->BufferSize = channel->UnitSize > 4096 ? channel->UnitSize : 4096;
  channel->Buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, channel->BufferSize, kXferTag));
  if (channel->Buffer == nullptr) return FALSE;
  RtlZeroMemory(channel->Buffer, channel->BufferSize);
  RtlCopyMemory(channel->Buffer, TDIT_MAGIC, sizeof TDIT_MAGIC);
  return TRUE;
}

}  // namespace

extern "C" VOID TditDefaultSettings(ULONG physicalPacketSize, TDIT_ENGINE_SETTINGS* settings) {
  ULONG area = physicalPacketSize > TDIT_ENTRIES_OFFSET ? physicalPacketSize - TDIT_ENTRIES_OFFSET : 0;
  settings->PhysicalPacketSize = physicalPacketSize;
  settings->MaxVariablePaddingSize = physicalPacketSize > 20 ? physicalPacketSize - 20 : 0;
  settings->MaxNumVariableDescriptors = area / 4;
  settings->MaxNumConstDescriptors = area / TDIT_FIXED_ENTRY_SIZE;
}

extern "C" TDIT_ENGINE_LIMITS TditEngineLimits(const TDIT_ENGINE_SETTINGS* settings) {
  TDIT_ENGINE_LIMITS limits{};
  ULONG size = settings->PhysicalPacketSize;
  // Lengths are rounded and tested with the mask size - 1, so only a power of two frames packets.
  if (size < TDIT_ENTRIES_OFFSET + TDIT_FIXED_ENTRY_SIZE || !IsPowerOfTwo(size)) return limits;
  TDIT_ENGINE_SETTINGS defaults;
  TditDefaultSettings(size, &defaults);
  ULONG variables = Minimum(Minimum(settings->MaxNumVariableDescriptors, defaults.MaxNumVariableDescriptors), 128);
  ULONG fixed = Minimum(Minimum(settings->MaxNumConstDescriptors, defaults.MaxNumConstDescriptors), 128);
  if (variables == 0 || fixed == 0) return limits;
  // The entry's length byte bounds a variable payload.
  ULONG largest = Minimum(Minimum(settings->MaxVariablePaddingSize, size - 20), TDIT_NODE_AREA - TDIT_ENTRY_HEADER_SIZE);
  limits.Valid = TRUE;
  limits.PhysicalPacketSize = size;
  limits.LargestVariablePayload = static_cast<USHORT>(Minimum(largest, TDIT_VARIABLE_PAYLOAD_MAX));
  limits.MaxNumVariableDescriptors = static_cast<UCHAR>(variables);
  limits.MaxNumConstDescriptors = static_cast<UCHAR>(fixed);
  return limits;
}

extern "C" PTDIT_LINK_ENGINE TditCreateEngine(const TDIT_ENGINE_SETTINGS* settings, TDIT_LINK_EVENT linkEvent,
                                              PVOID linkEventContext) {
  TDIT_ENGINE_LIMITS limits = TditEngineLimits(settings);
  if (!limits.Valid) return nullptr;
  auto engine = static_cast<PTDIT_LINK_ENGINE>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TDIT_LINK_ENGINE), kXferTag));
  if (engine == nullptr) return nullptr;
  RtlZeroMemory(engine, sizeof *engine);
  engine->Limits = limits;
  engine->VariableDescriptor = settings->VariableDescriptor != 0;
  engine->OwnDisableFilterMask = static_cast<UCHAR>(settings->DisableFilterMask);
  engine->LinkEvent = linkEvent;
  engine->LinkEventContext = linkEventContext;
  KeInitializeSpinLock(&engine->StateLock);
  for (ULONG i = 0; i < 2; ++i) InitializeChannel(engine, &engine->Channels[i], i);
  if (!AllocatePacketBuffer(&engine->Channels[0]) || !AllocatePacketBuffer(&engine->Channels[1])) {
    TditFreeEngine(engine);
    return nullptr;
  }
  return engine;
}

extern "C" VOID TditFreeEngine(PTDIT_LINK_ENGINE engine) {
  if (engine == nullptr) return;
  for (TDIT_CHANNEL& channel : engine->Channels) FreeChannel(&channel);
  ExFreePoolWithTag(engine, kXferTag);
}

extern "C" PTDIT_CHANNEL TditEngineChannel(PTDIT_LINK_ENGINE engine, ULONG index) {
  return index < 2 ? &engine->Channels[index] : nullptr;
}

extern "C" TDIT_PEER_STATE TditPeerState(PTDIT_LINK_ENGINE engine) {
  KIRQL irql;
  KeAcquireSpinLock(&engine->StateLock, &irql);
  TDIT_PEER_STATE state = engine->Peer;
  KeReleaseSpinLock(&engine->StateLock, irql);
  return state;
}

extern "C" BOOLEAN TditSetPeerSide(PTDIT_LINK_ENGINE engine, ULONG side) {
  KIRQL irql;
  KeAcquireSpinLock(&engine->StateLock, &irql);
  BOOLEAN changed = engine->Peer.PeerSide != side;
  engine->Peer.PeerSide = side;
  KeReleaseSpinLock(&engine->StateLock, irql);
  return changed;
}

extern "C" VOID TditClearPeerEdgeState(PTDIT_LINK_ENGINE engine) {
  KIRQL irql;
  KeAcquireSpinLock(&engine->StateLock, &irql);
  engine->Peer.PeerEdgeState = 0;
  KeReleaseSpinLock(&engine->StateLock, irql);
}

extern "C" NTSTATUS TditHandHotKeyToClient(PTDIT_LINK_ENGINE engine, PVOID request, BOOLEAN* reached) {
  PTDIT_CHANNEL capture = &engine->Channels[TDIT_CAPTURE_CHANNEL];
  *reached = FALSE;
  TDIT_CLIENT_CALL client;
  if (!TditHoldClient(capture, &client)) return STATUS_SUCCESS;
  NTSTATUS status = STATUS_SUCCESS;
  if (client.Callbacks.HotKey != nullptr) {
    *reached = TRUE;
    status = client.Callbacks.HotKey(capture, client.Context, request, nullptr);
  }
  TditReleaseClient(capture);
  return status;
}

namespace {

// A node off `freeList`, else from the pool; zeroed. Nodes begin with their list links.
PVOID TakeFreeNode(PKSPIN_LOCK lock, PLIST_ENTRY freeList, SIZE_T size) {
  KIRQL irql;
  KeAcquireSpinLock(lock, &irql);
  PVOID node = IsListEmpty(freeList) ? nullptr : RemoveHeadList(freeList);
  KeReleaseSpinLock(lock, irql);
  if (node == nullptr) node = ExAllocatePoolWithTag(NonPagedPool, size, kXferTag);
  if (node != nullptr) RtlZeroMemory(node, size);
  return node;
}

VOID MoveNodes(PKSPIN_LOCK lock, PLIST_ENTRY nodes, PLIST_ENTRY freeList) {
  KIRQL irql;
  KeAcquireSpinLock(lock, &irql);
  while (!IsListEmpty(nodes)) InsertTailList(freeList, RemoveHeadList(nodes));
  KeReleaseSpinLock(lock, irql);
}

}  // namespace

static_assert(offsetof(TDIT_ENTRY_NODE, Links) == 0 && offsetof(TDIT_LOCAL_NODE, Links) == 0);

PTDIT_ENTRY_NODE TditTakeNode(PTDIT_CHANNEL channel) {
  return static_cast<PTDIT_ENTRY_NODE>(TakeFreeNode(&channel->NodeLock, &channel->FreeNodes, sizeof(TDIT_ENTRY_NODE)));
}

VOID TditReturnNodes(PTDIT_CHANNEL channel, PLIST_ENTRY nodes) { MoveNodes(&channel->NodeLock, nodes, &channel->FreeNodes); }

PTDIT_LOCAL_NODE TditTakeLocalNode(PTDIT_CHANNEL channel) {
  return static_cast<PTDIT_LOCAL_NODE>(TakeFreeNode(&channel->LocalLock, &channel->FreeLocal, sizeof(TDIT_LOCAL_NODE)));
}

VOID TditReturnLocalNodes(PTDIT_CHANNEL channel, PLIST_ENTRY nodes) {
  MoveNodes(&channel->LocalLock, nodes, &channel->FreeLocal);
}

VOID TditSignalLinkEvent(PTDIT_LINK_ENGINE engine, ULONG index) {
  if (engine->LinkEvent != nullptr) engine->LinkEvent(engine->LinkEventContext, index);
}
