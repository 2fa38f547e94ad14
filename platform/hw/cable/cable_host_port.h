// The host-controller side of a cable: what a host-controller model sees of the device at the far
// end. It reports attach, detach and remote wake-up, drives bus reset, suspend and resume, and
// runs control, bulk and interrupt transfers to completion.
//
// Transfers are queued per endpoint and end exactly once through their completion: with Success,
// Stall (the device stalled or halted the endpoint), Cancelled (Cancel, or a bus reset),
// Disconnected (the device left, or the cable was unplugged) or Babble (the device sent more than
// asked for). A completion runs on the cable's reader thread, or on the submitting thread when the
// transfer cannot start at all; no lock of the port is held, so it may submit the next transfer.
//
// OUT data is sent only under credit the device granted and completes when the device has taken
// every packet; IN transfers are sent to the device as requests and end with a short packet, a
// zero-length packet, or when `length` bytes have arrived. Control transfers run one at a time in
// submission order. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "cable_link.h"
#include "cable_types.h"
#include "cable_wire.h"

namespace platform::cable {

class DeferredCalls;

class CableHostPort {
 public:
  struct Result {
    CableStatus status = CableStatus::Success;
    uint32_t actual = 0;       // bytes moved (OUT: taken by the device)
    bool shortPacket = false;  // IN: ended by a short or zero-length packet
    std::vector<uint8_t> data; // IN and control-read data
  };
  using Completion = std::function<void(Result)>;

  class Events {
   public:
    virtual ~Events() = default;
    virtual void OnAttach(UsbSpeed /*speed*/) {}
    // The device disconnected, vanished, or the cable was unplugged.
    virtual void OnDetach() {}
    virtual void OnRemoteWakeup() {}
  };

  // Takes ownership of a connected stream socket. `maxSpeed` is the fastest the port supports.
  CableHostPort(int fd, UsbSpeed maxSpeed, Events& events, CableSettings settings = {});
  ~CableHostPort();
  CableHostPort(const CableHostPort&) = delete;
  CableHostPort& operator=(const CableHostPort&) = delete;

  bool Attached() const;
  UsbSpeed Speed() const;
  bool Suspended() const;

  // Bus reset of an attached device: ends every transfer with Cancelled. False when detached.
  bool ResetPort();
  bool Suspend();
  bool Resume();

  // Each answers the transfer's id for Cancel. `outData` is the OUT data stage (empty for a read
  // or a request without data). `ep0MaxPacket` and `maxPacket` are the endpoint's wMaxPacketSize.
  uint64_t SubmitControl(const SetupBytes& setup, std::vector<uint8_t> outData,
                         uint16_t ep0MaxPacket, Completion done);
  // A transfer of `data` in packets of `maxPacket` bytes; an empty transfer is one zero-length
  // packet.
  uint64_t SubmitOut(uint8_t ep, std::vector<uint8_t> data, uint16_t maxPacket, Completion done);
  uint64_t SubmitIn(uint8_t ep, uint32_t length, uint16_t maxPacket, Completion done);
  // The same without a copy of the data: SubmitOutFrom sends the submitter's bytes and SubmitInTo
  // puts what arrives straight into the submitter's buffer (its Result carries no data, `actual`
  // says how much arrived). The memory must stay valid until the completion runs.
  uint64_t SubmitOutFrom(uint8_t ep, std::span<const uint8_t> data, uint16_t maxPacket, Completion done);
  uint64_t SubmitInTo(uint8_t ep, std::span<uint8_t> buffer, uint16_t maxPacket, Completion done);
  // Ends a pending transfer with Cancelled (and what it moved so far). False when it is not
  // pending any more.
  bool Cancel(uint64_t id);

  // Pulls the cable: both ends see a disconnect and every pending transfer ends.
  void Unplug();

 private:
  struct OutTransfer;
  struct OutPacket {
    std::shared_ptr<OutTransfer> transfer;  // empty once its transfer was cancelled
    uint32_t offset;
    uint16_t length;
  };
  struct OutPipe {
    uint32_t epoch = 0;
    uint32_t limit = 0;      // credit: packets with a sequence below this may be sent
    uint32_t ackedSeq = 0;   // sequence number of packets.front()
    size_t sent = 0;         // packets at the front that are on their way
    bool halted = false;
    std::deque<OutPacket> packets;
    std::deque<std::shared_ptr<OutTransfer>> transfers;
  };
  struct InTransfer {
    uint64_t id;
    uint32_t length;
    uint16_t maxPacket;
    uint8_t* target;    // the submitter's buffer, or null: the bytes gather in `data`
    uint32_t received;
    std::vector<uint8_t> data;
    Completion done;
  };
  struct InPipe {
    uint32_t epoch = 0;
    bool halted = false;
    std::deque<InTransfer> transfers;
  };
  struct ControlTransfer {
    uint64_t id;
    SetupBytes setup;
    std::vector<uint8_t> outData;
    uint16_t maxPacket;
    std::vector<uint8_t> data;
    bool dataDone = false;
    bool acked = false;
    Completion done;
  };

  bool OnFrame(uint8_t type, std::span<const uint8_t> body);
  bool Handle(const WireMessage& message, std::span<const uint8_t> body, DeferredCalls& later);
  void OnWritable();
  void OnClosed();

  bool HandleConnect(const ConnectMsg& m, DeferredCalls& later);
  bool HandleControlData(const ControlDataMsg& m, std::span<const uint8_t> body,
                         DeferredCalls& later);
  bool HandleControlHandshake(const ControlHandshakeMsg& m, DeferredCalls& later);
  bool HandleOutStatus(const OutStatusMsg& m, DeferredCalls& later);
  bool HandleOutNak(const OutNakMsg& m);
  bool HandleInPackets(const InPacketsMsg& m, std::span<const uint8_t> body, DeferredCalls& later);
  bool HandleHalt(const HaltMsg& m, DeferredCalls& later);

  uint64_t QueueOut(uint8_t ep, std::vector<uint8_t> owned, std::span<const uint8_t> borrowed, uint16_t maxPacket,
                    Completion done);
  uint64_t QueueIn(uint8_t ep, uint32_t length, uint8_t* target, uint16_t maxPacket, Completion done);
  static void StoreIn(InTransfer& t, std::span<const uint8_t> bytes);
  static Result EndIn(InTransfer& t, CableStatus status);

  void Send(const WireMessage& message);
  void StartControl();
  void FinishControl(CableStatus status, DeferredCalls& later);
  void ControlDataStageDone(DeferredCalls& later);
  void PumpOut(uint8_t number);
  void PumpAll();
  void Detach(DeferredCalls& later);
  void FailAll(CableStatus status, DeferredCalls& later);
  void ResetPipes();
  void RewindOut(OutPipe& pipe, uint32_t epoch);
  bool CurrentGeneration(uint32_t epoch) const { return (epoch >> 16) == resetGeneration_; }
  uint32_t BaseEpoch() const { return static_cast<uint32_t>(resetGeneration_) << 16; }
  bool CanSubmit(Completion& done, DeferredCalls& later);

  Events& events_;
  const UsbSpeed maxSpeed_;
  const CableSettings settings_;
  mutable std::mutex mutex_;
  bool helloSeen_ = false;
  bool attached_ = false;
  bool suspended_ = false;
  bool unplugged_ = false;
  UsbSpeed speed_ = UsbSpeed::Full;
  uint16_t resetGeneration_ = 0;
  uint64_t nextId_ = 1;
  std::deque<ControlTransfer> control_;
  OutPipe out_[16];
  InPipe in_[16];
  CableLink link_;
};

}  // namespace platform::cable
