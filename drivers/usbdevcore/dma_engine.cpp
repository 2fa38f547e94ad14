#include "dma_engine.h"

#include "chip_registers.h"
#include "pio_engine.h"

namespace {

constexpr ULONG kDescriptorBytes = UDEV_DESC_BYTES;
// Every descriptor of a chain but the last is just valid (and IN for an IN chain); the last one
// ends the chain and interrupts when done.
constexpr ULONG kDescLastOut = UDEV_DESC_VALID | UDEV_DESC_INTERRUPT | UDEV_DESC_END_OF_CHAIN;
constexpr ULONG kDescLastIn = UDEV_DESC_VALID | UDEV_DESC_IN | UDEV_DESC_INTERRUPT | UDEV_DESC_END_OF_CHAIN;
// The status latches that make a failed transfer's channel worth reporting.
constexpr ULONG kDmaStatusTrouble = UDEV_DMA_STATUS_ERROR | UDEV_DMA_STATUS_LATCH_26 | UDEV_DMA_STATUS_ABORTED;
// The control word of a start, below the direction's debug value.
constexpr ULONG kDmaControlStart =
    UDEV_DMA_CONTROL_ENABLE | UDEV_DMA_CONTROL_OPTIONS | UDEV_DMA_CONTROL_DESCRIPTOR_MODE;

ULONG* RingDescriptor(PUDEV_DMA_CHANNEL ch, ULONG i) { return reinterpret_cast<ULONG*>(ch->Ring + kDescriptorBytes * i); }

ULONG RingLogical(PUDEV_DMA_CHANNEL ch, ULONG i) {
  return static_cast<ULONG>(ch->RingLogical.QuadPart) + kDescriptorBytes * i;
}

VOID LinkRing(PUDEV_DMA_CHANNEL ch) {
  RtlZeroMemory(ch->Ring, kDescriptorBytes * ch->MapRegisters);
  for (ULONG i = 0; i < ch->MapRegisters; ++i)
    RingDescriptor(ch, i)[UDEV_DESC_NEXT] = RingLogical(ch, i + 1 < ch->MapRegisters ? i + 1 : 0);
}

NTSTATUS SetUpChannel(PUDEV_LIBRARY lib, ULONG k) {
  PUDEV_DMA_CHANNEL ch = &lib->DmaChannels[k - 1];
  ch->Registers = lib->Registers + UDEV_REG_DMA_BASE + UDEV_DMA_CHANNEL_STRIDE * (k - 1);
  DEVICE_DESCRIPTION description;
  RtlZeroMemory(&description, sizeof description);
  description.Version = DEVICE_DESCRIPTION_VERSION;
  description.Master = TRUE;
  description.ScatterGather = TRUE;
  description.Dma32BitAddresses = TRUE;
  description.InterfaceType = PCIBus;
  description.MaximumLength = UDEV_DMA_MAX_LENGTH;
  ch->Adapter = IoGetDmaAdapter(lib->PhysicalDeviceObject, &description, &ch->MapRegisters);
  if (ch->Adapter == nullptr) return STATUS_UNSUCCESSFUL;
  ch->Ring = static_cast<PUCHAR>(ch->Adapter->DmaOperations->AllocateCommonBuffer(
      ch->Adapter, kDescriptorBytes * ch->MapRegisters, &ch->RingLogical, FALSE));
  if (ch->Ring == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  LinkRing(ch);
  return STATUS_SUCCESS;
}

// Polls (1 µs, then up to 20 x 5 µs) for the chain to report its abort.
VOID WaitForAbort(PUDEV_DMA_CHANNEL ch) {
  KeStallExecutionProcessor(1);
  for (int poll = 0; poll < 20; ++poll) {
    ULONG status = ReadBlock(ch->Registers, UDEV_DMA_STATUS);
    if (status == UDEV_ALL_ONES || (status & UDEV_DMA_STATUS_ABORTED)) return;
    KeStallExecutionProcessor(5);
  }
}

// Bytes the chain moved: those of the descriptors before the current one, and of the current one
// up to the current address. A current descriptor outside the ring (or a chip gone) counts none.
ULONG DmaBytesDone(PUDEV_ENDPOINT ep) {
  PUDEV_DMA_CHANNEL ch = ep->DmaChannel;
  ULONG current = ReadBlock(ch->Registers, UDEV_DMA_DESCRIPTOR);
  ULONG first = RingLogical(ch, 0);
  if (current == UDEV_ALL_ONES || current < first || (current - first) % kDescriptorBytes != 0) return 0;
  ULONG index = (current - first) / kDescriptorBytes;
  if (index >= ch->MapRegisters) return 0;
  ULONG done = ReadBlock(ch->Registers, UDEV_DMA_ADDRESS) - RingDescriptor(ch, index)[UDEV_DESC_ADDRESS];
  for (ULONG i = 0; i < index; ++i) done += RingDescriptor(ch, i)[UDEV_DESC_CONTROL] & UDEV_DESC_COUNT_MASK;
  return done;
}

VOID StartChain(PUDEV_ENDPOINT ep, ULONG debugSlot) {
  PUDEV_DMA_CHANNEL ch = ep->DmaChannel;
  WriteBlock(ch->Registers, UDEV_DMA_DESCRIPTOR, RingLogical(ch, 0));
  WriteBlock(ch->Registers, UDEV_DMA_CONTROL,
             (ep->Library->DebugValues[debugSlot] << UDEV_DMA_CONTROL_DEBUG_SHIFT) | kDmaControlStart);
  WriteBlock(ch->Registers, UDEV_DMA_STATUS, UDEV_DMA_STATUS_START);
}

VOID WaitForShortPacket(PUDEV_ENDPOINT ep) {
  PUCHAR side = SideRegisters(ep);
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, 0);
  ULONG status = ReadBlock(side, UDEV_EP_STATUS);
  const ULONG shortAndEmpty = UDEV_EP_STATUS_SHORT_RECEIVED | UDEV_EP_STATUS_FIFO_EMPTY;
  if ((status & shortAndEmpty) == shortAndEmpty) {
    WriteBlock(side, UDEV_EP_STATUS, 0x1F003A);
    ep->Status = STATUS_SUCCESS;
  } else {
    ep->Status = STATUS_BUFFER_TOO_SMALL;
  }
  ep->Continue = nullptr;
}

VOID FinishDmaOut(PUDEV_ENDPOINT ep) {
  PUDEV_TRANSFER transfer = TransferOf(ep);
  PUCHAR side = SideRegisters(ep);
  ULONG status = ReadBlock(side, UDEV_EP_STATUS);
  ULONG newStatus = 0x1F0000;
  ULONG irqEnable = 0;
  if (status & UDEV_EP_STATUS_DMA_SHORT_END) {
    newStatus = 0x1F007A;
    ep->Status = STATUS_SUCCESS;
  } else {
    WriteBlock(side, UDEV_EP_STATUS, 0x0A);
    status = ReadBlock(side, UDEV_EP_STATUS);
    if (!(status & UDEV_EP_STATUS_FIFO_EMPTY)) {
      ep->Status = STATUS_BUFFER_TOO_SMALL;
    } else if ((transfer->Flags & UDEV_TRANSFER_SHORT_PACKET_END) && !(status & UDEV_EP_STATUS_SHORT_RECEIVED)) {
      ep->Continue = WaitForShortPacket;
      irqEnable = 8;
    } else {
      if (status & UDEV_EP_STATUS_SHORT_RECEIVED) newStatus = 0x1F007A;
      ep->Status = STATUS_SUCCESS;
    }
  }
  PUDEV_DMA_CHANNEL ch = ep->DmaChannel;
  transfer->Actual = DmaBytesDone(ep);
  WriteBlock(ch->Registers, UDEV_DMA_STATUS, UDEV_DMA_STATUS_ABORT);
  WriteBlock(ch->Registers, UDEV_DMA_CONTROL, 0);
  WriteBlock(ch->Registers, UDEV_DMA_STATUS, UDEV_DMA_STATUS_CHAIN_LATCHES);
  WriteBlock(side, UDEV_EP_STATUS, newStatus);
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, irqEnable);
}

