#include "pio_engine.h"

#include "chip_registers.h"
#include "dma_engine.h"

namespace {

ULONG BytesMoved(PUDEV_ENDPOINT ep) { return static_cast<ULONG>(ep->Current - ep->VirtualAddress); }

VOID Advance(PUDEV_ENDPOINT ep, ULONG bytes) {
  ep->Current += bytes;
  ep->Remaining -= bytes;
}

const USB_DEFAULT_PIPE_SETUP_PACKET& SetupOf(PUDEV_ENDPOINT ep) { return ep->Library->DescriptorSet->SetupPacket; }

// Endpoint 0, device to host: the reply into the FIFO, packet by packet as room comes.
VOID WriteEndpointZeroData(PUDEV_ENDPOINT ep) {
  PUCHAR block = ep->Registers;
  for (;;) {
    WriteBlock(block, UDEV_EP_STATUS, 5);
    if (ep->Remaining == 0) break;
    ULONG room = ReadBlock(block, UDEV_EP_AVAILABLE);
    if (room == UDEV_ALL_ONES || room == 0) return;  // gone, or full: the next packet sent brings us back
    ULONG bytes = room < ep->Remaining ? room : ep->Remaining;
    ULONG words = bytes / 4;
    if (words == 0) break;  // only the last 0-3 bytes are left
    WriteFifoWords(block + UDEV_EP_DATA, ep->Current, words);
    Advance(ep, 4 * words);
  }
  ULONG length = TransferOf(ep)->Length;
  bool shorterThanAsked = length < SetupOf(ep).wLength;
  bool onPacketBoundary = ep->MaxPacket != 0 && length % ep->MaxPacket == 0;
  if (shorterThanAsked && onPacketBoundary && ReadBlock(block, UDEV_EP_AVAILABLE) == 0) return;  // a ZLP follows
  WriteFifoTail(block, block, ep->Current, ep->Remaining);
  Advance(ep, ep->Remaining);
  ep->Continue = RunEndpointZeroStatusStage;
}

// Endpoint 0, host to device: the data stage, never more than the request still expects.
VOID ReadEndpointZeroData(PUDEV_ENDPOINT ep) {
  PUDEV_LIBRARY lib = ep->Library;
  PUCHAR block = ep->Registers;
  while (ep->Remaining != 0 && !(ReadBlock(block, UDEV_EP_STATUS) & UDEV_EP_STATUS_FIFO_EMPTY)) {
    ULONG available = ReadBlock(block, UDEV_EP_AVAILABLE);
    if (available == UDEV_ALL_ONES || available == 0) return;
    WriteBlock(block, UDEV_EP_STATUS, 0x0B);
    ULONG bytes = available < ep->Remaining ? available : ep->Remaining;
    ReadFifoBytes(block + UDEV_EP_DATA, ep->Current, bytes);
    Advance(ep, bytes);
  }
  if (ep->Remaining != 0) return;
  ModifyIrqEnable1(lib, 0, 0x40);
  ep->Continue = RunEndpointZeroStatusStage;
}

// Writes the IN transfer's whole words while the FIFO has room; false when it is full (or gone).
bool WriteInWords(PUDEV_ENDPOINT ep, PUCHAR side) {
  PUDEV_TRANSFER transfer = TransferOf(ep);
  while (ep->Remaining >= 4) {
    WriteBlock(side, UDEV_EP_STATUS, 4);
    ULONG room = ReadBlock(side, UDEV_EP_AVAILABLE);
    if (room == UDEV_ALL_ONES) return false;
    if (room == 0) {
      transfer->Actual = BytesMoved(ep);
      WriteBlock(side, UDEV_EP_STATUS, 1);
      return false;
    }
    ULONG words = (room < ep->Remaining ? room : ep->Remaining) / 4;
    if (words == 0) return false;
    WriteFifoWords(side + UDEV_EP_DATA, ep->Current, words);
    Advance(ep, 4 * words);
  }
  return true;
}

VOID WriteInFifo(PUDEV_ENDPOINT ep) {
  PUDEV_TRANSFER transfer = TransferOf(ep);
  PUCHAR side = SideRegisters(ep);
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, 4);
  if (!WriteInWords(ep, side)) return;
  ULONG length = transfer->Length;
  ep->LastPacketBytes = ep->MaxPacket == 0 ? 0 : length % ep->MaxPacket;
  if (ep->LastPacketBytes == 0 && length != 0) ep->LastPacketBytes = ep->MaxPacket;
  bool lastFull = length != 0 && ep->LastPacketBytes == ep->MaxPacket;
  if (transfer->Flags & UDEV_TRANSFER_COMPLETE_IN_CHIP) {
    transfer->Actual = length;
    WriteBlock(side, UDEV_EP_IRQ_ENABLE, 0);
    ep->Status = lastFull ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL;
    return;
  }
  if ((transfer->Flags & UDEV_TRANSFER_SHORT_PACKET_END) || !lastFull) {
    if (ReadBlock(side, UDEV_EP_AVAILABLE) == 0) return;  // the short packet waits for room
    WriteFifoTail(side, ep->Registers, ep->Current, ep->Remaining);
    Advance(ep, ep->Remaining);
  }
  transfer->Actual = length;
  ep->Continue = DrainInFifo;
  DrainInFifo(ep);
}

