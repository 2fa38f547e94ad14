#include "hid_device_calls.h"

#include <cstring>
#include <new>
#include <vector>

#include "../../classdrv/hidclass/hidclass_api.h"
#include "../../classdrv/hidparse/hid_preparsed_data.h"
#include "../kernel32/device_file.h"

namespace {

BOOLEAN Control(HANDLE device, DWORD code, PVOID in, ULONG inLength, PVOID out, ULONG outLength) {
  DWORD returned = 0;
  return DeviceIoControl(device, code, in, inLength, out, outLength, &returned, nullptr) ? TRUE : FALSE;
}

}  // namespace

extern "C" {

VOID WINAPI HidD_GetHidGuid(LPGUID HidGuid) { *HidGuid = GUID_DEVINTERFACE_HID; }

BOOLEAN WINAPI HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
  HID_COLLECTION_INFORMATION info{};
  if (!Control(HidDeviceObject, IOCTL_HID_GET_COLLECTION_INFORMATION, nullptr, 0, &info, sizeof info)) return FALSE;
  Attributes->Size = sizeof(HIDD_ATTRIBUTES);
  Attributes->VendorID = info.VendorID;
  Attributes->ProductID = info.ProductID;
  Attributes->VersionNumber = info.VersionNumber;
  return TRUE;
}

BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
  HID_COLLECTION_INFORMATION info{};
  if (!Control(HidDeviceObject, IOCTL_HID_GET_COLLECTION_INFORMATION, nullptr, 0, &info, sizeof info)) return FALSE;
  auto* block = new (std::nothrow) UCHAR[info.DescriptorSize];
  if (block == nullptr) return FALSE;
  if (!Control(HidDeviceObject, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, nullptr, 0, block, info.DescriptorSize)) {
    delete[] block;
    return FALSE;
  }
  *PreparsedData = reinterpret_cast<PHIDP_PREPARSED_DATA>(block);
  return TRUE;
}

BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
  if (platform::hid::ViewPreparsedData(PreparsedData).header == nullptr) return FALSE;
  delete[] reinterpret_cast<UCHAR*>(PreparsedData);
  return TRUE;
}

BOOLEAN WINAPI HidD_GetFeature(HANDLE HidDeviceObject, PVOID ReportBuffer, ULONG ReportBufferLength) {
  return Control(HidDeviceObject, IOCTL_HID_GET_FEATURE, nullptr, 0, ReportBuffer, ReportBufferLength);
}

BOOLEAN WINAPI HidD_SetFeature(HANDLE HidDeviceObject, PVOID ReportBuffer, ULONG ReportBufferLength) {
  return Control(HidDeviceObject, IOCTL_HID_SET_FEATURE, ReportBuffer, ReportBufferLength, nullptr, 0);
}

BOOLEAN WINAPI HidD_GetInputReport(HANDLE HidDeviceObject, PVOID ReportBuffer, ULONG ReportBufferLength) {
  return Control(HidDeviceObject, IOCTL_HID_GET_INPUT_REPORT, nullptr, 0, ReportBuffer, ReportBufferLength);
}

BOOLEAN WINAPI HidD_SetOutputReport(HANDLE HidDeviceObject, PVOID ReportBuffer, ULONG ReportBufferLength) {
  return Control(HidDeviceObject, IOCTL_HID_SET_OUTPUT_REPORT, ReportBuffer, ReportBufferLength, nullptr, 0);
}

BOOLEAN WINAPI HidD_GetProductString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
  return Control(HidDeviceObject, IOCTL_HID_GET_PRODUCT_STRING, nullptr, 0, Buffer, BufferLength);
}

BOOLEAN WINAPI HidD_GetManufacturerString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
  return Control(HidDeviceObject, IOCTL_HID_GET_MANUFACTURER_STRING, nullptr, 0, Buffer, BufferLength);
}

BOOLEAN WINAPI HidD_GetSerialNumberString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
  return Control(HidDeviceObject, IOCTL_HID_GET_SERIALNUMBER_STRING, nullptr, 0, Buffer, BufferLength);
}

}  // extern "C"
