// The cable's wire format: framed messages over a byte stream.
//
// A frame is a 32-bit little-endian body length, a one-byte message type and the body. Bodies are
// bounded (kMaxFrameBody) and every message decodes only when it uses its body exactly, so a
// decoded message re-encodes to the same bytes. Data packets travel in batches: one frame carries
// a counted list of packets, each a 16-bit length and its bytes, so a zero-length packet, a short
// packet and a full packet stay distinct on the wire.
//
// Input from the peer is untrusted (the peer may be another machine): the parser refuses an
// oversized length and DecodeMessage refuses anything malformed; the cable then drops the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "cable_types.h"

namespace platform::cable {

constexpr uint32_t kWireMagic = 0x42434454;  // "TDCB"
constexpr uint16_t kWireVersion = 1;
constexpr size_t kFrameHeaderBytes = 5;
constexpr uint32_t kMaxFrameBody = 1u << 20;
// SuperSpeed bulk packets are at most 1024 bytes; nothing on this bus is larger.
constexpr uint16_t kMaxPacketBytes = 1024;

enum class WireType : uint8_t {
  Hello = 1,
  Connect,           // device -> host: pull-up on, with the device's highest speed
  Disconnect,        // device -> host: pull-up off
  LinkUp,            // host -> device: the speed both ends agreed on
  BusReset,          // host -> device
  Suspend,           // host -> device
  Resume,            // host -> device
  RemoteWake,        // device -> host
  Setup,             // host -> device: SETUP packet and the OUT data stage
  StatusStage,       // host -> device: the host has begun the status stage
  ControlData,       // device -> host: IN data-stage packets
  ControlHandshake,  // device -> host: status stage acknowledged, or STALL
  OutPackets,        // host -> device: OUT packets under credit
  OutStatus,         // device -> host: OUT credit limit and acknowledged packets
  OutNak,            // device -> host: packets from `seq` on were refused; resend below `limit`
  OutCancel,         // host -> device: the host cancelled an OUT transfer
  InRequest,         // host -> device: the host asks for up to `length` bytes
  InCancel,          // host -> device
  InPackets,         // device -> host: IN packets for one request
  Halt,              // device -> host: an endpoint was halted or un-halted
};

enum class Role : uint8_t { Host = 1, Device = 2 };

// A packet inside a decoded frame body: offset and length relative to the body.
struct PacketRef {
  uint32_t offset;
  uint16_t length;
};

struct HelloMsg { Role role; };
struct ConnectMsg { UsbSpeed maxSpeed; };
struct DisconnectMsg {};
struct LinkUpMsg { UsbSpeed speed; uint16_t generation; };
struct BusResetMsg { UsbSpeed speed; uint16_t generation; };
struct SuspendMsg {};
struct ResumeMsg {};
struct RemoteWakeMsg {};
struct SetupMsg { uint32_t controlId; SetupBytes setup; uint32_t dataOffset; uint16_t dataLength; };
struct StatusStageMsg { uint32_t controlId; };
struct ControlDataMsg { uint32_t controlId; std::vector<PacketRef> packets; };
struct ControlHandshakeMsg { uint32_t controlId; bool stall; };
struct OutPacketsMsg { uint8_t ep; uint32_t epoch; uint32_t firstSeq; std::vector<PacketRef> packets; };
struct OutStatusMsg { uint8_t ep; uint32_t epoch; uint32_t limit; uint32_t acked; };
struct OutNakMsg { uint8_t ep; uint32_t epoch; uint32_t seq; uint32_t limit; };
// The sent and unacknowledged packets of the cancelled transfer: [firstSeq, endSeq) of `epoch`.
struct OutCancelMsg { uint8_t ep; uint32_t epoch; uint32_t firstSeq; uint32_t endSeq; };
struct InRequestMsg { uint8_t ep; uint32_t epoch; uint32_t requestId; uint32_t length; uint16_t maxPacket; };
struct InCancelMsg { uint8_t ep; uint32_t requestId; };
struct InPacketsMsg { uint8_t ep; uint32_t requestId; std::vector<PacketRef> packets; };
struct HaltMsg { uint8_t ep; uint32_t epoch; bool halted; };

using WireMessage = std::variant<HelloMsg, ConnectMsg, DisconnectMsg, LinkUpMsg, BusResetMsg,
                                 SuspendMsg, ResumeMsg, RemoteWakeMsg, SetupMsg, StatusStageMsg,
                                 ControlDataMsg, ControlHandshakeMsg, OutPacketsMsg, OutStatusMsg,
                                 OutNakMsg, OutCancelMsg, InRequestMsg, InCancelMsg, InPacketsMsg,
                                 HaltMsg>;

// Decodes one frame body; nullopt when the type is unknown or the body is malformed.
std::optional<WireMessage> DecodeMessage(uint8_t type, std::span<const uint8_t> body);

// Appends one frame for `message`. Packet and data references are resolved against `base` (the
// body the message was decoded from); messages without packets ignore it.
void EncodeMessage(std::vector<uint8_t>& out, const WireMessage& message,
                   std::span<const uint8_t> base = {});

// Builds one frame in place at the end of `out`.
class FrameBuilder {
 public:
  FrameBuilder(std::vector<uint8_t>& out, WireType type);
  void U8(uint8_t value);
  void U16(uint16_t value);
  void U32(uint32_t value);
  void Bytes(std::span<const uint8_t> bytes);
  // Starts a packet list; AddPacket appends to it; Finish closes list and frame.
  void BeginPackets();
  void AddPacket(std::span<const uint8_t> packet);
  uint32_t PacketCount() const { return packetCount_; }
  size_t BodySize() const;
  void Finish();

 private:
  std::vector<uint8_t>& out_;
  size_t start_;
  size_t countAt_ = 0;
  uint32_t packetCount_ = 0;
};

// Splits a byte stream into frames. Write received bytes into Tail, Commit them, then take frames
// with Next until it answers nullopt. A frame's body stays valid until the next Tail call.
class FrameParser {
 public:
  struct Frame {
    uint8_t type;
    std::span<const uint8_t> body;
  };

  std::span<uint8_t> Tail(size_t atLeast);
  void Commit(size_t bytes);
  std::optional<Frame> Next();
  // A length above kMaxFrameBody was seen: the stream cannot be trusted any more.
  bool Failed() const { return failed_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace platform::cable
