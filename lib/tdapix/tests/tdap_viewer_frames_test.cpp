// A viewer fed by the frame reader from a scripted "DmaSet0", as the bus driver writes it: mode
// sets that switch the monitor (or centre the picture in a larger mode, or find no mode), power
// off and on, raw and JPEG regions that reach the window or are dropped as their payload says,
// and payloads the reader does not keep taken off the channel so that the next message is read
// right. What the window shows is read back from its surface.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "lib/tdapix/tdap_frame_buffers.h"
#include "lib/tdapix/tdap_frame_reader.h"
#include "lib/tdapix/tdap_region_queue.h"
#include "lib/tdapix/tdap_slave_graphic.h"
#include "lib/tdapix/tdap_viewer_window.h"
#include "lib/tdapix/tdap_virtual_display.h"
#include "lib/tdapix/tests/answering_channel.h"
#include "lib/tdapix/tests/library_on_link_device.h"
#include "lib/tdapix/tests/two_monitors.h"
#include "lib/tdapix/tests/window_thread.h"
#include "platform/machine/screenshot.h"
#include "platform/win32/user32/display_model.h"
#include "testkit/condition_poll.h"

#define XMD_H
#include <jpeglib.h>
#undef XMD_H

namespace {

namespace user32 = platform::win32::user32;

constexpr ULONG kDisplayId = 1;
constexpr auto kFrameDeadline = std::chrono::seconds(10);
const std::vector<TDBUS_DISPLAY_MODE> kListed = {{1024, 768, 32, 60}, {1280, 1024, 32, 60}};

void Put16(std::vector<BYTE>& m, size_t at, ULONG v) {
  m[at] = static_cast<BYTE>(v);
  m[at + 1] = static_cast<BYTE>(v >> 8);
}
void Put32(std::vector<BYTE>& m, size_t at, ULONG v) {
  Put16(m, at, v & 0xFFFF);
  Put16(m, at + 2, v >> 16);
}

std::vector<BYTE> Header(USHORT type, ULONG displayId = kDisplayId) {
  std::vector<BYTE> m(1024, 0);
  std::memcpy(m.data(), "TDgt", 4);
  Put16(m, 4, type);
  Put32(m, 6, displayId);
  return m;
}

// The bus driver's mode set: offset 16 holds the pitch, the rotation is 0..3.
std::vector<BYTE> ModeSet(USHORT width, USHORT height, BYTE rotation = 0, USHORT pitch = 1) {
  std::vector<BYTE> m = Header(1);
  Put16(m, 10, width);
  Put16(m, 12, height);
  Put16(m, 14, 32);
  Put16(m, 16, pitch == 1 ? width * 4 : pitch);
  m[18] = rotation;
  return m;
}

std::vector<BYTE> Power(bool on) {
  std::vector<BYTE> m = Header(2);
  m[10] = on ? 1 : 0;
  return m;
}

struct Region {
  USHORT x, y, width, height;
};

std::vector<BYTE> FrameUpdate(BYTE code, const Region& r, ULONG length, ULONG displayId = kDisplayId) {
  std::vector<BYTE> m = Header(3, displayId);
  m[10] = code;
  Put16(m, 14, r.x);
  Put16(m, 16, r.y);
  Put16(m, 18, r.width);
  Put16(m, 20, r.height);
  Put16(m, 24, r.width);
  Put16(m, 26, r.height);
  Put32(m, 28, length);
  Put32(m, 32, length);
  return m;
}

std::vector<BYTE> Padded(std::vector<BYTE> payload) {
  payload.resize((payload.size() + 1023) / 1024 * 1024, 0);
  return payload;
}

// A picture whose every pixel differs from its neighbours: rows that land one off show.
uint32_t PatternAt(int c, int r, int seed) {
  return static_cast<uint32_t>((seed * 40 + 30) & 0xFF) << 16 | static_cast<uint32_t>((r * 5 + seed) & 0xFF) << 8 |
         static_cast<uint32_t>((c * 7 + seed) & 0xFF);
}

std::vector<BYTE> RawPixels(int width, int height, int seed) {
  std::vector<BYTE> bytes;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const uint32_t p = PatternAt(c, r, seed);
      bytes.push_back(static_cast<BYTE>(p));
      bytes.push_back(static_cast<BYTE>(p >> 8));
      bytes.push_back(static_cast<BYTE>(p >> 16));
    }
  }
  return bytes;
}

