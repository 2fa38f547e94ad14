#include "usb_connection.h"

#include <cstring>

#include "chip_registers.h"
#include "device_interrupt.h"
#include "endpoint.h"
#include "first_read_workaround.h"
#include "transfer.h"

namespace {

constexpr ULONG kStringPoolTag = TD_POOL_TAG('U', 's', 'd', '\0');

// Link-layer tuning, applied read-modify-write: bits cleared, then bits set.
struct LinkLayerSetting {
  ULONG reg;
  ULONG clear;
  ULONG set;
};
constexpr LinkLayerSetting kLinkLayerSettings[] = {
    {0x748, (1u << 17) | (1u << 19), (1u << 16) | (1u << 18)},
    {0x74C, 0xFFFF, 0x0100},
    {0x77C, 0x0F000000, 1u << 28},
    {0x780, 0x1C, 0x03},
    {0x1B80, 0, (1u << 16) | (1u << 17)},
    {0x1BE0, 1u << 22, 1u << 23},
    {0x79C, 0, 1u << 3},
};

VOID ApplyLinkLayerSettings(PUDEV_LIBRARY lib) {
  for (const LinkLayerSetting& s : kLinkLayerSettings)
    WriteChip(lib, s.reg, (ReadChip(lib, s.reg) & ~s.clear) | s.set);
}

VOID ApplyRevisionSettings(PUDEV_LIBRARY lib) {
  UCHAR revision = static_cast<UCHAR>(ReadIndexedRegister(lib, UDEV_INDEX_REVISION));
  if (revision == 0xAA) WriteChip(lib, 0x718, 0x19800000);
  if (revision == 0xAB) lib->RevisionAB = 1;
}

VOID FreeStringCopies(PUDEV_LIBRARY lib) {
  for (ULONG i = 1; i < UDEV_STRING_ENTRIES; ++i) {
    if (lib->StringDescriptors[i] != nullptr) ExFreePoolWithTag(lib->StringDescriptors[i], kStringPoolTag);
    lib->StringDescriptors[i] = nullptr;
  }
  lib->StringDescriptors[0] = nullptr;
}

// A string descriptor of the ASCII text: bLength, type 3, each character as a UTF-16 code unit.
// Texts too long for the one-byte bLength are cut to the longest descriptor it can state.
PUSB_STRING_DESCRIPTOR BuildStringDescriptor(PCSTR text) {
  SIZE_T characters = std::strlen(text);
  if (characters > 126) characters = 126;
  ULONG length = static_cast<ULONG>(2 * characters + 2);
  auto* d = static_cast<PUSB_STRING_DESCRIPTOR>(ExAllocatePoolWithTag(NonPagedPool, length, kStringPoolTag));
  if (d == nullptr) return nullptr;
  auto* bytes = reinterpret_cast<PUCHAR>(d);
  bytes[0] = static_cast<UCHAR>(length);
  bytes[1] = USB_STRING_DESCRIPTOR_TYPE;
  for (SIZE_T i = 0; i < characters; ++i) {
    bytes[2 + 2 * i] = static_cast<UCHAR>(text[i]);
    bytes[3 + 2 * i] = 0;
  }
  return d;
}

VOID BuildStringDescriptors(PUDEV_LIBRARY lib) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  lib->StringDescriptors[0] = set->LanguageIds;
  for (ULONG i = 0; i < UDEV_CLIENT_STRINGS; ++i)
    if (set->Strings[i] != nullptr) lib->StringDescriptors[i + 1] = BuildStringDescriptor(set->Strings[i]);
}

VOID ResetUsbSide(PUDEV_LIBRARY lib) {
  WriteChip(lib, UDEV_REG_DEVICE_INIT, 0x33);
  ModifyIrqEnable1(lib, ~0u, 0);
  WriteChip(lib, UDEV_REG_IRQ_STATUS0, 0x1E079F);
  WriteChip(lib, UDEV_REG_IRQ_STATUS1, 0x7BFD5FDF);
  WriteChip(lib, UDEV_REG_USB_CONTROL, 0x800);
  WriteChip(lib, UDEV_REG_STD_RESPONSE, 0);
  ResetGeneralEndpoints(lib);
  if (lib->DescriptorSet != nullptr) lib->DescriptorSet->EnableState = UDEV_ENABLE_DECONSTRUCTED;
}

}  // namespace

NTSTATUS ReportEvent(PUDEV_LIBRARY lib, ULONG event) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  if (set == nullptr || set->EventCallback == nullptr) return STATUS_UNSUCCESSFUL;
  set->Event = event;
  return set->EventCallback(set->ClientContext, set);
}

VOID ResetGeneralEndpoints(PUDEV_LIBRARY lib) {
  WriteChip(lib, UDEV_REG_IRQ_ENABLE0, 0);
  for (ULONG k = 1; k <= 4; ++k) {
    ULONG block = UDEV_REG_ENDPOINT_BASE + 0x20 * k;
    WriteChip(lib, block + UDEV_EP_CONFIG, 0);
    WriteChip(lib, block + UDEV_EP_IRQ_ENABLE, 0);
    WriteChip(lib, block + UDEV_EP_STATUS, 0x6F);
    WriteChip(lib, block + UDEV_IN_SIDE + UDEV_EP_IRQ_ENABLE, 0);
    WriteChip(lib, block + UDEV_IN_SIDE + UDEV_EP_STATUS, 0x6F);
    ULONG dma = UDEV_REG_DMA_BASE + 0x20 * (k - 1);
    WriteChip(lib, dma + UDEV_DMA_CONTROL, 0);
    WriteChip(lib, dma + UDEV_DMA_STATUS, 0x0F000000);
  }
  WriteChip(lib, UDEV_REG_IRQ_STATUS0, 0x80);
}

