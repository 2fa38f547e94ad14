#include "control_requests.h"

#include <usbdlib.h>

#include "chip_registers.h"
#include "descriptor_replies.h"
#include "endpoint.h"
#include "first_read_workaround.h"
#include "transfer.h"
#include "usb_connection.h"

namespace {

constexpr ULONG kEp0Status = UDEV_REG_ENDPOINT_BASE + UDEV_EP_STATUS;
constexpr ULONG kEp0Response = UDEV_REG_ENDPOINT_BASE + UDEV_EP_RESPONSE;

// The standard USB 2.0 test packet (Test_Packet test mode).
constexpr UCHAR kTestPacket[53] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xEE,
    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFC, 0x7E, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0x7E,
};

// The link-power features a SuperSpeed host switches: register 0xC8 bit and the value reported.
struct LinkPowerFeature {
  USHORT feature;
  ULONG bit;
  USHORT* value;
  USHORT enabled;
};

bool Configured(PUDEV_DESCRIPTOR_SET set) { return static_cast<CHAR>(set->ConfigurationValue) > 0; }

bool FindLinkPowerFeature(PUDEV_LIBRARY lib, USHORT feature, LinkPowerFeature* found) {
  const LinkPowerFeature features[] = {
      {USB_FEATURE_U1_ENABLE, 1u << 5, &lib->U1Value, 4},
      {USB_FEATURE_U2_ENABLE, 1u << 6, &lib->U2Value, 8},
      {USB_FEATURE_LTM_ENABLE, 1u << 7, &lib->LtmValue, 16},
  };
  for (const LinkPowerFeature& f : features) {
    if (f.feature != feature) continue;
    *found = f;
    return true;
  }
  return false;
}

// U1, U2 and LTM at SuperSpeed while configured.
bool SwitchLinkPower(PUDEV_LIBRARY lib, USHORT feature, bool enable) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  LinkPowerFeature f;
  if (set->Speed != UDEV_SPEED_SUPER || !Configured(set) || !FindLinkPowerFeature(lib, feature, &f)) return false;
  if (enable)
    SetChipBits(lib, UDEV_REG_LINK_POWER, f.bit);
  else
    ClearChipBits(lib, UDEV_REG_LINK_POWER, f.bit);
  *f.value = enable ? f.enabled : 0;
  return true;
}

VOID EnterTestMode(PUDEV_LIBRARY lib, UCHAR selector) {
  WriteChip(lib, UDEV_REG_IRQ_ENABLE0, 0);
  ModifyIrqEnable1(lib, ~0u, 0);
  WriteChip(lib, kEp0Status, 4);
  WriteChip(lib, kEp0Response, 0x48);
  for (int poll = 0; poll < 500 && !(ReadChip(lib, kEp0Status) & 4); ++poll) KeStallExecutionProcessor(1000);
  WriteChip(lib, UDEV_REG_ENDPOINT_BASE + UDEV_EP_CONFIG, 0x80);
  SetChipBits(lib, UDEV_REG_TEST_CONTROL, static_cast<ULONG>(selector) << 24);
  WriteChip(lib, kEp0Status, 0x200);
  if (selector != USB_TEST_MODE_TEST_PACKET) return;
  PUCHAR block = lib->Registers + UDEV_REG_ENDPOINT_BASE;
  WriteFifoWords(block + UDEV_EP_DATA, kTestPacket, sizeof kTestPacket / 4);
  WriteFifoTail(block, block, kTestPacket + 52, 1);
}

bool DeviceFeature(PUDEV_LIBRARY lib, const USB_DEFAULT_PIPE_SETUP_PACKET& setup, bool set) {
  USHORT feature = setup.wValue.W;
  if (SwitchLinkPower(lib, feature, set)) return true;
  if (!set && feature == USB_FEATURE_REMOTE_WAKEUP) {
    PUSB_CONFIGURATION_DESCRIPTOR active = lib->ActiveConfiguration;
    if (active == nullptr || !(active->bmAttributes & USB_CONFIG_REMOTE_WAKEUP)) return false;
    lib->DescriptorSet->RemoteWakeupEnabled = 0;
    ClearChipBits(lib, UDEV_REG_USB_CONTROL, UDEV_USB_CONTROL_REMOTE_WAKE);
    return true;
  }
  // Test modes are USB 2.0 signalling: at any other speed the request would only knock the
  // device off its link.
  UCHAR selector = setup.wIndex.HiByte;
  if (set && feature == USB_FEATURE_TEST_MODE && selector >= 1 && selector <= 5 &&
      lib->DescriptorSet->Speed == UDEV_SPEED_HIGH) {
    EnterTestMode(lib, selector);
    return true;
  }
  return false;
}