struct JpegFailure {
  jpeg_error_mgr errors;
  std::jmp_buf jump;
};
[[noreturn]] void Jump(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

// Bare libjpeg-turbo, as the bus driver encodes: quality 75, 4:2:0.
std::vector<BYTE> EncodeJpeg(const std::vector<BYTE>& bgr, int width, int height) {
  jpeg_compress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.errors);
  failure.errors.error_exit = Jump;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<BYTE> jpeg;
  if (setjmp(failure.jump) == 0) {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = const_cast<BYTE*>(bgr.data()) + static_cast<size_t>(info.next_scanline) * width * 3;
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg.assign(out, out + size);
  }
  jpeg_destroy_compress(&info);
  std::free(out);
  return jpeg;
}

// Bare libjpeg-turbo's decode as 0x00RRGGBB pixels.
std::vector<uint32_t> DecodeJpegBare(const std::vector<BYTE>& jpeg) {
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.errors);
  failure.errors.error_exit = Jump;
  std::vector<uint32_t> pixels;
  if (setjmp(failure.jump) == 0) {
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    std::vector<BYTE> row(info.output_width * 3);
    while (info.output_scanline < info.output_height) {
      JSAMPROW at = row.data();
      jpeg_read_scanlines(&info, &at, 1);
      for (size_t c = 0; c < info.output_width; ++c)
        pixels.push_back(static_cast<uint32_t>(row[c * 3 + 2]) << 16 | row[c * 3 + 1] << 8 | row[c * 3]);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return pixels;
}

// The pattern of `seed` over `r` at (dx, dy) of the window.
bool ShowsPattern(const platform::machine::ScreenImage& image, const Region& r, int seed, int dx, int dy) {
  if (image.width < dx + r.x + r.width || image.height < dy + r.y + r.height) return false;
  for (int row = 0; row < r.height; ++row)
    for (int c = 0; c < r.width; ++c)
      if (image.At(dx + r.x + c, dy + r.y + row) != PatternAt(c, row, seed)) return false;
  return true;
}

// The frame owner of the tests: one viewer for display 1, announced with the listed modes.
class OneViewer final : public tdap::TdFrameViewers {
 public:
  ITandorVirtualDisplay* viewer = nullptr;
  ITandorVirtualDisplay* ViewerFor(ULONG displayId, std::vector<TDBUS_DISPLAY_MODE>* modes) override {
    if (displayId != kDisplayId || viewer == nullptr) return nullptr;
    if (modes != nullptr) *modes = kListed;
    viewer->AddRef();
    return viewer;
  }
};

class TdapViewerFramesTest : public tdap_test::LibraryOnLinkDevice {
 protected:
  void PrepareComputer() override { user32::DisplayModel::OfComputer().Reset(tdap_test::TwoMonitors()); }
  void SetUp() override {
    LibraryOnLinkDevice::SetUp();
    ASSERT_EQ(tdap::RegisterViewerClass(platform::win32::ProgramModule(), tdap::SettingsPath()), S_OK);
    tdap::SetViewerScale(Scale(), Scale());
    m_thread = std::make_unique<tdap_test::WindowThread>();
    // The second monitor: 1280 x 1024 right of the primary, "\\.\DISPLAY2".
    const TdViewerPlacement placement{{1280, 1024, 32, 60, 1, 0}, 1920, 0};
    m_owner.viewer = m_thread->Run<ITandorVirtualDisplay*>([&] {
      ITandorVirtualDisplay* viewer = nullptr;
      CreateTandorVirtualDisplay(&viewer, nullptr, nullptr, 2, u"\\\\.\\DISPLAY2", &placement, kListed.data(),
                                 static_cast<ULONG>(kListed.size()));
      return viewer;
    });
    ASSERT_NE(m_owner.viewer, nullptr);
    m_window = FindWindowW(u"Tandor Virtual Display", u"Tandor Virtual Display 2");
    m_reader = std::make_unique<tdap::TdFrameReader>(&m_owner);
    ASSERT_EQ(m_reader->Start(m_devicePath.c_str(), 0x10000, 0x10000), S_OK);
  }
  void TearDown() override {
    m_reader.reset();
    ITandorVirtualDisplay* viewer = m_owner.viewer;
    m_owner.viewer = nullptr;
    if (viewer != nullptr) m_thread->Run<ULONG>([viewer] { return viewer->Release(); });
    m_thread.reset();
    tdap::UnregisterViewerClass();
    tdap::SetViewerScale(1.0f, 1.0f);
    LibraryOnLinkDevice::TearDown();
    user32::DisplayModel::OfComputer().Reset(user32::DefaultDisplaySetup());
  }

  virtual float Scale() const { return 1.0f; }

  void Send(const std::vector<BYTE>& message, const std::vector<BYTE>& payload = {}) {
    m_link->SendsFrames(message);
    if (!payload.empty()) m_link->SendsFrames(Padded(payload));
  }
  void SendRaw(const Region& r, int seed) {
    const std::vector<BYTE> pixels = RawPixels(r.width, r.height, seed);
    Send(FrameUpdate(1, r, static_cast<ULONG>(pixels.size())), pixels);
  }
  // The picture the window shows once it is placed.
  platform::machine::ScreenImage Shown() {
    platform::machine::ScreenImage image;
    platform::machine::CaptureWindow(m_window, &image);
    return image;
  }
  bool AwaitPattern(const Region& r, int seed, int dx = 0, int dy = 0) {
    return tdlink::testing::PollUntil([&] { return ShowsPattern(Shown(), r, seed, dx, dy); }, kFrameDeadline);
  }
  bool Black(const platform::machine::ScreenImage& image, const Region& r, int dx = 0, int dy = 0) {
    for (int row = 0; row < r.height; ++row)
      for (int c = 0; c < r.width; ++c)
        if (image.At(dx + r.x + c, dy + r.y + row) != 0) return false;
    return true;
  }
  static user32::DisplayMode MonitorMode() {
    return user32::DisplayModel::OfComputer().Snapshot().monitors.at(1).now.mode;
  }
  bool AwaitWindowSize(LONG width, LONG height, LONG left = 1920) {
    return tdlink::testing::PollUntil(
        [&] {
          RECT rect{};
          GetWindowRect(m_window, &rect);
          return IsWindowVisible(m_window) && rect.left == left && rect.right - rect.left == width &&
                 rect.bottom - rect.top == height;
        },
        kFrameDeadline);
  }
  // The monitor in the peer's 1280 x 1024 and a first picture shown.
  void ShowFirstPicture() {
    Send(ModeSet(1280, 1024));
    ASSERT_TRUE(AwaitWindowSize(1280, 1024));
    SendRaw({0, 0, 64, 32}, 1);
    ASSERT_TRUE(AwaitPattern({0, 0, 64, 32}, 1));
  }

  OneViewer m_owner;
  std::unique_ptr<tdap_test::WindowThread> m_thread;
  std::unique_ptr<tdap::TdFrameReader> m_reader;
  HWND m_window = nullptr;
};

TEST_F(TdapViewerFramesTest, AModeSetSwitchesTheMonitorOrCentresThePictureInTheSmallestLargerListedMode) {
  const struct {
    const char* name;
    USHORT width, height;
    BYTE rotation;
    USHORT pitch;  // 1: width x 4
    user32::DisplayMode monitor;
    int dx, dy;  // where the peer's (0, 0) lands in the window
  } cases[] = {
      {"listed", 1024, 768, 0, 1, {1024, 768, 32, 60}, 0, 0},
      {"a larger listed one", 800, 600, 0, 1, {1024, 768, 32, 60}, 112, 84},
      {"half a turn", 1024, 768, 2, 1, {1024, 768, 32, 60}, 0, 0},
      {"a quarter turn: turned pixels, 768 x 1024", 1024, 768, 1, 1, {1280, 1024, 32, 60}, 256, 0},
      {"three quarters", 1024, 768, 3, 1, {1280, 1024, 32, 60}, 256, 0},
      {"a rotation byte above 3 is none", 1024, 768, 7, 1, {1024, 768, 32, 60}, 0, 0},
      {"no pitch: the refresh is the listed mode's", 1280, 1024, 0, 0, {1280, 1024, 32, 60}, 0, 0},
  };
  int seed = 10;
  for (const auto& c : cases) {
    Send(ModeSet(c.width, c.height, c.rotation, c.pitch));
    EXPECT_TRUE(AwaitWindowSize(c.monitor.width, c.monitor.height)) << c.name;
    EXPECT_EQ(MonitorMode(), c.monitor) << c.name;
    SendRaw({0, 0, 48, 16}, ++seed);
    EXPECT_TRUE(AwaitPattern({0, 0, 48, 16}, seed, c.dx, c.dy)) << c.name;
  }
}

TEST_F(TdapViewerFramesTest, ACentredPictureHasABlackBorderAndNothingOfTheLargerFrameBefore) {
  Send(ModeSet(1024, 768));
  ASSERT_TRUE(AwaitWindowSize(1024, 768));
  SendRaw({0, 0, 48, 16}, 1);
  SendRaw({850, 500, 48, 16}, 2);  // outside the 800 x 600 that comes next
  ASSERT_TRUE(AwaitPattern({850, 500, 48, 16}, 2));
  ASSERT_TRUE(ShowsPattern(Shown(), {0, 0, 48, 16}, 1, 0, 0));
  Send(ModeSet(800, 600));
  SendRaw({0, 0, 48, 16}, 3);
  ASSERT_TRUE(AwaitPattern({0, 0, 48, 16}, 3, 112, 84));
  const platform::machine::ScreenImage image = Shown();
  EXPECT_TRUE(Black(image, {0, 0, 48, 16}));
  EXPECT_TRUE(Black(image, {850, 500, 48, 16}, 112, 84));
}

// The peer's picture in its new mode may come in before the window's thread has switched the
// monitor to it: what came is shown once it has, whether the frame's rows grew or shrank.
TEST_F(TdapViewerFramesTest, RegionsThatComeBeforeTheMonitorTakesThePeersNewModeAreShownInIt) {
  Send(ModeSet(1024, 768));
  ASSERT_TRUE(AwaitWindowSize(1024, 768));
  const struct {
    USHORT width, height;
  } next[] = {{1280, 1024}, {1024, 768}};  // longer rows, then shorter ones
  int seed = 70;
  for (const auto& mode : next) {
    // The window's thread is held until the mode set and a region of the new picture are read.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_thread->Post([released] { released.wait(); });
    Send(ModeSet(mode.width, mode.height));
    SendRaw({40, 300, 64, 32}, ++seed);
    ASSERT_TRUE(m_link->WaitForFramesTaken());
    release.set_value();
    EXPECT_TRUE(AwaitWindowSize(mode.width, mode.height)) << mode.width;
    EXPECT_TRUE(AwaitPattern({40, 300, 64, 32}, seed)) << mode.width;
  }
}

TEST_F(TdapViewerFramesTest, AModeNoListedModeHoldsKeepsTheFrameBufferButPaintsNothingUntilOneDoes) {
  ShowFirstPicture();
  Send(ModeSet(1600, 1200));
  SendRaw({0, 64, 64, 32}, 2);
  SendRaw({128, 64, 64, 32}, 3);
  ASSERT_TRUE(m_link->WaitForFramesTaken());
  // A paint of these would have come before what the window's thread does next.
  m_thread->Run<int>([] { return 0; });
  EXPECT_EQ(MonitorMode(), (user32::DisplayMode{1280, 1024, 32, 60}));
  const platform::machine::ScreenImage image = Shown();
  EXPECT_TRUE(Black(image, {0, 64, 64, 32}));
  EXPECT_TRUE(Black(image, {128, 64, 64, 32}));
  // The peer comes back to a mode the monitor has: the next frame shows.
  Send(ModeSet(1280, 1024));
  SendRaw({0, 128, 64, 32}, 4);
  EXPECT_TRUE(AwaitPattern({0, 128, 64, 32}, 4));
}

TEST_F(TdapViewerFramesTest, RegionsAreCopiedOnlyWithinTheModeAndWhenTheirRowsLieInsideThePayload) {
  ShowFirstPicture();
  const Region r{0, 100, 16, 16};  // 768 bytes of rows
  const struct {
    const char* name;
    Region region;
    ULONG length;
    ULONG payloadBytes;  // what follows on the channel (0: nothing)
    USHORT stride;       // 0: width x 3
    bool shown;
  } cases[] = {
      {"payload length 0: no payload", r, 0, 0, 0, false},
      {"payload length 1", r, 1, 1, 0, false},
      {"one byte short", r, 767, 767, 0, false},
      {"exact", r, 768, 768, 0, true},
      {"3000 bytes", r, 3000, 3000, 0, true},
      {"a stride below three bytes a pixel", r, 768, 768, 45, false},
      {"rows with a longer stride that fit", {0, 100, 16, 2}, 2 * 60, 2 * 60, 60, true},
      {"rows with a longer stride past the end", {0, 100, 16, 2}, 2 * 60 - 13, 2 * 60 - 13, 60, false},
      {"right of the mode", {1280, 100, 16, 16}, 768, 768, 0, false},
      {"below the mode", {0, 1024, 16, 16}, 768, 768, 0, false},
  };
  int seed = 20;
  USHORT x = 0;
  for (const auto& c : cases) {
    ++seed;
    Region region = c.region;
    if (region.x < 1280) region.x = x;
    std::vector<BYTE> payload(c.payloadBytes, 0);
    const USHORT stride = c.stride != 0 ? c.stride : static_cast<USHORT>(region.width * 3);
    const std::vector<BYTE> pixels = RawPixels(region.width, region.height, seed);
    for (int row = 0; row < region.height; ++row)
      for (int b = 0; b < region.width * 3; ++b)
        if (static_cast<size_t>(row * stride + b) < payload.size()) payload[row * stride + b] = pixels[row * region.width * 3 + b];
    std::vector<BYTE> message = FrameUpdate(1, region, c.length);
    Put16(message, 22, c.stride);
    Send(message, payload);
    // The next frame is read right whatever became of this one.
    const Region next{x, 200, 16, 16};
    SendRaw(next, seed + 100);
    EXPECT_TRUE(AwaitPattern(next, seed + 100)) << c.name;
    const Region seen = region;
    if (region.x < 1280 && region.y < 1024) {
      const platform::machine::ScreenImage image = Shown();
      EXPECT_EQ(ShowsPattern(image, seen, seed, 0, 0), c.shown) << c.name;
      if (!c.shown) {
        EXPECT_TRUE(Black(image, seen)) << c.name;
      }
    }
    x = static_cast<USHORT>(x + 32);
  }
  // A region over the right edge shows its part within the mode.
  SendRaw({1264, 300, 32, 16}, 7);
  EXPECT_TRUE(AwaitPattern({1264, 300, 16, 16}, 7));
}

TEST_F(TdapViewerFramesTest, AJpegRegionShowsWhatBareLibjpegDecodesAndABrokenOneIsDropped) {
  ShowFirstPicture();
  const std::vector<BYTE> jpeg = EncodeJpeg(RawPixels(64, 48, 5), 64, 48);
  ASSERT_FALSE(jpeg.empty());
  const std::vector<uint32_t> bare = DecodeJpegBare(jpeg);
  ASSERT_EQ(bare.size(), 64u * 48u);
  std::vector<BYTE> twelveBit = jpeg;  // the frame header's sample precision made 12
  for (size_t i = 0; i + 4 < twelveBit.size(); ++i) {
    if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
      twelveBit[i + 4] = 12;
      break;
    }
  }
  std::vector<BYTE> garbage(3000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<BYTE>(i * 31 + 7);
  const struct {
    const char* name;
    std::vector<BYTE> bytes;
    USHORT width, height;
  } broken[] = {
      {"of another size", jpeg, 32, 48},
      {"truncated", std::vector<BYTE>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), 64, 48},
      {"with a 12-bit header", twelveBit, 64, 48},
      {"garbage", garbage, 64, 48},
  };
  int seed = 40;
  for (const auto& c : broken) {
    Send(FrameUpdate(0x80, {200, 200, c.width, c.height}, static_cast<ULONG>(c.bytes.size())), c.bytes);
    SendRaw({0, 400, 16, 16}, ++seed);
    EXPECT_TRUE(AwaitPattern({0, 400, 16, 16}, seed)) << c.name;
    EXPECT_TRUE(Black(Shown(), {200, 200, 64, 48})) << c.name;
  }
  Send(FrameUpdate(0x80, {200, 200, 64, 48}, static_cast<ULONG>(jpeg.size())), jpeg);
  EXPECT_TRUE(tdlink::testing::PollUntil(
      [&] {
        const platform::machine::ScreenImage image = Shown();
        for (int r = 0; r < 48; ++r)
          for (int c = 0; c < 64; ++c)
            if (image.At(200 + c, 200 + r) != bare[r * 64 + c]) return false;
        return true;
      },
      kFrameDeadline));
}

