#include "cable_host_port.h"

#include <algorithm>
#include <cstring>

#include "../../base/verifier.h"
#include "deferred_calls.h"

namespace platform::cable {

struct CableHostPort::OutTransfer {
  uint64_t id;
  std::vector<uint8_t> owned;
  std::span<const uint8_t> data;  // `owned`, or the submitter's bytes
  uint32_t packets;
  uint32_t ackedPackets = 0;
  uint32_t ackedBytes = 0;
  Completion done;
};

namespace {

void Complete(DeferredCalls& later, CableHostPort::Completion done, CableHostPort::Result result) {
  if (!done) return;
  later.Add([done = std::move(done), result = std::move(result)]() mutable {
    done(std::move(result));
  });
}

CableHostPort::Result Outcome(CableStatus status, uint32_t actual = 0,
                              std::vector<uint8_t> data = {}) {
  CableHostPort::Result r;
  r.status = status;
  r.actual = actual;
  r.data = std::move(data);
  return r;
}

}  // namespace

void CableHostPort::StoreIn(InTransfer& t, std::span<const uint8_t> bytes) {
  if (t.target != nullptr)
    std::memcpy(t.target + t.received, bytes.data(), bytes.size());
  else
    t.data.insert(t.data.end(), bytes.begin(), bytes.end());
  t.received += static_cast<uint32_t>(bytes.size());
}

CableHostPort::Result CableHostPort::EndIn(InTransfer& t, CableStatus status) {
  return Outcome(status, t.received, std::move(t.data));
}

CableHostPort::CableHostPort(int fd, UsbSpeed maxSpeed, Events& events, CableSettings settings)
    : events_(events), maxSpeed_(maxSpeed), settings_(settings), link_(fd) {
  ResetPipes();
  Send(HelloMsg{Role::Host});
  link_.Start([this](uint8_t type, std::span<const uint8_t> body) { return OnFrame(type, body); },
              [this] { OnWritable(); }, [this](const std::string&) { OnClosed(); });
}

CableHostPort::~CableHostPort() { link_.CloseAfterSending(); }

bool CableHostPort::Attached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

UsbSpeed CableHostPort::Speed() const {
  std::lock_guard lock(mutex_);
  return speed_;
}

bool CableHostPort::Suspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

void CableHostPort::Send(const WireMessage& message) {
  link_.Queue([&](std::vector<uint8_t>& out) { EncodeMessage(out, message); });
}

bool CableHostPort::ResetPort() {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (!attached_) return false;
  ++resetGeneration_;
  FailAll(CableStatus::Cancelled, later);
  ResetPipes();
  suspended_ = false;
  Send(BusResetMsg{speed_, resetGeneration_});
  return true;
}

bool CableHostPort::Suspend() {
  std::lock_guard lock(mutex_);
  if (!attached_ || suspended_) return false;
  suspended_ = true;
  Send(SuspendMsg{});
  return true;
}

bool CableHostPort::Resume() {
  std::lock_guard lock(mutex_);
  if (!attached_ || !suspended_) return false;
  suspended_ = false;
  Send(ResumeMsg{});
  return true;
}

bool CableHostPort::CanSubmit(Completion& done, DeferredCalls& later) {
  if (attached_ && !unplugged_) return true;
  Complete(later, std::move(done), Outcome(CableStatus::Disconnected));
  return false;
}

uint64_t CableHostPort::SubmitControl(const SetupBytes& setup, std::vector<uint8_t> outData,
                                      uint16_t ep0MaxPacket, Completion done) {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  bool deviceToHost = SetupIsDeviceToHost(setup);
  if (ep0MaxPacket == 0 || ep0MaxPacket > kMaxPacketBytes ||
      outData.size() > SetupLength(setup) || (deviceToHost && !outData.empty())) {
    VerifierFail("control transfer: the data stage does not match the SETUP packet, or the "
                 "endpoint 0 packet size is not valid");
    return 0;
  }
  uint64_t id = nextId_++;
  if (!CanSubmit(done, later)) return id;
  ControlTransfer t{id, setup, std::move(outData), ep0MaxPacket, {}, false, false, std::move(done)};
  t.dataDone = !deviceToHost || SetupLength(setup) == 0;
  control_.push_back(std::move(t));
  if (control_.size() == 1) StartControl();
  return id;
}

void CableHostPort::StartControl() {
  if (control_.empty()) return;
  const ControlTransfer& t = control_.front();
  uint32_t controlId = static_cast<uint32_t>(t.id);
  link_.Queue([&](std::vector<uint8_t>& out) {
    FrameBuilder f(out, WireType::Setup);
    f.U32(controlId);
    f.Bytes(t.setup);
    f.U16(static_cast<uint16_t>(t.outData.size()));
    f.Bytes(t.outData);
    f.Finish();
    // Without an IN data stage the status stage follows at once.
    if (t.dataDone) EncodeMessage(out, StatusStageMsg{controlId});
  });
}

void CableHostPort::FinishControl(CableStatus status, DeferredCalls& later) {
  ControlTransfer t = std::move(control_.front());
  control_.pop_front();
  uint32_t actual = static_cast<uint32_t>(SetupIsDeviceToHost(t.setup) ? t.data.size()
                                                                       : t.outData.size());
  if (status != CableStatus::Success && !SetupIsDeviceToHost(t.setup)) actual = 0;
  Complete(later, std::move(t.done), Outcome(status, actual, std::move(t.data)));
  StartControl();
}

void CableHostPort::ControlDataStageDone(DeferredCalls& later) {
  ControlTransfer& t = control_.front();
  t.dataDone = true;
  if (t.acked) {
    FinishControl(CableStatus::Success, later);
  } else {
    Send(StatusStageMsg{static_cast<uint32_t>(t.id)});
  }
}

uint64_t CableHostPort::SubmitOut(uint8_t ep, std::vector<uint8_t> data, uint16_t maxPacket,
                                  Completion done) {
  return QueueOut(ep, std::move(data), {}, maxPacket, std::move(done));
}

uint64_t CableHostPort::SubmitOutFrom(uint8_t ep, std::span<const uint8_t> data, uint16_t maxPacket,
                                      Completion done) {
  return QueueOut(ep, {}, data, maxPacket, std::move(done));
}

uint64_t CableHostPort::QueueOut(uint8_t ep, std::vector<uint8_t> owned, std::span<const uint8_t> borrowed,
                                 uint16_t maxPacket, Completion done) {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (!IsDataOutEndpoint(ep) || maxPacket == 0 || maxPacket > kMaxPacketBytes) {
    VerifierFail("OUT transfer on an endpoint address that is not an OUT data endpoint, or with "
                 "a packet size that is not valid");
    return 0;
  }
  uint64_t id = nextId_++;
  if (!CanSubmit(done, later)) return id;
  OutPipe& pipe = out_[ep & 0x0F];
  if (pipe.halted) {
    Complete(later, std::move(done), Outcome(CableStatus::Stall));
    return id;
  }
  auto t = std::make_shared<OutTransfer>();
  t->id = id;
  t->owned = std::move(owned);
  t->data = borrowed.data() != nullptr ? borrowed : std::span<const uint8_t>(t->owned);
  t->done = std::move(done);
  size_t size = t->data.size();
  t->packets = size == 0 ? 1 : static_cast<uint32_t>((size + maxPacket - 1) / maxPacket);
  for (uint32_t i = 0; i < t->packets; ++i) {
    uint32_t offset = i * maxPacket;
    auto length = static_cast<uint16_t>(std::min<size_t>(maxPacket, size - offset));
    pipe.packets.push_back({t, offset, length});
  }
  pipe.transfers.push_back(std::move(t));
  PumpOut(ep & 0x0F);
  return id;
}

void CableHostPort::PumpOut(uint8_t number) {
  OutPipe& pipe = out_[number];
  auto canSend = [&] {
    return pipe.sent < pipe.packets.size() &&
           pipe.ackedSeq + pipe.sent < pipe.limit;
  };
  while (canSend() && link_.QueuedBytes() < kQueueHighWater) {
    link_.Queue([&](std::vector<uint8_t>& out) {
      FrameBuilder f(out, WireType::OutPackets);
      f.U8(number);
      f.U32(pipe.epoch);
      f.U32(static_cast<uint32_t>(pipe.ackedSeq + pipe.sent));
      f.BeginPackets();
      while (canSend() && f.BodySize() < kBatchBodyBytes) {
        const OutPacket& p = pipe.packets[pipe.sent];
        f.AddPacket(p.transfer->data.subspan(p.offset, p.length));
        ++pipe.sent;
      }
      f.Finish();
    });
    if (link_.Closed()) return;
  }
}

void CableHostPort::PumpAll() {
  for (uint8_t n = 1; n < 16; ++n) PumpOut(n);
}

uint64_t CableHostPort::SubmitIn(uint8_t ep, uint32_t length, uint16_t maxPacket,
                                 Completion done) {
  return QueueIn(ep, length, nullptr, maxPacket, std::move(done));
}

uint64_t CableHostPort::SubmitInTo(uint8_t ep, std::span<uint8_t> buffer, uint16_t maxPacket, Completion done) {
  return QueueIn(ep, static_cast<uint32_t>(buffer.size()), buffer.data(), maxPacket, std::move(done));
}

uint64_t CableHostPort::QueueIn(uint8_t ep, uint32_t length, uint8_t* target, uint16_t maxPacket,
                                Completion done) {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (!IsDataInEndpoint(ep) || maxPacket == 0 || maxPacket > kMaxPacketBytes) {
    VerifierFail("IN transfer on an endpoint address that is not an IN data endpoint, or with "
                 "a packet size that is not valid");
    return 0;
  }
  uint64_t id = nextId_++;
  if (!CanSubmit(done, later)) return id;
  InPipe& pipe = in_[ep & 0x0F];
  if (pipe.halted) {
    Complete(later, std::move(done), Outcome(CableStatus::Stall));
    return id;
  }
  pipe.transfers.push_back({id, length, maxPacket, target, 0, {}, std::move(done)});
  if (target == nullptr) pipe.transfers.back().data.reserve(length);
  Send(InRequestMsg{ep, pipe.epoch, static_cast<uint32_t>(id), length, maxPacket});
  return id;
}

bool CableHostPort::Cancel(uint64_t id) {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < control_.size(); ++i) {
    if (control_[i].id != id) continue;
    if (i == 0) {
      // The next SETUP on the wire supersedes this transfer at the device.
      FinishControl(CableStatus::Cancelled, later);
    } else {
      Complete(later, std::move(control_[i].done), Outcome(CableStatus::Cancelled));
      control_.erase(control_.begin() + static_cast<ptrdiff_t>(i));
    }
    return true;
  }
  for (uint8_t n = 1; n < 16; ++n) {
    InPipe& in = in_[n];
    for (auto it = in.transfers.begin(); it != in.transfers.end(); ++it) {
      if (it->id != id) continue;
      Send(InCancelMsg{static_cast<uint8_t>(0x80 | n), static_cast<uint32_t>(id)});
      Complete(later, std::move(it->done), EndIn(*it, CableStatus::Cancelled));
      in.transfers.erase(it);
      return true;
    }
    OutPipe& out = out_[n];
    for (auto it = out.transfers.begin(); it != out.transfers.end(); ++it) {
      if ((*it)->id != id) continue;
      std::shared_ptr<OutTransfer> t = *it;
      out.transfers.erase(it);
      // Packets already on their way keep their sequence numbers; the rest never leave. The
      // device drops those it has not taken yet.
      uint32_t firstSeq = 0, endSeq = 0;
      for (size_t k = 0; k < out.sent; ++k) {
        if (out.packets[k].transfer != t) continue;
        out.packets[k].transfer.reset();
        const auto seq = static_cast<uint32_t>(out.ackedSeq + k);
        if (endSeq == firstSeq) firstSeq = seq;
        endSeq = seq + 1;
      }
      auto unsent = out.packets.begin() + static_cast<ptrdiff_t>(out.sent);
      out.packets.erase(std::remove_if(unsent, out.packets.end(),
                                       [&](const OutPacket& p) { return p.transfer == t; }),
                        out.packets.end());
      Send(OutCancelMsg{n, out.epoch, firstSeq, endSeq});
      Complete(later, std::move(t->done), Outcome(CableStatus::Cancelled, t->ackedBytes));
      return true;
    }
  }
  return false;
}

