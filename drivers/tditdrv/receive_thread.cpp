// Channel 0's system thread: one read of one unit in flight at a time; each packet read is checked,
// its hello taken in, its input entries handed to the inject client's read requests and its
// control entries carried out. Entries queued locally go to the same client between reads.
#include "transfer_engine_internal.h"

namespace {

enum class Round { Next, Stopped, Ended };

ULONG Mirrored(ULONG side) {
  switch (side) {
    case 1: return 3;
    case 3: return 1;
    case 2: return 4;
    case 4: return 2;
    default: return side;
  }
}

PTDIT_ENTRY_NODE TakeOldestRequest(PTDIT_CHANNEL channel) {
  KIRQL irql;
  KeAcquireSpinLock(&channel->NodeLock, &irql);
  PTDIT_ENTRY_NODE node = nullptr;
  if (!IsListEmpty(&channel->WorkQueue)) {
    node = CONTAINING_RECORD(RemoveHeadList(&channel->WorkQueue), TDIT_ENTRY_NODE, Links);
    InterlockedDecrement(&channel->WorkCount);
  }
  KeReleaseSpinLock(&channel->NodeLock, irql);
  return node;
}

VOID ReturnNode(PTDIT_CHANNEL channel, PLIST_ENTRY links) {
  LIST_ENTRY one;
  InitializeListHead(&one);
  InsertTailList(&one, links);
  TditReturnNodes(channel, &one);
}

// Hands the entry to read requests until one takes it; FALSE when the engine stops first.
BOOLEAN DeliverEntry(PTDIT_CHANNEL channel, PTDIT_ENTRY entry) {
  for (;;) {
    PTDIT_ENTRY_NODE node = TakeOldestRequest(channel);
    if (node == nullptr) {
      PVOID objects[2] = {&channel->StopEvent, &channel->QueueEvent};
      if (KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr) ==
          STATUS_WAIT_0) {
        return FALSE;
      }
      continue;
    }
    TDIT_CLIENT_CALL client;
    BOOLEAN held = TditHoldClient(channel, &client);
    UCHAR type = entry->Type;
    entry->Type = static_cast<UCHAR>(type & ~TDIT_ENTRY_VARIABLE);
    TDIT_DELIVERY_DESCRIPTOR descriptor{0, sizeof(TDIT_DELIVERY_DESCRIPTOR), node->Request, entry};
    NTSTATUS status = held && client.Callbacks.Deliver != nullptr ? client.Callbacks.Deliver(channel, client.Context, &descriptor)
                                                                  : STATUS_SUCCESS;
    if (held) TditReleaseClient(channel);
    entry->Type = type;
    ReturnNode(channel, &node->Links);
    if (NT_SUCCESS(status)) return TRUE;
  }
}

PTDIT_LOCAL_NODE TakeLocalEntry(PTDIT_CHANNEL channel) {
  KIRQL irql;
  KeAcquireSpinLock(&channel->LocalLock, &irql);
  PTDIT_LOCAL_NODE node = nullptr;
  if (!IsListEmpty(&channel->LocalQueue)) {
    node = CONTAINING_RECORD(RemoveHeadList(&channel->LocalQueue), TDIT_LOCAL_NODE, Links);
    InterlockedDecrement(&channel->LocalCount);
  }
  KeReleaseSpinLock(&channel->LocalLock, irql);
  return node;
}

BOOLEAN DeliverLocalEntries(PTDIT_CHANNEL channel) {
  while (PTDIT_LOCAL_NODE node = TakeLocalEntry(channel)) {
    BOOLEAN delivered = DeliverEntry(channel, reinterpret_cast<PTDIT_ENTRY>(node->Entry));
    node->InUse = FALSE;
    LIST_ENTRY one;
    InitializeListHead(&one);
    InsertTailList(&one, &node->Links);
    TditReturnLocalNodes(channel, &one);
    if (!delivered) return FALSE;
  }
  return TRUE;
}

