#include "cable_wire.h"

#include <cstring>
#include <type_traits>

namespace platform::cable {
namespace {

// Bounds-checked little-endian reader over one frame body. After the first overrun every read
// answers 0 and Ok() stays false.
class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> body) : body_(body) {}

  uint8_t U8() { return Has(1) ? body_[pos_++] : 0; }
  uint16_t U16() {
    if (!Has(2)) return 0;
    uint16_t v = static_cast<uint16_t>(body_[pos_] | (body_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Has(4)) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | body_[pos_ + i];
    pos_ += 4;
    return v;
  }
  // Skips `n` bytes and answers where they started.
  uint32_t Skip(size_t n) {
    uint32_t at = static_cast<uint32_t>(pos_);
    if (Has(n)) pos_ += n;
    return at;
  }
  bool Bool() {
    uint8_t v = U8();
    if (v > 1) ok_ = false;
    return v == 1;
  }
  size_t Remaining() const { return body_.size() - pos_; }
  void Refuse() { ok_ = false; }
  bool Ok() const { return ok_; }
  bool Done() const { return ok_ && pos_ == body_.size(); }

 private:
  bool Has(size_t n) {
    if (!ok_ || Remaining() < n) {
      ok_ = false;
      return false;
    }
    return true;
  }

  std::span<const uint8_t> body_;
  size_t pos_ = 0;
  bool ok_ = true;
};

std::vector<PacketRef> ReadPackets(WireReader& r) {
  std::vector<PacketRef> packets;
  uint32_t count = r.U32();
  // Every packet needs at least its length field: a count beyond that is a lie.
  if (count > r.Remaining() / 2) {
    r.Refuse();
    return packets;
  }
  packets.reserve(count);
  for (uint32_t i = 0; i < count && r.Ok(); ++i) {
    uint16_t length = r.U16();
    if (length > kMaxPacketBytes) r.Refuse();
    packets.push_back({r.Skip(length), length});
  }
  return packets;
}

uint8_t ReadOutEndpoint(WireReader& r) {
  uint8_t ep = r.U8();
  if (!IsDataOutEndpoint(ep)) r.Refuse();
  return ep;
}

uint8_t ReadInEndpoint(WireReader& r) {
  uint8_t ep = r.U8();
  if (!IsDataInEndpoint(ep)) r.Refuse();
  return ep;
}

UsbSpeed ReadSpeed(WireReader& r) {
  uint8_t value = r.U8();
  if (!IsValidSpeed(value)) r.Refuse();
  return static_cast<UsbSpeed>(value);
}

std::optional<WireMessage> Decode(WireType type, WireReader& r) {
  switch (type) {
    case WireType::Hello: {
      if (r.U32() != kWireMagic || r.U16() != kWireVersion) r.Refuse();
      uint8_t role = r.U8();
      if (role != static_cast<uint8_t>(Role::Host) && role != static_cast<uint8_t>(Role::Device))
        r.Refuse();
      return HelloMsg{static_cast<Role>(role)};
    }
    case WireType::Connect: return ConnectMsg{ReadSpeed(r)};
    case WireType::Disconnect: return DisconnectMsg{};
    case WireType::LinkUp: {
      LinkUpMsg m{ReadSpeed(r), 0};
      m.generation = r.U16();
      return m;
    }
    case WireType::BusReset: {
      BusResetMsg m{ReadSpeed(r), 0};
      m.generation = r.U16();
      return m;
    }
    case WireType::Suspend: return SuspendMsg{};
    case WireType::Resume: return ResumeMsg{};
    case WireType::RemoteWake: return RemoteWakeMsg{};
    case WireType::Setup: {
      SetupMsg m{};
      m.controlId = r.U32();
      for (auto& b : m.setup) b = r.U8();
      m.dataLength = r.U16();
      m.dataOffset = r.Skip(m.dataLength);
      // The OUT data stage never exceeds what the SETUP packet announces.
      if (m.dataLength > SetupLength(m.setup) || (m.dataLength && SetupIsDeviceToHost(m.setup)))
        r.Refuse();
      return m;
    }
    case WireType::StatusStage: return StatusStageMsg{r.U32()};
    case WireType::ControlData: {
      ControlDataMsg m{r.U32(), {}};
      m.packets = ReadPackets(r);
      return m;
    }
    case WireType::ControlHandshake: {
      ControlHandshakeMsg m{r.U32(), false};
      m.stall = r.Bool();
      return m;
    }
    case WireType::OutPackets: {
      OutPacketsMsg m{ReadOutEndpoint(r), 0, 0, {}};
      m.epoch = r.U32();
      m.firstSeq = r.U32();
      m.packets = ReadPackets(r);
      return m;
    }
    case WireType::OutStatus: {
      OutStatusMsg m{ReadOutEndpoint(r), 0, 0, 0};
      m.epoch = r.U32();
      m.limit = r.U32();
      m.acked = r.U32();
      return m;
    }
    case WireType::OutNak: {
      OutNakMsg m{ReadOutEndpoint(r), 0, 0, 0};
      m.epoch = r.U32();
      m.seq = r.U32();
      m.limit = r.U32();
      return m;
    }
    case WireType::OutCancel: {
      OutCancelMsg m{ReadOutEndpoint(r), 0, 0, 0};
      m.epoch = r.U32();
      m.firstSeq = r.U32();
      m.endSeq = r.U32();
      if (m.endSeq < m.firstSeq) r.Refuse();
      return m;
    }
    case WireType::InRequest: {
      InRequestMsg m{ReadInEndpoint(r), 0, 0, 0, 0};
      m.epoch = r.U32();
      m.requestId = r.U32();
      m.length = r.U32();
      m.maxPacket = r.U16();
      if (m.maxPacket == 0 || m.maxPacket > kMaxPacketBytes) r.Refuse();
      return m;
    }
    case WireType::InCancel: {
      InCancelMsg m{ReadInEndpoint(r), 0};
      m.requestId = r.U32();
      return m;
    }
    case WireType::InPackets: {
      InPacketsMsg m{ReadInEndpoint(r), 0, {}};
      m.requestId = r.U32();
      m.packets = ReadPackets(r);
      return m;
    }
    case WireType::Halt: {
      uint8_t ep = r.U8();
      if (!IsDataEndpoint(ep)) r.Refuse();
      HaltMsg m{ep, 0, false};
      m.epoch = r.U32();
      m.halted = r.Bool();
      return m;
    }
  }
  return std::nullopt;
}

std::span<const uint8_t> Slice(std::span<const uint8_t> base, uint32_t offset, uint32_t length) {
  return base.subspan(offset, length);
}

void EncodePackets(FrameBuilder& f, const std::vector<PacketRef>& packets,
                   std::span<const uint8_t> base) {
  f.BeginPackets();
  for (const PacketRef& p : packets) f.AddPacket(Slice(base, p.offset, p.length));
}

}  // namespace