void CableHostPort::Unplug() { link_.Close(); }

bool CableHostPort::OnFrame(uint8_t type, std::span<const uint8_t> body) {
  std::optional<WireMessage> message = DecodeMessage(type, body);
  if (!message) return false;
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  return Handle(*message, body, later);
}

bool CableHostPort::Handle(const WireMessage& message, std::span<const uint8_t> body,
                           DeferredCalls& later) {
  if (!helloSeen_) {
    const auto* hello = std::get_if<HelloMsg>(&message);
    helloSeen_ = hello && hello->role == Role::Device;
    return helloSeen_;
  }
  if (const auto* m = std::get_if<ConnectMsg>(&message)) return HandleConnect(*m, later);
  if (std::holds_alternative<DisconnectMsg>(message)) {
    if (attached_) Detach(later);
    return true;
  }
  if (std::holds_alternative<RemoteWakeMsg>(message)) {
    if (attached_ && suspended_) {
      suspended_ = false;
      Send(ResumeMsg{});
      later.Add([this] { events_.OnRemoteWakeup(); });
    }
    return true;
  }
  if (!attached_) return true;  // traffic from before a disconnect
  if (const auto* m = std::get_if<ControlDataMsg>(&message))
    return HandleControlData(*m, body, later);
  if (const auto* m = std::get_if<ControlHandshakeMsg>(&message))
    return HandleControlHandshake(*m, later);
  if (const auto* m = std::get_if<OutStatusMsg>(&message)) return HandleOutStatus(*m, later);
  if (const auto* m = std::get_if<OutNakMsg>(&message)) return HandleOutNak(*m);
  if (const auto* m = std::get_if<InPacketsMsg>(&message)) return HandleInPackets(*m, body, later);
  if (const auto* m = std::get_if<HaltMsg>(&message)) return HandleHalt(*m, later);
  return false;  // a message only a host sends
}

