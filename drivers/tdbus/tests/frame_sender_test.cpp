// The frame sender of a started link device in link mode 1, driven by kernel display clients
// through their function tables and watched from the far end of the cable: the TDgt stream on data
// channel 0 for two slots starting and stopping, a thread that ended by itself, a mode set while
// the sender is stopped and while it runs, power messages, the single raw full resend after a
// second of quiet, the JPEG gate and the throughput limiter, the pointer in raw and JPEG frames,
// rotation, zero padding after payloads, failed sends and the recovery of the pipe, the time limit
// of a whole message, and a device that leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/tdbus/frame_rectangles.h"
#include "drivers/tdbus/jpeg_library.h"
#include "tdbus_ioctl.h"
#include "drivers/tdbus/tdgt_messages.h"
#include "drivers/tdbus/tests/display_client.h"
#include "drivers/tdbus/tests/link_device_fixture.h"
#include "drivers/tdbus/tests/tdgt_stream.h"
#include "platform/base/debug_log.h"
#include "platform/base/platform_clock.h"
#include "platform/kernel/pool_control.h"

namespace tdbus::testing {
namespace {

std::vector<uint8_t> Bytes(const TDBUS_COMPRESSION& settings) {
  auto* raw = reinterpret_cast<const uint8_t*>(&settings);
  return {raw, raw + sizeof settings};
}

// A JPEG payload decoded by libjpeg's own decompressor into B, G, R rows; empty when it is not one.
std::vector<uint8_t> DecodeJpeg(const Message& message, ULONG* width, ULONG* height) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, message.payload.data(), message.Length());
  std::vector<uint8_t> pixels;
  if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    pixels.resize(static_cast<size_t>(*width) * *height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &pixels[static_cast<size_t>(cinfo.output_scanline) * *width * 3];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

constexpr ULONG kNoLimit = 0xFFFF;

class FrameSenderTest : public LinkDeviceTest {
 protected:
  // Two displays (ids 7 and 8) in slots 0 and 1, associated with numbers 1 and 2, each driven by
  // a display client that has registered through table A.
  void SetUp() override {
    LinkDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Open(u"\\DmaSet1", &control_), STATUS_SUCCESS);
    ASSERT_EQ(Control(control_, IOCTL_TDBUS_SET_LINK_MODE, Words({1}), 0).status, STATUS_SUCCESS);
    for (ULONG slot = 0; slot < 2; ++slot) {
      ASSERT_EQ(Control(control_, IOCTL_TDBUS_ATTACH_DISPLAY, Words({7 + slot, 0, 0}), 0).status, STATUS_SUCCESS);
      HANDLE display = nullptr;
      ASSERT_EQ(Open(slot == 0 ? u"\\DISP00" : u"\\DISP01", &display), STATUS_SUCCESS);
      displays_.push_back(display);
      Control(display, IOCTL_P2USBDDI_ASSOCIATE_DISP, Words({slot + 1, 0, 1, 0}), 16);
      clients_[slot] = std::make_unique<DisplayClient>();
      ASSERT_EQ(clients_[slot]->Connect(slot + 1, false), STATUS_SUCCESS);
      ASSERT_EQ(clients_[slot]->Slot(), slot);
      ASSERT_TRUE(clients_[slot]->Register());
    }
  }
  void TearDown() override {
    platform::PlatformClock::SetTimeScale(1.0);
    platform::kernel::Pool::ClearInjectedFailures();
    // Leaving link mode 1 stops every display's output before the clients and their surfaces go.
    if (control_ != nullptr) Control(control_, IOCTL_TDBUS_SET_LINK_MODE, Words({0}), 0);
    for (auto& client : clients_)
      if (client != nullptr) client->Disconnect();
    for (HANDLE file : displays_) NtClose(file);
    if (control_ != nullptr) NtClose(control_);
    // The clients go only after the device: a device that left may still tell them it is gone.
    LinkDeviceTest::TearDown();
    for (auto& client : clients_) client.reset();
  }

  DISPLAY_SLOT& Slot(ULONG i) { return Extension()->DisplaySlots[i]; }
  DisplayClient& Client(ULONG i) { return *clients_[i]; }

  void SetMode(ULONG i, USHORT width, USHORT height, USHORT bpp, ULONG rotation = 0) {
    EXPECT_TRUE(Client(i).SetMode(width, height, bpp, rotation));
  }
  void SetPower(ULONG i, bool on) { EXPECT_TRUE(Client(i).SetPower(on)); }
  void Changed(ULONG i, FRAME_RECT rect) {
    EXPECT_TRUE(Client(i).Report(TDBUS_DIRTY_RECT{rect.Left, rect.Top, rect.Right, rect.Bottom}));
  }
  void SetCompression(bool jpeg, ULONG throughPut = kNoLimit) {
    TDBUS_COMPRESSION settings{0, static_cast<UCHAR>(jpeg ? 1 : 0), 0, 4, 3, 75, static_cast<USHORT>(throughPut)};
    ASSERT_EQ(Control(control_, IOCTL_TDBUS_SET_COMPRESSION, Bytes(settings), 0).status, STATUS_SUCCESS);
  }
  // Paints slot `i`'s surface for its mode: pixel (x, y) is B = x, G = y, R = 0x40 + slot, A = 0x99
  // at 32 bits, x * 7 + y * 131 at 16; then starts its output.
  BOOLEAN Start(ULONG i) {
    DisplayClient& client = Client(i);
    std::vector<UCHAR>& surface = client.Surface();
    const ULONG pitch = client.Pitch();
    surface.resize(std::max<size_t>(surface.size(), static_cast<size_t>(pitch) * client.Height()));
    for (ULONG y = 0; y < client.Height(); ++y)
      for (ULONG x = 0; x < client.Width(); ++x) {
        uint8_t* p = &surface[static_cast<size_t>(y) * pitch + x * client.BytesPerPixel()];
        if (client.BytesPerPixel() == 4) {
          p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(0x40 + i), p[3] = 0x99;
        } else {
          const USHORT v = static_cast<USHORT>(x * 7 + y * 131);
          p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
        }
      }
    return client.StartOutput();
  }
  BOOLEAN Stop(ULONG i) { return Client(i).StopOutput(); }

  // The messages the far end has received so far (a message still arriving is left out).
  std::vector<Message> Messages() { return ReadTdgtStream(Device().OutPackets(0x01)); }
  // Waits for the stream to hold at least `count` messages.
  std::vector<Message> WaitForMessages(size_t count) {
    std::vector<Message> messages;
    EXPECT_TRUE(WaitUntil([&] { return (messages = Messages()).size() >= count; })) << "messages: " << messages.size();
    return messages;
  }
  // Waits for a message that `match` accepts, at or after `from`; its index (or the count).
  template <typename Match>
  size_t WaitFor(Match match, size_t from = 0) {
    size_t found = SIZE_MAX;
    EXPECT_TRUE(WaitUntil([&] {
      messages_ = Messages();
      for (size_t i = from; i < messages_.size(); ++i)
        if (match(messages_[i])) return (found = i), true;
      return false;
    })) << "no such message among " << messages_.size();
    return found == SIZE_MAX ? messages_.size() : found;
  }
  static auto Update(ULONG id, FRAME_RECT region) {
    return [=](const Message& m) { return m.Type() == TDGT_FRAME_UPDATE && m.DisplayId() == id && m.Region() == region; };
  }
  static auto Of(ULONG type, ULONG id) {
    return [=](const Message& m) { return m.Type() == type && m.DisplayId() == id; };
  }
  // A 2 x 2 colour shape that inverts its top-left and bottom-right pixels and leaves the others,
  // shown at (x, y); `flags` without TDBUS_POINTER_NEW_SHAPE moves it, TDBUS_POINTER_HIDE hides it.
  void SetPointer(ULONG i, ULONG x, ULONG y, ULONG flags = TDBUS_POINTER_NEW_SHAPE | TDBUS_POINTER_SHOW) {
    static const UCHAR kMask[2] = {0xC0, 0xC0};
    static const ULONG kColours[4] = {0xFFFFFF, 0, 0, 0xFFFFFF};
    EXPECT_TRUE(Client(i).SetPointerShape(TDBUS_POINTER_SHAPE{flags, TDBUS_POINTER_COLOR, 2, 2, x, y, 0, 0, kMask, 1, 1,
                                                              kColours, TDBUS_POINTER_COLOR_FORMAT, 8}));
  }
  bool ThreadEnded() { return Extension()->FrameSenderRunning == 0 && Extension()->FrameSenderThread == nullptr; }

  // The 24-bit pixels of slot `i`'s surface in `region`.
  std::vector<uint8_t> Pixels24(ULONG i, const FRAME_RECT& region) {
    std::vector<uint8_t> pixels;
    DisplayClient& client = Client(i);
    for (LONG y = region.Top; y < region.Bottom; ++y)
      for (LONG x = region.Left; x < region.Right; ++x) {
        const uint8_t* p = &client.Surface()[static_cast<size_t>(y) * client.Pitch() + x * 4];
        pixels.insert(pixels.end(), p, p + 3);
      }
    return pixels;
  }

  HANDLE control_ = nullptr;
  std::vector<HANDLE> displays_;
  std::unique_ptr<DisplayClient> clients_[2];
  std::vector<Message> messages_;  // as last read by WaitFor
};

TEST_F(FrameSenderTest, ModeSetWhileStoppedGoesOutAtOnceAndWhileRunningBeforeTheNextPicture) {
  SetMode(0, 160, 120, 32, 2);
  std::vector<Message> messages = WaitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Type(), TDGT_MODE_SET);
  EXPECT_EQ(messages[0].DisplayId(), 7u);
  EXPECT_EQ(Get16(messages[0].header, TdgtModeWidthAt), 160u);
  EXPECT_EQ(Get16(messages[0].header, TdgtModeHeightAt), 120u);
  EXPECT_EQ(Get16(messages[0].header, TdgtModeBppAt), 32u);
  EXPECT_EQ(Get16(messages[0].header, TdgtModePitchAt), 640u);
  EXPECT_EQ(messages[0].header[TdgtModeRotationAt], 2);

