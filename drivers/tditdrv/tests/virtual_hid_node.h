// The virtual HID device's node on a computer, as its package's setup makes it, for a test's
// life (tdithid.sys, installed for its hardware ID, serves it), and its vendor collection's
// feature 0x30: the link path the input library hands over.
#pragma once

#include <wdm.h>

#include <string>

namespace tdit_test {

class VirtualHidNode {
 public:
  // With `enableFunctions` non-zero, the device's EnableFunctions setting is written first (its
  // collections: 0xFFFFFFFF adds a touch screen to the default keyboard, mouse and vendor ones).
  explicit VirtualHidNode(ULONG enableFunctions = 0);
  ~VirtualHidNode();
  VirtualHidNode(const VirtualHidNode&) = delete;
  VirtualHidNode& operator=(const VirtualHidNode&) = delete;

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