bool CableHostPort::HandleConnect(const ConnectMsg& m, DeferredCalls& later) {
  if (attached_) return true;
  attached_ = true;
  suspended_ = false;
  speed_ = std::min(maxSpeed_, m.maxSpeed);
  ++resetGeneration_;
  ResetPipes();
  if (settings_.capAtBusSpeed) link_.SetRate(BusBitsPerSecond(speed_));
  Send(LinkUpMsg{speed_, resetGeneration_});
  UsbSpeed speed = speed_;
  later.Add([this, speed] { events_.OnAttach(speed); });
  return true;
}

bool CableHostPort::HandleControlData(const ControlDataMsg& m, std::span<const uint8_t> body,
                                      DeferredCalls& later) {
  if (control_.empty() || static_cast<uint32_t>(control_.front().id) != m.controlId) return true;
  for (const PacketRef& p : m.packets) {
    ControlTransfer& t = control_.front();
    if (t.dataDone) return true;  // packets past the end of the data stage are not taken
    size_t room = SetupLength(t.setup) - t.data.size();
    if (p.length > room) {
      FinishControl(CableStatus::Babble, later);
      return true;
    }
    t.data.insert(t.data.end(), body.begin() + p.offset, body.begin() + p.offset + p.length);
    if (p.length < t.maxPacket || t.data.size() == SetupLength(t.setup)) {
      ControlDataStageDone(later);
      return true;
    }
  }
  return true;
}