  SetMode(0, 160, 120, 32);
  ASSERT_EQ(WaitForMessages(2).size(), 2u);
  ASSERT_TRUE(Start(0));
  SetMode(0, 128, 96, 32);
  Changed(0, {0, 0, 128, 96});
  const size_t picture = WaitFor(Update(7, {0, 0, 128, 96}));
  const size_t mode = WaitFor([](const Message& m) {
    return m.Type() == TDGT_MODE_SET && Get16(m.header, TdgtModeWidthAt) == 128;
  });
  EXPECT_LT(mode, picture);
  EXPECT_GE(mode, 2u);
}

// A client that withdrew its registration (the driver keeps its callback, with no context) hears
// nothing of the surface reads that go on.
TEST_F(FrameSenderTest, AClientThatWithdrewIsNotToldOfTheSurfaceReads) {
  SetMode(0, 128, 96, 32);
  ASSERT_TRUE(Start(0));
  EXPECT_FALSE(Client(0).Unregister());
  ASSERT_EQ(Slot(0).PrimaryContext, nullptr);
  // A callback that counts every call it gets, as the withdrawn client's would still be called.
  static std::atomic<int> calls{0};
  calls = 0;
  Slot(0).PrimaryCallback = [](PVOID, ULONG, PVOID) NTAPI { ++calls; };
  Changed(0, {0, 0, 128, 96});
  WaitFor(Update(7, {0, 0, 128, 96}));
  EXPECT_EQ(calls, 0);
}