std::optional<WireMessage> DecodeMessage(uint8_t type, std::span<const uint8_t> body) {
  if (type < static_cast<uint8_t>(WireType::Hello) || type > static_cast<uint8_t>(WireType::Halt))
    return std::nullopt;
  WireReader r(body);
  std::optional<WireMessage> m = Decode(static_cast<WireType>(type), r);
  if (!m || !r.Done()) return std::nullopt;
  return m;
}

void EncodeMessage(std::vector<uint8_t>& out, const WireMessage& message,
                   std::span<const uint8_t> base) {
  auto speed = [](UsbSpeed s) { return static_cast<uint8_t>(s); };
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, HelloMsg>) {
          FrameBuilder f(out, WireType::Hello);
          f.U32(kWireMagic);
          f.U16(kWireVersion);
          f.U8(static_cast<uint8_t>(m.role));
          f.Finish();
        } else if constexpr (std::is_same_v<T, ConnectMsg>) {
          FrameBuilder f(out, WireType::Connect);
          f.U8(speed(m.maxSpeed));
          f.Finish();
        } else if constexpr (std::is_same_v<T, DisconnectMsg>) {
          FrameBuilder(out, WireType::Disconnect).Finish();
        } else if constexpr (std::is_same_v<T, LinkUpMsg>) {
          FrameBuilder f(out, WireType::LinkUp);
          f.U8(speed(m.speed));
          f.U16(m.generation);
          f.Finish();
        } else if constexpr (std::is_same_v<T, BusResetMsg>) {
          FrameBuilder f(out, WireType::BusReset);
          f.U8(speed(m.speed));
          f.U16(m.generation);
          f.Finish();
        } else if constexpr (std::is_same_v<T, SuspendMsg>) {
          FrameBuilder(out, WireType::Suspend).Finish();
        } else if constexpr (std::is_same_v<T, ResumeMsg>) {
          FrameBuilder(out, WireType::Resume).Finish();
        } else if constexpr (std::is_same_v<T, RemoteWakeMsg>) {
          FrameBuilder(out, WireType::RemoteWake).Finish();
        } else if constexpr (std::is_same_v<T, SetupMsg>) {
          FrameBuilder f(out, WireType::Setup);
          f.U32(m.controlId);
          f.Bytes(m.setup);
          f.U16(m.dataLength);
          f.Bytes(Slice(base, m.dataOffset, m.dataLength));
          f.Finish();
        } else if constexpr (std::is_same_v<T, StatusStageMsg>) {
          FrameBuilder f(out, WireType::StatusStage);
          f.U32(m.controlId);
          f.Finish();
        } else if constexpr (std::is_same_v<T, ControlDataMsg>) {
          FrameBuilder f(out, WireType::ControlData);
          f.U32(m.controlId);
          EncodePackets(f, m.packets, base);
          f.Finish();
        } else if constexpr (std::is_same_v<T, ControlHandshakeMsg>) {
          FrameBuilder f(out, WireType::ControlHandshake);
          f.U32(m.controlId);
          f.U8(m.stall ? 1 : 0);
          f.Finish();
        } else if constexpr (std::is_same_v<T, OutPacketsMsg>) {
          FrameBuilder f(out, WireType::OutPackets);
          f.U8(m.ep);
          f.U32(m.epoch);
          f.U32(m.firstSeq);
          EncodePackets(f, m.packets, base);
          f.Finish();
        } else if constexpr (std::is_same_v<T, OutStatusMsg>) {
          FrameBuilder f(out, WireType::OutStatus);
          f.U8(m.ep);
          f.U32(m.epoch);
          f.U32(m.limit);
          f.U32(m.acked);
          f.Finish();
        } else if constexpr (std::is_same_v<T, OutNakMsg>) {
          FrameBuilder f(out, WireType::OutNak);
          f.U8(m.ep);
          f.U32(m.epoch);
          f.U32(m.seq);
          f.U32(m.limit);
          f.Finish();
        } else if constexpr (std::is_same_v<T, OutCancelMsg>) {
          FrameBuilder f(out, WireType::OutCancel);
          f.U8(m.ep);
          f.U32(m.epoch);
          f.U32(m.firstSeq);
          f.U32(m.endSeq);
          f.Finish();
        } else if constexpr (std::is_same_v<T, InRequestMsg>) {
          FrameBuilder f(out, WireType::InRequest);
          f.U8(m.ep);
          f.U32(m.epoch);
          f.U32(m.requestId);
          f.U32(m.length);
          f.U16(m.maxPacket);
          f.Finish();
        } else if constexpr (std::is_same_v<T, InCancelMsg>) {
          FrameBuilder f(out, WireType::InCancel);
          f.U8(m.ep);
          f.U32(m.requestId);
          f.Finish();
        } else if constexpr (std::is_same_v<T, InPacketsMsg>) {
          FrameBuilder f(out, WireType::InPackets);
          f.U8(m.ep);
          f.U32(m.requestId);
          EncodePackets(f, m.packets, base);
          f.Finish();
        } else if constexpr (std::is_same_v<T, HaltMsg>) {
          FrameBuilder f(out, WireType::Halt);
          f.U8(m.ep);
          f.U32(m.epoch);
          f.U8(m.halted ? 1 : 0);
          f.Finish();
        }
      },
      message);
}