VOID AbortDmaOut(PUDEV_ENDPOINT ep) {
  PUDEV_DMA_CHANNEL ch = ep->DmaChannel;
  PUCHAR side = SideRegisters(ep);
  WriteBlock(side, UDEV_EP_RESPONSE, 0x8000);
  WRITE_REGISTER_UCHAR(ch->Registers + UDEV_DMA_CONTROL + UDEV_DMA_CONTROL_HIGH_BYTE, 0);
  WriteBlock(ch->Registers, UDEV_DMA_STATUS, UDEV_DMA_STATUS_ABORT);
  WaitForAbort(ch);
  PUDEV_TRANSFER transfer = TransferOf(ep);
  ULONG moved = DmaBytesDone(ep);
  if (moved > transfer->Length) moved = transfer->Length;
  WriteBlock(ch->Registers, UDEV_DMA_STATUS, UDEV_DMA_STATUS_LATCHES);
  WriteBlock(ch->Registers, UDEV_DMA_CONTROL, 0);
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, 0);
  transfer->Actual = moved;
  ep->Current = ep->VirtualAddress + moved;
  ep->Remaining = transfer->Length - moved;
  ReadOutFifo(ep);
  ULONG status = ReadBlock(side, UDEV_EP_STATUS);
  WriteBlock(side, UDEV_EP_STATUS, ((~(status >> 1)) & 0x10) | 0x1F000A);
}