TEST_F(FrameSenderTest, TwoSlotsStartAndStopOneThread) {
  SetMode(0, 160, 120, 32);
  SetMode(1, 160, 120, 32);
  ASSERT_TRUE(Start(0));
  PVOID thread = Extension()->FrameSenderThread;
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(Start(1));
  EXPECT_EQ(Extension()->FrameSenderThread, thread);
  EXPECT_EQ(Extension()->FrameSenderUsers, 2);
  EXPECT_FALSE(Start(0)) << "already started";
  EXPECT_EQ(Extension()->FrameSenderUsers, 2);

  EXPECT_TRUE(Stop(0));
  EXPECT_FALSE(Slot(0).OutputStarted);
  EXPECT_EQ(Extension()->FrameSenderUsers, 1);
  EXPECT_EQ(Extension()->FrameSenderRunning, 1u);
  EXPECT_FALSE(Stop(0)) << "not started any more";
  EXPECT_EQ(Extension()->FrameSenderUsers, 1);

  // The slot still started keeps sending.
  Changed(1, {10, 10, 20, 20});
  WaitFor(Update(8, {0, 0, 80, 32}));

  EXPECT_TRUE(Stop(1));
  EXPECT_TRUE(ThreadEnded());
  EXPECT_EQ(Extension()->FrameSenderUsers, 0);

  // A forced stop (detaching every display) ends it whatever the count and clears every slot.
  ASSERT_TRUE(Start(0));
  ASSERT_TRUE(Start(1));
  ASSERT_EQ(Control(control_, IOCTL_TDBUS_DETACH_DISPLAY, Words({TDBUS_DETACH_ALL}), 0).status, STATUS_SUCCESS);
  EXPECT_TRUE(ThreadEnded());
  EXPECT_EQ(Extension()->FrameSenderUsers, 0);
  EXPECT_FALSE(Slot(0).OutputStarted);
  EXPECT_FALSE(Slot(1).OutputStarted);
}

