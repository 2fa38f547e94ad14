#include "platform/classdrv/hidclass/tests/hid_collection_files.h"

#include <hidclass.h>

namespace hid_test {

std::vector<std::u16string> HidInterfaces() {
  PWSTR list = nullptr;
  std::vector<std::u16string> names;
  if (!NT_SUCCESS(IoGetDeviceInterfaces(&GUID_DEVINTERFACE_HID, nullptr, 0, &list))) return names;
  for (PWSTR p = list; *p != 0; p += std::char_traits<char16_t>::length(p) + 1) names.emplace_back(p);
  ExFreePool(list);
  return names;
}

HANDLE OpenHidCollection(const std::u16string& part) {
  for (const std::u16string& name : HidInterfaces()) {
    if (name.find(part) == std::u16string::npos) continue;
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    HANDLE handle = nullptr;
    if (!NT_SUCCESS(ZwCreateFile(&handle, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0)))
      return nullptr;
    return handle;
  }
  return nullptr;
}

NTSTATUS HidControl(HANDLE h, ULONG code, void* in, ULONG inLength, void* out, ULONG outLength, ULONG_PTR* got) {
  IO_STATUS_BLOCK iosb{};
  NTSTATUS status = ZwDeviceIoControlFile(h, nullptr, nullptr, nullptr, &iosb, code, in, inLength, out, outLength);
  if (got != nullptr) *got = iosb.Information;
  return status;
}

}  // namespace hid_test
