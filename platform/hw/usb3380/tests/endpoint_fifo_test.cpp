// The endpoint FIFO's byte order and packet ends across appends and takes of every size, with the
// buffer's bytes moving to its front on the way.
#include "platform/hw/usb3380/endpoint_fifo.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::hw {
namespace {

TEST(EndpointFifo, KeepsOrderAndPacketEndsAcrossUnevenAppendsAndTakes) {
  EndpointFifo fifo;
  fifo.SetCapacity(2048);
  UCHAR next = 0, expected = 0;
  auto append = [&](size_t n) {
    std::vector<UCHAR> bytes(n);
    for (UCHAR& b : bytes) b = next++;
    fifo.Append(bytes.data(), n);
  };
  auto take = [&](size_t n) {
    std::vector<UCHAR> bytes(n, 0xEE);
    ASSERT_EQ(fifo.Take(bytes.data(), n), n);
    for (UCHAR b : bytes) ASSERT_EQ(b, expected++);
  };
  // Steps of {append, take}: the fill level rises and falls so that the front moves through the
  // whole buffer more than once.
  const std::pair<size_t, size_t> steps[] = {{1500, 700}, {1000, 1799}, {2047, 1}, {0, 2046}, {512, 300},
                                             {1835, 2047}, {3, 4}, {2048, 1024}, {0, 1024}};
  for (auto [in, out] : steps) {
    append(in);
    take(out);
  }
  EXPECT_TRUE(fifo.Empty());

  // A short packet ends between whole ones: the front stops there for a DMA transfer.
  append(1024);
  fifo.EndShortPacket();
  fifo.EndShortPacket();  // and a zero-length one right after it
  append(100);
  EXPECT_EQ(fifo.BytesBeforeEnd(), 1024u);
  EXPECT_EQ(fifo.NextPacketLength(512), 512);
  EXPECT_FALSE(fifo.TakePacket(nullptr, 512, 512));
  EXPECT_EQ(fifo.NextPacketLength(512), 512);
  EXPECT_FALSE(fifo.TakePacket(nullptr, 512, 512));
  EXPECT_TRUE(fifo.EndAtFront());
  EXPECT_EQ(fifo.NextPacketLength(512), 0);
  EXPECT_TRUE(fifo.TakePacket(nullptr, 0, 512));
  EXPECT_EQ(fifo.Front()[0], static_cast<UCHAR>(next - 100));
  EXPECT_EQ(fifo.NextPacketLength(512), 0);  // the zero-length packet
  EXPECT_TRUE(fifo.TakePacket(nullptr, 0, 512));
  EXPECT_EQ(fifo.NextPacketLength(512), -1);  // 100 bytes, not yet a packet
  EXPECT_EQ(fifo.Bytes(), 100u);
}

}  // namespace
}  // namespace platform::hw