// A thread that ends by itself (here: no memory for its pointer state) lets its running flag go,
// so that the next start makes a new thread, which serves every started slot.
TEST_F(FrameSenderTest, AThreadThatEndedByItselfIsReplacedAtTheNextStart) {
  SetMode(0, 160, 120, 32);
  SetMode(1, 160, 120, 32);
  platform::kernel::Pool::FailAllocationsWithTag(kBusTag, 1);
  ASSERT_TRUE(Start(0));
  ASSERT_TRUE(WaitUntil([&] { return Extension()->FrameSenderRunning == 0; })) << "the flag stayed set";
  platform::kernel::Pool::ClearInjectedFailures();
  EXPECT_TRUE(Slot(0).OutputStarted);
  EXPECT_EQ(Extension()->FrameSenderUsers, 1);

  ASSERT_TRUE(Start(1));
  EXPECT_EQ(Extension()->FrameSenderRunning, 1u);
  EXPECT_EQ(Extension()->FrameSenderUsers, 2);
  Changed(0, {10, 10, 20, 20});
  WaitFor(Update(7, {0, 0, 80, 32}));
}

TEST_F(FrameSenderTest, PowerMessagesAndTheFullPictureAfterPowerOn) {
  SetMode(0, 96, 64, 32);
  ASSERT_TRUE(Start(0));
  Changed(0, {0, 0, 96, 64});  // the thread is past its start once this is sent
  const size_t first = WaitFor(Update(7, {0, 0, 96, 64}));
  SetPower(0, false);
  const size_t off = WaitFor(Of(TDGT_DISPLAY_POWER, 7), first + 1);
  EXPECT_EQ(messages_[off].header[TdgtPowerOnAt], 0);
  SetPower(0, true);
  const size_t on = WaitFor(Of(TDGT_DISPLAY_POWER, 7), off + 1);
  EXPECT_EQ(messages_[on].header[TdgtPowerOnAt], 1);
  const size_t full = WaitFor(Of(TDGT_FRAME_UPDATE, 7), on + 1);
  EXPECT_EQ(full, on + 1);
  const Message& update = messages_[full];
  EXPECT_EQ(update.Region(), (FRAME_RECT{0, 0, 96, 64}));
  EXPECT_EQ(update.Code(), TDGT_PIXEL_RGB24);
  EXPECT_EQ(update.Pixels(), Pixels24(0, {0, 0, 96, 64}));
}

// With JPEG on, every changed region goes out as JPEG and the picture after a second of quiet
// once, raw; a region lower than 8 rows cannot be encoded and goes out raw.
TEST_F(FrameSenderTest, JpegForChangesAndOneRawFullResend) {
  platform::PlatformClock::SetTimeScale(20.0);
  SetCompression(true);
  SetMode(0, 160, 120, 32);
  ASSERT_TRUE(Start(0));
  Changed(0, {100, 50, 110, 60});
  const size_t change = WaitFor(Update(7, {32, 48, 112, 64}));
  {
    const Message& jpeg = messages_[change];
    EXPECT_EQ(jpeg.Code(), TDGT_PIXEL_JPEG);
    ULONG width = 0, height = 0;
    EXPECT_FALSE(DecodeJpeg(jpeg, &width, &height).empty());
    EXPECT_EQ(width, 80u);
    EXPECT_EQ(height, 16u);
  }
  const size_t full = WaitFor(Update(7, {0, 0, 160, 120}), change + 1);
  EXPECT_EQ(messages_[full].Code(), TDGT_PIXEL_RGB24);
  EXPECT_EQ(messages_[full].Length(), 160u * 120 * 3);

  // Three more seconds of quiet send nothing more.
  const ULONGLONG until = KeQueryInterruptTime() + 30'000'000ULL;
  ASSERT_TRUE(WaitUntil([&] { return KeQueryInterruptTime() > until; }));
  EXPECT_EQ(Messages().size(), full + 1);

  SetMode(1, 64, 6, 32);
  ASSERT_TRUE(Start(1));
  Changed(1, {0, 0, 64, 6});
  const size_t flat = WaitFor(Update(8, {0, 0, 64, 6}));
  EXPECT_EQ(messages_[flat].Code(), TDGT_PIXEL_RGB24);
}

