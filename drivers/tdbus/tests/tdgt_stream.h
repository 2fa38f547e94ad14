// The TDgt messages the far end of the cable received on data channel 0, read back from the OUT
// packets of pipe 0x01: each message's header block and its padded payload.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/tdbus/frame_rectangles.h"
#include "drivers/tdbus/tdgt_messages.h"

namespace tdbus::testing {

ULONG Get16(const std::vector<uint8_t>& block, ULONG at);
ULONG Get32(const std::vector<uint8_t>& block, ULONG at);

// One message read from the stream: its header block and the payload units after it.
struct Message {
  std::vector<uint8_t> header;
  std::vector<uint8_t> payload;  // padded length
  ULONG Type() const { return Get16(header, TdgtTypeAt); }
  ULONG DisplayId() const { return Get32(header, TdgtDisplayIdAt); }
  ULONG Code() const { return header[TdgtPixelCodeAt]; }
  ULONG Length() const { return Get32(header, TdgtPayloadLengthAt); }
  FRAME_RECT Region() const {
    const LONG x = static_cast<LONG>(Get16(header, TdgtRegionXAt));
    const LONG y = static_cast<LONG>(Get16(header, TdgtRegionYAt));
    return {x, y, x + static_cast<LONG>(Get16(header, TdgtRegionWidthAt)),
            y + static_cast<LONG>(Get16(header, TdgtRegionHeightAt))};
  }
  std::vector<uint8_t> Pixels() const { return {payload.begin(), payload.begin() + Length()}; }
};

// The whole messages in `packets` (a message still arriving is left out); a block that is not a
// TDgt header fails the test.
std::vector<Message> ReadTdgtStream(const std::vector<std::vector<uint8_t>>& packets);

}  // namespace tdbus::testing
