#include "cable_device_port.h"

#include <algorithm>
#include <utility>

#include "../../base/verifier.h"
#include "deferred_calls.h"

namespace platform::cable {
namespace {

void CompleteIn(DeferredCalls& later, CableDevicePort::InCompletion done, CableStatus status) {
  if (!done) return;
  later.Add([done = std::move(done), status] { done(status); });
}

bool ValidEndpoint(uint8_t ep, const char* what) {
  if (IsDataEndpoint(ep)) return true;
  VerifierFail(std::string(what) + ": not a data endpoint address");
  return false;
}

}  // namespace

CableDevicePort::CableDevicePort(int fd, UsbSpeed maxSpeed, Events& events,
                                 CableSettings settings)
    : events_(events), maxSpeed_(maxSpeed), settings_(settings), link_(fd) {
  Send(HelloMsg{Role::Device});
  link_.Start([this](uint8_t type, std::span<const uint8_t> body) { return OnFrame(type, body); },
              [this] { OnWritable(); }, [this](const std::string&) { OnClosed(); });
}

CableDevicePort::~CableDevicePort() { link_.CloseAfterSending(); }

void CableDevicePort::Send(const WireMessage& message) {
  link_.Queue([&](std::vector<uint8_t>& out) { EncodeMessage(out, message); });
}

bool CableDevicePort::Connect() {
  std::lock_guard lock(mutex_);
  if (unplugged_ || pulledOut_) return false;
  if (connected_) return true;
  connected_ = true;
  gone_ = false;
  Send(ConnectMsg{maxSpeed_});
  return true;
}

void CableDevicePort::Disconnect() {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (!connected_) return;
  connected_ = false;
  ResetEndpoints(CableStatus::Disconnected, later);
  Send(DisconnectMsg{});
}

bool CableDevicePort::SignalRemoteWakeup() {
  std::lock_guard lock(mutex_);
  if (!Usable() || !suspended_) return false;
  Send(RemoteWakeMsg{});
  return true;
}

UsbSpeed CableDevicePort::Speed() const {
  std::lock_guard lock(mutex_);
  return speed_;
}

bool CableDevicePort::Suspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

void CableDevicePort::ControlIn(std::span<const uint8_t> packet) {
  std::lock_guard lock(mutex_);
  if (packet.size() > kMaxPacketBytes) {
    VerifierFail("control IN packet larger than any endpoint 0 packet");
    return;
  }
  if (!Usable() || controlId_ == 0 || controlAnswered_) return;
  link_.Queue([&](std::vector<uint8_t>& out) {
    FrameBuilder f(out, WireType::ControlData);
    f.U32(controlId_);
    f.BeginPackets();
    f.AddPacket(packet);
    f.Finish();
  });
}

void CableDevicePort::ControlAck() {
  std::lock_guard lock(mutex_);
  if (!Usable() || controlId_ == 0 || controlAnswered_) return;
  Send(ControlHandshakeMsg{controlId_, false});
  controlAnswered_ = true;
}

void CableDevicePort::ControlStall() {
  std::lock_guard lock(mutex_);
  if (!Usable() || controlId_ == 0 || controlAnswered_) return;
  Send(ControlHandshakeMsg{controlId_, true});
  controlAnswered_ = true;
}

void CableDevicePort::SendOutStatus(uint8_t number) {
  const OutEndpoint& e = out_[number];
  // A hung endpoint holds the host off: it offers no credit beyond what it has taken.
  Send(OutStatusMsg{number, e.epoch, e.hang ? e.expected : e.limit, e.acked});
}

void CableDevicePort::GrantOut(uint8_t ep, uint32_t packets) {
  std::lock_guard lock(mutex_);
  if (!IsDataOutEndpoint(ep)) {
    VerifierFail("OUT credit for an address that is not an OUT data endpoint");
    return;
  }
  OutEndpoint& e = out_[ep];
  if (!Usable() || e.halted || packets == 0) return;
  e.limit += packets;
  SendOutStatus(ep);
}

void CableDevicePort::GrantOutUpTo(uint8_t ep, uint32_t packets) {
  std::lock_guard lock(mutex_);
  if (!IsDataOutEndpoint(ep)) {
    VerifierFail("OUT credit for an address that is not an OUT data endpoint");
    return;
  }
  if (RaiseOpenCredit(ep, packets)) SendOutStatus(ep);
}

bool CableDevicePort::RaiseOpenCredit(uint8_t number, uint32_t packets) {
  OutEndpoint& e = out_[number];
  if (!Usable() || e.halted || packets == 0) return false;
  const uint32_t untaken = e.received.empty() ? e.expected : e.received.front().seq;
  if (e.limit - untaken >= packets) return false;
  e.limit = untaken + packets;
  return true;
}

std::optional<CableDevicePort::OutPacket> CableDevicePort::PopOut(uint8_t ep) {
  std::lock_guard lock(mutex_);
  if (!IsDataOutEndpoint(ep) || out_[ep].received.empty()) return std::nullopt;
  OutPacket p = std::move(out_[ep].received.front());
  out_[ep].received.pop_front();
  if (settings_.acknowledgeOutWhenTaken) AcknowledgeTaken(ep);
  return p;
}

std::deque<CableDevicePort::OutPacket> CableDevicePort::PopAllOut(uint8_t ep) {
  std::lock_guard lock(mutex_);
  if (!IsDataOutEndpoint(ep)) return {};
  std::deque<OutPacket> packets = std::exchange(out_[ep].received, {});
  if (settings_.acknowledgeOutWhenTaken) AcknowledgeTaken(ep);
  return packets;
}

size_t CableDevicePort::OutPacketsWaiting(uint8_t ep) const {
  std::lock_guard lock(mutex_);
  return IsDataOutEndpoint(ep) ? out_[ep].received.size() : 0;
}

std::deque<CableDevicePort::OutPacket> CableDevicePort::PeekOut(uint8_t ep, size_t most) const {
  std::lock_guard lock(mutex_);
  if (!IsDataOutEndpoint(ep)) return {};
  const std::deque<OutPacket>& received = out_[ep].received;
  auto end = received.begin() + static_cast<std::ptrdiff_t>(std::min(most, received.size()));
  return std::deque<OutPacket>(received.begin(), end);
}

void CableDevicePort::TakeOut(uint8_t ep, uint32_t epoch, uint32_t endSeq, uint32_t openCreditUpTo) {
  std::lock_guard lock(mutex_);
  if (!IsDataOutEndpoint(ep) || !settings_.acknowledgeOutWhenTaken) {
    VerifierFail("TakeOut for an address that is not an OUT data endpoint, or on a port that "
                 "acknowledges OUT packets as they arrive");
    return;
  }
  OutEndpoint& e = out_[ep];
  if (epoch == e.epoch)
    while (!e.received.empty() && e.received.front().seq < endSeq) e.received.pop_front();
  // One status tells the host both what was taken and the credit after it.
  const bool raised = RaiseOpenCredit(ep, openCreditUpTo);
  if (!AcknowledgeTaken(ep) && raised) SendOutStatus(ep);
}

bool CableDevicePort::AcknowledgeTaken(uint8_t number) {
  OutEndpoint& e = out_[number];
  uint32_t acked = e.received.empty() ? e.expected : e.received.front().seq;
  if (acked == e.acked || !Usable() || e.halted) return false;
  e.acked = acked;
  SendOutStatus(number);
  return true;
}

void CableDevicePort::FinishIn(DeferredCalls& later, InItem& item, CableStatus status) {
  if (item.giveBack)
    later.Add([give = std::move(item.giveBack), data = std::move(item.data)]() mutable { give(std::move(data)); });
  CompleteIn(later, std::move(item.done), status);
}

void CableDevicePort::QueueIn(uint8_t ep, std::vector<uint8_t> data, uint16_t maxPacket,
                              bool zeroLengthEnd, InCompletion done, InDataBack giveBack) {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (!IsDataInEndpoint(ep) || maxPacket == 0 || maxPacket > kMaxPacketBytes) {
    VerifierFail("IN data for an address that is not an IN data endpoint, or with a packet "
                 "size that is not valid");
    return;
  }
  size_t size = data.size();
  auto packets = static_cast<uint32_t>((size + maxPacket - 1) / maxPacket);
  if (size == 0 || (zeroLengthEnd && size % maxPacket == 0)) ++packets;
  InItem item{std::move(data), maxPacket, packets, 0, std::move(done), std::move(giveBack)};
  if (!Usable()) {
    FinishIn(later, item, CableStatus::Disconnected);
    return;
  }
  in_[ep & 0x0F].items.push_back(std::move(item));
  PumpIn(ep & 0x0F, later);
}

void CableDevicePort::CancelIn(uint8_t ep) {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (!IsDataInEndpoint(ep)) return;
  for (InItem& item : in_[ep & 0x0F].items) FinishIn(later, item, CableStatus::Cancelled);
  in_[ep & 0x0F].items.clear();
}

void CableDevicePort::SetHalt(uint8_t ep, bool halted) {
  std::lock_guard lock(mutex_);
  if (!ValidEndpoint(ep, "SetHalt") || !Usable()) return;
  uint8_t n = ep & 0x0F;
  uint32_t epoch;
  if (ep & 0x80) {
    InEndpoint& e = in_[n];
    if (e.halted == halted) return;
    e.halted = halted;
    e.requests.clear();  // the host ends them with Stall when it hears of the halt
    epoch = ++e.epoch;
  } else {
    OutEndpoint& e = out_[n];
    if (e.halted == halted) return;
    e.halted = halted;
    e.limit = 0;
    e.expected = 0;
    e.acked = 0;
    // Packets the model has not taken are void: the host ends their transfers with the STALL.
    if (settings_.acknowledgeOutWhenTaken) e.received.clear();
    epoch = ++e.epoch;
  }
  Send(HaltMsg{ep, epoch, halted});
}

void CableDevicePort::InjectShortPacket(uint8_t ep, uint16_t bytes) {
  std::lock_guard lock(mutex_);
  if (IsDataInEndpoint(ep)) in_[ep & 0x0F].shortPacket = bytes;
}

void CableDevicePort::InjectNakStorm(uint8_t ep, uint32_t naks) {
  std::lock_guard lock(mutex_);
  if (IsDataOutEndpoint(ep)) out_[ep].naks = naks;
}

void CableDevicePort::InjectHang(uint8_t ep) {
  std::lock_guard lock(mutex_);
  if (!ValidEndpoint(ep, "InjectHang")) return;
  if (ep & 0x80) {
    in_[ep & 0x0F].hang = true;
  } else {
    out_[ep].hang = true;
  }
}

void CableDevicePort::InjectDeviceGone() {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (!Usable()) return;
  gone_ = true;
  connected_ = false;
  ResetEndpoints(CableStatus::Disconnected, later);
  Send(DisconnectMsg{});
}

void CableDevicePort::Unplug() { link_.Close(); }

void CableDevicePort::PullOut() {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (unplugged_ || pulledOut_) return;
  pulledOut_ = true;
  const bool seen = connected_ && !gone_;
  connected_ = false;
  gone_ = false;
  suspended_ = false;
  ResetEndpoints(CableStatus::Disconnected, later);
  if (seen) Send(DisconnectMsg{});
  later.Add([this] { events_.OnDisconnect(); });
}

void CableDevicePort::PlugBack() {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (unplugged_ || !pulledOut_) return;
  pulledOut_ = false;
  later.Add([this] { events_.OnPluggedBack(); });
}

bool CableDevicePort::OnFrame(uint8_t type, std::span<const uint8_t> body) {
  std::optional<WireMessage> message = DecodeMessage(type, body);
  if (!message) return false;
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  return Handle(*message, body, later);
}

bool CableDevicePort::Handle(const WireMessage& message, std::span<const uint8_t> body,
                             DeferredCalls& later) {
  if (!helloSeen_) {
    const auto* hello = std::get_if<HelloMsg>(&message);
    helloSeen_ = hello && hello->role == Role::Host;
    return helloSeen_;
  }
  if (!Usable()) return true;  // traffic meant for a device that has left the bus
  if (const auto* m = std::get_if<LinkUpMsg>(&message)) {
    speed_ = m->speed;
    resetGeneration_ = m->generation;
    ResetEndpoints(CableStatus::Cancelled, later);
    if (settings_.capAtBusSpeed) link_.SetRate(BusBitsPerSecond(speed_));
    UsbSpeed speed = speed_;
    later.Add([this, speed] { events_.OnLinkUp(speed); });
    return true;
  }
  if (const auto* m = std::get_if<BusResetMsg>(&message)) {
    speed_ = m->speed;
    resetGeneration_ = m->generation;
    suspended_ = false;
    ResetEndpoints(CableStatus::Cancelled, later);
    UsbSpeed speed = speed_;
    later.Add([this, speed] { events_.OnBusReset(speed); });
    return true;
  }
  if (std::holds_alternative<SuspendMsg>(message)) {
    suspended_ = true;
    later.Add([this] { events_.OnSuspend(); });
    return true;
  }
  if (std::holds_alternative<ResumeMsg>(message)) {
    suspended_ = false;
    later.Add([this] { events_.OnResume(); });
    return true;
  }
  if (const auto* m = std::get_if<SetupMsg>(&message)) {
    controlId_ = m->controlId;
    controlAnswered_ = false;
    auto data = body.subspan(m->dataOffset, m->dataLength);
    later.Add([this, setup = m->setup, bytes = std::vector<uint8_t>(data.begin(), data.end())]() {
      events_.OnSetup(setup, bytes);
    });
    return true;
  }
  if (const auto* m = std::get_if<StatusStageMsg>(&message)) {
    if (m->controlId == controlId_) later.Add([this] { events_.OnControlStatusStage(); });
    return true;
  }
  if (const auto* m = std::get_if<OutPacketsMsg>(&message))
    return HandleOutPackets(*m, body, later);
  if (const auto* m = std::get_if<OutCancelMsg>(&message)) {
    HandleOutCancel(*m);
    return true;
  }
  if (const auto* m = std::get_if<InRequestMsg>(&message)) {
    HandleInRequest(*m, later);
    return true;
  }
  if (const auto* m = std::get_if<InCancelMsg>(&message)) {
    InEndpoint& e = in_[m->ep & 0x0F];
    e.hang = false;
    auto it = std::find_if(e.requests.begin(), e.requests.end(),
                           [&](const InRequest& r) { return r.requestId == m->requestId; });
    if (it != e.requests.end()) e.requests.erase(it);
    PumpIn(m->ep & 0x0F, later);
    return true;
  }
  return false;  // a message only a device sends
}

bool CableDevicePort::HandleOutPackets(const OutPacketsMsg& m, std::span<const uint8_t> body,
                                       DeferredCalls& later) {
  OutEndpoint& e = out_[m.ep];
  if (m.epoch != e.epoch || e.halted) return true;  // sent before a halt or reset
  // The packets taken keep their bytes in one block of their own, one after another.
  std::shared_ptr<std::vector<uint8_t>> block;
  uint32_t ackedBefore = e.acked;
  size_t delivered = 0;
  for (size_t i = 0; i < m.packets.size(); ++i) {
    uint32_t seq = m.firstSeq + static_cast<uint32_t>(i);
    if (seq != e.expected) continue;  // sent before the host heard of a NAK
    if (seq >= e.limit) return false;  // the host sent beyond the credit it was given
    if (e.hang || e.naks > 0) {
      if (!e.hang) --e.naks;
      Send(OutNakMsg{m.ep, e.epoch, seq, e.hang ? seq : e.limit});
      break;
    }
    ++e.expected;
    if (!block) block = blocks_->Take(body.size());
    const PacketRef& packet = m.packets[i];
    e.received.push_back({block, static_cast<uint32_t>(block->size()), packet.length, e.epoch, seq});
    block->insert(block->end(), body.begin() + packet.offset, body.begin() + packet.offset + packet.length);
    ++delivered;
  }
  if (!settings_.acknowledgeOutWhenTaken) e.acked = e.expected;
  if (e.acked != ackedBefore) SendOutStatus(m.ep);
  if (delivered) later.Add([this, ep = m.ep] { events_.OnOutData(ep); });
  return true;
}

void CableDevicePort::HandleOutCancel(const OutCancelMsg& m) {
  OutEndpoint& e = out_[m.ep];
  if (e.hang) {
    // The host gave up on the transfer that was held off: offer the credit again.
    e.hang = false;
    SendOutStatus(m.ep);
  }
  if (!settings_.acknowledgeOutWhenTaken || m.epoch != e.epoch || m.firstSeq == m.endSeq) return;
  // The host sent the cancel after the transfer's packets: all of them have arrived. Those the
  // model has not taken never reach it, as packets the device NAKed never do once the host gives
  // up on their transfer.
  std::erase_if(e.received, [&](const OutPacket& p) { return p.seq >= m.firstSeq && p.seq < m.endSeq; });
  AcknowledgeTaken(m.ep);
}

void CableDevicePort::HandleInRequest(const InRequestMsg& m, DeferredCalls& later) {
  InEndpoint& e = in_[m.ep & 0x0F];
  if (m.epoch != e.epoch || e.halted) return;  // the host ends it with Stall
  e.requests.push_back({m.requestId, m.length, m.maxPacket});
  PumpIn(m.ep & 0x0F, later);
}

// Sends queued IN data against the host's requests, one frame per request at most.
void CableDevicePort::PumpIn(uint8_t number, DeferredCalls& later) {
  InEndpoint& e = in_[number];
  auto canSend = [&] { return !e.halted && !e.hang && !e.requests.empty() && !e.items.empty(); };
  while (canSend() && link_.QueuedBytes() < kQueueHighWater && !link_.Closed()) {
    link_.Queue([&](std::vector<uint8_t>& out) {
      InRequest& request = e.requests.front();
      FrameBuilder f(out, WireType::InPackets);
      f.U8(static_cast<uint8_t>(0x80 | number));
      f.U32(request.requestId);
      f.BeginPackets();
      bool ended = false;
      while (!ended && !e.items.empty() && f.BodySize() < kBatchBodyBytes) {
        InItem& item = e.items.front();
        size_t offset = static_cast<size_t>(item.sent) * item.maxPacket;
        size_t length = offset < item.data.size()
                            ? std::min<size_t>(item.maxPacket, item.data.size() - offset)
                            : 0;
        if (e.shortPacket && length > *e.shortPacket) length = *e.shortPacket;
        e.shortPacket.reset();
        f.AddPacket(std::span<const uint8_t>(item.data).subspan(offset, length));
        if (++item.sent == item.packets) {
          FinishIn(later, item, CableStatus::Success);
          e.items.pop_front();
        }
        // The same rule the host applies: a short packet, a full request, or an overrun ends it.
        ended = length < request.maxPacket || length >= request.remaining;
        request.remaining -= static_cast<uint32_t>(std::min<size_t>(length, request.remaining));
      }
      f.Finish();
      if (ended) e.requests.pop_front();
    });
  }
}

void CableDevicePort::ResetEndpoints(CableStatus status, DeferredCalls& later) {
  uint32_t epoch = static_cast<uint32_t>(resetGeneration_) << 16;
  for (uint8_t n = 0; n < 16; ++n) {
    out_[n] = OutEndpoint{};
    out_[n].epoch = epoch;
    for (InItem& item : in_[n].items) FinishIn(later, item, status);
    in_[n] = InEndpoint{};
    in_[n].epoch = epoch;
  }
  controlId_ = 0;
  controlAnswered_ = false;
}

void CableDevicePort::OnWritable() {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  if (!Usable()) return;
  for (uint8_t n = 1; n < 16; ++n) PumpIn(n, later);
}

void CableDevicePort::OnClosed() {
  DeferredCalls later;
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  connected_ = false;
  ResetEndpoints(CableStatus::Disconnected, later);
  later.Add([this] { events_.OnDisconnect(); });
}

}  // namespace platform::cable