// The pointer is composed into the JPEG picture of a region under it: a 32 x 32 opaque block of one
// colour over the gradient, decoded by libjpeg, matches the surface with the block drawn in within
// 8 per channel inside the block, 4 pixels from its edges, and within 2 on average over the whole
// picture (quality 75, 4:2:0).
TEST_F(FrameSenderTest, ThePointerIsInTheJpegPictureOfARegionUnderIt) {
  SetCompression(true);
  SetMode(0, 160, 120, 32);
  constexpr ULONG kSide = 32, kX = 48, kY = 32;
  constexpr ULONG kColour = 0xFFF0E020;  // alpha 0xFF, R 0xF0, G 0xE0, B 0x20
  std::vector<ULONG> image(kSide * kSide, kColour);
  ASSERT_TRUE(Client(0).SetPointerShape(TDBUS_POINTER_SHAPE{TDBUS_POINTER_NEW_SHAPE | TDBUS_POINTER_SHOW,
                                                            TDBUS_POINTER_ALPHA, kSide, kSide, kX, kY, 0, 0, nullptr,
                                                            0, 0, image.data(), 0, kSide * 4}));
  ASSERT_TRUE(Start(0));
  const size_t drawn = WaitFor(Update(7, {kX, kY, kX + kSide, kY + kSide}));
  Changed(0, {0, 0, 160, 120});
  const size_t picture = WaitFor(
      [](const Message& m) { return Update(7, {0, 0, 160, 120})(m) && m.Code() == TDGT_PIXEL_JPEG; }, drawn + 1);
  ULONG width = 0, height = 0;
  const std::vector<uint8_t> decoded = DecodeJpeg(messages_[picture], &width, &height);
  ASSERT_EQ(width, 160u);
  ASSERT_EQ(height, 120u);

  std::vector<uint8_t> expected = Pixels24(0, {0, 0, 160, 120});
  for (ULONG y = kY; y < kY + kSide; ++y)
    for (ULONG x = kX; x < kX + kSide; ++x)
      for (ULONG k = 0; k < 3; ++k) expected[(y * 160 + x) * 3 + k] = static_cast<uint8_t>(((kColour >> (8 * k)) & 0xFF) * 255 >> 8);
  // The worst error inside the block (away from its edges, where the colour step rings) and the
  // mean error over the whole picture.
  int worstInside = 0;
  long total = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const int error = std::abs(decoded[i] - expected[i]);
    const ULONG x = static_cast<ULONG>(i / 3 % 160), y = static_cast<ULONG>(i / 3 / 160);
    if (x >= kX + 4 && x < kX + kSide - 4 && y >= kY + 4 && y < kY + kSide - 4) worstInside = std::max(worstInside, error);
    total += error;
  }
  EXPECT_LE(worstInside, 8);
  EXPECT_LE(static_cast<double>(total) / static_cast<double>(expected.size()), 2.0);
}

// The throughput limiter on a SuperSpeed link: after each region sent, the bytes over the time the
// send took are compared with ThroughPut (MB/s); above it, or when no time passed at all, the next
// region goes out raw, until a send is measured within the limit again. The platform clock is
// first made to crawl (no time passes during a send), then to run ten times fast (a send of a
// picture takes far longer than the 9 units of 100 ns that keep it within the limit, and far less
// than the 10 s a transfer may take).
// With ThroughPut 0xFFFF nothing is measured and JPEG depends on EnableJpeg alone.
struct ThroughputCase {
  ULONG throughPut;
  UCHAR codes[4];  // of the four changes below
};

class ThroughputTest : public FrameSenderTest, public ::testing::WithParamInterface<ThroughputCase> {};