TEST_F(TdapViewerFramesTest, PowerOffBlacksTheWindowAndPowerOnShowsWhatComesNext) {
  ShowFirstPicture();
  Send(Power(false));
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return Black(Shown(), {0, 0, 64, 32}); }, kFrameDeadline));
  SendRaw({0, 0, 64, 32}, 8);  // dropped while off
  Send(Power(true));
  SendRaw({100, 0, 64, 32}, 9);  // the bus driver repaints at power on
  EXPECT_TRUE(AwaitPattern({100, 0, 64, 32}, 9));
  EXPECT_TRUE(Black(Shown(), {0, 0, 64, 32}));
}

TEST_F(TdapViewerFramesTest, APayloadNoFrameOfTheDisplayCanHaveIsTakenOffTheChannelUnreadAndUnkept) {
  ShowFirstPicture();
  // Beyond 10 MiB and the largest listed mode's raw pixels; inside it, what looks like a mode set.
  const ULONG tooLong = (10u << 20) + 1;
  std::vector<BYTE> payload(tooLong, 0);
  const std::vector<BYTE> decoy = ModeSet(1024, 768);
  std::memcpy(payload.data() + 4096, decoy.data(), decoy.size());
  Send(FrameUpdate(1, {0, 0, 2048, 2048}, tooLong), payload);
  // For a display that has no viewer, the same.
  Send(FrameUpdate(1, {0, 0, 16, 16}, 768, 9), std::vector<BYTE>(768, 0x55));
  SendRaw({0, 500, 16, 16}, 60);
  EXPECT_TRUE(AwaitPattern({0, 500, 16, 16}, 60));
  EXPECT_EQ(MonitorMode(), (user32::DisplayMode{1280, 1024, 32, 60}));
  // 2^32 - 1 bytes are 4 GiB on the channel, not a wrapped handful: what follows is payload.
  Send(FrameUpdate(1, {0, 0, 16, 16}, 0xFFFFFFFFu));
  std::vector<BYTE> more = ModeSet(1024, 768);
  more.resize(64 * 1024, 0);
  Send(more);
  ASSERT_TRUE(m_link->WaitForFramesTaken());
  m_thread->Run<int>([] { return 0; });
  EXPECT_EQ(MonitorMode(), (user32::DisplayMode{1280, 1024, 32, 60}));
}