FrameBuilder::FrameBuilder(std::vector<uint8_t>& out, WireType type)
    : out_(out), start_(out.size()) {
  out_.resize(start_ + kFrameHeaderBytes);
  out_[start_ + 4] = static_cast<uint8_t>(type);
}

void FrameBuilder::U8(uint8_t value) { out_.push_back(value); }

void FrameBuilder::U16(uint16_t value) {
  out_.push_back(static_cast<uint8_t>(value));
  out_.push_back(static_cast<uint8_t>(value >> 8));
}

void FrameBuilder::U32(uint32_t value) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void FrameBuilder::Bytes(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void FrameBuilder::BeginPackets() {
  countAt_ = out_.size();
  packetCount_ = 0;
  U32(0);
}

void FrameBuilder::AddPacket(std::span<const uint8_t> packet) {
  // Thousands of packets per batch: the length and the bytes go in as two blocks.
  const uint8_t length[2] = {static_cast<uint8_t>(packet.size()), static_cast<uint8_t>(packet.size() >> 8)};
  out_.insert(out_.end(), length, length + 2);
  out_.insert(out_.end(), packet.begin(), packet.end());
  ++packetCount_;
}

size_t FrameBuilder::BodySize() const { return out_.size() - start_ - kFrameHeaderBytes; }

void FrameBuilder::Finish() {
  auto patch = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  if (countAt_) patch(countAt_, packetCount_);
  patch(start_, static_cast<uint32_t>(BodySize()));
}

std::span<uint8_t> FrameParser::Tail(size_t atLeast) {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (begin_ > 0 && buffer_.size() - end_ < atLeast) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < atLeast) buffer_.resize(end_ + atLeast);
  return std::span<uint8_t>(buffer_.data() + end_, buffer_.size() - end_);
}

void FrameParser::Commit(size_t bytes) { end_ += bytes; }

std::optional<FrameParser::Frame> FrameParser::Next() {
  if (failed_ || end_ - begin_ < kFrameHeaderBytes) return std::nullopt;
  const uint8_t* p = buffer_.data() + begin_;
  uint32_t length = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
                    (static_cast<uint32_t>(p[3]) << 24);
  if (length > kMaxFrameBody) {
    failed_ = true;
    return std::nullopt;
  }
  if (end_ - begin_ < kFrameHeaderBytes + length) return std::nullopt;
  Frame frame{p[4], std::span<const uint8_t>(p + kFrameHeaderBytes, length)};
  begin_ += kFrameHeaderBytes + length;
  return frame;
}

}  // namespace platform::cable