bool CableHostPort::HandleControlHandshake(const ControlHandshakeMsg& m, DeferredCalls& later) {
  if (control_.empty() || static_cast<uint32_t>(control_.front().id) != m.controlId) return true;
  ControlTransfer& t = control_.front();
  if (m.stall) {
    FinishControl(CableStatus::Stall, later);
  } else if (t.dataDone) {
    FinishControl(CableStatus::Success, later);
  } else {
    t.acked = true;  // taken once the data stage has ended
  }
  return true;
}

void CableHostPort::RewindOut(OutPipe& pipe, uint32_t epoch) {
  // A new epoch numbers packets from 0 again: whatever was not acknowledged goes again, except
  // packets of cancelled transfers.
  pipe.epoch = epoch;
  pipe.ackedSeq = 0;
  pipe.sent = 0;
  pipe.limit = 0;
  pipe.packets.erase(std::remove_if(pipe.packets.begin(), pipe.packets.end(),
                                    [](const OutPacket& p) { return !p.transfer; }),
                     pipe.packets.end());
}

bool CableHostPort::HandleOutStatus(const OutStatusMsg& m, DeferredCalls& later) {
  OutPipe& pipe = out_[m.ep];
  if (!CurrentGeneration(m.epoch) || m.epoch < pipe.epoch) return true;
  if (m.epoch != pipe.epoch) RewindOut(pipe, m.epoch);
  if (m.acked < pipe.ackedSeq || m.acked > pipe.ackedSeq + pipe.sent) return false;
  pipe.limit = std::max(pipe.limit, m.limit);
  while (pipe.ackedSeq < m.acked) {
    OutPacket p = std::move(pipe.packets.front());
    pipe.packets.pop_front();
    --pipe.sent;
    ++pipe.ackedSeq;
    if (!p.transfer) continue;
    OutTransfer& t = *p.transfer;
    ++t.ackedPackets;
    t.ackedBytes += p.length;
    if (t.ackedPackets == t.packets) {
      Complete(later, std::move(t.done), Outcome(CableStatus::Success, t.ackedBytes));
      pipe.transfers.erase(std::find(pipe.transfers.begin(), pipe.transfers.end(), p.transfer));
    }
  }
  PumpOut(m.ep);
  return true;
}