// The primary monitor's screen two thirds of its mode: the window and what is painted in it are
// two thirds of the frame, every three frame pixels averaged into two.
class TdapScaledViewerFramesTest : public TdapViewerFramesTest {
 protected:
  float Scale() const override { return 2.0f / 3.0f; }
};

TEST_F(TdapScaledViewerFramesTest, ARegionIsPaintedAtTwoThirdsAndShrunkByHalftone) {
  Send(ModeSet(1280, 1024));
  ASSERT_TRUE(AwaitWindowSize(853, 682, 1280));
  // 31 x 31 solid pixels at (4, 4): the paint takes (3, 3) to (36, 36) of the frame onto the
  // window's (2, 2) to (24, 24), its edges mixed with the black around, its inner part the colour.
  std::vector<BYTE> solid;
  for (int i = 0; i < 31 * 31; ++i) solid.insert(solid.end(), {0x20, 0x80, 0xE0});
  Send(FrameUpdate(1, {4, 4, 31, 31}, static_cast<ULONG>(solid.size())), solid);
  EXPECT_TRUE(tdlink::testing::PollUntil(
      [&] {
        const platform::machine::ScreenImage image = Shown();
        if (image.width < 30 || image.height < 30) return false;
        for (int y = 4; y < 22; ++y)
          for (int x = 4; x < 22; ++x)
            if (image.At(x, y) != 0xE08020u) return false;
        // An edge pixel averages the colour with the black beside it.
        bool mixed = false;
        for (int x = 1; x < 26; ++x) mixed = mixed || (image.At(x, 10) != 0 && image.At(x, 10) != 0xE08020u);
        return image.At(1, 1) == 0 && image.At(26, 26) == 0 && mixed;
      },
      kFrameDeadline));
}