VOID TakeHello(PTDIT_CHANNEL channel, BOOLEAN* firstHello) {
  PTDIT_LINK_ENGINE engine = channel->Engine;
  auto hello = reinterpret_cast<PTDIT_HELLO>(channel->Buffer + TDIT_HEADER_SIZE);
  if (hello->Version == TDIT_HELLO_VERSION) {
    KIRQL irql;
    KeAcquireSpinLock(&engine->StateLock, &irql);
    engine->Peer.PeerHelloAccepted = TRUE;
    engine->Peer.PeerDisableFilterMask = hello->DisableFilterMask;
    if (*firstHello) {
      engine->Peer.VariableEntriesInUse = engine->VariableDescriptor && (hello->Capabilities & TDIT_CAPABILITY_VARIABLE) != 0;
      *firstHello = FALSE;
    }
    KeReleaseSpinLock(&engine->StateLock, irql);
  }
  if (channel->Buffer[6] == TDIT_KIND_HELLO) {
    InterlockedExchange(&engine->AnswerPending, 1);
    KeSetEvent(&engine->Channels[TDIT_CAPTURE_CHANNEL].QueueEvent, IO_NO_INCREMENT, FALSE);
  }
}

// The control value of `size` bytes, when the entry carries that many.
BOOLEAN ControlValue(PTDIT_ENTRY entry, ULONG size, ULONG64* value) {
  if (entry->Length < size) return FALSE;
  *value = 0;
  RtlCopyMemory(value, entry->Payload, size);
  return TRUE;
}

VOID StoreChanged(PTDIT_LINK_ENGINE engine, ULONG64* field, ULONG64 value, ULONG eventIndex) {
  KIRQL irql;
  KeAcquireSpinLock(&engine->StateLock, &irql);
  BOOLEAN changed = *field != value;
  *field = value;
  KeReleaseSpinLock(&engine->StateLock, irql);
  if (changed && eventIndex != 0) TditSignalLinkEvent(engine, eventIndex);
}

VOID StoreChanged(PTDIT_LINK_ENGINE engine, ULONG* field, ULONG value, ULONG eventIndex) {
  ULONG64 wide = *field;
  StoreChanged(engine, &wide, value, eventIndex);
  *field = static_cast<ULONG>(wide);
}

VOID NotifyLedFlags(PTDIT_LINK_ENGINE engine, USHORT flags) {
  KIRQL irql;
  KeAcquireSpinLock(&engine->StateLock, &irql);
  engine->Peer.LedFlags = flags;
  KeReleaseSpinLock(&engine->StateLock, irql);
  TditSignalLinkEvent(engine, TDIT_LINK_EVENT_LEDS);
  PTDIT_CHANNEL capture = &engine->Channels[TDIT_CAPTURE_CHANNEL];
  TDIT_CLIENT_CALL client;
  if (!TditHoldClient(capture, &client)) return;
  if (client.Callbacks.Notify != nullptr) {
    client.Callbacks.Notify(capture, client.Context, TDIT_NOTIFY_LED_FLAGS, TDIT_NOTIFY_SET, &flags, sizeof flags);
  }
  TditReleaseClient(capture);
}

VOID CarryOutControl(PTDIT_CHANNEL channel, PTDIT_ENTRY entry) {
  PTDIT_LINK_ENGINE engine = channel->Engine;
  ULONG64 value = 0;
  switch (entry->Type & ~TDIT_ENTRY_VARIABLE) {
    case TDIT_MSG_KEYBOARD_INDICATORS:
      if (ControlValue(entry, 2, &value)) NotifyLedFlags(engine, static_cast<USHORT>(value));
      break;
    case TDIT_MSG_PEER_INPUT:
      if (ControlValue(entry, 4, &value) && value == 2) TditSignalLinkEvent(engine, 2);
      break;
    case TDIT_MSG_PEER_SIDE:
      if (ControlValue(entry, 4, &value)) StoreChanged(engine, &engine->Peer.PeerSide, Mirrored(static_cast<ULONG>(value)), 1);
      break;
    case TDIT_MSG_EDGE_STATE:
      if (ControlValue(entry, 4, &value)) StoreChanged(engine, &engine->Peer.PeerEdgeState, Mirrored(static_cast<ULONG>(value)), 0);
      break;
    case TDIT_MSG_TOUCH_MASK:
      if (ControlValue(entry, 8, &value)) StoreChanged(engine, &engine->Peer.PeerTouchMask, value, 4);
      break;
    case TDIT_MSG_RESET:
      TditResetChannel(channel);
      break;
    default:
      break;
  }
}

