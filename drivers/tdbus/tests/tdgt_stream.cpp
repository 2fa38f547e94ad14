#include "drivers/tdbus/tests/tdgt_stream.h"

namespace tdbus::testing {

ULONG Get16(const std::vector<uint8_t>& block, ULONG at) { return block[at] | (block[at + 1] << 8); }
ULONG Get32(const std::vector<uint8_t>& block, ULONG at) { return Get16(block, at) | (Get16(block, at + 2) << 16); }

std::vector<Message> ReadTdgtStream(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint8_t> stream;
  for (const std::vector<uint8_t>& packet : packets) stream.insert(stream.end(), packet.begin(), packet.end());
  std::vector<Message> messages;
  size_t at = 0;
  while (stream.size() - at >= kTdgtUnit) {
    Message message;
    message.header.assign(stream.begin() + at, stream.begin() + at + kTdgtUnit);
    EXPECT_EQ(Get32(message.header, TdgtMagicAt), kTdgtMagic) << "at " << at;
    size_t payload = message.Type() == TDGT_FRAME_UPDATE ? TdgtPaddedLength(message.Length()) : 0;
    if (stream.size() - at - kTdgtUnit < payload) break;
    message.payload.assign(stream.begin() + at + kTdgtUnit, stream.begin() + at + kTdgtUnit + payload);
    messages.push_back(std::move(message));
    at += kTdgtUnit + payload;
  }
  return messages;
}

}  // namespace tdbus::testing