// The packet interrupt announces only packets that came after its last acknowledgement: a packet
// that arrived while the previous transfer's read was acknowledging waits in the FIFO unannounced.
// So the FIFO is looked at once the interrupt is enabled; a packet after that look interrupts.
VOID StartPioOut(PUDEV_ENDPOINT ep) {
  ep->Continue = ReadOutFifo;
  PUCHAR side = SideRegisters(ep);
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, 0x28);
  ULONG waiting = ReadBlock(side, UDEV_EP_AVAILABLE);
  if (waiting != 0 && waiting != UDEV_ALL_ONES) ReadOutFifo(ep);
}

}  // namespace

VOID StartEndpointZeroTransfer(PUDEV_ENDPOINT ep) {
  const USB_DEFAULT_PIPE_SETUP_PACKET& setup = SetupOf(ep);
  if (setup.bmRequestType.B & 0x80) {
    WriteBlock(ep->Registers, UDEV_EP_IRQ_ENABLE, 4);
    ep->Continue = WriteEndpointZeroData;
    WriteEndpointZeroData(ep);
    return;
  }
  WriteBlock(ep->Registers, UDEV_EP_IRQ_ENABLE, 8);
  if (setup.wLength == 0) {
    ep->Continue = RunEndpointZeroStatusStage;
    return;
  }
  ep->Continue = ReadEndpointZeroData;
  ReadEndpointZeroData(ep);
}

VOID EndEndpointZeroStatusPhase(PUDEV_ENDPOINT ep) {
  ModifyIrqEnable1(ep->Library, 0x40, 0);
  WriteBlock(ep->Registers, UDEV_EP_IRQ_ENABLE, 0);
  WriteBlock(ep->Registers, UDEV_EP_RESPONSE, 8);
}

VOID RunEndpointZeroStatusStage(PUDEV_ENDPOINT ep) {
  EndEndpointZeroStatusPhase(ep);
  PUDEV_TRANSFER transfer = TransferOf(ep);
  if (transfer->Length != 0) {
    transfer->Actual = BytesMoved(ep);
    if (transfer->Actual != transfer->Length) ep->Status = STATUS_UNSUCCESSFUL;
  }
  if (ep->Status == STATUS_PENDING) ep->Status = STATUS_SUCCESS;
  ep->Continue = nullptr;
}

VOID ReadOutFifo(PUDEV_ENDPOINT ep) {
  PUDEV_TRANSFER transfer = TransferOf(ep);
  PUCHAR side = SideRegisters(ep);
  bool shortSeen = false;
  for (;;) {
    ULONG available = ReadBlock(side, UDEV_EP_AVAILABLE);
    if (available == UDEV_ALL_ONES) return;
    if (available > ep->Remaining) {
      ReadFifoBytes(side + UDEV_EP_DATA, ep->Current, ep->Remaining);
      Advance(ep, ep->Remaining);
      transfer->Actual = BytesMoved(ep);
      WriteBlock(side, UDEV_EP_IRQ_ENABLE, 0);
      ep->Status = STATUS_BUFFER_TOO_SMALL;
      return;
    }
    if (available == 0) {
      // A short packet can arrive between the empty count and this look: its bytes are in the
      // FIFO by the time it is reported, so the FIFO is counted once more before the transfer
      // ends (the endpoint takes nothing after a short packet until it is acknowledged).
      if (shortSeen || !(ReadBlock(side, UDEV_EP_STATUS) & UDEV_EP_STATUS_SHORT_RECEIVED)) break;
      shortSeen = true;
      continue;
    }
    WriteBlock(side, UDEV_EP_STATUS, 0x0B);
    ReadFifoBytes(side + UDEV_EP_DATA, ep->Current, available);
    Advance(ep, available);
  }
  if (shortSeen) {
    ep->Remaining = 0;
    WriteBlock(side, UDEV_EP_STATUS, 0x7A);
  }
  transfer->Actual = BytesMoved(ep);
  bool wantsShort = (transfer->Flags & UDEV_TRANSFER_SHORT_PACKET_END) != 0;
  if (ep->Remaining != 0 || (!shortSeen && wantsShort)) return;
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, 0);
  ep->Status = STATUS_SUCCESS;
}

VOID DrainInFifo(PUDEV_ENDPOINT ep) {
  PUCHAR side = SideRegisters(ep);
  WriteBlock(side, UDEV_EP_STATUS, 5);
  ULONG status = ReadBlock(side, UDEV_EP_STATUS);
  if (status == UDEV_ALL_ONES || !(status & UDEV_EP_STATUS_FIFO_EMPTY)) return;
  if (ep->MaxPacket % 8 != 0 && ep->ZlpCount == 0) {
    ep->ZlpCount = 1;
    WriteBlock(side, UDEV_EP_STATUS, UDEV_EP_STATUS_END_PACKET);
    return;
  }
  WriteBlock(side, UDEV_EP_IRQ_ENABLE, 0);
  ep->Continue = nullptr;
  ep->Status = STATUS_SUCCESS;
}

VOID StartOutTransfer(PUDEV_ENDPOINT ep) {
  if (ep->UsePio)
    StartPioOut(ep);
  else
    StartDmaOut(ep);
}

VOID StartInTransfer(PUDEV_ENDPOINT ep) {
  if (!ep->UsePio) return StartDmaIn(ep);
  ep->Continue = WriteInFifo;
  WriteInFifo(ep);
}
