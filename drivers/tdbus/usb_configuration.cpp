#include "usb_configuration.h"

#include <usbdlib.h>

#include "usb_transfer.h"

namespace {

constexpr ULONG kUrbTag = TD_POOL_TAG('U', 'R', 'B', 'C');
constexpr ULONG kDeviceDescriptorTag = TD_POOL_TAG('D', 'D', 'S', 'C');
constexpr ULONG kConfigUrbTag = TD_POOL_TAG('C', 'U', 'R', 'B');
constexpr ULONG kConfigDescriptorTag = TD_POOL_TAG('C', 'D', 'E', 'S');
constexpr ULONG kInterfaceListTag = TD_POOL_TAG('I', 'N', 'F', 'L');
constexpr ULONG kPipeScratchTag = TD_POOL_TAG('P', 'I', 'F', 'O');

// Reads a descriptor of the device into a new pool block of `length` bytes.
NTSTATUS ReadDescriptor(PDEVICE_EXTENSION extension, UCHAR type, UCHAR index, ULONG length, ULONG urbTag, ULONG tag,
                        PVOID* out) {
  *out = nullptr;
  PURB urb = AllocateUrb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, urbTag);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PVOID buffer = ExAllocatePoolWithTag(NonPagedPool, length, tag);
  if (buffer == nullptr) {
    ExFreePoolWithTag(urb, urbTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  RtlZeroMemory(buffer, length);
  urb->UrbControlDescriptorRequest.TransferBufferLength = length;
  urb->UrbControlDescriptorRequest.TransferBuffer = buffer;
  urb->UrbControlDescriptorRequest.DescriptorType = type;
  urb->UrbControlDescriptorRequest.Index = index;
  NTSTATUS status = SubmitUrbSync(extension, urb);
  if (NT_SUCCESS(status) && !USBD_SUCCESS(urb->UrbHeader.Status)) status = STATUS_UNSUCCESSFUL;
  if (NT_SUCCESS(status) && urb->UrbControlDescriptorRequest.TransferBufferLength < length) status = STATUS_DEVICE_DATA_ERROR;
  ExFreePoolWithTag(urb, urbTag);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(buffer, tag);
    return status;
  }
  *out = buffer;
  return STATUS_SUCCESS;
}

// The slot a data or bridge pipe goes in; PipeSlotCount for a pipe the driver does not use.
BUS_PIPE_SLOT SlotOf(const USBD_PIPE_INFORMATION& pipe, bool legacy) {
  bool bulk = pipe.PipeType == UsbdPipeTypeBulk;
  bool dataPipe = bulk || pipe.PipeType == UsbdPipeTypeInterrupt;
  if (dataPipe && !legacy) {
    switch (pipe.EndpointAddress) {
      case 0x81: return PipeIn81;
      case 0x82: return PipeIn82;
      case 0x83: return PipeIn83;
      case 0x84: return PipeIn84;
      case 0x01: return PipeOut01;
      case 0x02: return PipeOut02;
      case 0x03: return PipeOut03;
      case 0x04: return PipeOut04;
      default: break;
    }
  }
  if (bulk) {
    switch (pipe.EndpointAddress) {
      case 0x0D: return PipeOut0D;
      case 0x8D: return PipeIn8D;
      case 0x0E: return PipeOut0E;
      case 0x8E: return PipeIn8E;
      default: break;
    }
  }
  if (pipe.PipeType == UsbdPipeTypeInterrupt && pipe.EndpointAddress == 0x8F) return PipeIn8F;
  return PipeSlotCount;
}

VOID AssignPipes(PDEVICE_EXTENSION extension, PUSBD_INTERFACE_INFORMATION interface) {
  for (ULONG i = 0; i < interface->NumberOfPipes; ++i) {
    const USBD_PIPE_INFORMATION& pipe = interface->Pipes[i];
    if (pipe.PipeType == UsbdPipeTypeBulk && pipe.EndpointAddress == 0x01)
      extension->UsbSpeed = pipe.MaximumPacketSize < 512 ? 0 : pipe.MaximumPacketSize < 1024 ? 1 : 2;
    BUS_PIPE_SLOT slot = SlotOf(pipe, extension->Legacy != 0);
    if (slot != PipeSlotCount) extension->Pipes[slot] = pipe.PipeHandle;
  }
}

// Keeps the pool copies of the selected configuration: a zeroed block of one byte per pipe and
// the first interface's information.
NTSTATUS KeepConfiguration(PDEVICE_EXTENSION extension, PUSBD_INTERFACE_INFORMATION interface) {
  ULONG pipes = interface->NumberOfPipes;
  extension->PipeScratch =
      pipes != 0 ? static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, pipes, kPipeScratchTag)) : nullptr;
  extension->InterfaceCopy =
      static_cast<PUSBD_INTERFACE_INFORMATION>(ExAllocatePoolWithTag(NonPagedPool, interface->Length, kBusTag));
  if ((pipes != 0 && extension->PipeScratch == nullptr) || extension->InterfaceCopy == nullptr) {
    FreeConfiguration(extension);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (pipes != 0) RtlZeroMemory(extension->PipeScratch, pipes);
  RtlCopyMemory(extension->InterfaceCopy, interface, interface->Length);
  return STATUS_SUCCESS;
}