bool SetConfigurationRequest(PUDEV_LIBRARY lib) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  UCHAR previous = set->ConfigurationValue;
  UDev_SetConfiguration(lib);
  if (NT_SUCCESS(ReportEvent(lib, UDEV_EVENT_SET_CONFIGURATION))) return true;
  set->SetupPacket.wValue.W = previous;
  UDev_SetConfiguration(lib);
  return false;
}

bool DeviceRequest(PUDEV_LIBRARY lib, const USB_DEFAULT_PIPE_SETUP_PACKET& setup, PUDEV_REPLY reply) {
  switch (setup.bRequest) {
    case USB_REQUEST_CLEAR_FEATURE: return DeviceFeature(lib, setup, false);
    case USB_REQUEST_SET_FEATURE: return DeviceFeature(lib, setup, true);
    case USB_REQUEST_SET_ADDRESS:
      WriteChip(lib, UDEV_REG_DEVICE_ADDRESS, setup.wValue.LowByte);
      return true;
    case USB_REQUEST_SET_CONFIGURATION: return SetConfigurationRequest(lib);
    case USB_REQUEST_SET_SEL:
      if (setup.wLength != sizeof lib->SelBuffer) return false;
      reply->Buffer = lib->SelBuffer;
      reply->Length = sizeof lib->SelBuffer;
      return true;
    case USB_REQUEST_ISOCH_DELAY:
      WriteChip(lib, UDEV_REG_ISOCH_DELAY, setup.wValue.W);
      return true;
    default: return false;
  }
}

bool InterfaceRequest(PUDEV_LIBRARY lib, const USB_DEFAULT_PIPE_SETUP_PACKET& setup) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  PUSB_CONFIGURATION_DESCRIPTOR active = lib->ActiveConfiguration;
  if (setup.bRequest == USB_REQUEST_SET_INTERFACE) {
    if (active == nullptr || setup.wIndex.W >= active->bNumInterfaces || setup.wValue.LowByte != 0) return false;
    for (ULONG i = 1; i < UDEV_ENDPOINT_RECORDS; ++i) {
      if (!RecordInUse(lib, i)) continue;
      CancelEndpointTransfer(&lib->Endpoints[i], STATUS_CANCELLED);
      ResetDataSequence(&lib->Endpoints[i]);
    }
    return true;
  }
  if (setup.bRequest == USB_REQUEST_SET_FEATURE && set->Speed == UDEV_SPEED_SUPER && Configured(set) &&
      setup.wValue.W == USB_FEATURE_FUNCTION_SUSPEND && (setup.wIndex.HiByte & 1)) {
    set->DeviceState = UDEV_DEVICE_SUSPENDED;
    ReportEvent(lib, UDEV_EVENT_SUSPEND);
    return true;
  }
  return false;
}

bool EndpointFeature(PUDEV_LIBRARY lib, const USB_DEFAULT_PIPE_SETUP_PACKET& setup) {
  if (setup.wValue.W != USB_FEATURE_ENDPOINT_STALL) return false;
  PUDEV_ENDPOINT ep = EndpointOfAddress(lib, setup.wIndex.LowByte);
  if (ep == nullptr) return false;
  if (setup.bRequest == USB_REQUEST_SET_FEATURE)
    StallEndpoint(ep);
  else
    ClearEndpointStall(ep);
  ep->HookArgument = 2;
  ep->FeatureHook(ep);
  return true;
}

bool ReplyFromBuffer(PUDEV_REPLY reply, const VOID* buffer, ULONG length) {
  reply->Buffer = buffer;
  reply->Length = length;
  return true;
}

bool DeviceStatus(PUDEV_LIBRARY lib, PUDEV_REPLY reply) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  PUSB_CONFIGURATION_DESCRIPTOR active = lib->ActiveConfiguration;
  USHORT status = active != nullptr && (active->bmAttributes & USB_CONFIG_SELF_POWERED) ? USB_GETSTATUS_SELF_POWERED : 0;
  if (set->Speed == UDEV_SPEED_SUPER)
    status |= lib->U1Value | lib->U2Value | lib->LtmValue;
  else if (set->RemoteWakeupEnabled)
    status |= USB_GETSTATUS_REMOTE_WAKEUP_ENABLED;
  lib->Ep0Reply[0] = static_cast<UCHAR>(status);
  lib->Ep0Reply[1] = static_cast<UCHAR>(status >> 8);
  return ReplyFromBuffer(reply, lib->Ep0Reply, 2);
}

