// The virtual HID device's node on a computer of a two-computer input test or benchmark, as its
// package's setup makes it, for the object's life; and the link path that the input library hands
// over to it.
#pragma once

#include <wdm.h>

#include <string>

namespace tdit_test {

class VirtualHidDevice {
 public:
  VirtualHidDevice();
  ~VirtualHidDevice();
  VirtualHidDevice(const VirtualHidDevice&) = delete;
  VirtualHidDevice& operator=(const VirtualHidDevice&) = delete;

  // The vendor collection's feature 0x30: the device reads the peer's input from `path`.
  NTSTATUS SetLinkPath(const std::string& path);
  NTSTATUS added;

 private:
  std::u16string path_;
  HANDLE vendor_ = nullptr;
};

}  // namespace tdit_test