NTSTATUS SelectConfiguration(PDEVICE_EXTENSION extension, PUSB_CONFIGURATION_DESCRIPTOR configuration) {
  ULONG interfaces = configuration->bNumInterfaces;
  if (interfaces == 0) return STATUS_DEVICE_CONFIGURATION_ERROR;
  ULONG listSize = (interfaces + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY);
  auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(ExAllocatePoolWithTag(NonPagedPool, listSize, kInterfaceListTag));
  if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(list, listSize);
  // Interface numbers 0, 1, 2 ... until the configuration's count is found; the scan stops at
  // that count, so a number with no interface cannot make it run on.
  ULONG found = 0;
  for (ULONG number = 0; number < interfaces && found < interfaces; ++number) {
    PUSB_INTERFACE_DESCRIPTOR interface = USBD_ParseConfigurationDescriptorEx(
        configuration, configuration, static_cast<LONG>(number), 0, -1, -1, -1);
    if (interface != nullptr) list[found++].InterfaceDescriptor = interface;
  }
  if (found == 0) {
    ExFreePoolWithTag(list, kInterfaceListTag);
    return STATUS_DEVICE_CONFIGURATION_ERROR;
  }
  PURB urb = USBD_CreateConfigurationRequestEx(configuration, list);
  if (urb == nullptr) {
    ExFreePoolWithTag(list, kInterfaceListTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  for (ULONG i = 0; i < found; ++i)
    for (ULONG p = 0; p < list[i].Interface->NumberOfPipes; ++p)
      list[i].Interface->Pipes[p].MaximumTransferSize = extension->MaxTransferSize;
  NTSTATUS status = SubmitUrbSync(extension, urb);
  if (NT_SUCCESS(status) && !USBD_SUCCESS(urb->UrbHeader.Status)) status = STATUS_UNSUCCESSFUL;
  if (NT_SUCCESS(status)) {
    PUSBD_INTERFACE_INFORMATION first = &urb->UrbSelectConfiguration.Interface;
    status = KeepConfiguration(extension, first);
    if (NT_SUCCESS(status)) AssignPipes(extension, first);
  }
  ExFreePool(urb);
  ExFreePoolWithTag(list, kInterfaceListTag);
  return status;
}

}  // namespace

NTSTATUS ConfigureDevice(PDEVICE_EXTENSION extension) {
  PVOID deviceDescriptor = nullptr;
  NTSTATUS status = ReadDescriptor(extension, USB_DEVICE_DESCRIPTOR_TYPE, 0, sizeof(USB_DEVICE_DESCRIPTOR), kUrbTag,
                                   kDeviceDescriptorTag, &deviceDescriptor);
  if (!NT_SUCCESS(status)) return status;
  ExFreePoolWithTag(deviceDescriptor, kDeviceDescriptorTag);
  // The header first, for the length of the whole set; the device has one configuration.
  PVOID header = nullptr;
  status = ReadDescriptor(extension, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, sizeof(USB_CONFIGURATION_DESCRIPTOR), kConfigUrbTag,
                          kConfigDescriptorTag, &header);
  if (!NT_SUCCESS(status)) return status;
  USHORT total = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(header)->wTotalLength;
  ExFreePoolWithTag(header, kConfigDescriptorTag);
  if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return STATUS_DEVICE_DATA_ERROR;
  PVOID configuration = nullptr;
  status = ReadDescriptor(extension, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, total, kConfigUrbTag, kConfigDescriptorTag, &configuration);
  if (!NT_SUCCESS(status)) return status;
  status = SelectConfiguration(extension, static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration));
  ExFreePoolWithTag(configuration, kConfigDescriptorTag);
  return status;
}

NTSTATUS DeconfigureDevice(PDEVICE_EXTENSION extension) {
  // No configuration descriptor: the device goes back to its unconfigured state.
  PURB urb = AllocateUrb(sizeof(_URB_SELECT_CONFIGURATION), URB_FUNCTION_SELECT_CONFIGURATION, kDeconfigureTag);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = SubmitUrbSync(extension, urb);
  ExFreePoolWithTag(urb, kDeconfigureTag);
  return status;
}

VOID FreeConfiguration(PDEVICE_EXTENSION extension) {
  if (extension->PipeScratch != nullptr) ExFreePoolWithTag(extension->PipeScratch, kPipeScratchTag);
  if (extension->InterfaceCopy != nullptr) ExFreePoolWithTag(extension->InterfaceCopy, kBusTag);
  extension->PipeScratch = nullptr;
  extension->InterfaceCopy = nullptr;
  for (USBD_PIPE_HANDLE& pipe : extension->Pipes) pipe = nullptr;
}
