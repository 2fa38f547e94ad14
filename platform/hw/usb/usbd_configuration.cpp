#include "usbd_configuration.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "../../base/verifier.h"
#include "usb_descriptor_walker.h"
#include "../../kernel/pool_control.h"

namespace {

constexpr ULONG kUsbdTag = TD_POOL_TAG('U', 'S', 'B', 'D');

bool Matches(LONG wanted, UCHAR value) { return wanted == -1 || wanted == value; }

std::span<const UCHAR> SetBytes(PUSB_CONFIGURATION_DESCRIPTOR configuration) {
  return {reinterpret_cast<const UCHAR*>(configuration), configuration->wTotalLength};
}

}  // namespace

extern "C" {

PUSB_INTERFACE_DESCRIPTOR NTAPI USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition, LONG InterfaceNumber,
    LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass, LONG InterfaceProtocol) {
  if (ConfigurationDescriptor == nullptr) {
    platform::VerifierFail("USBD_ParseConfigurationDescriptorEx: no configuration descriptor");
    return nullptr;
  }
  std::span<const UCHAR> bytes = SetBytes(ConfigurationDescriptor);
  auto start = static_cast<const UCHAR*>(StartPosition);
  if (start < bytes.data() || start >= bytes.data() + bytes.size()) {
    platform::VerifierFail("USBD_ParseConfigurationDescriptorEx: the start position lies outside the "
                           "configuration descriptor set");
    return nullptr;
  }
  auto walker = platform::usb::UsbDescriptorWalker::ForSet(bytes);
  while (auto* d = walker.NextOfType<USB_INTERFACE_DESCRIPTOR>(USB_INTERFACE_DESCRIPTOR_TYPE)) {
    if (reinterpret_cast<const UCHAR*>(d) < start) continue;
    if (Matches(InterfaceNumber, d->bInterfaceNumber) && Matches(AlternateSetting, d->bAlternateSetting) &&
        Matches(InterfaceClass, d->bInterfaceClass) && Matches(InterfaceSubClass, d->bInterfaceSubClass) &&
        Matches(InterfaceProtocol, d->bInterfaceProtocol))
      return const_cast<PUSB_INTERFACE_DESCRIPTOR>(d);
  }
  return nullptr;
}

PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                             PUSBD_INTERFACE_LIST_ENTRY InterfaceList) {
  if (ConfigurationDescriptor == nullptr || InterfaceList == nullptr) {
    platform::VerifierFail("USBD_CreateConfigurationRequestEx: no configuration descriptor or interface list");
    return nullptr;
  }
  size_t size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
  for (auto* entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry)
    size += GET_USBD_INTERFACE_SIZE(entry->InterfaceDescriptor->bNumEndpoints);
  size = std::max(size, sizeof(_URB_SELECT_CONFIGURATION));
  if (size > 0xFFFF) return nullptr;  // Hdr.Length could not describe it
  auto* urb = static_cast<PURB>(
      platform::kernel::AllocatePoolFor(NonPagedPool, size, kUsbdTag, __builtin_return_address(0)));
  if (urb == nullptr) return nullptr;
  std::memset(urb, 0, size);
  _URB_SELECT_CONFIGURATION& select = urb->UrbSelectConfiguration;
  select.Hdr.Length = static_cast<USHORT>(size);
  select.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  select.ConfigurationDescriptor = ConfigurationDescriptor;
  auto* next = reinterpret_cast<UCHAR*>(&select.Interface);
  for (auto* entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
    PUSB_INTERFACE_DESCRIPTOR d = entry->InterfaceDescriptor;
    auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(next);
    info->Length = GET_USBD_INTERFACE_SIZE(d->bNumEndpoints);
    info->InterfaceNumber = d->bInterfaceNumber;
    info->AlternateSetting = d->bAlternateSetting;
    info->NumberOfPipes = d->bNumEndpoints;
    for (ULONG i = 0; i < info->NumberOfPipes; ++i) info->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    entry->Interface = info;
    next += info->Length;
  }
  return urb;
}

}  // extern "C"