Round WalkEntries(PTDIT_CHANNEL channel, const TDIT_PACKET_VIEW& view) {
  ULONG offset = TDIT_ENTRIES_OFFSET, next = 0;
  while (channel->Buffer[TDIT_HEADER_SIZE] != 0) {
    PTDIT_ENTRY entry = TditEntryAt(&view, offset, &next);
    if (entry == nullptr) break;
    if ((entry->Type & TDIT_ENTRY_INPUT) != 0) {
      if (!DeliverEntry(channel, entry)) return Round::Stopped;
    } else if ((entry->Type & TDIT_ENTRY_CONTROL) != 0) {
      CarryOutControl(channel, entry);
    } else {
      break;
    }
    offset = next;
    --channel->Buffer[TDIT_HEADER_SIZE];
  }
  return Round::Next;
}

Round ParsePacket(PTDIT_CHANNEL channel, ULONG_PTR bytesRead, BOOLEAN* firstHello) {
  if (bytesRead == 0) return Round::Ended;
  PTDIT_LINK_ENGINE engine = channel->Engine;
  TDIT_PACKET_LIMITS limits{channel->UnitSize, channel->MaxNumConstDescriptors, channel->MaxNumVariableDescriptors};
  TDIT_PACKET_VIEW view;
  ULONG length = bytesRead < channel->UnitSize ? static_cast<ULONG>(bytesRead) : channel->UnitSize;
  switch (TditCheckPacket(channel->Buffer, length, &limits, &view)) {
    case TditPacketNotTdit:
      return Round::Ended;
    case TditPacketHello:
      TakeHello(channel, firstHello);
      return Round::Next;
    case TditPacketEntries:
      (void)engine;
      return WalkEntries(channel, view);
    default:
      return Round::Next;
  }
}

NTSTATUS NTAPI IssueRead(PTDIT_CHANNEL channel) {
  LARGE_INTEGER offset{};
  KeClearEvent(channel->CompletionEvent);
  return ZwReadFile(channel->File, channel->CompletionHandle, nullptr, nullptr, &channel->Io, channel->Buffer,
                    channel->UnitSize, &offset, nullptr);
}

VOID CancelRead(PTDIT_CHANNEL channel) {
  TditSleep(30);
  IO_STATUS_BLOCK cancel;
  ZwCancelIoFile(channel->File, &cancel);
  // The buffer is the read's until it has completed.
  KeWaitForSingleObject(channel->CompletionEvent, Executive, KernelMode, FALSE, nullptr);
}

Round ReadResult(PTDIT_CHANNEL channel, NTSTATUS status, BOOLEAN* firstHello) {
  if (!NT_SUCCESS(status)) return Round::Ended;
  return ParsePacket(channel, channel->Io.Information, firstHello);
}

// One round with a read pending: FALSE in `*pending` once it has completed.
Round WaitForRead(PTDIT_CHANNEL channel, BOOLEAN* pending, BOOLEAN* firstHello) {
  PVOID objects[3] = {&channel->StopEvent, channel->CompletionEvent, &channel->LocalEvent};
  NTSTATUS status = KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
  if (status == STATUS_WAIT_0) return Round::Stopped;
  if (status != STATUS_WAIT_1) return Round::Next;  // a local entry: deliver it, then wait on
  *pending = FALSE;
  return ReadResult(channel, channel->Io.Status, firstHello);
}

Round RunRound(PTDIT_CHANNEL channel, BOOLEAN* pending, BOOLEAN* firstHello) {
  if (!DeliverLocalEntries(channel)) return Round::Stopped;
  if (*pending) return WaitForRead(channel, pending, firstHello);
  NTSTATUS status = IssueRead(channel);
  if (status == STATUS_PENDING) {
    *pending = TRUE;
    return Round::Next;
  }
  return ReadResult(channel, status, firstHello);
}

}  // namespace

VOID TditReceiveThread(PVOID context) {
  auto channel = static_cast<PTDIT_CHANNEL>(context);
  BOOLEAN pending = FALSE, firstHello = TRUE;
  Round round = Round::Next;
  while (channel->Running != 0 && round == Round::Next) round = RunRound(channel, &pending, &firstHello);
  DbgPrint("tditdrv: receive thread ends (%s, last read %08lx)\n", round == Round::Ended ? "the peer is gone" : "stopped",
           channel->Io.Status);
  if (pending) CancelRead(channel);
  if (round == Round::Ended) {
    // The peer is gone: whatever it holds pressed on this computer is let go.
    InterlockedExchange(&channel->Running, 0);
    TditResetChannel(channel);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}