TEST_P(ThroughputTest, ARegionSentTooFastTurnsJpegOffForTheNext) {
  const ThroughputCase& c = GetParam();
  ASSERT_EQ(Extension()->UsbSpeed, 2u);
  SetCompression(true, c.throughPut);
  SetMode(0, 160, 120, 32);
  ASSERT_TRUE(Start(0));
  platform::PlatformClock::SetTimeScale(1e-9);
  const FRAME_RECT changes[4][2] = {{{10, 10, 20, 20}, {0, 0, 80, 32}},
                                    {{10, 40, 20, 50}, {0, 32, 80, 64}},
                                    {{10, 72, 20, 82}, {0, 64, 80, 96}},
                                    {{100, 10, 110, 20}, {32, 0, 112, 32}}};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    if (i == 3) {
      // Time runs again: the power-on picture is sent (raw or JPEG) and measured within the limit.
      platform::PlatformClock::SetTimeScale(10.0);
      SetPower(0, true);
      const size_t on = WaitFor(Of(TDGT_DISPLAY_POWER, 7), at);
      at = WaitFor(Update(7, {0, 0, 160, 120}), on + 1) + 1;
    }
    Changed(0, changes[i][0]);
    at = WaitFor(Update(7, changes[i][1]), at);
    EXPECT_EQ(messages_[at].Code(), c.codes[i]);
    ++at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ThroughputTest,
    ::testing::Values(ThroughputCase{0xFFFE, {TDGT_PIXEL_JPEG, TDGT_PIXEL_RGB24, TDGT_PIXEL_RGB24, TDGT_PIXEL_JPEG}},
                      ThroughputCase{kNoLimit, {TDGT_PIXEL_JPEG, TDGT_PIXEL_JPEG, TDGT_PIXEL_JPEG, TDGT_PIXEL_JPEG}}));

// A small region after a larger one: the bytes after its payload are zeros, not what the staging
// buffer held before.
TEST_F(FrameSenderTest, PaddingAfterAPayloadIsZeros) {
  SetMode(0, 320, 240, 32);
  ASSERT_TRUE(Start(0));
  Changed(0, {0, 0, 320, 240});
  const size_t large = WaitFor(Update(7, {0, 0, 320, 240}));
  Changed(0, {100, 100, 110, 110});  // 80 x 16 pixels: 3840 bytes, padded to 4096
  const Message small = messages_[WaitFor(Update(7, {32, 96, 112, 112}), large + 1)];
  EXPECT_EQ(small.Length(), 3840u);
  ASSERT_EQ(small.payload.size(), 4096u);
  EXPECT_EQ(small.Pixels(), Pixels24(0, {32, 96, 112, 112}));
  EXPECT_EQ(std::vector<uint8_t>(small.payload.begin() + 3840, small.payload.end()), std::vector<uint8_t>(256, 0));
}

TEST_F(FrameSenderTest, RotatedDisplaySendsTheTurnedRegion) {
  SetMode(0, 1080, 1920, 32, 1);
  ASSERT_TRUE(Start(0));
  Changed(0, {0, 0, 64, 16});
  const Message update = messages_[WaitFor(Update(7, {1904, 0, 1920, 64}))];
  EXPECT_EQ(update.Code(), TDGT_PIXEL_RGB24);
  ASSERT_EQ(update.Length(), 16u * 64 * 3);
  // Output pixel (i, r) shows surface pixel (r, 15 - i).
  for (ULONG r = 0; r < 64; ++r)
    for (ULONG i = 0; i < 16; ++i) {
      const uint8_t* p = &update.payload[(r * 16 + i) * 3];
      ASSERT_EQ(p[0], r) << i << "," << r;
      ASSERT_EQ(p[1], 15 - i) << i << "," << r;
      ASSERT_EQ(p[2], 0x40);
    }
}

TEST_F(FrameSenderTest, SixteenBitSurfaceSendsFiveSixFive) {
  SetMode(0, 128, 64, 16);
  ASSERT_TRUE(Start(0));
  Changed(0, {64, 16, 128, 32});
  const Message update = messages_[WaitFor(Update(7, {48, 0, 128, 32}))];
  EXPECT_EQ(update.Code(), TDGT_PIXEL_RGB565);
  ASSERT_EQ(update.Length(), 80u * 32 * 2);
  EXPECT_EQ(Get32(update.header, TdgtRegionOffsetAt), 48u * 2);
  for (ULONG y = 0; y < 32; ++y)
    for (ULONG x = 0; x < 80; ++x)
      ASSERT_EQ(Get16(update.payload, (y * 80 + x) * 2), static_cast<USHORT>((48 + x) * 7 + y * 131)) << x << "," << y;
}

