// hid.dll: the HidD_ functions a program calls on an open handle of a HID collection (its
// GUID_DEVINTERFACE_HID path opened with CreateFileW), and the HidP_ parser functions over the
// preparsed data HidD_GetPreparsedData returns. The HidD_ functions return FALSE with the
// request's error from GetLastError when the class driver refuses.
#pragma once

#include "../../base/guid.h"
#include "../../base/windows_types.h"
#include "../../classdrv/hidparse/hidpi_api.h"

extern "C" {

typedef struct _HIDD_ATTRIBUTES {
  ULONG Size;  // sizeof(HIDD_ATTRIBUTES), set by the caller
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
} HIDD_ATTRIBUTES, *PHIDD_ATTRIBUTES;

VOID WINAPI HidD_GetHidGuid(LPGUID HidGuid);
BOOLEAN WINAPI HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes);
// The preparsed data is the caller's until HidD_FreePreparsedData, which refuses (FALSE) what is
// no preparsed data.
BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData);
BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData);
// The report ID goes in byte 0 of the buffer.
BOOLEAN WINAPI HidD_GetFeature(HANDLE HidDeviceObject, PVOID ReportBuffer, ULONG ReportBufferLength);
BOOLEAN WINAPI HidD_SetFeature(HANDLE HidDeviceObject, PVOID ReportBuffer, ULONG ReportBufferLength);
BOOLEAN WINAPI HidD_GetInputReport(HANDLE HidDeviceObject, PVOID ReportBuffer, ULONG ReportBufferLength);
BOOLEAN WINAPI HidD_SetOutputReport(HANDLE HidDeviceObject, PVOID ReportBuffer, ULONG ReportBufferLength);
// UTF-16 text with its terminator, as much as the buffer holds.
BOOLEAN WINAPI HidD_GetProductString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength);
BOOLEAN WINAPI HidD_GetManufacturerString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength);
BOOLEAN WINAPI HidD_GetSerialNumberString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength);

}  // extern "C"
