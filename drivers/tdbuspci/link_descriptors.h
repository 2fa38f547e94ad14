// The USB device the bridge presents to the host: one vendor-class interface with eight
// endpoints (four bulk, four interrupt) in a configuration per speed, and the driver's one
// descriptor set that the library reads and writes (the driver serves one bridge).
#pragma once

#include "pci_device.h"

constexpr ULONG kLinkEndpointCount = 8;
// The endpoint addresses in descriptor order: client endpoint index c is kEndpointOrder[c - 1].
extern const UCHAR kEndpointOrder[kLinkEndpointCount];

inline bool IsInterruptEndpoint(UCHAR address) {
  return address == 0x81 || address == 0x83 || address == 0x02 || address == 0x04;
}

PUDEV_DESCRIPTOR_SET LinkDescriptorSet();
// Writes bInterval of the interrupt endpoints in all three configurations.
VOID SetInterruptInterval(UCHAR interval);
// The configurations' wTotalLength and bNumEndpoints.
VOID FillConfigurationLengths();
