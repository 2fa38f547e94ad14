#include "device_lifecycle.h"

#include <wdm.h>

#include "chip_registers.h"
#include "dma_engine.h"
#include "endpoint.h"
#include "transfer.h"
#include "usb_connection.h"

namespace {

constexpr ULONG kRemoveLockTag = TD_POOL_TAG('U', 's', 'd', '\0');

struct InterruptResource {
  BOOLEAN Present;
  KIRQL Irql;
  ULONG Vector;
  KAFFINITY Affinity;
  KINTERRUPT_MODE Mode;
  BOOLEAN Shared;
};

NTSTATUS MapMemoryRange(PUDEV_LIBRARY lib, const CM_PARTIAL_RESOURCE_DESCRIPTOR& d) {
  PVOID base = MmMapIoSpace(d.u.Memory.Start, d.u.Memory.Length, MmNonCached);
  if (base == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  for (auto& range : lib->MappedRanges) {
    if (range.Base != nullptr) continue;
    range.Base = base;
    range.Length = d.u.Memory.Length;
    break;
  }
  if (lib->Registers == nullptr) lib->Registers = static_cast<PUCHAR>(base);
  return STATUS_SUCCESS;
}

VOID UnmapMemoryRanges(PUDEV_LIBRARY lib) {
  for (auto& range : lib->MappedRanges) {
    if (range.Base == nullptr) continue;
    MmUnmapIoSpace(range.Base, range.Length);
    range.Base = nullptr;
    range.Length = 0;
  }
}

// Walks the translated resources: maps the memory ranges, notes the (last) interrupt.
NTSTATUS TakeResources(PUDEV_LIBRARY lib, PCM_PARTIAL_RESOURCE_LIST resources, InterruptResource* interrupt) {
  for (ULONG i = 0; i < resources->Count; ++i) {
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = resources->PartialDescriptors[i];
    if (d.Type == CmResourceTypeMemory) {
      if (lib->MappedRanges[UDEV_MAPPED_RANGES - 1].Base != nullptr) continue;  // nothing uses more
      NTSTATUS status = MapMemoryRange(lib, d);
      if (!NT_SUCCESS(status)) return status;
    } else if (d.Type == CmResourceTypeInterrupt && !lib->ClientHandlesInterrupt) {
      interrupt->Present = TRUE;
      interrupt->Irql = static_cast<KIRQL>(d.u.Interrupt.Level);
      interrupt->Vector = d.u.Interrupt.Vector;
      interrupt->Affinity = d.u.Interrupt.Affinity;
      interrupt->Mode = d.Flags == CM_RESOURCE_INTERRUPT_LATCHED ? Latched : LevelSensitive;
      interrupt->Shared = d.ShareDisposition == CmResourceShareShared;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS StartChip(PUDEV_LIBRARY lib, PCM_PARTIAL_RESOURCE_LIST resources) {
  if (resources == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
  InterruptResource interrupt{};
  NTSTATUS status = TakeResources(lib, resources, &interrupt);
  if (!NT_SUCCESS(status)) return status;
  // Without a register window there is no chip to drive.
  if (lib->Registers == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
  if (!interrupt.Present && !lib->ClientHandlesInterrupt) return STATUS_DEVICE_CONFIGURATION_ERROR;

  WriteChip(lib, UDEV_REG_IRQ_ENABLE1, 0);
  InterlockedExchange(&lib->DpcShutOut, 0);
  if (!lib->ClientHandlesInterrupt) {
    status = IoConnectInterrupt(&lib->InterruptObject, UDevAdv_DirqlIsr, lib, nullptr, interrupt.Vector, interrupt.Irql,
                                interrupt.Irql, interrupt.Mode, interrupt.Shared, interrupt.Affinity, FALSE);
    if (!NT_SUCCESS(status)) {
      lib->InterruptObject = nullptr;
      return status;
    }
  }
  ULONG usbStatus = ReadChip(lib, UDEV_REG_USB_STATUS);
  if (usbStatus == UDEV_ALL_ONES) return STATUS_DEVICE_DOES_NOT_EXIST;
  lib->LegacyMode = (usbStatus & UDEV_USB_STATUS_ENHANCED) == 0;

  status = SetUpEndpointRecords(lib);
  if (!NT_SUCCESS(status)) return status;
  status = SetUpDmaChannels(lib);
  if (!NT_SUCCESS(status)) return status;

  LARGE_INTEGER now;
  now.QuadPart = 0;
  KeSetTimer(&lib->ReconnectGuardTimer, now, nullptr);
  return STATUS_SUCCESS;
}

}  // namespace

VOID RunLibraryDpc(PKDPC Dpc, PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
  UDevAdv_DpcIsr(Dpc, DeviceObject, Irp, Context);
}

extern "C" {

NTSTATUS DllInitialize(PUNICODE_STRING) { return STATUS_SUCCESS; }

NTSTATUS DllUnload(VOID) { return STATUS_SUCCESS; }

ULONG UDev_GetVersion(VOID) { return UDEV_LIBRARY_VERSION; }

ULONG UDev_GetSizeofLibraryExtension(VOID) { return sizeof(UDEV_LIBRARY); }

NTSTATUS UDev_InitializeLibraryExtension(PVOID LibraryExtension, PUDEV_INIT_BLOCK InitBlock) {
  if (InitBlock->DeviceObject == nullptr || InitBlock->LowerDeviceObject == nullptr ||
      InitBlock->PhysicalDeviceObject == nullptr)
    return STATUS_INVALID_PARAMETER;
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  RtlZeroMemory(lib, sizeof *lib);
  lib->DeviceObject = InitBlock->DeviceObject;
  lib->LowerDeviceObject = InitBlock->LowerDeviceObject;
  lib->PhysicalDeviceObject = InitBlock->PhysicalDeviceObject;
  lib->ClientHandlesInterrupt = InitBlock->ClientHandlesInterrupt;
  IoInitializeRemoveLock(&lib->RemoveLock, kRemoveLockTag, 0, 0);
  // Initialised once here, so that a stop after a start that failed early finds a valid timer.
  KeInitializeTimer(&lib->ReconnectGuardTimer);
  IoInitializeDpcRequest(lib->DeviceObject, RunLibraryDpc);
  return STATUS_SUCCESS;
}

NTSTATUS UDev_StartDevice(PVOID LibraryExtension, PCM_PARTIAL_RESOURCE_LIST TranslatedResources) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  NTSTATUS status = StartChip(lib, TranslatedResources);
  if (!NT_SUCCESS(status)) UDev_StopDevice(lib);
  return status;
}

BOOLEAN UDev_StopDevice(PVOID LibraryExtension) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  if (lib->Registers != nullptr) {
    if (ReadChip(lib, UDEV_REG_IRQ_STATUS0) != UDEV_ALL_ONES)
      UDev_DeconstructDevice(lib);
    else if (lib->DescriptorSet != nullptr)
      EndDeviceWithoutChip(lib);
  }
  if (lib->InterruptObject != nullptr) {
    // The DPC takes the interrupt's lock: one already serving finishes while the interrupt is still
    // connected, and one a last ISR queues after this returns without touching it.
    InterlockedExchange(&lib->DpcShutOut, 1);
    KeFlushQueuedDpcs();
    IoDisconnectInterrupt(lib->InterruptObject);
    lib->InterruptObject = nullptr;
  }
  // No DPC may still run on the window once it is gone, nor a transfer wait on a work item.
  KeFlushQueuedDpcs();
  WaitForEndpointTransfers(lib);
  lib->Registers = nullptr;
  UnmapMemoryRanges(lib);
  FreeEndpointWorkItems(lib);
  ReleaseDmaChannels(lib);
  return KeCancelTimer(&lib->ReconnectGuardTimer);
}

VOID UDev_RemoveDevice(PVOID) {}

PVOID UDev_GetNetChipBaseAddress(PVOID LibraryExtension) { return LibraryOf(LibraryExtension)->Registers; }

}  // extern "C"