// An input agent without an input library.
class NoInput final : public ITandorInputAgent {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  ITditLink* STDMETHODCALLTYPE GetLink() override { return nullptr; }
  ITditSharingControl* STDMETHODCALLTYPE GetSharingControl() override { return nullptr; }
  ITditKeyboardControl* STDMETHODCALLTYPE GetKeyboardControl() override { return nullptr; }
  ITditTouchControl* STDMETHODCALLTYPE GetTouchControl() override { return nullptr; }
};

// A control channel that takes every announcement.
class AcceptingChannel final : public tdap_test::AnsweringChannel {
 public:
  ULONG STDMETHODCALLTYPE Send(const void*, ULONG headSize, const void*, ULONG dataSize, BOOL) override {
    return headSize + dataSize;
  }
};

// The whole slave graphic of a computer with two monitors, its frame reader on the scripted
// "DmaSet0" and its viewers on a window thread, driven through link modes as the device object
// drives it: the driver's mode first, then the slave's.
class TdapSlaveFramesTest : public tdap_test::LibraryOnLinkDevice {
 protected:
  void PrepareComputer() override { user32::DisplayModel::OfComputer().Reset(tdap_test::TwoMonitors()); }
  void TearDown() override {
    if (m_slave != nullptr) {
      m_thread.Run<int>([this] {
        m_slave->Shutdown();
        m_slave->Release();
        return 0;
      });
    }
    LibraryOnLinkDevice::TearDown();
    user32::DisplayModel::OfComputer().Reset(user32::DefaultDisplaySetup());
  }
  HRESULT CreateSlave() {
    return CreateTandorSlaveGraphic(&m_slave, &m_input, &m_control, m_devicePath.c_str(), nullptr, false);
  }
  bool SetDriverMode(ULONG mode) {
    HANDLE device = CreateFileW((m_devicePath + u"\\DmaSet2").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    const BOOL done = DeviceIoControl(device, IOCTL_TDBUS_SET_LINK_MODE, &mode, sizeof(mode), nullptr, 0, &returned, nullptr);
    CloseHandle(device);
    return done != FALSE;
  }
  void EnterMode(int mode) {
    ASSERT_TRUE(SetDriverMode(static_cast<ULONG>(mode)));
    ASSERT_EQ(m_slave->SetLinkMode(mode), S_OK);
  }
  // The second monitor's viewer shows what the peer sends for its display.
  bool SecondMonitorShowsFrames(int seed) {
    m_thread.Run<HRESULT>([this] { return m_slave->NotifyDisplayChange(); });
    m_link->SendsFrames(ModeSet(1280, 1024));
    const Region r{0, 0, 64, 32};
    const std::vector<BYTE> pixels = RawPixels(r.width, r.height, seed);
    m_link->SendsFrames(FrameUpdate(1, r, static_cast<ULONG>(pixels.size())));
    m_link->SendsFrames(Padded(pixels));
    return tdlink::testing::PollUntil(
        [&] {
          HWND window = FindWindowW(u"Tandor Virtual Display", u"Tandor Virtual Display 2");
          platform::machine::ScreenImage image;
          return window != nullptr && platform::machine::CaptureWindow(window, &image) && ShowsPattern(image, r, seed, 0, 0);
        },
        kFrameDeadline);
  }

  NoInput m_input;
  AcceptingChannel m_control;
  tdap_test::WindowThread m_thread;
  ITandorGraphicCtrl* m_slave = nullptr;
};

TEST_F(TdapSlaveFramesTest, AFrameReaderRefusedInModeOneReadsAgainOnceTheComputerIsInModeTwo) {
  m_link->Behaviour().linkMode = 1;
  ASSERT_EQ(CreateSlave(), S_OK);
  ASSERT_TRUE(m_link->WaitForRefusedFrameReads(1));
  EnterMode(1);
  EnterMode(0);
  EnterMode(2);
  EXPECT_TRUE(SecondMonitorShowsFrames(3));
}

// What PaintOut gives of `from` in a frame `frameWidth` wide, as 0x00RRGGBB pixels.
std::vector<uint32_t> PaintedOut(tdap::TdFrameBuffers& buffers, const tdap::TdPixelRect& from, ULONG frameWidth) {
  std::vector<uint32_t> out;
  buffers.PaintOut(from, frameWidth, [&](const BYTE* dib) {
    out.resize(static_cast<size_t>(from.width) * from.height);
    std::memcpy(out.data(), dib, out.size() * 4);
    return true;
  });
  return out;
}

// The pattern of `seed` over a width x height frame where it holds the top-left `kept` x `kept`
// of it, black elsewhere.
std::vector<uint32_t> KeptPattern(int width, int height, int kept, int seed) {
  std::vector<uint32_t> pixels;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) pixels.push_back(r < kept && c < kept ? PatternAt(c, r, seed) : 0);
  return pixels;
}

