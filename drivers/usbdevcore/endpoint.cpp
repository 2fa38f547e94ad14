#include "endpoint.h"

#include "chip_registers.h"
#include "pio_engine.h"

namespace {

constexpr USHORT kFifoSlotBases[4] = {0x240, 0xA80, 0x6000, 0x6840};

PUCHAR EndpointBlock(PUDEV_LIBRARY lib, ULONG k) { return lib->Registers + UDEV_REG_ENDPOINT_BASE + 0x20 * k; }

VOID SetUpRecord(PUDEV_LIBRARY lib, ULONG record) {
  PUDEV_ENDPOINT ep = &lib->Endpoints[record];
  ULONG k = (record + 1) / 2;
  ep->Library = lib;
  ep->PhysicalIndex = static_cast<LONG>(record);
  ep->Registers = EndpointBlock(lib, k);
  ep->FeatureHook = UDevDebug_PrintVolume;
  KeInitializeEvent(&ep->Done, NotificationEvent, FALSE);
  KeInitializeSpinLock(&ep->CompletionLock);
  if (record == 0) {
    ep->StatusMask0 = 1;
  } else if (record % 2 == 1) {
    ep->StatusMask0 = 1u << k;
    ep->DmaChannel = &lib->DmaChannels[k - 1];
  } else {
    ep->IsIn = 1;
    ep->StatusMask0 = 1u << (16 + k);
    ep->DmaChannel = &lib->DmaChannels[k - 1];
  }
}

bool BoundToOtherIndex(PUDEV_LIBRARY lib, PUDEV_ENDPOINT ep, ULONG index) {
  return ep->Index != 0 && ep->Index != index && lib->EndpointByIndex[ep->Index] == ep;
}

// The SuperSpeed burst of the companion descriptor that follows the endpoint's descriptor.
ULONG CompanionBurst(PUDEV_LIBRARY lib, PUSB_ENDPOINT_DESCRIPTOR d) {
  PUSB_CONFIGURATION_DESCRIPTOR config = lib->ActiveConfiguration;
  if (lib->DescriptorSet->Speed != UDEV_SPEED_SUPER || config == nullptr) return 0;
  auto* companion = reinterpret_cast<const UCHAR*>(d) + d->bLength;
  auto* end = reinterpret_cast<const UCHAR*>(config) + config->wTotalLength;
  if (companion + sizeof(USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR) > end) return 0;
  if (companion[1] != USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR_TYPE) return 0;
  return companion[2] > 15 ? 15 : companion[2];
}

ULONG FifoSizeCode(ULONG maxPacket) {
  if (maxPacket <= 7) return 0;
  if (maxPacket <= 15) return 1;
  if (maxPacket < 32) return 2;
  if (maxPacket < 64) return 3;
  if (maxPacket < 128) return 4;
  return 5;
}

// The first free IN FIFO slot (two for a burst endpoint that starts on an even slot); -1 when none.
LONG TakeFifoSlot(PUDEV_LIBRARY lib, ULONG burst, ULONG maxPacket, ULONG* code) {
  for (LONG j = 0; j < 4; ++j) {
    if (lib->InFifoSlots[j].Taken) continue;
    lib->InFifoSlots[j].Taken = 1;
    if (burst >= 3 && j % 2 == 0) {
      lib->InFifoSlots[j + 1].Taken = 1;
      *code = 6;
    } else {
      *code = FifoSizeCode(maxPacket);
    }
    return j;
  }
  return -1;
}

VOID WriteFifoSlot(PUDEV_LIBRARY lib, ULONG k, LONG slot, ULONG code) {
  ULONG reg = UDEV_REG_FIFO_BASE + 0x20 * k;
  WriteChip(lib, reg, (ReadChip(lib, reg) & 0xFFFF) | (static_cast<ULONG>(lib->InFifoSlots[slot].Base) << 16) | (code << 16));
}

VOID BindRecord(PUDEV_LIBRARY lib, PUDEV_ENDPOINT ep, ULONG index, PUSB_ENDPOINT_DESCRIPTOR d, ULONG flags) {
  ep->IsIn = d->bEndpointAddress & 0x80;
  ep->Start = ep->IsIn ? StartInTransfer : StartOutTransfer;
  ep->MaxPacket = d->wMaxPacketSize;
  ep->Index = index;
  ep->UsesDma = (flags & UDEV_ENDPOINT_NO_DMA) == 0;
  ep->Descriptor = reinterpret_cast<PUCHAR>(d);
  lib->EndpointByIndex[index] = ep;
}

NTSTATUS CreateEnhanced(PUDEV_LIBRARY lib, ULONG index, ULONG flags, PUSB_ENDPOINT_DESCRIPTOR d, PVOID* handle) {
  bool in = d->bEndpointAddress & 0x80;
  ULONG number = d->bEndpointAddress & 0x0F;
  ULONG type = d->bmAttributes & 0x03;
  ULONG burst = CompanionBurst(lib, d);
  bool wantsDma = (flags & UDEV_ENDPOINT_NO_DMA) == 0;
  for (ULONG k = 1; k <= 4; ++k) {
    PUCHAR block = EndpointBlock(lib, k);
    ULONG config = ReadBlock(block, UDEV_EP_CONFIG);
    ULONG current = config & 0x0F;
    if (current != 0 && current != number) continue;
    PUDEV_ENDPOINT ep = &lib->Endpoints[in ? 2 * k : 2 * k - 1];
    PUDEV_ENDPOINT other = &lib->Endpoints[in ? 2 * k - 1 : 2 * k];
    bool otherBound = other->Index != 0 && lib->EndpointByIndex[other->Index] == other;
    if (otherBound && other->UsesDma && wantsDma) continue;  // one DMA direction per endpoint
    if (BoundToOtherIndex(lib, ep, index)) continue;           // that direction is taken
    ULONG code = 0;
    LONG slot = -1;
    if (in) {
      if (ep->Index == index && lib->EndpointByIndex[index] == ep) {
        slot = -2;  // created again: keeps its slot
      } else if ((slot = TakeFifoSlot(lib, burst, d->wMaxPacketSize, &code)) < 0) {
        return STATUS_INSUFFICIENT_RESOURCES;
      }
    }
    BindRecord(lib, ep, index, d, flags);
    ULONG enable = in ? (1u << 14) : (1u << 10);
    WriteBlock(block, UDEV_EP_CONFIG, config | (type << (in ? 12 : 8)) | enable | (burst << 24) | number);
    PUCHAR side = SideRegisters(ep);
    WriteBlock(side, UDEV_EP_RESPONSE, 0x8400);
    ResetDataSequence(ep);
    for (ULONG s = 0; s < 3; ++s) WriteIndexedRegister(lib, (in ? 0x60 : 0x20) + 16 * (k - 1) + s, d->wMaxPacketSize);
    if (slot >= 0) WriteFifoSlot(lib, k, slot, code);
    WriteBlock(side, UDEV_EP_STATUS, 0x23F);
    *handle = ep;
    return STATUS_SUCCESS;
  }
  return STATUS_UNSUCCESSFUL;
}

NTSTATUS CreateLegacy(PUDEV_LIBRARY lib, ULONG index, ULONG flags, PUSB_ENDPOINT_DESCRIPTOR d, PVOID* handle) {
  if (index > 4) return STATUS_UNSUCCESSFUL;
  PUDEV_ENDPOINT ep = &lib->Endpoints[2 * index - 1];
  bool in = d->bEndpointAddress & 0x80;
  ULONG burst = CompanionBurst(lib, d);
  ULONG code = 0;
  LONG slot = in ? TakeFifoSlot(lib, burst, d->wMaxPacketSize, &code) : -1;
  if (in && slot < 0) return STATUS_INSUFFICIENT_RESOURCES;
  BindRecord(lib, ep, index, d, flags);
  ep->StatusMask1 = 1u << (8 + index);
  ULONG rounded = (d->wMaxPacketSize + 7u) & ~7u;
  for (ULONG s = 0; s < 3; ++s) WriteIndexedRegister(lib, 16 * (index + 1) + s, rounded);
  WriteBlock(ep->Registers, UDEV_EP_RESPONSE, 0x8400);
  ResetDataSequence(ep);
  if (slot >= 0) WriteFifoSlot(lib, index, slot, code);
  WriteBlock(ep->Registers, UDEV_EP_CONFIG,
             burst << 24 | (d->bmAttributes & 0x03u) << 8 | 0x400 | (in ? 0x80 : 0) | (d->bEndpointAddress & 0x0Fu));
  WriteBlock(ep->Registers, UDEV_EP_STATUS, 0x23F);
  *handle = ep;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS SetUpEndpointRecords(PUDEV_LIBRARY lib) {
  RtlZeroMemory(lib->Endpoints, sizeof lib->Endpoints);
  RtlZeroMemory(lib->EndpointByIndex, sizeof lib->EndpointByIndex);
  for (ULONG record = 0; record < UDEV_ENDPOINT_RECORDS; ++record) {
    SetUpRecord(lib, record);
    lib->Endpoints[record].WorkItem = IoAllocateWorkItem(lib->DeviceObject);
    if (lib->Endpoints[record].WorkItem == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_SUCCESS;
}

VOID FreeEndpointWorkItems(PUDEV_LIBRARY lib) {
  for (UDEV_ENDPOINT& ep : lib->Endpoints) {
    if (ep.WorkItem != nullptr) IoFreeWorkItem(ep.WorkItem);
    ep.WorkItem = nullptr;
  }
}

bool RecordInUse(PUDEV_LIBRARY lib, ULONG record) {
  return record == 0 || !lib->LegacyMode || record % 2 == 1;
}

VOID PrepareEndpointZero(PUDEV_LIBRARY lib) {
  PUDEV_ENDPOINT ep = &lib->Endpoints[0];
  const UCHAR descriptor[7] = {7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0, 0, 64, 0, 0};
  RtlCopyMemory(lib->Ep0Descriptor, descriptor, sizeof descriptor);
  ep->Descriptor = lib->Ep0Descriptor;
  ep->Index = 0;
  ep->MaxPacket = 64;
  ep->Start = StartEndpointZeroTransfer;
  ep->UsesDma = 0;
  lib->EndpointByIndex[0] = ep;
}

PUDEV_ENDPOINT EndpointOfIndex(PUDEV_LIBRARY lib, ULONG index) {
  return index < UDEV_ENDPOINT_RECORDS ? lib->EndpointByIndex[index] : nullptr;
}

PUDEV_ENDPOINT EndpointOfAddress(PUDEV_LIBRARY lib, UCHAR address) {
  if (address == 0) return lib->EndpointByIndex[0];
  CHAR count = lib->DescriptorSet->EndpointCount;
  for (LONG i = 1; i <= count && i < UDEV_ENDPOINT_RECORDS; ++i) {
    PUDEV_ENDPOINT ep = lib->EndpointByIndex[i];
    if (ep != nullptr && ep->Descriptor != nullptr && ep->Descriptor[2] == address) return ep;
  }
  return nullptr;
}

VOID ResetDataSequence(PUDEV_ENDPOINT ep) {
  PUDEV_LIBRARY lib = ep->Library;
  ULONG selector = static_cast<ULONG>(ep->PhysicalIndex) + 1 + (lib->LegacyMode && ep->IsIn ? 2 : 0);
  WriteChip(lib, UDEV_REG_PROTOCOL_EP_CONTROL, (ReadChip(lib, UDEV_REG_PROTOCOL_EP_CONTROL) & ~0x1Fu) | (selector & 0x1F));
  SetChipBits(lib, UDEV_REG_PROTOCOL_EP_CONTROL, 1u << 17);
  WriteBlock(SideRegisters(ep), UDEV_EP_RESPONSE, 1);
}

VOID StallEndpoint(PUDEV_ENDPOINT ep) {
  ep->Halt = 1;
  WriteBlock(SideRegisters(ep), UDEV_EP_RESPONSE, 0x100);
  // A stalled control transfer has no status stage left to serve. The control-status cause that
  // the host's retries latched before the stall must not reach the DPC: serving it would end the
  // status hold that the host's next SETUP has set, and that request's status stage would be
  // acknowledged before the library has seen it.
  if (ep->PhysicalIndex == 0) ModifyIrqEnable1(ep->Library, UDEV_STATUS1_CONTROL_STATUS, 0);
}

VOID ClearEndpointStall(PUDEV_ENDPOINT ep) {
  ep->Halt = 0;
  ResetDataSequence(ep);
}

VOID ReleaseEndpointBindings(PUDEV_LIBRARY lib) {
  for (ULONG j = 0; j < 4; ++j) lib->InFifoSlots[j] = {kFifoSlotBases[j], 0};
  for (ULONG i = 1; i < UDEV_ENDPOINT_RECORDS; ++i) lib->EndpointByIndex[i] = nullptr;
}

extern "C" {

NTSTATUS UDev_EpCreate(PVOID LibraryExtension, ULONG Index, ULONG Flags, PVOID* Endpoint) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  if (Index == 0) {
    *Endpoint = &lib->Endpoints[0];
    return STATUS_SUCCESS;
  }
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  if (lib->Registers == nullptr || set == nullptr || Index >= UDEV_ENDPOINT_RECORDS ||
      static_cast<LONG>(Index) > set->EndpointCount || lib->EndpointDescriptorByIndex[Index] == nullptr)
    return STATUS_PIPE_NOT_AVAILABLE;
  PUSB_ENDPOINT_DESCRIPTOR d = lib->EndpointDescriptorByIndex[Index];
  return lib->LegacyMode ? CreateLegacy(lib, Index, Flags, d, Endpoint) : CreateEnhanced(lib, Index, Flags, d, Endpoint);
}

NTSTATUS UDev_EpSetStall(PVOID LibraryExtension, ULONG Index) {
  PUDEV_ENDPOINT ep = EndpointOfIndex(LibraryOf(LibraryExtension), Index);
  if (ep == nullptr) return STATUS_PIPE_NOT_AVAILABLE;
  StallEndpoint(ep);
  return STATUS_SUCCESS;
}

NTSTATUS UDev_EpClearStall(PVOID LibraryExtension, ULONG Index) {
  PUDEV_ENDPOINT ep = EndpointOfIndex(LibraryOf(LibraryExtension), Index);
  if (ep == nullptr) return STATUS_PIPE_NOT_AVAILABLE;
  ClearEndpointStall(ep);
  return STATUS_SUCCESS;
}

}  // extern "C"
