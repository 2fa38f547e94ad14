// Channel 1's system thread: opens with a hello, answers the peer's hellos and sends the queued
// nodes, as many of one class as fit one packet, one packet per write.
#include "transfer_engine_internal.h"

namespace {

constexpr UCHAR kClassBits = 0xB0;

// Writes the first `length` bytes of the packet buffer; the bytes transferred, 0 when the write
// failed or was cancelled because the engine stops.
ULONG_PTR WritePacket(PTDIT_CHANNEL channel, ULONG length) {
  LARGE_INTEGER offset{};
  NTSTATUS status = ZwWriteFile(channel->File, channel->CompletionHandle, nullptr, nullptr, &channel->Io,
                                channel->Buffer, length, &offset, nullptr);
  if (status == STATUS_PENDING) {
    PVOID objects[2] = {&channel->StopEvent, channel->CompletionEvent};
    status = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
    if (status == STATUS_WAIT_0) {
      TditSleep(30);
      IO_STATUS_BLOCK cancel;
      ZwCancelIoFile(channel->File, &cancel);
      // The buffer is the request's until it has completed.
      KeWaitForSingleObject(channel->CompletionEvent, Executive, KernelMode, FALSE, nullptr);
      return 0;
    }
    status = channel->Io.Status;
  }
  return NT_SUCCESS(status) ? channel->Io.Information : 0;
}

BOOLEAN SendPacket(PTDIT_CHANNEL channel, UCHAR kind, UCHAR status, ULONG payloadLength) {
  ULONG length = TditFinishPacket(channel->Buffer, channel->UnitSize, channel->Sequence, kind, status, payloadLength);
  if (WritePacket(channel, length) < length) return FALSE;
  ++channel->Sequence;
  return TRUE;
}

BOOLEAN SendHello(PTDIT_CHANNEL channel, UCHAR kind) {
  PTDIT_LINK_ENGINE engine = channel->Engine;
  auto hello = reinterpret_cast<PTDIT_HELLO>(channel->Buffer + TDIT_HEADER_SIZE);
  RtlZeroMemory(hello, sizeof *hello);
  hello->Version = TDIT_HELLO_VERSION;
  hello->Capabilities = engine->VariableDescriptor ? TDIT_CAPABILITY_VARIABLE : 0;
  hello->DisableFilterMask = engine->OwnDisableFilterMask;
  hello->ChannelHandle = reinterpret_cast<ULONG_PTR>(channel->File);
  UCHAR status = 0;
  if (kind == TDIT_KIND_HELLO_ANSWER && !TditPeerState(engine).PeerHelloAccepted) status = TDIT_HELLO_NOT_ACCEPTED;
  return SendPacket(channel, kind, status, TDIT_HELLO_PAYLOAD);
}

// Moves from the head of the send queue to `batch` the nodes of the first node's class that fit
// one packet.
VOID TakeBatch(PTDIT_CHANNEL channel, PLIST_ENTRY batch) {
  ULONG room = channel->UnitSize - TDIT_ENTRIES_OFFSET, bytes = 0, count = 0, limit = 0;
  UCHAR entryClass = 0;
  LIST_ENTRY empty;
  InitializeListHead(&empty);
  KIRQL irql;
  KeAcquireSpinLock(&channel->NodeLock, &irql);
  while (!IsListEmpty(&channel->WorkQueue)) {
    PTDIT_ENTRY_NODE node = CONTAINING_RECORD(channel->WorkQueue.Flink, TDIT_ENTRY_NODE, Links);
    if (node->EntryCount == 0) {
      InsertTailList(&empty, RemoveHeadList(&channel->WorkQueue));
      InterlockedDecrement(&channel->WorkCount);
      continue;
    }
    UCHAR nodeClass = node->Entries[0] & kClassBits;
    if (count == 0) {
      entryClass = nodeClass;
      limit = (nodeClass & TDIT_ENTRY_VARIABLE) != 0 ? channel->MaxNumVariableDescriptors : channel->MaxNumConstDescriptors;
    } else if (nodeClass != entryClass || count + node->EntryCount > limit || bytes + node->ByteCount > room) {
      break;
    }
    count += node->EntryCount;
    bytes += node->ByteCount;
    InsertTailList(batch, RemoveHeadList(&channel->WorkQueue));
    InterlockedDecrement(&channel->WorkCount);
  }
  KeReleaseSpinLock(&channel->NodeLock, irql);
  TditReturnNodes(channel, &empty);
}

BOOLEAN SendBatch(PTDIT_CHANNEL channel, PLIST_ENTRY batch) {
  PUCHAR buffer = channel->Buffer;
  ULONG bytes = 0, count = 0;
  for (PLIST_ENTRY link = batch->Flink; link != batch; link = link->Flink) {
    PTDIT_ENTRY_NODE node = CONTAINING_RECORD(link, TDIT_ENTRY_NODE, Links);
    RtlCopyMemory(buffer + TDIT_ENTRIES_OFFSET + bytes, node->Entries, node->ByteCount);
    bytes += node->ByteCount;
    count += node->EntryCount;
  }
  UCHAR first = buffer[TDIT_ENTRIES_OFFSET];
  UCHAR kind = (first & TDIT_ENTRY_VARIABLE) != 0 ? TDIT_KIND_VARIABLE
               : (first & TDIT_ENTRY_INPUT) != 0  ? TDIT_KIND_FIXED_INPUT
                                                  : TDIT_KIND_FIXED_CONTROL;
  buffer[TDIT_HEADER_SIZE] = static_cast<UCHAR>(count);
  buffer[TDIT_HEADER_SIZE + 1] = buffer[TDIT_HEADER_SIZE + 2] = buffer[TDIT_HEADER_SIZE + 3] = 0;
  BOOLEAN sent = SendPacket(channel, kind, 0, TDIT_COUNT_WORD + bytes);
  TditReturnNodes(channel, batch);
  return sent;
}

// One step of the loop: FALSE when the thread ends.
BOOLEAN SendNext(PTDIT_CHANNEL channel) {
  PTDIT_LINK_ENGINE engine = channel->Engine;
  if (InterlockedExchange(&engine->HelloPending, 0) != 0) return SendHello(channel, TDIT_KIND_HELLO);
  if (InterlockedExchange(&engine->AnswerPending, 0) != 0) return SendHello(channel, TDIT_KIND_HELLO_ANSWER);
  LIST_ENTRY batch;
  InitializeListHead(&batch);
  TakeBatch(channel, &batch);
  if (!IsListEmpty(&batch)) return SendBatch(channel, &batch);
  PVOID objects[2] = {&channel->StopEvent, &channel->QueueEvent};
  NTSTATUS status = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
  return status != STATUS_WAIT_0;
}

}  // namespace

VOID TditSendThread(PVOID context) {
  auto channel = static_cast<PTDIT_CHANNEL>(context);
  TditSleep(30);
  RtlZeroMemory(channel->Buffer, channel->BufferSize);
  RtlCopyMemory(channel->Buffer, TDIT_MAGIC, sizeof TDIT_MAGIC);
  InterlockedExchange(&channel->Engine->HelloPending, 1);
  while (channel->Running != 0 && SendNext(channel)) {
  }
  // Said in the debug log: a link whose input stops is otherwise silent.
  DbgPrint("tditdrv: send thread ends (last write %08lx)\n", channel->Io.Status);
  InterlockedExchange(&channel->Running, 0);
  PsTerminateSystemThread(STATUS_SUCCESS);
}