TEST(TdapFrameBuffers, ACopyForAFrameSizeThatChangedMeanwhileIsRefusedAndWhatBothSizesShareIsKept) {
  tdap::TdFrameBuffers buffers;
  ASSERT_EQ(buffers.Grow(32 * 32), S_OK);
  const std::vector<BYTE> pixels = RawPixels(32, 32, 3);
  const ULONG before = buffers.Layout();
  ASSERT_TRUE(buffers.CopyIn(pixels.data(), 32 * 3, {0, 0, 32, 32}, 32, before));
  // Grown for a larger frame to come, it still holds its picture.
  ASSERT_EQ(buffers.Grow(48 * 40), S_OK);
  EXPECT_EQ(PaintedOut(buffers, {0, 0, 32, 32}, 32), KeptPattern(32, 32, 32, 3));
  bool changed = false;
  buffers.Relayout({32, 32}, {16, 16}, [&] { changed = true; });
  EXPECT_TRUE(changed);
  EXPECT_FALSE(buffers.CopyIn(pixels.data(), 24, {0, 0, 8, 8}, 32, before));
  // Narrower and shorter rows, then wider and longer ones than before: the pixels both sizes
  // share stay where they are in the picture.
  EXPECT_EQ(PaintedOut(buffers, {0, 0, 16, 16}, 16), KeptPattern(16, 16, 16, 3));
  buffers.Relayout({16, 16}, {48, 40}, [] {});
  EXPECT_EQ(PaintedOut(buffers, {0, 0, 48, 40}, 48), KeptPattern(48, 40, 16, 3));
  EXPECT_TRUE(buffers.CopyIn(pixels.data(), 24, {0, 0, 8, 8}, 48, buffers.Layout()));
}

