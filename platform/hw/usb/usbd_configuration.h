// The USBD library routines a client driver uses to pick a configuration: finding an interface in
// a configuration descriptor set and building the select-configuration URB for a list of
// interfaces. The URB comes from non-paged pool; the caller frees it with ExFreePool.
#pragma once

#include "usb_urb.h"

extern "C" {
// The first interface descriptor at or after StartPosition inside the set (bounded by its
// wTotalLength) whose number, alternate setting, class, subclass and protocol match; -1 matches
// any value. Null when there is none, the set is malformed or StartPosition lies outside it.
PUSB_INTERFACE_DESCRIPTOR NTAPI USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition, LONG InterfaceNumber,
    LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass, LONG InterfaceProtocol);
// A URB_FUNCTION_SELECT_CONFIGURATION for the interfaces of InterfaceList (ended by a null
// InterfaceDescriptor): one interface information per entry, sized for its endpoints, with each
// entry's Interface pointing at it. Null when the pool is exhausted.
PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                             PUSBD_INTERFACE_LIST_ENTRY InterfaceList);
}
