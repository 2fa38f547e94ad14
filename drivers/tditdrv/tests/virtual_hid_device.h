// The virtual HID device's node on a computer of a two-computer input test or benchmark, as its
// package's setup makes it, for the object's life (tdithid.sys, installed for its hardware ID,
// serves it); and its vendor collection's feature 0x30: the link path the input library hands over.
#pragma once

#include <wdm.h>

#include <string>

namespace tdit_test {

class VirtualHidDevice {
 public:
  // With `enableFunctions` non-zero, the device's EnableFunctions setting is written first (its
  // collections: 0xFFFFFFFF adds a touch screen to the default keyboard, mouse and vendor ones).
  explicit VirtualHidDevice(ULONG enableFunctions = 0);
  ~VirtualHidDevice();
  VirtualHidDevice(const VirtualHidDevice&) = delete;
  VirtualHidDevice& operator=(const VirtualHidDevice&) = delete;

  // The device reads the peer's input from `path`.
  NTSTATUS SetLinkPath(const std::string& path);
  // The path feature 0x30 holds, or "(failed)".
  std::string LinkPath();
  NTSTATUS added;

 private:
  bool OpenVendorCollection();
  std::u16string path_;
  HANDLE vendor_ = nullptr;
};

}  // namespace tdit_test