TEST(TdapRegionQueue, TouchingRectanglesMergeAndAFullPoolAsksForEverything) {
  tdap::TdRegionQueue queue;
  using Added = tdap::TdRegionQueue::Added;
  EXPECT_EQ(queue.Add({0, 0, 10, 10}), Added::kQueued);
  EXPECT_EQ(queue.Add({10, 0, 20, 10}), Added::kMerged);   // shares an edge
  EXPECT_EQ(queue.Add({40, 40, 50, 50}), Added::kQueued);  // apart
  EXPECT_EQ(queue.Add({0, 0, 0, 0}), Added::kMerged);      // nothing to paint
  // Grown to touch the second, the first swallows it.
  EXPECT_EQ(queue.Add({15, 5, 40, 40}), Added::kMerged);
  RECT r{};
  ASSERT_TRUE(queue.TakeNext(&r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 50);
  EXPECT_FALSE(queue.TakeNext(&r));

  Added last = Added::kQueued;
  for (LONG i = 0; i < 257; ++i) last = queue.Add({i * 3, 0, i * 3 + 1, 1});
  EXPECT_EQ(last, Added::kFull);
  EXPECT_EQ(queue.PendingCount(), tdap::kRegionNodes);
  queue.QueueWhole(1280, 1024);
  ASSERT_TRUE(queue.TakeNext(&r));
  EXPECT_EQ(r.right, 1280);
  EXPECT_EQ(r.bottom, 1024);
  EXPECT_FALSE(queue.TakeNext(&r));
}

}  // namespace