VOID FinishDmaIn(PUDEV_ENDPOINT ep) {
  PUDEV_TRANSFER transfer = TransferOf(ep);
  PUDEV_DMA_CHANNEL ch = ep->DmaChannel;
  PUCHAR side = SideRegisters(ep);
  if (ep->NeedsShortEnd && !ep->Library->RevisionAB) WriteBlock(side, UDEV_EP_STATUS, UDEV_EP_STATUS_END_PACKET);
  WriteBlock(ch->Registers, UDEV_DMA_CONTROL, 0);
  WriteBlock(ch->Registers, UDEV_DMA_STATUS, UDEV_DMA_STATUS_LATCHES);
  transfer->Actual = transfer->Length;
  if (transfer->Flags & UDEV_TRANSFER_COMPLETE_IN_CHIP) {
    ep->Continue = nullptr;
    ep->Status = STATUS_SUCCESS;
    return;
  }
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, 4);
  ep->Continue = DrainInFifo;
  DrainInFifo(ep);
}

VOID AbortDmaIn(PUDEV_ENDPOINT ep) {
  PUDEV_DMA_CHANNEL ch = ep->DmaChannel;
  PUCHAR side = SideRegisters(ep);
  WriteBlock(ch->Registers, UDEV_DMA_STATUS, UDEV_DMA_STATUS_ABORT);
  WaitForAbort(ch);
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, 0);
  WriteBlock(side, UDEV_EP_STATUS, 0x25);
  ULONG moved = DmaBytesDone(ep);
  WriteBlock(ch->Registers, UDEV_DMA_STATUS, UDEV_DMA_STATUS_LATCHES);
  TransferOf(ep)->Actual += moved;
}

// How many descriptors the list takes when each element is cut into pieces of at most `piece`.
ULONG DescriptorsNeeded(PSCATTER_GATHER_LIST list, ULONG piece) {
  ULONG needed = 0;
  for (ULONG i = 0; i < list->NumberOfElements; ++i) {
    ULONG length = list->Elements[i].Length;
    needed += piece == 0 ? 1 : (length + piece - 1) / piece;
  }
  return needed;
}

// Fills the ring with the list's elements (cut to `piece` bytes when nonzero); the last
// descriptor gets `last` in place of `each`. False when the ring cannot hold them.
bool FillRing(PUDEV_DMA_CHANNEL ch, PSCATTER_GATHER_LIST list, ULONG piece, ULONG each, ULONG last) {
  ULONG needed = DescriptorsNeeded(list, piece);
  if (needed == 0 || needed > ch->MapRegisters) return false;
  ULONG slot = 0;
  for (ULONG i = 0; i < list->NumberOfElements; ++i) {
    ULONG address = static_cast<ULONG>(list->Elements[i].Address.QuadPart);
    ULONG left = list->Elements[i].Length;
    do {
      ULONG count = piece != 0 && left > piece ? piece : left;
      ULONG* d = RingDescriptor(ch, slot);
      d[UDEV_DESC_CONTROL] = (count & UDEV_DESC_COUNT_MASK) | (slot + 1 == needed ? last : each);
      d[UDEV_DESC_ADDRESS] = address;
      address += count;
      left -= count;
      ++slot;
    } while (left != 0);
  }
  return true;
}

VOID KeepList(PUDEV_ENDPOINT ep, PSCATTER_GATHER_LIST list, BOOLEAN writeToDevice) {
  ep->DmaChannel->ScatterGather = list;
  ep->DmaChannel->WriteToDevice = writeToDevice;
}

VOID NTAPI ProgramOutChain(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
  auto* ep = static_cast<PUDEV_ENDPOINT>(context);
  KeepList(ep, list, FALSE);
  if (!FillRing(ep->DmaChannel, list, 0, UDEV_DESC_VALID, kDescLastOut)) {
    ep->Status = STATUS_INSUFFICIENT_RESOURCES;
    return;
  }
  WriteBlock(SideRegisters(ep), UDEV_EP_IRQ_ENABLE, 0x4040);
  ep->Continue = FinishDmaOut;
  StartChain(ep, UDEV_DEBUG_OUT_CONTROL);
}