bool CableHostPort::HandleOutNak(const OutNakMsg& m) {
  OutPipe& pipe = out_[m.ep];
  if (m.epoch != pipe.epoch) return true;
  if (m.seq < pipe.ackedSeq || m.seq > pipe.ackedSeq + pipe.sent) return false;
  // The device refused this packet and every later one: send them again, as far as the credit
  // the device left (a device that holds the host off gives none).
  pipe.sent = m.seq - pipe.ackedSeq;
  pipe.limit = m.limit;
  auto unsent = pipe.packets.begin() + static_cast<ptrdiff_t>(pipe.sent);
  pipe.packets.erase(std::remove_if(unsent, pipe.packets.end(),
                                    [](const OutPacket& p) { return !p.transfer; }),
                     pipe.packets.end());
  PumpOut(m.ep);
  return true;
}

bool CableHostPort::HandleInPackets(const InPacketsMsg& m, std::span<const uint8_t> body,
                                    DeferredCalls& later) {
  InPipe& pipe = in_[m.ep & 0x0F];
  // Packets for a transfer cancelled meanwhile are dropped.
  if (pipe.transfers.empty() || static_cast<uint32_t>(pipe.transfers.front().id) != m.requestId)
    return true;
  InTransfer& t = pipe.transfers.front();
  for (size_t i = 0; i < m.packets.size(); ++i) {
    const PacketRef& p = m.packets[i];
    bool last = i + 1 == m.packets.size();
    size_t room = t.length - t.received;
    CableStatus status = CableStatus::Success;
    bool ends = true;
    if (p.length > room) {
      status = CableStatus::Babble;
    } else {
      StoreIn(t, body.subspan(p.offset, p.length));
      ends = p.length < t.maxPacket || t.received == t.length;
    }
    if (!ends) continue;
    // The device ends a message with the transfer it belongs to.
    if (!last) return false;
    Result r = EndIn(t, status);
    r.shortPacket = status == CableStatus::Success && p.length < t.maxPacket;
    Complete(later, std::move(t.done), std::move(r));
    pipe.transfers.pop_front();
  }
  return true;
}

bool CableHostPort::HandleHalt(const HaltMsg& m, DeferredCalls& later) {
  if (!CurrentGeneration(m.epoch)) return true;
  uint8_t n = m.ep & 0x0F;
  if (m.ep & 0x80) {
    InPipe& pipe = in_[n];
    if (m.epoch < pipe.epoch) return true;
    pipe.epoch = m.epoch;
    pipe.halted = m.halted;
    if (m.halted) {
      for (InTransfer& t : pipe.transfers) Complete(later, std::move(t.done), EndIn(t, CableStatus::Stall));
      pipe.transfers.clear();
    }
    return true;
  }
  OutPipe& pipe = out_[n];
  if (m.epoch < pipe.epoch) return true;
  RewindOut(pipe, m.epoch);
  pipe.halted = m.halted;
  if (m.halted) {
    for (auto& t : pipe.transfers)
      Complete(later, std::move(t->done), Outcome(CableStatus::Stall, t->ackedBytes));
    pipe.transfers.clear();
    pipe.packets.clear();
  }
  return true;
}

void CableHostPort::FailAll(CableStatus status, DeferredCalls& later) {
  while (!control_.empty()) {
    Complete(later, std::move(control_.front().done), Outcome(status));
    control_.pop_front();
  }
  for (uint8_t n = 1; n < 16; ++n) {
    for (InTransfer& t : in_[n].transfers) Complete(later, std::move(t.done), EndIn(t, status));
    in_[n].transfers.clear();
    for (auto& t : out_[n].transfers)
      Complete(later, std::move(t->done), Outcome(status, t->ackedBytes));
    out_[n].transfers.clear();
    out_[n].packets.clear();
  }
}

void CableHostPort::ResetPipes() {
  for (uint8_t n = 0; n < 16; ++n) {
    out_[n] = OutPipe{};
    out_[n].epoch = BaseEpoch();
    in_[n] = InPipe{};
    in_[n].epoch = BaseEpoch();
  }
}

void CableHostPort::Detach(DeferredCalls& later) {
  attached_ = false;
  suspended_ = false;
  FailAll(CableStatus::Disconnected, later);
  ResetPipes();
  later.Add([this] { events_.OnDetach(); });
}

void CableHostPort::OnWritable() {
  std::lock_guard lock(mutex_);
  if (attached_) PumpAll();
}

void CableHostPort::OnClosed() {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  if (attached_) Detach(later);
}

}  // namespace platform::cable