// A mode set above PASSIVE_LEVEL while the sender is stopped cannot wait for its transfer there:
// a work item sends it.
TEST_F(FrameSenderTest, ModeSetAtDispatchLevelIsSentFromAWorkItem) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  SetMode(0, 160, 120, 32, 3);
  KeLowerIrql(old);
  const size_t mode = WaitFor(Of(TDGT_MODE_SET, 7));
  EXPECT_EQ(messages_[mode].header[TdgtModeRotationAt], 3);
}

// The pointer is drawn into the region under it (at least 32 x 32 where the display allows it),
// erased where it was when it moves, and erased when it is hidden.
TEST_F(FrameSenderTest, PointerIsDrawnMovedAndErased) {
  SetMode(0, 160, 120, 32);
  SetPointer(0, 100, 50);
  ASSERT_TRUE(Start(0));
  const FRAME_RECT under{70, 20, 102, 52};
  const size_t drawn = WaitFor(Update(7, under));
  std::vector<uint8_t> expected = Pixels24(0, under);
  for (ULONG index : {30u * 32 + 30, 31u * 32 + 31})
    for (ULONG k = 0; k < 3; ++k) expected[index * 3 + k] ^= 0xFF;
  EXPECT_EQ(messages_[drawn].Pixels(), expected);

  SetPointer(0, 10, 10, TDBUS_POINTER_SHOW);
  const size_t erased = WaitFor(Update(7, under), drawn + 1);
  EXPECT_EQ(messages_[erased].Pixels(), Pixels24(0, under));
  const FRAME_RECT corner{0, 0, 12, 12};
  const size_t moved = WaitFor(Update(7, corner), erased + 1);
  expected = Pixels24(0, corner);
  for (ULONG index : {10u * 12 + 10, 11u * 12 + 11})
    for (ULONG k = 0; k < 3; ++k) expected[index * 3 + k] ^= 0xFF;
  EXPECT_EQ(messages_[moved].Pixels(), expected);

  SetPointer(0, 0, 0, TDBUS_POINTER_HIDE);
  const size_t hidden = WaitFor(Update(7, corner), moved + 1);
  EXPECT_EQ(messages_[hidden].Pixels(), Pixels24(0, corner));
  EXPECT_TRUE(WaitUntil([&] { return !Slot(0).CursorShown; }));
}

// A send that fails (the far end stalls the header) sets ErrorCode bit 0x2, saved in the registry,
// and skips the payload; the pipe is reset and the next change goes through.
TEST_F(FrameSenderTest, AFailedSendSetsErrorBit2AndSkipsThePayload) {
  SetMode(0, 160, 120, 32);
  ASSERT_TRUE(Start(0));
  const size_t before = WaitForMessages(1).size();
  ASSERT_EQ(Extension()->ErrorCode & 0x2, 0);
  Device().Halt(0x01);
  Changed(0, {10, 10, 20, 20});
  ASSERT_TRUE(WaitUntil([&] { return (Extension()->ErrorCode & 0x2) != 0; }));
  Changed(0, {100, 50, 110, 60});
  WaitFor(Update(7, {32, 48, 112, 64}), before);
  for (size_t i = before; i < messages_.size(); ++i) EXPECT_NE(messages_[i].Region(), (FRAME_RECT{0, 0, 80, 32}));
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<UCHAR> saved = InstanceValue(u"ErrorCode");
    return saved.size() == 4 && (saved[0] & 0x2) != 0;
  }));
}

// A failed send recovers data channel 0's OUT pipe as a failed write on a data channel does: the
// halted pipe is reset and the bridge restarts endpoint 0x01 (0x200 into register 0x32C).
using FrameRecoveryTest = WithBridgeEndpoint<FrameSenderTest>;