VOID NTAPI ProgramInChain(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
  auto* ep = static_cast<PUDEV_ENDPOINT>(context);
  KeepList(ep, list, TRUE);
  ULONG last = kDescLastIn | (ep->NeedsShortEnd && ep->Library->RevisionAB ? UDEV_DESC_END_SHORT : 0);
  if (!FillRing(ep->DmaChannel, list, ep->Library->DebugValues[UDEV_DEBUG_IN_PIECE], UDEV_DESC_VALID | UDEV_DESC_IN,
                last)) {
    ep->Status = STATUS_INSUFFICIENT_RESOURCES;
    return;
  }
  WriteBlock(SideRegisters(ep), UDEV_EP_IRQ_ENABLE, 0x4000);
  ep->Continue = FinishDmaIn;
  StartChain(ep, UDEV_DEBUG_IN_CONTROL);
}

VOID RequestList(PUDEV_ENDPOINT ep, PDRIVER_LIST_CONTROL program, BOOLEAN writeToDevice) {
  PDMA_ADAPTER adapter = ep->DmaChannel->Adapter;
  PUDEV_TRANSFER transfer = TransferOf(ep);
  NTSTATUS status = adapter->DmaOperations->GetScatterGatherList(adapter, ep->Library->DeviceObject, ep->Mdl,
                                                                 ep->VirtualAddress, transfer->Length, program, ep,
                                                                 writeToDevice);
  if (!NT_SUCCESS(status)) ep->Status = status;
}

}  // namespace

NTSTATUS SetUpDmaChannels(PUDEV_LIBRARY lib) {
  for (ULONG k = 1; k <= 4; ++k) {
    NTSTATUS status = SetUpChannel(lib, k);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

VOID ReleaseDmaChannels(PUDEV_LIBRARY lib) {
  for (UDEV_DMA_CHANNEL& ch : lib->DmaChannels) {
    if (ch.Adapter == nullptr) continue;
    if (ch.Ring != nullptr)
      ch.Adapter->DmaOperations->FreeCommonBuffer(ch.Adapter, kDescriptorBytes * ch.MapRegisters, ch.RingLogical, ch.Ring,
                                                  FALSE);
    ch.Adapter->DmaOperations->PutDmaAdapter(ch.Adapter);
    ch = UDEV_DMA_CHANNEL{};
  }
}

VOID StartDmaOut(PUDEV_ENDPOINT ep) {
  ep->AbortHook = AbortDmaOut;
  RequestList(ep, ProgramOutChain, FALSE);
}

VOID StartDmaIn(PUDEV_ENDPOINT ep) {
  PUDEV_TRANSFER transfer = TransferOf(ep);
  ep->AbortHook = AbortDmaIn;
  bool shortLength = ep->MaxPacket != 0 && transfer->Length % ep->MaxPacket != 0;
  ep->NeedsShortEnd = !(transfer->Flags & UDEV_TRANSFER_COMPLETE_IN_CHIP) &&
                      (shortLength || (transfer->Flags & UDEV_TRANSFER_SHORT_PACKET_END));
  RequestList(ep, ProgramInChain, TRUE);
}

VOID ReturnScatterGatherList(PUDEV_ENDPOINT ep) {
  PUDEV_DMA_CHANNEL ch = ep->DmaChannel;
  if (ch == nullptr || ch->ScatterGather == nullptr || ep->UsePio) return;
  ch->Adapter->DmaOperations->PutScatterGatherList(ch->Adapter, ch->ScatterGather, ch->WriteToDevice);
  ch->ScatterGather = nullptr;
}

VOID NoteDmaTrouble(PUDEV_ENDPOINT ep) {
  PUDEV_DMA_CHANNEL ch = ep->DmaChannel;
  ULONG status = ReadBlock(ch->Registers, UDEV_DMA_STATUS);
  if (status == UDEV_ALL_ONES || !(status & kDmaStatusTrouble)) return;
  ULONG control = ReadBlock(ch->Registers, UDEV_DMA_CONTROL);
  ULONG endpointStatus = ReadBlock(SideRegisters(ep), UDEV_EP_STATUS);
  KdPrint(("usbdevcore: DMA channel status %08X control %08X endpoint status %08X\n", status, control, endpointStatus));
  WriteChip(ep->Library, UDEV_REG_ISOCH_DELAY, 1);
}
