// What the HID class driver offers its clients, kernel and user mode alike: the interface class of
// HID collections, the I/O controls a collection's handle takes, and the collection information
// record.
//
// Reports read from a collection (IRP_MJ_READ) start with the report ID byte, 0 when the device
// uses none; a read takes as many whole queued reports as its buffer holds (at least one input
// report length, else STATUS_INVALID_BUFFER_SIZE) and waits for one when none is queued. A write
// (IRP_MJ_WRITE) is one output report of exactly the collection's output report length.
// Feature, input and output report requests name the report in byte 0 of their buffer, which must
// hold the collection's report length for the type (else STATUS_INVALID_BUFFER_SIZE); a report ID
// of another collection gives STATUS_INVALID_PARAMETER.
#pragma once

#include "../../base/device_io_control.h"
#include "../../base/guid.h"
#include "../../base/windows_types.h"

// {4d1e55b2-f16f-11cf-88cb-001111000030}
DEFINE_GUID(GUID_DEVINTERFACE_HID, 0x4d1e55b2, 0xf16f, 0x11cf, 0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30);

#define HID_CTL_CODE(id) CTL_CODE(FILE_DEVICE_KEYBOARD, (id), METHOD_NEITHER, FILE_ANY_ACCESS)
#define HID_BUFFER_CTL_CODE(id) CTL_CODE(FILE_DEVICE_KEYBOARD, (id), METHOD_BUFFERED, FILE_ANY_ACCESS)
#define HID_IN_CTL_CODE(id) CTL_CODE(FILE_DEVICE_KEYBOARD, (id), METHOD_IN_DIRECT, FILE_ANY_ACCESS)
#define HID_OUT_CTL_CODE(id) CTL_CODE(FILE_DEVICE_KEYBOARD, (id), METHOD_OUT_DIRECT, FILE_ANY_ACCESS)

// The report buffer is the input buffer of the set requests and the output buffer of the get ones
// (byte 0, the report ID, filled in by the caller).
#define IOCTL_HID_GET_COLLECTION_INFORMATION HID_BUFFER_CTL_CODE(106)
#define IOCTL_HID_GET_COLLECTION_DESCRIPTOR HID_CTL_CODE(100)
#define IOCTL_HID_SET_FEATURE HID_IN_CTL_CODE(100)
#define IOCTL_HID_SET_OUTPUT_REPORT HID_IN_CTL_CODE(101)
#define IOCTL_HID_GET_FEATURE HID_OUT_CTL_CODE(100)
#define IOCTL_HID_GET_INPUT_REPORT HID_OUT_CTL_CODE(104)
#define IOCTL_HID_GET_MANUFACTURER_STRING HID_OUT_CTL_CODE(110)
#define IOCTL_HID_GET_PRODUCT_STRING HID_OUT_CTL_CODE(111)
#define IOCTL_HID_GET_SERIALNUMBER_STRING HID_OUT_CTL_CODE(112)

typedef struct _HID_COLLECTION_INFORMATION {
  ULONG DescriptorSize;  // of the collection's preparsed data
  BOOLEAN Polled;
  UCHAR Reserved1[1];
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
} HID_COLLECTION_INFORMATION, *PHID_COLLECTION_INFORMATION;
static_assert(sizeof(HID_COLLECTION_INFORMATION) == 12);

static_assert(IOCTL_HID_GET_FEATURE == 0xB0192 && IOCTL_HID_SET_FEATURE == 0xB0191);