VOID ResetConfigurationState(PUDEV_LIBRARY lib) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  set->EndpointCount = -1;
  set->ConfigurationValue = 0;
  set->Speed = UDEV_SPEED_UNKNOWN;
  set->RemoteWakeupEnabled = 0;
  lib->ActiveConfiguration = nullptr;
  lib->OtherSpeedConfiguration = nullptr;
  lib->U1Value = lib->U2Value = lib->LtmValue = 0;
  for (ULONG i = 0; i < UDEV_ENDPOINT_RECORDS; ++i) {
    if (!RecordInUse(lib, i)) continue;
    CancelEndpointTransfer(&lib->Endpoints[i], STATUS_PORT_DISCONNECTED);
  }
}

VOID EndDeviceWithoutChip(PUDEV_LIBRARY lib) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  set->EnableState = UDEV_ENABLE_STOPPED;
  set->EndpointCount = -1;
  set->DeviceState = UDEV_DEVICE_DETACHED;
  lib->ActiveConfiguration = nullptr;
  lib->OtherSpeedConfiguration = nullptr;
  for (ULONG i = 0; i < UDEV_ENDPOINT_RECORDS; ++i) {
    if (!RecordInUse(lib, i)) continue;
    lib->Endpoints[i].AbortHook = nullptr;
    CancelEndpointTransferAndWait(&lib->Endpoints[i], STATUS_PORT_DISCONNECTED, nullptr);
  }
  FreeStringCopies(lib);
  ReportEvent(lib, UDEV_EVENT_STOPPED);
}

extern "C" {

NTSTATUS UDev_ConstructDevice(PVOID LibraryExtension, PUDEV_DESCRIPTOR_SET DescriptorSet) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  if (lib->Registers == nullptr || ReadChip(lib, UDEV_REG_IRQ_STATUS0) == UDEV_ALL_ONES) {
    lib->DescriptorSet = nullptr;
    return STATUS_DEVICE_NOT_CONNECTED;
  }
  UDev_DeconstructDevice(lib);
  ApplyLinkLayerSettings(lib);
  ApplyRevisionSettings(lib);
  lib->DescriptorSet = DescriptorSet;
  DescriptorSet->EnableState = UDEV_ENABLE_DECONSTRUCTED;
  ResetConfigurationState(lib);
  BuildStringDescriptors(lib);
  PrepareEndpointZero(lib);
  WriteChip(lib, UDEV_REG_ENDPOINT_BASE + UDEV_EP_RESPONSE, 0x4004);
  DescriptorSet->DeviceState = UDEV_DEVICE_DETACHED;
  RunDeviceStateHandler(lib);
  return STATUS_SUCCESS;
}

VOID UDev_DeconstructDevice(PVOID LibraryExtension) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  if (lib->Registers == nullptr) return;
  if (lib->DescriptorSet != nullptr) UDev_UsbDisable(lib);
  FreeStringCopies(lib);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass != 0) KeStallExecutionProcessor(500);
    ResetUsbSide(lib);
  }
  KeStallExecutionProcessor(500);
  lib->DescriptorSet = nullptr;
}

NTSTATUS UDev_UsbEnable(PVOID LibraryExtension) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  if (set == nullptr || lib->Registers == nullptr) return STATUS_UNSUCCESSFUL;
  if (set->EnableState == UDEV_ENABLE_ENABLED) return STATUS_SUCCESS;
  if (KeGetCurrentIrql() < DISPATCH_LEVEL)
    KeWaitForSingleObject(&lib->ReconnectGuardTimer, Executive, KernelMode, FALSE, nullptr);
  ResetGeneralEndpoints(lib);
  WriteChip(lib, UDEV_REG_IRQ_STATUS1, 0x57);
  WriteChip(lib, UDEV_REG_IRQ_STATUS0, 0x80);
  WriteChip(lib, UDEV_REG_IRQ_ENABLE0, 0x81);
  ModifyIrqEnable1(lib, ~0u, 0x80001E96);
  ArmFirstControlReadWorkaround(lib);
  WriteChip(lib, UDEV_REG_USB_CONTROL, 0x80A);
  set->EnableState = UDEV_ENABLE_ENABLED;
  return STATUS_SUCCESS;
}

NTSTATUS UDev_UsbDisable(PVOID LibraryExtension) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  if (set == nullptr || lib->Registers == nullptr) return STATUS_INVALID_DEVICE_STATE;
  ULONG usbControl = ReadChip(lib, UDEV_REG_USB_CONTROL);
  BOOLEAN guardSignalled = KeReadStateTimer(&lib->ReconnectGuardTimer);
  set->EndpointCount = -1;
  set->EnableState = UDEV_ENABLE_DISABLED;
  WriteChip(lib, UDEV_REG_IRQ_ENABLE0, 0);
  ModifyIrqEnable1(lib, ~0u, 0x80000080);
  KeStallExecutionProcessor(50);
  WriteChip(lib, UDEV_REG_USB_CONTROL, 0);
  const ULONG connected = UDEV_USB_CONTROL_DETECT | UDEV_USB_CONTROL_VBUS;
  if (guardSignalled && (usbControl & connected) == connected) {
    LARGE_INTEGER due;
    due.QuadPart = -25000000;  // 2.5 s
    KeSetTimer(&lib->ReconnectGuardTimer, due, nullptr);
  }
  ResetConfigurationState(lib);
  return STATUS_SUCCESS;
}

}  // extern "C"
