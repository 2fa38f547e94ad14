// The USB3380's register window as the library uses it: offsets, the bits it tests, and access
// through the HAL's register accessors (the window is not memory).
#pragma once

#include <wdm.h>

#include "library_extension.h"

// Global registers.
#define UDEV_REG_DEVICE_INIT 0x00
#define UDEV_REG_IRQ_ENABLE0 0x10
#define UDEV_REG_IRQ_ENABLE1 0x14
#define UDEV_REG_IRQ_STATUS0 0x28
#define UDEV_REG_IRQ_STATUS1 0x2C
#define UDEV_REG_INDEX 0x30
#define UDEV_REG_INDEX_DATA 0x34
#define UDEV_REG_STD_RESPONSE 0x80
#define UDEV_REG_CHIP_ID 0x84
#define UDEV_REG_USB_CONTROL 0x8C
#define UDEV_REG_USB_STATUS 0x90
#define UDEV_REG_TEST_CONTROL 0x94
#define UDEV_REG_SETUP0123 0x98
#define UDEV_REG_SETUP4567 0x9C
#define UDEV_REG_DEVICE_ADDRESS 0xA4
#define UDEV_REG_LINK_POWER 0xC8
#define UDEV_REG_ISOCH_DELAY 0xD0
#define UDEV_REG_DMA_BASE 0x180
#define UDEV_REG_ENDPOINT_BASE 0x300
#define UDEV_REG_FIFO_BASE 0x500
#define UDEV_REG_PROTOCOL_EP_CONTROL 0x810
#define UDEV_REG_LINK_STATE 0x820
#define UDEV_REG_PROTOCOL_EP_SETTINGS 0x830

// Indexed registers.
#define UDEV_INDEX_REVISION 3
#define UDEV_INDEX_SCRATCH 11

// Offsets inside an endpoint block; the IN side of endpoints 1-4 lies UDEV_IN_SIDE above.
#define UDEV_EP_CONFIG 0x00
#define UDEV_EP_BYTE_COUNT 0x02
#define UDEV_EP_RESPONSE 0x04
#define UDEV_EP_IRQ_ENABLE 0x08
#define UDEV_EP_STATUS 0x0C
#define UDEV_EP_AVAILABLE 0x10
#define UDEV_EP_DATA 0x14
#define UDEV_IN_SIDE 0xC0

// Offsets inside a DMA channel block; channel k (1-4) lies UDEV_DMA_CHANNEL_STRIDE * (k - 1) above
// UDEV_REG_DMA_BASE.
#define UDEV_DMA_CONTROL 0x00
#define UDEV_DMA_STATUS 0x04
#define UDEV_DMA_ADDRESS 0x14
#define UDEV_DMA_DESCRIPTOR 0x18
#define UDEV_DMA_CHANNEL_STRIDE 0x20

// 0x28
#define UDEV_STATUS0_SETUP 0x80u
#define UDEV_STATUS0_ASSERTED 0x1000u
// 0x2C
#define UDEV_STATUS1_RESUME 0x02u
#define UDEV_STATUS1_SUSPEND_CHANGE 0x04u
#define UDEV_STATUS1_SUSPEND_REQUEST 0x08u
#define UDEV_STATUS1_ROOT_PORT_RESET 0x10u
#define UDEV_STATUS1_CONTROL_STATUS 0x40u
#define UDEV_STATUS1_VBUS 0x80u
// 0x14
#define UDEV_ENABLE1_MASTER 0x80000000u
// 0x8C
#define UDEV_USB_CONTROL_REMOTE_WAKE 0x02u
#define UDEV_USB_CONTROL_DETECT 0x08u
#define UDEV_USB_CONTROL_VBUS 0x400u
// 0x90
#define UDEV_USB_STATUS_FULL_SPEED 0x40u
#define UDEV_USB_STATUS_HIGH_SPEED 0x80u
#define UDEV_USB_STATUS_SUPER_SPEED 0x100u
#define UDEV_USB_STATUS_ENHANCED 0x800u
// Endpoint status.
#define UDEV_EP_STATUS_SHORT_RECEIVED 0x20u
#define UDEV_EP_STATUS_DMA_SHORT_END 0x40u
#define UDEV_EP_STATUS_END_PACKET 0x100u
#define UDEV_EP_STATUS_FIFO_EMPTY 0x400u
// DMA control.
#define UDEV_DMA_CONTROL_ENABLE 0x02u
#define UDEV_DMA_CONTROL_DEBUG_SHIFT 5  // bits 5-15: the direction's debug value
#define UDEV_DMA_CONTROL_OPTIONS 0x080F0000u  // bits 16-19 and 27, set with every start
#define UDEV_DMA_CONTROL_DESCRIPTOR_MODE 0x02000000u  // scatter-gather through the descriptor ring
#define UDEV_DMA_CONTROL_HIGH_BYTE 3  // offset of the byte of bits 24-31 (descriptor mode, option 27)
// DMA status: bits 0 and 1 are commands, the others latches (write 1 to clear).
#define UDEV_DMA_STATUS_START 0x01u
#define UDEV_DMA_STATUS_ABORT 0x02u
#define UDEV_DMA_STATUS_LATCH_24 0x01000000u
#define UDEV_DMA_STATUS_DONE 0x02000000u
#define UDEV_DMA_STATUS_LATCH_26 0x04000000u
#define UDEV_DMA_STATUS_ABORTED 0x08000000u
#define UDEV_DMA_STATUS_ERROR 0x80000000u  // a descriptor or data address the bus does not map
#define UDEV_DMA_STATUS_CHAIN_LATCHES \
  (UDEV_DMA_STATUS_LATCH_24 | UDEV_DMA_STATUS_DONE | UDEV_DMA_STATUS_LATCH_26 | UDEV_DMA_STATUS_ABORTED)
