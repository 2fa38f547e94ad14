// The HID class driver's contract with a minidriver. The minidriver's DriverEntry calls
// HidRegisterMinidriver, which takes over its dispatch table and AddDevice: the class driver
// creates each functional device (its extension starts with HID_DEVICE_EXTENSION, whose
// MiniDeviceExtension is the minidriver's own part, DeviceExtensionSize bytes, zeroed) and then
// calls the minidriver's AddDevice with it. Requests for the device reach the minidriver's own
// dispatch routines: Plug and Play and power as they come, and the internal device controls below,
// which the class driver sends to learn the device and move its reports. The class driver reports
// one child device per top-level collection of the report descriptor.
//
// The internal controls (METHOD_NEITHER): the output buffer is Irp->UserBuffer with
// OutputBufferLength; the report requests carry a HID_XFER_PACKET as Irp->UserBuffer (input
// length 16); IOCTL_HID_GET_STRING carries the string ID (and language ID in the high word) as
// Type3InputBuffer.
#pragma once

#include "../../kernel/io_structures.h"
#include "hidclass_api.h"

#define HID_REVISION 0x00000001

#define IOCTL_HID_GET_DEVICE_DESCRIPTOR HID_CTL_CODE(0)
#define IOCTL_HID_GET_REPORT_DESCRIPTOR HID_CTL_CODE(1)
#define IOCTL_HID_READ_REPORT HID_CTL_CODE(2)
#define IOCTL_HID_WRITE_REPORT HID_CTL_CODE(3)
#define IOCTL_HID_GET_STRING HID_CTL_CODE(4)
#define IOCTL_HID_ACTIVATE_DEVICE HID_CTL_CODE(7)
#define IOCTL_HID_DEACTIVATE_DEVICE HID_CTL_CODE(8)
#define IOCTL_HID_GET_DEVICE_ATTRIBUTES HID_CTL_CODE(9)

#define HID_STRING_ID_IMANUFACTURER 14
#define HID_STRING_ID_IPRODUCT 15
#define HID_STRING_ID_ISERIALNUMBER 16

typedef struct _HID_MINIDRIVER_REGISTRATION {
  ULONG Revision;
  PDRIVER_OBJECT DriverObject;
  PUNICODE_STRING RegistryPath;
  ULONG DeviceExtensionSize;
  BOOLEAN DevicesArePolled;
  UCHAR Reserved[3];
} HID_MINIDRIVER_REGISTRATION, *PHID_MINIDRIVER_REGISTRATION;

typedef struct _HID_DEVICE_EXTENSION {
  PDEVICE_OBJECT PhysicalDeviceObject;
  PDEVICE_OBJECT NextDeviceObject;
  PVOID MiniDeviceExtension;
} HID_DEVICE_EXTENSION, *PHID_DEVICE_EXTENSION;

#pragma pack(push, 1)
typedef struct _HID_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdHID;
  UCHAR bCountry;
  UCHAR bNumDescriptors;
  struct _HID_DESCRIPTOR_DESC_LIST {
    UCHAR bReportType;
    USHORT wReportLength;
  } DescriptorList[1];
} HID_DESCRIPTOR, *PHID_DESCRIPTOR;
#pragma pack(pop)

typedef struct _HID_DEVICE_ATTRIBUTES {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
  USHORT Reserved[11];
} HID_DEVICE_ATTRIBUTES, *PHID_DEVICE_ATTRIBUTES;

typedef struct _HID_XFER_PACKET {
  PUCHAR reportBuffer;
  ULONG reportBufferLen;
  UCHAR reportId;
} HID_XFER_PACKET, *PHID_XFER_PACKET;

extern "C" {
// STATUS_REVISION_MISMATCH for another revision, STATUS_INVALID_PARAMETER without a driver object.
NTSTATUS NTAPI HidRegisterMinidriver(PHID_MINIDRIVER_REGISTRATION MinidriverRegistration);
}

static_assert(sizeof(HID_DESCRIPTOR) == 9 && sizeof(HID_DEVICE_ATTRIBUTES) == 32);
static_assert(sizeof(void*) != 8 || (sizeof(HID_XFER_PACKET) == 16 && sizeof(HID_MINIDRIVER_REGISTRATION) == 32));
static_assert(IOCTL_HID_GET_DEVICE_DESCRIPTOR == 0xB0003 && IOCTL_HID_GET_DEVICE_ATTRIBUTES == 0xB0027);