bool EndpointStatus(PUDEV_LIBRARY lib, const USB_DEFAULT_PIPE_SETUP_PACKET& setup, PUDEV_REPLY reply) {
  PUDEV_ENDPOINT ep = EndpointOfAddress(lib, setup.wIndex.LowByte);
  if (ep == nullptr) return false;
  lib->Ep0Reply[0] = ReadBlock(SideRegisters(ep), UDEV_EP_RESPONSE) & 1;
  return ReplyFromBuffer(reply, lib->Ep0Reply, 2);
}

bool StandardRequest(PUDEV_LIBRARY lib, const USB_DEFAULT_PIPE_SETUP_PACKET& setup, PUDEV_REPLY reply) {
  lib->Ep0Reply[0] = lib->Ep0Reply[1] = 0;
  bool getStatus = setup.bRequest == USB_REQUEST_GET_STATUS;
  switch (setup.bmRequestType.B) {
    case 0x00: return DeviceRequest(lib, setup, reply);
    case 0x01: return InterfaceRequest(lib, setup);
    case 0x02:
      return (setup.bRequest == USB_REQUEST_CLEAR_FEATURE || setup.bRequest == USB_REQUEST_SET_FEATURE) &&
             EndpointFeature(lib, setup);
    case 0x80:
      if (getStatus) return DeviceStatus(lib, reply);
      if (setup.bRequest == USB_REQUEST_GET_DESCRIPTOR) return ChooseDescriptorReply(lib, setup, reply);
      if (setup.bRequest == USB_REQUEST_GET_CONFIGURATION)
        return ReplyFromBuffer(reply, &lib->DescriptorSet->ConfigurationValue, 1);
      return false;
    case 0x81:
      if (getStatus) return Configured(lib->DescriptorSet) && ReplyFromBuffer(reply, lib->Ep0Reply, 2);
      return setup.bRequest == USB_REQUEST_GET_INTERFACE && ReplyFromBuffer(reply, lib->Ep0Reply, 1);
    case 0x82: return getStatus && EndpointStatus(lib, setup, reply);
    default: return false;
  }
}

VOID ReadSetupPacket(PUDEV_LIBRARY lib) {
  ULONG bytes[2] = {ReadChip(lib, UDEV_REG_SETUP0123), ReadChip(lib, UDEV_REG_SETUP4567)};
  RtlCopyMemory(&lib->DescriptorSet->SetupPacket, bytes, sizeof bytes);
}

VOID StartReply(PUDEV_LIBRARY lib, const UDEV_REPLY& reply) {
  PUDEV_TRANSFER t = &lib->Ep0Transfer;
  RtlZeroMemory(t, sizeof *t);
  t->EndpointIndex = 0;
  t->Buffer = const_cast<PVOID>(reply.Buffer);
  t->Length = reply.Length;
  StartTransfer(lib, t);
}

VOID SetEndpointZeroPacketSize(PUDEV_LIBRARY lib, USHORT size) {
  lib->Ep0Descriptor[4] = static_cast<UCHAR>(size);
  lib->Ep0Descriptor[5] = static_cast<UCHAR>(size >> 8);
  lib->Endpoints[0].MaxPacket = size;
}

}  // namespace

VOID HandleSetup(PUDEV_LIBRARY lib) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  CancelEndpointTransfer(&lib->Endpoints[0], STATUS_UNSUCCESSFUL);
  ReadSetupPacket(lib);
  CompleteFirstControlReadWorkaround(lib, set->SetupPacket.bmRequestType.B);
  WriteChip(lib, UDEV_REG_IRQ_STATUS0, UDEV_STATUS0_SETUP);
  WriteChip(lib, UDEV_REG_IRQ_STATUS1, UDEV_STATUS1_CONTROL_STATUS);
  ModifyIrqEnable1(lib, 0, 0x40);
  WriteChip(lib, kEp0Status, 0x33);
  if (set->EndpointCount == -1) {
    UDev_UpdateHsFsConfigurations(lib);
    set->EndpointCount = 0;
  }
  if (ReportEvent(lib, UDEV_EVENT_SETUP) == STATUS_SUCCESS) return;
  UDEV_REPLY reply = {nullptr, 0};
  USB_DEFAULT_PIPE_SETUP_PACKET setup = set->SetupPacket;
  if (!StandardRequest(lib, setup, &reply)) {
    StallEndpoint(&lib->Endpoints[0]);
    return;
  }
  LimitReplyToRequest(setup, &reply);
  StartReply(lib, reply);
}

