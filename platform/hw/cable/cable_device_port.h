// The device side of a cable: what a device-controller model (the bridge chip) sees of the host at
// the far end. The model connects its pull-up, learns the speed, bus resets, suspend and resume,
// answers control requests on endpoint 0 and moves bulk and interrupt data.
//
// Flow control works as on the bus, without a round trip per packet:
// - OUT: the host sends only as many packets as the model granted with GrantOut (room in its FIFO
//   or DMA buffer); until then the host waits, as it would on NAKs. Packets arrive in PopOut
//   order; OnOutData tells that some are waiting.
// - IN: QueueIn hands data to the cable; it leaves as the host asks for it. Its completion runs
//   when the last packet has left, with Cancelled (CancelIn, bus reset) or Disconnected.
// - Halting an endpoint (SetHalt) makes the host's transfers on it end with Stall. Un-halting
//   starts the endpoint afresh: the model grants OUT credit again.
//
// Events and completions run on the cable's reader thread (or on the calling thread when a call
// cannot proceed) with no lock of the port held. Thread-safe.
//
// Faults for tests act inside the cable, behind the model's back: a short IN packet, a run of
// NAKs, a transfer that never completes, and the device vanishing from the bus.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "cable_link.h"
#include "cable_types.h"
#include "cable_wire.h"
#include "packet_block_pool.h"

namespace platform::cable {

class DeferredCalls;

class CableDevicePort {
 public:
  // One OUT packet as it arrived; its bytes live as long as the packet. The packets of one frame
  // share one block, their bytes one after another in the order they came, so a model can take a
  // run of them in one go.
  struct OutPacket {
    std::shared_ptr<const std::vector<uint8_t>> frame;
    uint32_t offset = 0;
    uint16_t length = 0;
    uint32_t epoch = 0;  // the endpoint's epoch it arrived in
    uint32_t seq = 0;    // its sequence number in that epoch
    std::span<const uint8_t> Bytes() const {
      return std::span<const uint8_t>(*frame).subspan(offset, length);
    }
  };
  using InCompletion = std::function<void(CableStatus)>;
  // Takes back the bytes of queued IN data once it is through, so that the model can fill the
  // same memory again instead of making new memory for every batch.
  using InDataBack = std::function<void(std::vector<uint8_t>)>;

  class Events {
   public:
    virtual ~Events() = default;
    // The host saw the connect; `speed` is what both ends support.
    virtual void OnLinkUp(UsbSpeed /*speed*/) {}
    virtual void OnBusReset(UsbSpeed /*speed*/) {}
    virtual void OnSuspend() {}
    virtual void OnResume() {}
    // A SETUP packet with its OUT data stage (if any). A new SETUP supersedes an unfinished one.
    virtual void OnSetup(const SetupBytes& /*setup*/, std::vector<uint8_t> /*outData*/) {}
    // The host has begun the status stage of the current control transfer.
    virtual void OnControlStatusStage() {}
    virtual void OnOutData(uint8_t /*ep*/) {}
    // The cable was unplugged (or pulled out, see PullOut).
    virtual void OnDisconnect() {}
    // The cable pulled out with PullOut is in again: the model may connect its pull-up.
    virtual void OnPluggedBack() {}
  };

  // Takes ownership of a connected stream socket. `maxSpeed` is the fastest the device supports.
  CableDevicePort(int fd, UsbSpeed maxSpeed, Events& events, CableSettings settings = {});
  ~CableDevicePort();
  CableDevicePort(const CableDevicePort&) = delete;
  CableDevicePort& operator=(const CableDevicePort&) = delete;

  // Pull-up on (false once unplugged) and off.
  bool Connect();
  void Disconnect();
  // Remote wake-up; only while the host has the bus suspended.
  bool SignalRemoteWakeup();
  UsbSpeed Speed() const;
  bool Suspended() const;

  // Endpoint 0, for the current SETUP: one IN data-stage packet, then the status handshake.
  void ControlIn(std::span<const uint8_t> packet);
  void ControlAck();
  void ControlStall();

  void GrantOut(uint8_t ep, uint32_t packets);
  // Grants as much as brings the open credit (packets the host may still send, and those waiting
  // here untaken) up to `packets`. The packets a cancelled transfer takes back hold none any more,
  // so a model that counted what it granted and took itself would count them open for ever, and
  // the host would wait for credit that never comes.
  void GrantOutUpTo(uint8_t ep, uint32_t packets);
  std::optional<OutPacket> PopOut(uint8_t ep);
  // Every packet waiting on `ep`, in order.
  std::deque<OutPacket> PopAllOut(uint8_t ep);
  size_t OutPacketsWaiting(uint8_t ep) const;
  // With CableSettings::acknowledgeOutWhenTaken, popping a packet takes it (the host hears it
  // acknowledged), and a model that takes packets only as far as it has room looks first:
  // PeekOut answers the first `most` packets waiting on `ep` and leaves them there; TakeOut takes those of
  // `epoch` before `endSeq`. A transfer the host cancels loses the packets the model has not
  // taken yet (acknowledged to the host, which no longer counts them). Packets of an earlier epoch
  // (before a halt or reset) count for nothing. With `openCreditUpTo`, TakeOut then grants as
  // GrantOutUpTo does, and the host hears both in one status.
  std::deque<OutPacket> PeekOut(uint8_t ep, size_t most) const;
  void TakeOut(uint8_t ep, uint32_t epoch, uint32_t endSeq, uint32_t openCreditUpTo = 0);

