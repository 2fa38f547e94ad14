#include "chip_start.h"

#include <wdm.h>

#include "link_descriptors.h"
#include "link_state.h"
#include "pci_settings.h"

namespace {

constexpr ULONG kUsbStatusRegister = 0x90;
constexpr ULONG kEnhancedLayout = 1u << 11;
constexpr ULONG kConfigHeaderBytes = 226;
constexpr ULONG kLinkStatusOffset = 0x78;
constexpr ULONG kScanBytes = 64;
constexpr ULONG kLastScannedBus = 254;

// IRP_MN_QUERY_INTERFACE for the function's BUS_INTERFACE_STANDARD, sent to the top of the stack.
NTSTATUS QueryBusInterface(PDEVICE_EXTENSION extension) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io{};
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(extension->FunctionalDeviceObject);
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &done, &io);
  if (irp == nullptr) {
    ObDereferenceObject(top);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MinorFunction = IRP_MN_QUERY_INTERFACE;
  stack->Parameters.QueryInterface.InterfaceType = &GUID_BUS_INTERFACE_STANDARD;
  stack->Parameters.QueryInterface.Size = sizeof(BUS_INTERFACE_STANDARD);
  stack->Parameters.QueryInterface.Version = 1;
  stack->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&extension->BusInterface);
  stack->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
  NTSTATUS status = IoCallDriver(top, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = io.Status;
  }
  ObDereferenceObject(top);
  return status;
}

// "LinkStatus" and the function's ids from its configuration space.
VOID ReadFunctionIds(PDEVICE_EXTENSION extension) {
  ReleaseBusInterface(extension);
  if (!NT_SUCCESS(QueryBusInterface(extension))) return;
  extension->BusInterfaceHeld = TRUE;
  PBUS_INTERFACE_STANDARD bus = &extension->BusInterface;
  UCHAR header[kConfigHeaderBytes] = {};
  if (bus->GetBusData(bus->Context, PCI_WHICHSPACE_CONFIG, header, 0, sizeof header) != sizeof header) return;
  ULONG linkStatus = 0;
  bus->GetBusData(bus->Context, PCI_WHICHSPACE_CONFIG, &linkStatus, kLinkStatusOffset, sizeof linkStatus);
  WriteInstanceValue(u"LinkStatus", sizeof linkStatus, &linkStatus);
  extension->PciVendorId = static_cast<USHORT>(header[0] | header[1] << 8);
  extension->PciDeviceId = static_cast<USHORT>(header[2] | header[3] << 8);
}

// The first bridge function on the buses, for the EEPROM's registers.
VOID ScanForBridge(PDEVICE_EXTENSION extension) {
  extension->PciLocation[0] = extension->PciLocation[1] = 0;
  for (ULONG bus = 0; bus <= kLastScannedBus; ++bus) {
    for (ULONG device = 0; device < 32; ++device) {
      for (ULONG function = 0; function < 8; ++function) {
        ULONG slot = device | function << 5;
        USHORT ids[kScanBytes / sizeof(USHORT)] = {};
        if (HalGetBusDataByOffset(PCIConfiguration, bus, slot, ids, 0, kScanBytes) == 0) return;
        if (ids[0] == PCI_INVALID_VENDORID) continue;
        if (ids[0] == kBridgeVendorId && ids[1] == kBridgeDeviceId) {
          extension->PciLocation[0] = bus;
          extension->PciLocation[1] = slot;
          return;
        }
      }
    }
  }
}

// Settings and chip checks; STATUS_UNSUCCESSFUL for a bridge this driver cannot serve.
NTSTATUS ReadChipSettings(PDEVICE_EXTENSION extension) {
  extension->PrevDevState = extension->DeviceState;
  extension->DeviceState = PciStarted;
  extension->InterruptInterval = 4;
  ReadDriverSettings(extension);
  SetInterruptInterval(extension->InterruptInterval);

  extension->ChipRegisters = UDev_GetNetChipBaseAddress(extension->LibraryExtension);
  if (extension->ChipRegisters == nullptr) return STATUS_UNSUCCESSFUL;
  ULONG usbStatus = READ_REGISTER_ULONG(reinterpret_cast<PULONG>(static_cast<PUCHAR>(extension->ChipRegisters) +
                                                                 kUsbStatusRegister));
  ULONG chipMode = (usbStatus & kEnhancedLayout) ? 1 : 0;
  WriteInstanceValue(u"ChipMode", sizeof chipMode, &chipMode);
  if (chipMode == 0) return STATUS_UNSUCCESSFUL;

  extension->PciVendorId = extension->PciDeviceId = 0;
  ReadFunctionIds(extension);
  bool wrongDevice = extension->PciDeviceId != kBridgeDeviceId;
  if (wrongDevice) WriteInstanceValue(u"ID", sizeof extension->PciDeviceId, &extension->PciDeviceId);
  ScanForBridge(extension);
  return wrongDevice ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

}  // namespace

NTSTATUS NTAPI StartDevice(PDEVICE_OBJECT device, PCM_PARTIAL_RESOURCE_LIST, PCM_PARTIAL_RESOURCE_LIST translated) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  extension->DescriptorSet = LinkDescriptorSet();
  extension->DescriptorSet->ClientContext = device;
  extension->DescriptorSet->EventCallback = DeviceEvent;
  NTSTATUS status = UDev_StartDevice(extension->LibraryExtension, translated);
  if (!NT_SUCCESS(status)) return status;
  status = ReadChipSettings(extension);
  if (!NT_SUCCESS(status)) return status;
  FillConfigurationLengths();
  status = UDev_ConstructDevice(extension->LibraryExtension, extension->DescriptorSet);
  if (!NT_SUCCESS(status)) return status;
  UDev_UsbEnable(extension->LibraryExtension);
  return STATUS_SUCCESS;
}

VOID ReleaseBusInterface(PDEVICE_EXTENSION extension) {
  if (!extension->BusInterfaceHeld) return;
  extension->BusInterfaceHeld = FALSE;
  extension->BusInterface.InterfaceDereference(extension->BusInterface.Context);
}
