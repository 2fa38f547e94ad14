// A small USB device on the device end of a cable, for tests of the host side and of the drivers on
// it: it answers the standard requests from a fixed set of descriptors (device, configuration set,
// BOS set, strings), records every SETUP it gets, keeps the OUT packets each endpoint receives
// (granting credit again for each) and sends IN data a test queues. CLEAR_FEATURE(ENDPOINT_HALT)
// un-halts the endpoint; any request it does not know is stalled; a silent device records requests
// and answers none. Suspend and resume of its port are recorded among the requests as "suspend" and
// "resume". The cable's own faults (short packet, NAK storm, hang, device gone, unplug) are reached
// through Port().
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/hw/cable/cable_device_port.h"
#include "platform/hw/usb/usb_descriptors.h"

namespace platform::usbhost::testing {

struct ScriptedDescriptors {
  std::vector<UCHAR> device;
  std::vector<UCHAR> configuration;
  std::vector<UCHAR> bos;  // empty: GET_DESCRIPTOR(BOS) stalls
  std::map<UCHAR, std::u16string> strings;  // index 1.. ; index 0 (languages) is answered as 0x0409
};

// A vendor-defined device of one interface with the given bulk endpoints ({address, max packet}).
ScriptedDescriptors VendorDevice(cable::UsbSpeed speed, std::vector<std::pair<UCHAR, USHORT>> endpoints,
                                 USHORT vendor = 0x10B5, USHORT product = 0x3380, USHORT release = 0x0AB0);

class ScriptedUsbDevice final : public cable::CableDevicePort::Events {
 public:
  ScriptedUsbDevice(int fd, cable::UsbSpeed maxSpeed, ScriptedDescriptors descriptors);
  ~ScriptedUsbDevice() override = default;

  cable::CableDevicePort& Port() { return port_; }
  void Connect() { port_.Connect(); }

  // SETUPs as text, in arrival order: "80 06 0100 0000 0008" (type, request, value, index, length)
  // followed by " data=<hex>" for an OUT data stage.
  std::vector<std::string> Requests() const;
  // Waits until a request starting with `prefix` has been seen; false after the deadline.
  bool WaitForRequest(const std::string& prefix);
  // From now on requests are recorded but never answered (neither data, handshake nor stall).
  void SetSilent(bool silent);
  // From now on the next request is recorded and held: it is answered only by AnswerHeld.
  void HoldNextAnswer();
  void AnswerHeld();
  // Halts an endpoint (its transfers stall until the host clears the halt).
  void Halt(UCHAR ep) { port_.SetHalt(ep, true); }
  // The packets an OUT endpoint has received, each as its bytes.
  std::vector<std::vector<uint8_t>> OutPackets(UCHAR ep) const;
  // Waits until `ep` has received at least `count` packets.
  bool WaitForOutPackets(UCHAR ep, size_t count);
  // The bytes an OUT endpoint has received in all; from CountOnly(ep) on its packets are counted
  // and not kept (a benchmark's stream of many megabytes).
  uint64_t OutBytes(UCHAR ep) const;
  void CountOnly(UCHAR ep);
  // Waits until `ep` has received at least `count` bytes in all; false after the deadline.
  bool WaitForOutBytes(UCHAR ep, uint64_t count);
  void QueueIn(UCHAR ep, std::vector<uint8_t> data, USHORT maxPacket, bool zeroLengthEnd = false);
  // From now on every packet arriving on `outEp` is sent back on `inEp` instead of being kept.
  void Echo(UCHAR outEp, UCHAR inEp, USHORT maxPacket);
  // Waits until the cable has been unplugged; false after `timeout`.
  bool WaitForUnplug(std::chrono::milliseconds timeout);

  // cable::CableDevicePort::Events
  void OnBusReset(cable::UsbSpeed speed) override;
  void OnSetup(const cable::SetupBytes& setup, std::vector<uint8_t> outData) override;
  void OnOutData(uint8_t ep) override;
  void OnDisconnect() override;
  void OnSuspend() override;
  void OnResume() override;

 private:
  void Record(const std::string& entry);
  void Answer(const cable::SetupBytes& setup);
  void AnswerIn(const std::vector<UCHAR>& bytes, USHORT length);
  bool GetDescriptor(UCHAR type, UCHAR index, USHORT length);
  std::vector<UCHAR> StringDescriptor(UCHAR index) const;
  void GrantAll();
  USHORT Ep0MaxPacket() const;

  const ScriptedDescriptors descriptors_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> requests_;
  std::map<UCHAR, std::vector<std::vector<uint8_t>>> outPackets_;
  std::map<UCHAR, uint64_t> outBytes_;
  std::set<UCHAR> countOnly_;
  std::map<UCHAR, std::pair<UCHAR, USHORT>> echo_;  // OUT endpoint -> IN endpoint, packet size
  bool unplugged_ = false;
  bool silent_ = false;
  bool holdNext_ = false;
  std::optional<cable::SetupBytes> held_;
  cable::CableDevicePort port_;
};

}  // namespace platform::usbhost::testing
