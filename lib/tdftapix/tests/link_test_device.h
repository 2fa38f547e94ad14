// A link device for the device transport's tests: a root device whose function driver ("tdtlink",
// built into the test) exposes GUID_DEVINTERFACE_TDBUS and serves the data channels
// "\DmaSet0" to "\DmaSet3" with a scripted far end:
//   - what the far end sends is a list of transfers; a read takes at most the rest of the front
//     transfer (a shorter transfer ends a read short, as a short USB packet does); "\DmaSet0"
//     has a list of its own (the display frames), the other channels share one;
//   - every write is recorded; with holdWrites the writes stay pending until released or
//     cancelled;
//   - the controller side's EEPROM and brand controls answer as `behaviour` says;
//   - IOCTL_TDBUS_GET_USB_SPEED answers `speed` or fails with `speedStatus`; with holdControls
//     it stays pending until the test completes it;
//   - the version, device flags, link-mode, compression and detach controls answer as the bus
//     driver does, the link mode, the attach and the display numbers as `behaviour` says; every
//     control's code and input is recorded;
//   - the display channels "\DISP00" to "\DISP99" open, and take the display-parameter and
//     rotation controls;
//   - a read on "\DmaSet0" while the link mode is 1 fails with STATUS_INVALID_HANDLE, as the bus
//     driver's do.
// Reads and held writes end with STATUS_DELETE_PENDING when the device goes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

namespace tdft_test {

struct FarEndBehaviour {
  ULONG speed = 2;
  // IOCTL_TDBUS_READ_EEPROM answers the items listed here and fails for the others;
  // IOCTL_TDBUS_GET_BRAND_ID answers `brand` or fails with `brandStatus`.
  std::vector<std::pair<ULONG, ULONG>> eeprom;
  ULONG brand = 0;
  NTSTATUS brandStatus = STATUS_INVALID_DEVICE_REQUEST;
  NTSTATUS speedStatus = STATUS_SUCCESS;
  bool holdWrites = false;
  bool holdControls = false;  // IOCTL_TDBUS_GET_USB_SPEED stays pending until completed or cancelled
  // The link-mode controls: the mode IOCTL_TDBUS_GET_LINK_MODE answers (IOCTL_TDBUS_SET_LINK_MODE
  // stores it), or the status both fail with.
  ULONG linkMode = 0;
  NTSTATUS linkModeStatus = STATUS_SUCCESS;
  // IOCTL_TDBUS_ATTACH_DISPLAY answers `attachStatus`; IOCTL_TDBUS_GET_DISPLAY_NUMBER answers the
  // number listed for the display id and fails for an id not listed.
  NTSTATUS attachStatus = STATUS_SUCCESS;
  std::vector<std::pair<ULONG, ULONG>> displayNumbers;
};

class LinkTestDevice {
 public:
  // Installs the driver and adds the device; waits until its interface is enabled.
  LinkTestDevice();
  ~LinkTestDevice();

  // The user-mode path of data channel `channel`: the interface path, "\DmaSet" and the digit.
  std::u16string ChannelPath(int channel) const;
  const std::u16string& InstancePath() const { return m_instancePath; }

  FarEndBehaviour& Behaviour();
  void Sends(const std::vector<BYTE>& transfer);
  // What the far end sends on "\DmaSet0".
  void SendsFrames(const std::vector<BYTE>& transfer);
  // True once everything sent on "\DmaSet0" is read and a further read waits; false after the
  // deadline.
  bool WaitForFramesTaken();
  // The writes that arrived (held ones included), in order.
  std::vector<std::vector<BYTE>> Writes();
  // True once `count` writes arrived; false after the deadline.
  bool WaitForWrites(size_t count);
  // Completes the held writes with every byte.
  void ReleaseWrites();
  // Completes the held I/O controls with `status` and nothing written.
  void CompleteControls(NTSTATUS status);
  bool WaitForPendingControls(size_t count);
  // The display channels opened ("DISP05"), in order.
  std::vector<std::u16string> DisplaysOpened();
  // The code of every I/O control that arrived, in order.
  std::vector<ULONG> Controls();
  // The input bytes of every I/O control with code `code`, in order.
  std::vector<std::vector<BYTE>> ControlInputs(ULONG code);
  // True once `count` reads on "\DmaSet0" were refused in link mode 1; false after the deadline.
  bool WaitForRefusedFrameReads(size_t count);
  // The reads waiting for the far end.
  size_t PendingReads();
  bool WaitForPendingReads(size_t count);

 private:
  std::u16string m_instancePath;
  std::u16string m_interfacePath;
};

}  // namespace tdft_test