extern "C" {

NTSTATUS UDev_EnableTestMode(PVOID LibraryExtension) {
  WriteChip(LibraryOf(LibraryExtension), UDEV_REG_STD_RESPONSE, 0x10000);
  return STATUS_SUCCESS;
}

VOID UDev_UpdateHsFsConfigurations(PVOID LibraryExtension) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  PUSB_DEVICE_DESCRIPTOR device = set->DeviceDescriptor;
  ULONG usbStatus = ReadChip(lib, UDEV_REG_USB_STATUS);
  if (usbStatus & UDEV_USB_STATUS_SUPER_SPEED) {
    lib->ActiveConfiguration = set->SuperSpeedConfiguration;
    lib->OtherSpeedConfiguration = set->HighSpeedConfiguration;
    if (device != nullptr) {
      device->bcdUSB = 0x0300;
      device->bMaxPacketSize0 = 9;
    }
    SetEndpointZeroPacketSize(lib, 512);
    set->Speed = UDEV_SPEED_SUPER;
  } else {
    lib->ActiveConfiguration = set->HighSpeedConfiguration;
    lib->OtherSpeedConfiguration = set->FullSpeedConfiguration;
    if (device != nullptr) {
      device->bMaxPacketSize0 = 64;
      device->bcdUSB = ReadChip(lib, UDEV_REG_CHIP_ID) == 0x23800525 ? 0x0200 : 0x0210;
    }
    if (set->DeviceQualifier != nullptr) set->DeviceQualifier->bMaxPacketSize0 = 64;
    SetEndpointZeroPacketSize(lib, 64);
    set->Speed = UDEV_SPEED_HIGH;
    if (usbStatus & UDEV_USB_STATUS_FULL_SPEED) {
      lib->ActiveConfiguration = set->FullSpeedConfiguration;
      lib->OtherSpeedConfiguration = set->HighSpeedConfiguration;
      set->Speed = UDEV_SPEED_FULL;
    }
  }
  if (lib->OtherSpeedConfiguration != nullptr)
    lib->OtherSpeedConfiguration->bDescriptorType = USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE;
  if (lib->ActiveConfiguration != nullptr)
    lib->ActiveConfiguration->bDescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
}

VOID UDev_SetConfiguration(PVOID LibraryExtension) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  set->EndpointCount = 0;
  set->ConfigurationValue = 0;
  for (ULONG i = 1; i < UDEV_ENDPOINT_RECORDS; ++i) {
    if (!RecordInUse(lib, i)) continue;
    CancelEndpointTransfer(&lib->Endpoints[i], STATUS_PORT_DISCONNECTED);
    lib->Endpoints[i].FeatureHook = UDevDebug_PrintVolume;
  }
  ReleaseEndpointBindings(lib);
  RtlZeroMemory(lib->EndpointDescriptorByIndex, sizeof lib->EndpointDescriptorByIndex);
  set->ConfigurationValue = set->SetupPacket.wValue.LowByte;
  if (set->ConfigurationValue == 0) return;
  PUSB_CONFIGURATION_DESCRIPTOR active = lib->ActiveConfiguration;
  LONG count = 0;
  if (active != nullptr) {
    auto walker = platform::usb::UsbDescriptorWalker::ForSet(
        {reinterpret_cast<const UCHAR*>(active), static_cast<size_t>(active->wTotalLength)});
    // Client indexes 1..8 name the configuration's endpoints; more have no record to bind to.
    while (count < UDEV_ENDPOINT_RECORDS - 1) {
      auto* d = walker.NextOfType<USB_ENDPOINT_DESCRIPTOR>(USB_ENDPOINT_DESCRIPTOR_TYPE);
      if (d == nullptr) break;
      lib->EndpointDescriptorByIndex[++count] = const_cast<PUSB_ENDPOINT_DESCRIPTOR>(d);
    }
  }
  set->EndpointCount = static_cast<CHAR>(count);
  SetChipBits(lib, UDEV_REG_IRQ_ENABLE0, 0x1E001E);
}

}  // extern "C"