  // Sends `data` in packets of `maxPacket` bytes; empty data is one zero-length packet, and
  // `zeroLengthEnd` adds one after data that ends on a full packet. `giveBack`, if any, gets `data`
  // back just before `done` runs, however the data ended.
  void QueueIn(uint8_t ep, std::vector<uint8_t> data, uint16_t maxPacket, bool zeroLengthEnd,
               InCompletion done, InDataBack giveBack = {});
  // Drops the IN data not yet sent; its completions end with Cancelled.
  void CancelIn(uint8_t ep);
  void SetHalt(uint8_t ep, bool halted);

  // Faults.
  // The next IN packet on `ep` leaves cut to `bytes`.
  void InjectShortPacket(uint8_t ep, uint16_t bytes);
  // The next `naks` OUT packets arriving on `ep` are refused and must be sent again.
  void InjectNakStorm(uint8_t ep, uint32_t naks);
  // The transfer on `ep` never completes: the device NAKs it for ever (OUT packets are refused and
  // the host held off, IN data is held back) until the host cancels a transfer on the endpoint.
  void InjectHang(uint8_t ep);
  // The device drops off the bus without the model's knowledge: the host sees a detach and the
  // model's traffic goes nowhere until it connects again.
  void InjectDeviceGone();

  // Pulls the cable: both ends see a disconnect and every pending operation ends.
  void Unplug();
  // Pulls the cable out and keeps it at hand: the host sees the device leave, the model gets
  // OnDisconnect, and every pending operation ends; until PlugBack nothing passes. PlugBack puts
  // it in again (OnPluggedBack), after which the model connects as after power-up.
  void PullOut();
  void PlugBack();

 private:
  struct OutEndpoint {
    uint32_t epoch = 0;
    uint32_t limit = 0;
    uint32_t expected = 0;  // sequence of the next packet to take
    uint32_t acked = 0;     // what the host was last told has been taken
    bool halted = false;
    bool hang = false;
    uint32_t naks = 0;
    std::deque<OutPacket> received;
  };
  struct InRequest {
    uint32_t requestId;
    uint32_t remaining;
    uint16_t maxPacket;
  };
  struct InItem {
    std::vector<uint8_t> data;
    uint16_t maxPacket;
    uint32_t packets;
    uint32_t sent = 0;
    InCompletion done;
    InDataBack giveBack;
  };
  struct InEndpoint {
    uint32_t epoch = 0;
    bool halted = false;
    bool hang = false;
    std::optional<uint16_t> shortPacket;
    std::deque<InRequest> requests;
    std::deque<InItem> items;
  };

  bool OnFrame(uint8_t type, std::span<const uint8_t> body);
  bool Handle(const WireMessage& message, std::span<const uint8_t> body, DeferredCalls& later);
  bool HandleOutPackets(const OutPacketsMsg& m, std::span<const uint8_t> body,
                        DeferredCalls& later);
  void HandleOutCancel(const OutCancelMsg& m);
  // With acknowledgeOutWhenTaken: everything before the first packet still waiting is taken (or
  // cancelled); tells the host when that moved.
  // Answers whether it told the host.
  bool AcknowledgeTaken(uint8_t number);
  // Raises the open credit of `number` to `packets` (none for 0); answers whether it rose.
  bool RaiseOpenCredit(uint8_t number, uint32_t packets);
  void HandleInRequest(const InRequestMsg& m, DeferredCalls& later);
  // Completes `item` after the lock is let go, its data given back first.
  static void FinishIn(DeferredCalls& later, InItem& item, CableStatus status);
  void OnWritable();
  void OnClosed();

  void Send(const WireMessage& message);
  void SendOutStatus(uint8_t number);
  void PumpIn(uint8_t number, DeferredCalls& later);
  void ResetEndpoints(CableStatus status, DeferredCalls& later);
  bool Usable() const { return connected_ && !gone_ && !unplugged_ && !pulledOut_; }

  Events& events_;
  const UsbSpeed maxSpeed_;
  const CableSettings settings_;
  mutable std::mutex mutex_;
  bool helloSeen_ = false;
  bool connected_ = false;
  bool gone_ = false;
  bool unplugged_ = false;
  bool pulledOut_ = false;
  bool suspended_ = false;
  UsbSpeed speed_ = UsbSpeed::Full;
  uint16_t resetGeneration_ = 0;
  uint32_t controlId_ = 0;
  bool controlAnswered_ = false;  // the status handshake of controlId_ has been sent
  OutEndpoint out_[16];
  InEndpoint in_[16];
  const std::shared_ptr<PacketBlockPool> blocks_ = PacketBlockPool::Create();
  CableLink link_;
};

}  // namespace platform::cable
