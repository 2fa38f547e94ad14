// The bridge's USB port plugged into the device end of a cable. The cable's events (link up, bus
// reset, suspend, resume, SETUP with its OUT data, status stage, OUT packets) become calls on the
// chip's UsbDevicePort; what the chip reports back (pull-up, an endpoint ready again, remote
// wake-up) becomes cable calls.
//
// Flow control: each OUT endpoint always has credit for a small window of packets, and for as many
// more as the chip has room for (a running DMA chain's included); a packet the chip NAKs waits here
// and is offered again when the chip says the endpoint is ready, and the credit is topped up after
// each run of packets the chip took. IN data is pulled from the chip one batch per endpoint at a time:
// the next batch only after the cable has sent the previous one, so the host's reading paces the
// chip's FIFO as it would on the bus. Once the cable has gone (a batch ends Disconnected), nothing
// more is pulled until the link comes up again: the chip may not yet know the cable has gone, and
// data drained into a cable that cannot deliver it would look delivered to the driver.
//
// All work runs on one thread at a time (whichever caused it); calls that arrive meanwhile, the
// chip's own callbacks from inside that work included, are queued and served by that thread.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "../cable/cable_device_port.h"
#include "usb_device_port.h"

namespace platform::hw {

class Usb3380CableEnd final : public cable::CableDevicePort::Events, public UsbDevicePortListener {
 public:
  // Takes the device end `fd` of a connected cable stream; from then on the cable is VBUS.
  Usb3380CableEnd(UsbDevicePort& chip, int fd, cable::UsbSpeed maxSpeed = cable::UsbSpeed::Super);
  ~Usb3380CableEnd() override;
  Usb3380CableEnd(const Usb3380CableEnd&) = delete;
  Usb3380CableEnd& operator=(const Usb3380CableEnd&) = delete;

  cable::CableDevicePort& Port() { return *port_; }

  // cable::CableDevicePort::Events
  void OnLinkUp(cable::UsbSpeed speed) override;
  void OnBusReset(cable::UsbSpeed speed) override;
  void OnSuspend() override;
  void OnResume() override;
  void OnSetup(const cable::SetupBytes& setup, std::vector<uint8_t> outData) override;
  void OnControlStatusStage() override;
  void OnOutData(uint8_t ep) override;
  void OnDisconnect() override;
  void OnPluggedBack() override;

  // UsbDevicePortListener
  void BusPresenceChanged(bool present) override;
  void EndpointReady(UCHAR endpointAddress) override;
  void RemoteWakeup() override;

 private:
  struct Work {
    std::optional<cable::UsbSpeed> reset;
    std::optional<std::pair<cable::SetupBytes, std::vector<uint8_t>>> setup;
    bool status = false;
    bool control = false;
    uint32_t out = 0;  // bit n: OUT endpoint n may make progress
    uint32_t in = 0;   // bit n: IN endpoint n may make progress
  };
  struct Control {
    bool active = false;
    bool deviceToHost = false;
    std::vector<uint8_t> outData;
    size_t outSent = 0;
    size_t inLeft = 0;
    bool inDone = false;
    bool statusWanted = false;
  };

  void Post(const std::function<void(Work&)>& add);
  void Run();
  void Process(Work& work);
  void Reset(cable::UsbSpeed speed);
  void Stall();
  void AdvanceControl();
  enum class OutOffer { kAllTaken, kHeldOff, kStalled };

  void FeedOut(uint8_t number);
  // Offers `waiting` to the chip run by run until it refuses one; *endSeq becomes the sequence
  // after the last packet it took.
  OutOffer OfferOut(uint8_t number, std::deque<cable::CableDevicePort::OutPacket>& waiting, size_t maxPacket,
                    uint32_t* endSeq);
  void OpenOutWindow(uint8_t number);
  // The open credit the chip's room allows, the window at least; GrantOutRoom keeps the credit
  // not yet taken at it.
  uint32_t OutCreditForRoom(uint8_t number);
  void GrantOutRoom(uint8_t number);
  void PullIn(uint8_t number);
  // A batch's memory for the chip's IN data: one the cable has given back, or new. Making and
  // clearing 256 KiB a batch took about 6 % of both computers' CPU in a channel's run.
  std::vector<uint8_t> SpareInBatch();
  void KeepInBatch(std::vector<uint8_t> batch);

  UsbDevicePort& chip_;
  // Deleted by hand in the destructor: the port's reader thread may still deliver an event while
  // the port is being destroyed, and must find the pointer intact.
  cable::CableDevicePort* port_ = nullptr;

  std::mutex mutex_;
  Work work_;
  bool running_ = false, dirty_ = false, closing_ = false;

  // Owned by the thread in Run.
  Control control_;
  std::array<bool, 16> outHalted_{}, inHalted_{};
  std::array<bool, 16> inFlight_{};  // guarded by mutex_: cleared by the cable's completion
  // Guarded by mutex_: a batch ended Disconnected, so no host can take IN data until the link
  // comes up again (or the bus is reset); the chip keeps what it holds.
  bool inCut_ = false;
  std::vector<std::vector<uint8_t>> spareInBatches_;  // guarded by mutex_
};

}  // namespace platform::hw
