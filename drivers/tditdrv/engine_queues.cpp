// What callers queue on the engine: entries for the peer (channel 1's send queue), the inject
// client's read requests and entries for the local inject client (channel 0). A call queues all
// it brings or nothing.
#include <ntddkbd.h>

#include "transfer_engine_internal.h"

namespace {

constexpr ULONG kKeyboardRecord = 12;
constexpr ULONG kMouseRecord = 24;
constexpr UCHAR kScanCodeKey = 4;
constexpr ULONG kTouchContacts = 10;
constexpr ULONG kTouchContactSize = 5;
constexpr ULONG kTouchHeader = 4;

BOOLEAN IsInputType(UCHAR type) { return type == TDIT_MSG_KEYBOARD || type == TDIT_MSG_MOUSE || type == TDIT_MSG_TOUCH; }

BOOLEAN PeerRefuses(PTDIT_LINK_ENGINE engine, UCHAR type) {
  UCHAR refused = TditPeerState(engine).PeerDisableFilterMask;
  return (type == TDIT_MSG_KEYBOARD && (refused & 0x01) != 0) || (type == TDIT_MSG_MOUSE && (refused & 0x02) != 0) ||
         (type == TDIT_MSG_TOUCH && (refused & 0x08) != 0);
}

// The mouse records the peer takes are relative motion (flags word 0).
BOOLEAN IsSkippedRecord(UCHAR type, const UCHAR* record) {
  return type == TDIT_MSG_MOUSE && (record[2] | record[3]) != 0;
}

// How one send is cut into nodes: entries per node and bytes per node.
struct NodeShape {
  BOOLEAN variable;
  ULONG entrySize;
  ULONG entriesPerNode;
  ULONG bytesPerNode;
};

NTSTATUS NTAPI ShapeNodes(PTDIT_CHANNEL channel, UCHAR type, ULONG recordSize, BOOLEAN variable, NodeShape* shape) {
  ULONG entryArea = channel->UnitSize - TDIT_ENTRIES_OFFSET;
  shape->variable = variable;
  shape->bytesPerNode = entryArea < TDIT_NODE_AREA ? entryArea : TDIT_NODE_AREA;
  if (variable) {
    if (recordSize > channel->LargestVariablePayload) return STATUS_INVALID_PARAMETER;
    shape->entrySize = TDIT_ENTRY_HEADER_SIZE + recordSize;
    shape->entriesPerNode = IsInputType(type) ? channel->MaxNumVariableDescriptors : 1;
  } else {
    if (recordSize > TDIT_FIXED_PAYLOAD_MAX) {
      return type == TDIT_MSG_TOUCH ? STATUS_UNSUCCESSFUL : STATUS_INVALID_PARAMETER;
    }
    shape->entrySize = TDIT_FIXED_ENTRY_SIZE;
    // A node's area bounds its fixed entries as well (36 of them), whatever the packet holds.
    ULONG perNode = shape->bytesPerNode / TDIT_FIXED_ENTRY_SIZE;
    shape->entriesPerNode = !IsInputType(type) ? 1 : perNode < channel->MaxNumConstDescriptors ? perNode : channel->MaxNumConstDescriptors;
  }
  return STATUS_SUCCESS;
}

ULONG ListLength(PLIST_ENTRY head) {
  ULONG length = 0;
  for (PLIST_ENTRY link = head->Flink; link != head; link = link->Flink) ++length;
  return length;
}

// Encodes the records into nodes on `nodes`; STATUS_INSUFFICIENT_RESOURCES when the pool or the
// queue's room runs out.
NTSTATUS NTAPI FillNodes(PTDIT_CHANNEL channel, UCHAR type, const UCHAR* data, ULONG size, ULONG recordSize,
                   const NodeShape& shape, PLIST_ENTRY nodes) {
  PTDIT_ENTRY_NODE node = nullptr;
  ULONG count = 0;
  for (ULONG offset = 0; offset < size; offset += recordSize) {
    if (IsSkippedRecord(type, data + offset)) continue;
    if (node == nullptr || node->EntryCount == shape.entriesPerNode ||
        node->ByteCount + shape.entrySize > shape.bytesPerNode) {
      if (channel->WorkCount + static_cast<LONG>(count) >= TDIT_QUEUE_LIMIT) return STATUS_INSUFFICIENT_RESOURCES;
      node = TditTakeNode(channel);
      if (node == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
      InsertTailList(nodes, &node->Links);
      ++count;
    }
    node->ByteCount = static_cast<USHORT>(
        node->ByteCount + TditEncodeEntry(node->Entries + node->ByteCount, type, data + offset, recordSize, shape.variable));
    ++node->EntryCount;
  }
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI AppendNodes(PTDIT_CHANNEL channel, PLIST_ENTRY nodes) {
  LONG count = static_cast<LONG>(ListLength(nodes));
  if (count == 0) return STATUS_SUCCESS;
  KIRQL irql;
  KeAcquireSpinLock(&channel->NodeLock, &irql);
  BOOLEAN room = channel->WorkCount + count <= TDIT_QUEUE_LIMIT;
  if (room) {
    while (!IsListEmpty(nodes)) InsertTailList(&channel->WorkQueue, RemoveHeadList(nodes));
    InterlockedExchangeAdd(&channel->WorkCount, count);
  }
  KeReleaseSpinLock(&channel->NodeLock, irql);
  if (!room) return STATUS_INSUFFICIENT_RESOURCES;
  KeSetEvent(&channel->QueueEvent, IO_NO_INCREMENT, FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI QueueLocalEntries(PTDIT_CHANNEL channel, PLIST_ENTRY nodes) {
  LONG count = static_cast<LONG>(ListLength(nodes));
  KIRQL irql;
  KeAcquireSpinLock(&channel->LocalLock, &irql);
  BOOLEAN room = channel->LocalCount + count <= TDIT_QUEUE_LIMIT;
  if (room) {
    while (!IsListEmpty(nodes)) InsertTailList(&channel->LocalQueue, RemoveHeadList(nodes));
    InterlockedExchangeAdd(&channel->LocalCount, count);
  }
  KeReleaseSpinLock(&channel->LocalLock, irql);
  if (!room) {
    TditReturnLocalNodes(channel, nodes);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  KeSetEvent(&channel->LocalEvent, IO_NO_INCREMENT, FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI CheckLocalRoom(PTDIT_CHANNEL channel, ULONG count) {
  if (channel->Running == 0) return STATUS_UNSUCCESSFUL;
  if (channel->LocalCount + static_cast<LONG>(count) > TDIT_QUEUE_LIMIT) return STATUS_INSUFFICIENT_RESOURCES;
  return STATUS_SUCCESS;
}

USHORT LocalKeyFlags(const TDIT_KEY_RECORD& key) {
  USHORT flags = key.BreakFlag != 0 ? KEY_BREAK : KEY_MAKE;
  if ((key.Code >> 8) == 0xE0) flags |= KEY_E0;
  if ((key.Code >> 8) == 0xE1) flags |= KEY_E1;
  return flags;
}

}  // namespace

extern "C" NTSTATUS TditSend(PTDIT_LINK_ENGINE engine, const TDIT_SEND_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr || descriptor->Version != 1 || descriptor->Size != sizeof(TDIT_SEND_DESCRIPTOR)) {
    return STATUS_INVALID_PARAMETER;
  }
  UCHAR type = descriptor->MessageType;
  if (PeerRefuses(engine, type) || descriptor->Data == nullptr || descriptor->DataSize == 0) return STATUS_SUCCESS;
  PTDIT_CHANNEL channel = &engine->Channels[TDIT_CAPTURE_CHANNEL];
  if (channel->WorkCount >= TDIT_QUEUE_LIMIT) return STATUS_INSUFFICIENT_RESOURCES;
  if (channel->Running == 0) return STATUS_UNSUCCESSFUL;
  ULONG size = descriptor->DataSize;
  ULONG recordSize = type == TDIT_MSG_KEYBOARD ? kKeyboardRecord : type == TDIT_MSG_MOUSE ? kMouseRecord : size;
  if (size % recordSize != 0) return STATUS_INVALID_PARAMETER;
  NodeShape shape;
  NTSTATUS status = ShapeNodes(channel, type, recordSize, TditPeerState(engine).VariableEntriesInUse, &shape);
  if (!NT_SUCCESS(status)) return status;
  LIST_ENTRY nodes;
  InitializeListHead(&nodes);
  status = FillNodes(channel, type, static_cast<const UCHAR*>(descriptor->Data), size, recordSize, shape, &nodes);
  if (NT_SUCCESS(status)) status = AppendNodes(channel, &nodes);
  if (!NT_SUCCESS(status)) TditReturnNodes(channel, &nodes);
  return status;
}

extern "C" NTSTATUS TditSubmitRead(PTDIT_LINK_ENGINE engine, const TDIT_READ_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr || descriptor->Version != 0 || descriptor->Size != sizeof(TDIT_READ_DESCRIPTOR) ||
      descriptor->Request == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  PTDIT_CHANNEL channel = &engine->Channels[TDIT_INJECT_CHANNEL];
  if (channel->WorkCount >= TDIT_QUEUE_LIMIT) return STATUS_INSUFFICIENT_RESOURCES;
  if (channel->Running == 0 || !channel->Connected) return STATUS_UNSUCCESSFUL;
  PTDIT_ENTRY_NODE node = TditTakeNode(channel);
  if (node == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  node->Request = descriptor->Request;
  LIST_ENTRY nodes;
  InitializeListHead(&nodes);
  InsertTailList(&nodes, &node->Links);
  NTSTATUS status = AppendNodes(channel, &nodes);
  if (!NT_SUCCESS(status)) TditReturnNodes(channel, &nodes);
  return status;
}

extern "C" NTSTATUS TditCancelRead(PTDIT_LINK_ENGINE engine, const TDIT_READ_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr || descriptor->Request == nullptr) return STATUS_INVALID_PARAMETER;
  PTDIT_CHANNEL channel = &engine->Channels[TDIT_INJECT_CHANNEL];
  LIST_ENTRY taken;
  InitializeListHead(&taken);
  KIRQL irql;
  KeAcquireSpinLock(&channel->NodeLock, &irql);
  for (PLIST_ENTRY link = channel->WorkQueue.Flink; link != &channel->WorkQueue; link = link->Flink) {
    if (CONTAINING_RECORD(link, TDIT_ENTRY_NODE, Links)->Request != descriptor->Request) continue;
    RemoveEntryList(link);
    InterlockedDecrement(&channel->WorkCount);
    InsertTailList(&channel->FreeNodes, link);
    break;
  }
  KeReleaseSpinLock(&channel->NodeLock, irql);
  return STATUS_SUCCESS;
}

extern "C" NTSTATUS TditQueueLocalKeys(PTDIT_LINK_ENGINE engine, const TDIT_KEY_RECORD* keys, ULONG count) {
  PTDIT_CHANNEL channel = &engine->Channels[TDIT_INJECT_CHANNEL];
  NTSTATUS status = CheckLocalRoom(channel, count);
  if (!NT_SUCCESS(status)) return status;
  LIST_ENTRY nodes;
  InitializeListHead(&nodes);
  for (ULONG i = 0; i < count; ++i) {
    if (keys[i].Kind != kScanCodeKey) continue;
    PTDIT_LOCAL_NODE node = TditTakeLocalNode(channel);
    if (node == nullptr) {
      TditReturnLocalNodes(channel, &nodes);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEYBOARD_INPUT_DATA data{};
    data.MakeCode = static_cast<USHORT>(keys[i].Code & 0xFF);
    data.Flags = LocalKeyFlags(keys[i]);
    TditEncodeEntry(node->Entry, TDIT_MSG_KEYBOARD, &data, sizeof data, FALSE);
    node->InUse = TRUE;
    InsertTailList(&nodes, &node->Links);
  }
  return QueueLocalEntries(channel, &nodes);
}

extern "C" NTSTATUS TditQueueLocalTouch(PTDIT_LINK_ENGINE engine, const VOID* frame, ULONG size) {
  auto bytes = static_cast<const UCHAR*>(frame);
  if (bytes == nullptr || size < kTouchHeader || bytes[1] > kTouchContacts ||
      size < kTouchHeader + kTouchContactSize * bytes[1]) {
    return STATUS_INVALID_PARAMETER;
  }
  PTDIT_CHANNEL channel = &engine->Channels[TDIT_INJECT_CHANNEL];
  NTSTATUS status = CheckLocalRoom(channel, 1);
  if (!NT_SUCCESS(status)) return status;
  PTDIT_LOCAL_NODE node = TditTakeLocalNode(channel);
  if (node == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Local entries keep the fixed layout; a frame of up to 54 bytes fits the node's area.
  TditEncodeEntry(node->Entry, TDIT_MSG_TOUCH, frame, kTouchHeader + kTouchContactSize * bytes[1], TRUE);
  node->Entry[0] = TDIT_MSG_TOUCH;
  node->InUse = TRUE;
  LIST_ENTRY nodes;
  InitializeListHead(&nodes);
  InsertTailList(&nodes, &node->Links);
  return QueueLocalEntries(channel, &nodes);
}