TEST_F(FrameRecoveryTest, AFailedSendResetsThePipeAndRestartsTheBridgesEndpoint) {
  SetMode(0, 160, 120, 32);
  ASSERT_TRUE(Start(0));
  WaitForMessages(1);
  Device().Halt(0x01);
  Changed(0, {10, 10, 20, 20});
  ASSERT_TRUE(WaitUntil([&] { return (Extension()->ErrorCode & 0x2) != 0; }));
  EXPECT_TRUE(Device().WaitForRequest("02 01 0000 0001"));
  ASSERT_TRUE(Device().WaitForOutPackets(0x0D, 1));
  EXPECT_EQ(Device().OutPackets(0x0D),
            (std::vector<std::vector<uint8_t>>{{0x5F, 0x00, 0x2C, 0x03, 0x00, 0x02, 0x00, 0x00}}));
}

// A message has 10 s in all, not 10 s a piece: a payload of two pieces that take 6 s each times out
// in its second piece, and the send counts as failed.
TEST_F(FrameSenderTest, AMessageWhosePiecesTogetherTakeMoreThanTenSecondsTimesOut) {
  platform::PlatformClock::SetTimeScale(10.0);
  constexpr LONG kWidth = 1024, kHeight = 400;
  SetMode(0, kWidth, kHeight, 32);
  ASSERT_TRUE(Start(0));
  // The whole picture once, after a second of quiet; then nothing until the next change.
  WaitFor(Update(7, {0, 0, kWidth, kHeight}));
  const ULONG piece = Extension()->MaxTransferSize;
  ASSERT_LT(piece, TdgtPaddedLength(kWidth * kHeight * 3)) << "the payload takes two pieces";
  ASSERT_EQ(Extension()->ErrorCode & 0x2, 0);
  platform::DebugLog::Clear();
  USBD_PIPE_HANDLE pipe = Extension()->Pipes[PipeOut01];
  ClearSentUrbs();
  DelayTransfers(pipe, kTdgtUnit + 1, std::chrono::seconds(6));
  Changed(0, {0, 0, kWidth, kHeight});
  ASSERT_TRUE(WaitUntil([&] { return (Extension()->ErrorCode & 0x2) != 0; }));
  DelayTransfers(pipe, 0, {});
  EXPECT_TRUE(platform::DebugLog::Contains("PLX_UsbDoDataTransfer: timeout\n"));
  std::vector<ULONG> lengths = TransferLengths(pipe);
  ASSERT_GE(lengths.size(), 2u);
  EXPECT_EQ(lengths[0], kTdgtUnit) << "the header goes at once";
  EXPECT_EQ(lengths[1], piece);
}

// The device leaves while a region larger than one staging buffer is being sent: the transfer in
// flight fails with the device gone, the rest of the region is not attempted, and the sender ends
// with the surprise removal.
TEST_F(FrameSenderTest, ADeviceThatLeavesEndsTheRegionAndTheSender) {
  // 1024 x 2561 pixels do not fit one 10 MB staging buffer at 4 bytes a pixel: two pieces.
  SetMode(0, 1024, 2561, 32);
  ASSERT_TRUE(Start(0));
  WaitForMessages(1);
  Device().Port().InjectHang(0x01);
  ClearSentUrbs();
  Changed(0, {0, 0, 1024, 2561});
  USBD_PIPE_HANDLE pipe = Extension()->Pipes[PipeOut01];
  ASSERT_TRUE(WaitForTransfers(pipe, 1));
  Device().Port().InjectDeviceGone();
  EXPECT_TRUE(WaitUntil([&] { return Extension()->DeviceGone != FALSE; }));
  EXPECT_TRUE(WaitUntil([&] { return ThreadEnded(); }));
  EXPECT_EQ(TransferLengths(pipe), std::vector<ULONG>{kTdgtUnit}) << "only the first piece's header";
}

// Once a transfer has reported the device gone, nothing more goes down the frame pipe: a mode set
// fails at once (and is counted as a failed send).
TEST_F(FrameSenderTest, AfterTheDeviceWasReportedGoneNothingMoreIsSent) {
  Extension()->DeviceGone = TRUE;  // as a transfer that found the device gone leaves it
  ClearSentUrbs();
  SetMode(0, 160, 120, 32);
  EXPECT_TRUE(WaitUntil([&] { return (Extension()->ErrorCode & 0x2) != 0; }));
  EXPECT_TRUE(TransferLengths(Extension()->Pipes[PipeOut01]).empty());
}

}  // namespace
}  // namespace tdbus::testing