#define UDEV_DMA_STATUS_LATCHES (UDEV_DMA_STATUS_CHAIN_LATCHES | UDEV_DMA_STATUS_ERROR)
// A DMA descriptor: UDEV_DESC_BYTES in bus memory, dwords UDEV_DESC_CONTROL (count and flags),
// UDEV_DESC_ADDRESS (data) and UDEV_DESC_NEXT (the next descriptor's bus address).
#define UDEV_DESC_BYTES 16
#define UDEV_DESC_CONTROL 0
#define UDEV_DESC_ADDRESS 1
#define UDEV_DESC_NEXT 2
#define UDEV_DESC_COUNT_MASK 0x00FFFFFFu
#define UDEV_DESC_END_SHORT 0x08000000u  // IN: the bytes short of a packet end the chain as a short packet
#define UDEV_DESC_END_OF_CHAIN 0x10000000u
#define UDEV_DESC_INTERRUPT 0x20000000u  // interrupt when done
#define UDEV_DESC_IN 0x40000000u
#define UDEV_DESC_VALID 0x80000000u
// The longest transfer one descriptor's count holds.
#define UDEV_DMA_MAX_LENGTH (UDEV_DESC_COUNT_MASK + 1)

#define UDEV_ALL_ONES 0xFFFFFFFFu

inline ULONG ReadChip(PUDEV_LIBRARY lib, ULONG offset) {
  return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(lib->Registers + offset));
}

inline VOID WriteChip(PUDEV_LIBRARY lib, ULONG offset, ULONG value) {
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(lib->Registers + offset), value);
}

inline VOID SetChipBits(PUDEV_LIBRARY lib, ULONG offset, ULONG bits) { WriteChip(lib, offset, ReadChip(lib, offset) | bits); }

inline VOID ClearChipBits(PUDEV_LIBRARY lib, ULONG offset, ULONG bits) {
  WriteChip(lib, offset, ReadChip(lib, offset) & ~bits);
}

inline ULONG ReadBlock(PUCHAR block, ULONG offset) {
  return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(block + offset));
}

inline VOID WriteBlock(PUCHAR block, ULONG offset, ULONG value) {
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(block + offset), value);
}

// The register set of the endpoint's direction: the IN side for IN records of endpoints 1-4 in the
// enhanced layout, else the endpoint's base block.
inline PUCHAR SideRegisters(PUDEV_ENDPOINT ep) {
  bool inSide = ep->IsIn && ep->PhysicalIndex != 0 && !ep->Library->LegacyMode;
  return ep->Registers + (inSide ? UDEV_IN_SIDE : 0);
}

// PCI interrupt enables 1 (0x14) is also changed by the ISR (its master bit): every other change
// is made under the interrupt's spin lock, so that neither side loses the other's bits.
inline VOID ModifyIrqEnable1(PUDEV_LIBRARY lib, ULONG clear, ULONG set) {
  PKINTERRUPT interrupt = lib->InterruptObject;
  KIRQL irql = interrupt != nullptr ? KeAcquireInterruptSpinLock(interrupt) : 0;
  WriteChip(lib, UDEV_REG_IRQ_ENABLE1, (ReadChip(lib, UDEV_REG_IRQ_ENABLE1) & ~clear) | set);
  if (interrupt != nullptr) KeReleaseInterruptSpinLock(interrupt, irql);
}

// Indexed registers: the index goes to 0x30, the value is at 0x34; the previous index is restored.
ULONG ReadIndexedRegister(PUDEV_LIBRARY lib, ULONG index);
VOID WriteIndexedRegister(PUDEV_LIBRARY lib, ULONG index, ULONG value);

// PIO through an endpoint's data register: whole 32-bit words, of which only `bytes` are stored
// (reads) or taken from `source` (writes; the rest of the last word is zero).
VOID ReadFifoBytes(PUCHAR dataRegister, PUCHAR destination, ULONG bytes);
VOID WriteFifoWords(PUCHAR dataRegister, const UCHAR* source, ULONG words);
// Ends an IN packet with the last 0-3 bytes: the byte-count field, then the data register.
VOID WriteFifoTail(PUCHAR sideBlock, PUCHAR configBlock, const UCHAR* source, ULONG bytes);
