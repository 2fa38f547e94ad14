#include "platform/hw/cable/cable_wire.h"

#include <gtest/gtest.h>

namespace platform::cable {
namespace {

std::vector<uint8_t> Frame(uint8_t type, std::vector<uint8_t> body) {
  std::vector<uint8_t> out;
  uint32_t n = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.push_back(type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::optional<WireMessage> DecodeOne(const std::vector<uint8_t>& bytes) {
  FrameParser parser;
  auto tail = parser.Tail(bytes.size());
  std::copy(bytes.begin(), bytes.end(), tail.begin());
  parser.Commit(bytes.size());
  auto frame = parser.Next();
  if (!frame) return std::nullopt;
  return DecodeMessage(frame->type, frame->body);
}

TEST(CableWire, PacketBatchKeepsFullShortAndZeroLengthPacketsApart) {
  std::vector<uint8_t> out;
  FrameBuilder f(out, WireType::InPackets);
  f.U8(0x81);
  f.U32(7);
  f.BeginPackets();
  std::vector<uint8_t> full(512, 0xAB), shortPacket(3, 0xCD);
  f.AddPacket(full);
  f.AddPacket(shortPacket);
  f.AddPacket({});
  f.Finish();

  // Fed one byte at a time, the frame still comes out whole, once.
  FrameParser parser;
  std::optional<FrameParser::Frame> frame;
  std::vector<uint8_t> body;
  for (uint8_t b : out) {
    parser.Tail(1)[0] = b;
    parser.Commit(1);
    if (auto next = parser.Next()) {
      ASSERT_FALSE(frame);
      frame = next;
      body.assign(next->body.begin(), next->body.end());
    }
  }
  ASSERT_TRUE(frame);
  auto message = DecodeMessage(frame->type, body);
  ASSERT_TRUE(message);
  const auto& m = std::get<InPacketsMsg>(*message);
  EXPECT_EQ(m.requestId, 7u);
  ASSERT_EQ(m.packets.size(), 3u);
  EXPECT_EQ(m.packets[0].length, 512);
  EXPECT_EQ(body[m.packets[0].offset], 0xAB);
  EXPECT_EQ(m.packets[1].length, 3);
  EXPECT_EQ(body[m.packets[1].offset + 2], 0xCD);
  EXPECT_EQ(m.packets[2].length, 0);

  std::vector<uint8_t> again;
  EncodeMessage(again, *message, body);
  EXPECT_EQ(again, out);
}

TEST(CableWire, MalformedBodiesAreRefused) {
  const uint8_t outPackets = static_cast<uint8_t>(WireType::OutPackets);
  const uint8_t inRequest = static_cast<uint8_t>(WireType::InRequest);
  const uint8_t setup = static_cast<uint8_t>(WireType::Setup);
  struct Case {
    const char* what;
    uint8_t type;
    std::vector<uint8_t> body;
  } cases[] = {
      {"unknown type", 0xEE, {}},
      {"trailing byte", static_cast<uint8_t>(WireType::Suspend), {0}},
      {"speed out of range", static_cast<uint8_t>(WireType::Connect), {4}},
      {"IN address on an OUT message", outPackets, {0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"packet count beyond the body", outPackets,
       {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"packet longer than the body", outPackets,
       {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 1, 2}},
      {"zero max packet size", inRequest, {0x81, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0}},
      {"OUT data beyond wLength", setup,
       {1, 0, 0, 0, 0x40, 1, 0, 0, 0, 0, 1, 0, 2, 0, 9, 9}},
      {"bool neither 0 nor 1", static_cast<uint8_t>(WireType::ControlHandshake), {1, 0, 0, 0, 2}},
      {"cancelled packets ending before they begin", static_cast<uint8_t>(WireType::OutCancel),
       {0x01, 0, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeMessage(c.type, c.body)) << c.what;

  FrameParser parser;
  auto oversized = Frame(1, {});
  oversized[3] = 0x7F;
  auto tail = parser.Tail(oversized.size());
  std::copy(oversized.begin(), oversized.end(), tail.begin());
  parser.Commit(oversized.size());
  EXPECT_FALSE(parser.Next());
  EXPECT_TRUE(parser.Failed());
}

TEST(CableWire, SetupCarriesItsOutDataStage) {
  SetupBytes setup{0x40, 0x01, 0, 0, 0, 0, 3, 0};
  std::vector<uint8_t> out;
  FrameBuilder f(out, WireType::Setup);
  f.U32(9);
  f.Bytes(setup);
  f.U16(3);
  f.Bytes(std::vector<uint8_t>{1, 2, 3});
  f.Finish();
  auto message = DecodeOne(out);
  ASSERT_TRUE(message);
  const auto& m = std::get<SetupMsg>(*message);
  EXPECT_EQ(m.controlId, 9u);
  EXPECT_EQ(m.setup, setup);
  EXPECT_EQ(m.dataLength, 3);
}

}  // namespace
}  // namespace platform::cable
