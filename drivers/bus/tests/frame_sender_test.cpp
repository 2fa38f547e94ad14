// The frame sender of a started link device in link mode 1, watched from the far end of the cable:
// the TDgt stream on data channel 0 for two slots starting and stopping, a mode set while the
// sender is stopped and while it runs, power messages, the single raw full resend after a second
// of quiet, the JPEG gate, rotation, and zero padding after payloads.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "drivers/bus/display_dirty_ring.h"
#include "drivers/bus/display_pointer_shape.h"
#include "drivers/bus/frame_rectangles.h"
#include "drivers/bus/frame_sender.h"
#include "drivers/bus/jpeg_library.h"
#include "drivers/bus/tdbus_ioctl.h"
#include "drivers/bus/tdgt_messages.h"
#include "drivers/bus/tests/link_device_fixture.h"
#include "platform/base/platform_clock.h"

namespace tdbus::testing {
namespace {

std::vector<uint8_t> Words(std::initializer_list<ULONG> words) {
  std::vector<uint8_t> bytes;
  for (ULONG word : words)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
  return bytes;
}

ULONG Get16(const std::vector<uint8_t>& block, ULONG at) { return block[at] | (block[at + 1] << 8); }
ULONG Get32(const std::vector<uint8_t>& block, ULONG at) { return Get16(block, at) | (Get16(block, at + 2) << 16); }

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
};

// The driver's own frame-sender and ring routines, found in the loaded image.
struct DriverRoutines {
  decltype(&StartFrameSender) start = nullptr;
  decltype(&StopFrameSender) stop = nullptr;
  decltype(&AnnounceModeSet) announce = nullptr;
  decltype(&PushDirtyRect) push = nullptr;
};

class FrameSenderTest : public LinkDeviceTest {
 protected:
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
      ASSERT_EQ(Slot(slot).Association->AssociatedNumber, static_cast<LONG>(slot + 1));
    }
    FindDriverRoutines();
  }
  void TearDown() override {
    if (driver_.stop != nullptr && Fdo() != nullptr) driver_.stop(Extension(), nullptr);
    platform::PlatformClock::SetTimeScale(1.0);
    for (HANDLE file : displays_) NtClose(file);
    if (control_ != nullptr) NtClose(control_);
    LinkDeviceTest::TearDown();
  }

  void FindDriverRoutines() {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(Fdo()->DriverObject->MajorFunction[IRP_MJ_CREATE]), &info), 0);
    void* image = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(image, nullptr);
    driver_.start = reinterpret_cast<decltype(driver_.start)>(dlsym(image, "_Z16StartFrameSenderP13_DISPLAY_SLOTPv"));
    driver_.stop = reinterpret_cast<decltype(driver_.stop)>(
        dlsym(image, "_Z15StopFrameSenderP17_DEVICE_EXTENSIONP13_DISPLAY_SLOT"));
    driver_.announce = reinterpret_cast<decltype(driver_.announce)>(dlsym(image, "_Z15AnnounceModeSetP13_DISPLAY_SLOT"));
    driver_.push = reinterpret_cast<decltype(driver_.push)>(
        dlsym(image, "_Z13PushDirtyRectP13_DISPLAY_SLOTRK17_TDBUS_DIRTY_RECT"));
    dlclose(image);
    ASSERT_TRUE(driver_.start && driver_.stop && driver_.announce && driver_.push);
  }

  DISPLAY_SLOT& Slot(ULONG i) { return Extension()->DisplaySlots[i]; }

  // What a display client's mode set stores, then the announcement.
  void SetMode(ULONG i, ULONG width, ULONG height, ULONG bpp, ULONG rotation = 0) {
    DISPLAY_SLOT& slot = Slot(i);
    KIRQL irql;
    KeAcquireSpinLock(&slot.ModeLock, &irql);
    slot.Rotation = rotation;
    slot.Width = slot.FrameWidth = width;
    slot.Height = slot.FrameHeight = height;
    slot.Bpp = slot.BitsPerPixel = bpp;
    slot.Pitch = width * (bpp / 8);
    slot.FormatCode = bpp == 32 ? 4 : bpp == 16 ? 2 : bpp == 24 ? 3 : 0;
    slot.ModePitch = slot.Pitch;
    slot.DisplayPower = TRUE;
    KeReleaseSpinLock(&slot.ModeLock, irql);
    driver_.announce(&slot);
  }
  // What a display client's power switch stores while the sender runs.
  void SetPower(ULONG i, bool on) {
    DISPLAY_SLOT& slot = Slot(i);
    KIRQL irql;
    KeAcquireSpinLock(&slot.ModeLock, &irql);
    slot.DisplayPower = on;
    slot.PowerChanged = TRUE;
    KeReleaseSpinLock(&slot.ModeLock, irql);
    KeSetEvent(&Extension()->FrameEvent, IO_NO_INCREMENT, FALSE);
  }
  void Changed(ULONG i, FRAME_RECT rect) {
    driver_.push(&Slot(i), TDBUS_DIRTY_RECT{rect.Left, rect.Top, rect.Right, rect.Bottom});
    KeSetEvent(&Extension()->FrameEvent, IO_NO_INCREMENT, FALSE);
  }
  // A surface for slot `i`'s mode whose pixel (x, y) is B = x, G = y, R = 0x40 + slot, A = 0x99.
  std::vector<uint8_t>& Surface(ULONG i) {
    const DISPLAY_SLOT& slot = Slot(i);
    surfaces_[i].assign(static_cast<size_t>(slot.Pitch) * slot.Height, 0);
    for (ULONG y = 0; y < slot.Height; ++y)
      for (ULONG x = 0; x < slot.Width; ++x) {
        uint8_t* p = &surfaces_[i][y * slot.Pitch + x * (slot.Bpp / 8)];
        if (slot.Bpp == 32) {
          p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(0x40 + i), p[3] = 0x99;
        } else {
          const USHORT v = static_cast<USHORT>(x * 7 + y * 131);
          p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
        }
      }
    return surfaces_[i];
  }
  BOOLEAN Start(ULONG i) { return driver_.start(&Slot(i), Surface(i).data()); }

  // The messages the far end has received so far (a message still arriving is left out).
  std::vector<Message> Messages() {
    std::vector<uint8_t> stream;
    for (const std::vector<uint8_t>& packet : Device().OutPackets(0x01)) stream.insert(stream.end(), packet.begin(), packet.end());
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
  // What a display client's pointer shape and position calls store: a 2 x 2 shape that inverts
  // its top-left and bottom-right pixels, at (x, y) or hidden.
  void SetPointer(ULONG i, ULONG x, ULONG y, bool visible) {
    DISPLAY_SLOT& slot = Slot(i);
    KIRQL irql;
    KeAcquireSpinLock(&slot.RingLock, &irql);
    DISPLAY_POINTER* pointer = slot.Cursor;
    if (pointer->Image == nullptr) {
      pointer->Image = static_cast<PULONG>(ExAllocatePoolWithTag(NonPagedPool, kPointerImageSize, kPointerTag));
      RtlZeroMemory(pointer->Image, kPointerImageSize);
      pointer->Image[0] = pointer->Image[3] = 0xFFFFFFFF;
      pointer->Image[1] = pointer->Image[2] = 0xFF000000;
      pointer->Width = pointer->Height = 2;
      pointer->Pitch = 8;
      pointer->Format = kPointerConvertedFormat;
    }
    pointer->X = visible ? x : kNoPointerPosition;
    pointer->Y = visible ? y : kNoPointerPosition;
    pointer->Visible = visible;
    KeReleaseSpinLock(&slot.RingLock, irql);
    KeSetEvent(&Extension()->FrameEvent, IO_NO_INCREMENT, FALSE);
  }
  bool ThreadEnded() { return Extension()->FrameSenderRunning == 0 && Extension()->FrameSenderThread == nullptr; }

  // The 24-bit pixels of slot `i`'s surface in `region`.
  std::vector<uint8_t> Pixels24(ULONG i, const FRAME_RECT& region) {
    std::vector<uint8_t> pixels;
    const DISPLAY_SLOT& slot = Slot(i);
    for (LONG y = region.Top; y < region.Bottom; ++y)
      for (LONG x = region.Left; x < region.Right; ++x) {
        const uint8_t* p = &surfaces_[i][y * slot.Pitch + x * 4];
        pixels.insert(pixels.end(), p, p + 3);
      }
    return pixels;
  }

  HANDLE control_ = nullptr;
  std::vector<HANDLE> displays_;
  std::vector<uint8_t> surfaces_[2];
  std::vector<Message> messages_;  // as last read by WaitFor
  DriverRoutines driver_;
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

TEST_F(FrameSenderTest, TwoSlotsStartAndStopOneThread) {
  SetMode(0, 160, 120, 32);
  SetMode(1, 160, 120, 32);
  ASSERT_TRUE(Start(0));
  PVOID thread = Extension()->FrameSenderThread;
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(Start(1));
  EXPECT_EQ(Extension()->FrameSenderThread, thread);
  EXPECT_EQ(Extension()->FrameSenderUsers, 2);
  ASSERT_TRUE(Start(0));  // a second start keeps the slot's one count
  EXPECT_EQ(Extension()->FrameSenderUsers, 2);

  EXPECT_TRUE(driver_.stop(Extension(), &Slot(0)));
  EXPECT_FALSE(Slot(0).OutputStarted);
  EXPECT_EQ(Extension()->FrameSenderUsers, 1);
  EXPECT_EQ(Extension()->FrameSenderRunning, 1u);
  EXPECT_FALSE(driver_.stop(Extension(), &Slot(0)));  // not a user any more
  EXPECT_EQ(Extension()->FrameSenderUsers, 1);

  // The slot still started keeps sending.
  Changed(1, {10, 10, 20, 20});
  WaitFor(Update(8, {0, 0, 80, 32}));

  EXPECT_TRUE(driver_.stop(Extension(), &Slot(1)));
  EXPECT_TRUE(ThreadEnded());
  EXPECT_EQ(Extension()->FrameSenderUsers, 0);

  // A forced stop ends it whatever the count and clears every slot.
  ASSERT_TRUE(Start(0));
  ASSERT_TRUE(Start(1));
  EXPECT_TRUE(driver_.stop(Extension(), nullptr));
  EXPECT_TRUE(ThreadEnded());
  EXPECT_EQ(Extension()->FrameSenderUsers, 0);
  EXPECT_FALSE(Slot(0).OutputStarted);
  EXPECT_FALSE(Slot(1).OutputStarted);
  EXPECT_FALSE(driver_.stop(Extension(), nullptr));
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
  EXPECT_EQ(std::vector<uint8_t>(update.payload.begin(), update.payload.begin() + 96 * 64 * 3),
            Pixels24(0, {0, 0, 96, 64}));
}

// With JPEG on, every changed region goes out as JPEG and the picture after a second of quiet
// once, raw; a region lower than 8 rows cannot be encoded and goes out raw.
TEST_F(FrameSenderTest, JpegForChangesAndOneRawFullResend) {
  platform::PlatformClock::SetTimeScale(20.0);
  Extension()->EnableJpeg = 1;
  SetMode(0, 160, 120, 32);
  ASSERT_TRUE(Start(0));
  Changed(0, {100, 50, 110, 60});
  const size_t change = WaitFor(Update(7, {32, 48, 112, 64}));
  {
    const Message& jpeg = messages_[change];
    EXPECT_EQ(jpeg.Code(), TDGT_PIXEL_JPEG);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.payload.data(), jpeg.Length());
    EXPECT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(cinfo.image_width, 80u);
    EXPECT_EQ(cinfo.image_height, 16u);
    jpeg_destroy_decompress(&cinfo);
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
  EXPECT_EQ(std::vector<uint8_t>(small.payload.begin(), small.payload.begin() + 3840), Pixels24(0, {32, 96, 112, 112}));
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
  SetPointer(0, 100, 50, true);
  ASSERT_TRUE(Start(0));
  const FRAME_RECT under{70, 20, 102, 52};
  const size_t drawn = WaitFor(Update(7, under));
  std::vector<uint8_t> expected = Pixels24(0, under);
  for (ULONG index : {30u * 32 + 30, 31u * 32 + 31})
    for (ULONG k = 0; k < 3; ++k) expected[index * 3 + k] ^= 0xFF;
  EXPECT_EQ(std::vector<uint8_t>(messages_[drawn].payload.begin(), messages_[drawn].payload.begin() + 32 * 32 * 3),
            expected);

  SetPointer(0, 10, 10, true);
  const size_t erased = WaitFor(Update(7, under), drawn + 1);
  EXPECT_EQ(std::vector<uint8_t>(messages_[erased].payload.begin(), messages_[erased].payload.begin() + 32 * 32 * 3),
            Pixels24(0, under));
  const FRAME_RECT corner{0, 0, 12, 12};
  const size_t moved = WaitFor(Update(7, corner), erased + 1);
  expected = Pixels24(0, corner);
  for (ULONG index : {10u * 12 + 10, 11u * 12 + 11})
    for (ULONG k = 0; k < 3; ++k) expected[index * 3 + k] ^= 0xFF;
  EXPECT_EQ(std::vector<uint8_t>(messages_[moved].payload.begin(), messages_[moved].payload.begin() + 12 * 12 * 3),
            expected);

  SetPointer(0, 0, 0, false);
  const size_t hidden = WaitFor(Update(7, corner), moved + 1);
  EXPECT_EQ(std::vector<uint8_t>(messages_[hidden].payload.begin(), messages_[hidden].payload.begin() + 12 * 12 * 3),
            Pixels24(0, corner));
  EXPECT_TRUE(WaitUntil([&] { return !Slot(0).CursorShown; }));
}

}  // namespace
}  // namespace tdbus::testing
