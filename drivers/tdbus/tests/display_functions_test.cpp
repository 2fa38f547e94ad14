// The display function tables on one slot of a device record, with a stand-in frame sender: the
// interface record, the refusals (wrong table, device not working), mode sets (under ModeLock,
// refused rotations and depths), starting and stopping output, changed rectangles, power, client
// registration, properties and EDID, and the pointer shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "drivers/tdbus/display_association.h"
#include "drivers/tdbus/display_dirty_ring.h"
#include "drivers/tdbus/display_functions.h"
#include "drivers/tdbus/tests/fake_display_output.h"
#include "platform/kernel/pool_control.h"

namespace tdbus::testing {
namespace {

using platform::kernel::Pool;

class DisplayFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Output() = FakeOutput{};
    PDEVICE_EXTENSION e = extension_.get();
    KeInitializeSpinLock(&e->DevStateLock);
    KeInitializeSpinLock(&e->IoCountLock);
    KeInitializeEvent(&e->StopEvent, SynchronizationEvent, TRUE);
    KeInitializeEvent(&e->RemoveEvent, SynchronizationEvent, FALSE);
    KeInitializeMutex(&e->SlotTableMutex, 0);
    e->OutstandingIO = 1;
    e->DeviceState = Working;
    slot_ = &e->DisplaySlots[2];
    slot_->SlotNumber = 2;
    slot_->DeviceExtension = e;
    KeInitializeSpinLock(&slot_->ModeLock);
    KeInitializeSpinLock(&slot_->RingLock);
    slot_->Cursor = CreatePointer(e);
    slot_->Association = CreateAssociation(e, 2);
    BuildDisplayInterface(slot_, FALSE, &a_);
    BuildDisplayInterface(slot_, TRUE, &b_);
  }
  void TearDown() override {
    FreePointer(slot_->Cursor);
    FreeAssociation(slot_->Association);
    EXPECT_EQ(extension_->OutstandingIO, 1) << "every call gives its I/O count back";
  }
  // The table that serves the slot as it is (A for a primary display) and the other one.
  const TDBUS_DISPLAY_FUNCTIONS& Serving() const { return slot_->Secondary ? b_.Functions : a_.Functions; }
  const TDBUS_DISPLAY_FUNCTIONS& Other() const { return slot_->Secondary ? a_.Functions : b_.Functions; }
  PVOID Context() const { return slot_; }
  std::vector<uint8_t> SlotBytes() const {
    auto* bytes = reinterpret_cast<const uint8_t*>(slot_);
    return {bytes, bytes + sizeof *slot_};
  }
  DISPLAY_POINTER_SNAPSHOT Pointer() {
    auto snapshot = std::make_unique<DISPLAY_POINTER_SNAPSHOT>();
    EXPECT_TRUE(SnapshotPointer(slot_, snapshot.get()));
    return *snapshot;
  }

  std::unique_ptr<DEVICE_EXTENSION> extension_ = std::make_unique<DEVICE_EXTENSION>();
  PDISPLAY_SLOT slot_ = nullptr;
  TDBUS_DISPLAY_INTERFACE a_, b_;
};

TEST_F(DisplayFunctionsTest, TheInterfaceRecordCarriesTheSlotAndEachTablesEntries) {
  for (const TDBUS_DISPLAY_INTERFACE* record : {&a_, &b_}) {
    EXPECT_EQ(record->Context, slot_);
    EXPECT_EQ(record->Version, 0x10001u);
    EXPECT_EQ(record->Size, TDBUS_DISPLAY_FUNCTION_COUNT * sizeof(PVOID));
    EXPECT_EQ(record->One, 1u);
    for (ULONG reserved : record->Reserved) EXPECT_EQ(reserved, 0u);
    for (PVOID unused : record->Functions.Unused) EXPECT_EQ(unused, nullptr);
    const TDBUS_DISPLAY_FUNCTIONS& f = record->Functions;
    EXPECT_TRUE(f.AnswerTrue7(Context()));
    EXPECT_FALSE(f.AnswerFalse16(Context(), 1, 2, 3, 4, 5));
    EXPECT_FALSE(f.AnswerFalse17(Context(), 1));
    f.Ignore1(Context(), 1);
    f.Ignore2(Context(), 1);
  }
  const TDBUS_DISPLAY_FUNCTIONS& a = a_.Functions;
  EXPECT_EQ(a.AnswerTrue9, nullptr);
  EXPECT_EQ(a.AnswerFalse10, nullptr);
  EXPECT_EQ(a.AnswerFalse11, nullptr);
  EXPECT_EQ(a.AnswerFalse13, nullptr);
  EXPECT_EQ(a.Ignore14, nullptr);
  const TDBUS_DISPLAY_FUNCTIONS& b = b_.Functions;
  EXPECT_TRUE(b.AnswerTrue9(Context(), 1, 2));
  EXPECT_FALSE(b.AnswerFalse10(Context(), 1));
  EXPECT_FALSE(b.AnswerFalse11(Context()));
  EXPECT_FALSE(b.AnswerFalse13(Context(), 1));
  b.Ignore14(Context());
  // The shared entries are the same functions; the others differ by the slot kind they serve.
  EXPECT_EQ(a.Property, b.Property);
  EXPECT_EQ(a.GetEdid, b.GetEdid);
  EXPECT_NE(a.SetMode, b.SetMode);
  slot_->Secondary = 7;
  EXPECT_EQ(a.IsSecondary(Context()), 7u);
}

// Every call that does work, made through the table that must refuse it.
std::vector<std::pair<const char*, std::function<BOOLEAN(const TDBUS_DISPLAY_FUNCTIONS&, PVOID)>>> WorkingCalls() {
  static const TDBUS_MODE mode{0, 640, 480, 32, 2560};
  static const TDBUS_MODE_EX modeEx{640, 480, 32, 2560};
  static const TDBUS_MODE_ROTATION rotation{0, 1};
  static const TDBUS_DIRTY_RECT rect{0, 0, 10, 10};
  static ULONG surface[16];
  static const TDBUS_POINTER_SHAPE hide{TDBUS_POINTER_HIDE, 4, 0, 0, 1, 1, 0, 0, nullptr, 0, 0, nullptr, 0, 0};
  return {
      {"SetMode", [](auto& f, PVOID c) { return f.SetMode(c, &mode, 0); }},
      {"SetModeEx", [](auto& f, PVOID c) { return f.SetModeEx(c, &modeEx, 0, &rotation); }},
      {"StartOutput", [](auto& f, PVOID c) { return f.StartOutput(c, surface, 0, 0, 0, 0); }},
      {"StopOutput", [](auto& f, PVOID c) { return f.StopOutput(c); }},
      {"AddDirtyRect", [](auto& f, PVOID c) { return f.AddDirtyRect(c, &rect); }},
      {"SetPowerState", [](auto& f, PVOID c) { return f.SetPowerState(c, 0); }},
      {"SetPointerShape", [](auto& f, PVOID c) { return f.SetPointerShape(c, &hide); }},
  };
}

TEST_F(DisplayFunctionsTest, ACallThroughTheWrongTableOrOutsideWorkingChangesNothing) {
  Output().running = true;
  slot_->OutputStarted = TRUE;  // so that a stop would have something to do
  struct Case {
    const char* what;
    ULONG secondary;
    ULONG state;
    bool serving;  // through the table that serves the slot
  } cases[] = {
      {"primary slot, table B", 0, Working, false},
      {"secondary slot, table A", 1, Working, false},
      {"stopping device, right table", 0, PendingStop, true},
      {"removed device, right table", 1, SurpriseRemoved, true},
  };
  for (const Case& c : cases) {
    slot_->Secondary = c.secondary;
    extension_->DeviceState = c.state;
    for (const auto& [name, call] : WorkingCalls()) {
      SCOPED_TRACE(std::string(c.what) + ": " + name);
      std::vector<uint8_t> before = SlotBytes();
      Output().signals = 0;
      EXPECT_FALSE(call(c.serving ? Serving() : Other(), Context()));
      EXPECT_EQ(SlotBytes(), before);
      EXPECT_EQ(Output().signals, 0);
      EXPECT_TRUE(Output().started.empty() && Output().stopped.empty() && Output().announced.empty());
    }
  }
  extension_->DeviceState = PendingStop;
  ULONG value = 1;
  UCHAR edid[TDBUS_EDID_BLOCK_SIZE];
  PVOID client = this;
  EXPECT_FALSE(a_.Functions.Property(Context(), TDBUS_PROPERTY_GET_ROTATION, &value, nullptr));
  EXPECT_FALSE(a_.Functions.GetEdid(Context(), edid));
  EXPECT_FALSE(a_.Functions.RegisterClient(Context(), client, [](PVOID, ULONG, PVOID) NTAPI {}, 0));
  EXPECT_EQ(slot_->PrimaryContext, nullptr);
}

TEST_F(DisplayFunctionsTest, AModeSetStoresTheWholeModeUnderModeLockAndAnnouncesIt) {
  struct Case {
    const char* what;
    std::function<BOOLEAN(const TDBUS_DISPLAY_FUNCTIONS&)> set;
    ULONG width, height, bpp, modePitch, rotation, pitch, formatCode;
  } cases[] = {
      {"SetMode at 32 bits",
       [this](auto& f) {
         TDBUS_MODE mode{0xEEEEEEEE, 1920, 1080, 32, 7680};
         return f.SetMode(Context(), &mode, 1);
       },
       1920, 1080, 32, 7680, 1, 7680, 4},
      {"SetModeEx at 16 bits",
       [this](auto& f) {
         TDBUS_MODE_EX mode{800, 600, 16, 1664};
         TDBUS_MODE_ROTATION rotation{0xEEEEEEEE, 3};
         return f.SetModeEx(Context(), &mode, 0xEE, &rotation);
       },
       800, 600, 16, 1664, 3, 1600, 2},
      {"24 bits", [this](auto& f) { TDBUS_MODE m{0, 100, 50, 24, 300}; return f.SetMode(Context(), &m, 0); },
       100, 50, 24, 300, 0, 300, 3},
      {"8 bits", [this](auto& f) { TDBUS_MODE m{0, 64, 32, 8, 64}; return f.SetMode(Context(), &m, 2); },
       64, 32, 8, 64, 2, 64, 0},
  };
  for (ULONG secondary : {0u, 1u}) {
    slot_->Secondary = secondary;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (secondary ? ", table B" : ", table A"));
      slot_->DisplayPower = FALSE;
      Output().announced.clear();
      ASSERT_TRUE(c.set(Serving()));
      EXPECT_EQ(slot_->Width, c.width);
      EXPECT_EQ(slot_->Height, c.height);
      EXPECT_EQ(slot_->FrameWidth, c.width);
      EXPECT_EQ(slot_->FrameHeight, c.height);
      EXPECT_EQ(slot_->Bpp, c.bpp);
      EXPECT_EQ(slot_->BitsPerPixel, c.bpp);
      EXPECT_EQ(slot_->Pitch, c.pitch);
      EXPECT_EQ(slot_->ModePitch, c.modePitch);
      EXPECT_EQ(slot_->FormatCode, c.formatCode);
      EXPECT_EQ(slot_->Rotation, c.rotation);
      EXPECT_TRUE(slot_->DisplayPower);
      const LONG full[4] = {0, 0, static_cast<LONG>(c.width), static_cast<LONG>(c.height)};
      EXPECT_EQ(std::memcmp(slot_->FullRect, full, sizeof full), 0);
      EXPECT_EQ(Output().announced, std::vector<PDISPLAY_SLOT>{slot_});
    }
  }
  EXPECT_TRUE(Output().modeLockFreeAtAnnounce) << "the sender takes ModeLock itself";
}

TEST_F(DisplayFunctionsTest, AModeTheFrameSenderCannotServeIsRefused) {
  TDBUS_MODE good{0, 640, 480, 32, 2560};
  ASSERT_TRUE(a_.Functions.SetMode(Context(), &good, 0));
  Output().announced.clear();
  struct Case {
    const char* what;
    std::function<BOOLEAN()> set;
  } cases[] = {
      {"rotation 4", [&] { return a_.Functions.SetMode(Context(), &good, 4); }},
      {"rotation 0xFFFFFFFF", [&] {
         TDBUS_MODE_EX mode{640, 480, 32, 2560};
         TDBUS_MODE_ROTATION rotation{0, 0xFFFFFFFF};
         return a_.Functions.SetModeEx(Context(), &mode, 0, &rotation);
       }},
      {"15 bits per pixel", [&] { TDBUS_MODE m{0, 640, 480, 15, 1280}; return a_.Functions.SetMode(Context(), &m, 0); }},
      {"0 bits per pixel", [&] { TDBUS_MODE m{0, 640, 480, 0, 0}; return a_.Functions.SetMode(Context(), &m, 0); }},
      {"a surface beyond 4 GB", [&] {
         TDBUS_MODE_EX mode{0x10000, 0x8000, 32, 0x40000};
         TDBUS_MODE_ROTATION rotation{0, 0};
         return a_.Functions.SetModeEx(Context(), &mode, 0, &rotation);
       }},
      {"a row beyond 4 GB", [&] {
         TDBUS_MODE_EX mode{0x40000000, 1, 32, 0};
         TDBUS_MODE_ROTATION rotation{0, 0};
         return a_.Functions.SetModeEx(Context(), &mode, 0, &rotation);
       }},
      {"no mode", [&] { return a_.Functions.SetMode(Context(), nullptr, 0); }},
      {"no rotation record", [&] {
         TDBUS_MODE_EX mode{640, 480, 32, 2560};
         return a_.Functions.SetModeEx(Context(), &mode, 0, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> before = SlotBytes();
    EXPECT_FALSE(c.set());
    EXPECT_EQ(SlotBytes(), before);
    EXPECT_TRUE(Output().announced.empty());
  }
}

TEST_F(DisplayFunctionsTest, AReaderUnderModeLockAlwaysSeesOneWholeMode) {
  const TDBUS_MODE modes[2] = {{0, 640, 480, 32, 2560}, {0, 1920, 1080, 16, 3840}};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) a_.Functions.SetMode(Context(), &modes[i % 2], i % 2);
    done = true;
  });
  int torn = 0;
  while (!done) {
    KIRQL irql;
    KeAcquireSpinLock(&slot_->ModeLock, &irql);
    bool first = slot_->Width == 640 && slot_->Height == 480 && slot_->Pitch == 2560 && slot_->FormatCode == 4 &&
                 slot_->Rotation == 0 && slot_->FullRect[2] == 640;
    bool second = slot_->Width == 1920 && slot_->Height == 1080 && slot_->Pitch == 3840 && slot_->FormatCode == 2 &&
                  slot_->Rotation == 1 && slot_->FullRect[3] == 1080;
    bool none = slot_->Width == 0;
    KeReleaseSpinLock(&slot_->ModeLock, irql);
    if (!first && !second && !none) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

TEST_F(DisplayFunctionsTest, OutputIsStartedOnceAndStoppedByTheTableThatStartedIt) {
  ULONG surface[4], other[4];
  const TDBUS_DISPLAY_FUNCTIONS& a = a_.Functions;
  EXPECT_FALSE(a.StartOutput(Context(), nullptr, 0, 0, 0, 0)) << "no surface to read";
  EXPECT_FALSE(a.StopOutput(Context())) << "not started";
  ASSERT_TRUE(a.StartOutput(Context(), surface, 1, 2, 3, 4));
  EXPECT_EQ(Output().started, std::vector<PVOID>{surface});
  EXPECT_EQ(slot_->StartedByB, 0u);
  // A second start neither restarts the output nor changes the sender's users.
  EXPECT_FALSE(a.StartOutput(Context(), other, 0, 0, 0, 0));
  EXPECT_EQ(Output().started.size(), 1u);
  EXPECT_TRUE(Output().stopped.empty());
  EXPECT_EQ(slot_->Surface, surface);
  ASSERT_TRUE(a.StopOutput(Context()));
  EXPECT_EQ(Output().stopped, std::vector<PDISPLAY_SLOT>{slot_});
  EXPECT_FALSE(a.StopOutput(Context()));

  // A secondary display: table B starts it; a start that the sender refuses starts nothing.
  slot_->Secondary = 1;
  ASSERT_TRUE(b_.Functions.StartOutput(Context(), surface, 0, 0, 0, 0));
  EXPECT_EQ(slot_->StartedByB, 1u);
  slot_->Secondary = 0;
  EXPECT_FALSE(a.StopOutput(Context())) << "started by the other table";
  slot_->Secondary = 1;
  EXPECT_TRUE(b_.Functions.StopOutput(Context()));
  Output().startFails = true;
  EXPECT_FALSE(b_.Functions.StartOutput(Context(), surface, 0, 0, 0, 0));
  EXPECT_FALSE(slot_->OutputStarted);
}

TEST_F(DisplayFunctionsTest, RectanglesAndPowerChangesReachTheSlotOnlyWhileTheSenderRuns) {
  TDBUS_MODE mode{0, 640, 480, 32, 2560};
  ASSERT_TRUE(a_.Functions.SetMode(Context(), &mode, 0));
  const TDBUS_DISPLAY_FUNCTIONS& a = a_.Functions;
  TDBUS_DIRTY_RECT rect{700, 10, 5, 20};
  TDBUS_DIRTY_RECT taken;
  Output().signals = 0;
  EXPECT_FALSE(a.AddDirtyRect(Context(), &rect));
  EXPECT_FALSE(TakeDirtyRect(slot_, &taken));
  EXPECT_TRUE(a.SetPowerState(Context(), 0));
  EXPECT_TRUE(slot_->DisplayPower);
  EXPECT_FALSE(slot_->PowerChanged);
  EXPECT_EQ(Output().signals, 0);

  Output().running = true;
  EXPECT_TRUE(a.AddDirtyRect(Context(), &rect));
  EXPECT_EQ(Output().signals, 1);
  ASSERT_TRUE(TakeDirtyRect(slot_, &taken));
  EXPECT_EQ(taken.Left, 5);
  EXPECT_EQ(taken.Right, 640);
  TDBUS_DIRTY_RECT zero{0, 0, 0, 0};
  EXPECT_FALSE(a.AddDirtyRect(Context(), &zero));
  EXPECT_FALSE(a.AddDirtyRect(Context(), nullptr));
  EXPECT_EQ(Output().signals, 1);
  EXPECT_TRUE(a.SetPowerState(Context(), 0x100));  // the low byte counts
  EXPECT_FALSE(slot_->DisplayPower);
  EXPECT_TRUE(slot_->PowerChanged);
  EXPECT_EQ(Output().signals, 2);
}

TEST_F(DisplayFunctionsTest, RegisteringAClientWakesTheAssociationAndANullCallbackUnregisters) {
  int primary = 0, secondary = 0;
  PTDBUS_DISPLAY_CALLBACK callback = [](PVOID, ULONG, PVOID) NTAPI {};
  EXPECT_TRUE(a_.Functions.RegisterClient(Context(), &primary, callback, 0));
  EXPECT_EQ(slot_->PrimaryContext, &primary);
  EXPECT_EQ(slot_->PrimaryCallback, callback);
  EXPECT_EQ(slot_->Association->State, AssociationClient);
  EXPECT_EQ(KeReadStateEvent(&slot_->Association->ClientEvent), 1);
  // Table B registers the secondary client, also on a primary display.
  EXPECT_TRUE(b_.Functions.RegisterClient(Context(), &secondary, callback, 0));
  EXPECT_EQ(slot_->SecondaryContext, &secondary);
  EXPECT_EQ(slot_->PrimaryContext, &primary);
  EXPECT_FALSE(a_.Functions.RegisterClient(Context(), &primary, nullptr, 0));
  EXPECT_EQ(slot_->PrimaryContext, nullptr);
  EXPECT_EQ(slot_->SecondaryContext, &secondary);
}

TEST_F(DisplayFunctionsTest, PropertiesReadAndSetTheSlotAndCopyItsModesAndEdid) {
  slot_->Modes = static_cast<PDISPLAY_MODE_ENTRY>(ExAllocatePoolWithTag(NonPagedPool, 3 * 32, kModeListTag));
  for (ULONG i = 0; i < 3; ++i) slot_->Modes[i] = DISPLAY_MODE_ENTRY{i, static_cast<USHORT>(100 + i), 50, 32, 60, 1, {}, 1, {}};
  slot_->ModeCount = slot_->ModeCapacity = 3;
  for (ULONG i = 0; i < kDisplayEdidSize; ++i) slot_->Edid[i] = static_cast<UCHAR>(i * 3 + 1);
  slot_->EdidLength = 300;
  slot_->Rotation = 2;
  const TDBUS_DISPLAY_FUNCTIONS& f = a_.Functions;
  struct Case {
    const char* what;
    ULONG flags;
    ULONG value;  // in
    bool buffer;
    BOOLEAN result;
    ULONG valueOut;
    size_t copied;  // bytes of the buffer written
  } cases[] = {
      {"read rotation", TDBUS_PROPERTY_GET_ROTATION, 9, false, TRUE, 2, 0},
      {"the lowest flag decides", TDBUS_PROPERTY_GET_ROTATION | TDBUS_PROPERTY_GET_SECONDARY, 9, false, TRUE, 2, 0},
      {"set rotation 4", TDBUS_PROPERTY_SET_ROTATION, 4, false, FALSE, 4, 0},
      {"set rotation 3", TDBUS_PROPERTY_SET_ROTATION, 3, false, TRUE, 3, 0},
      {"read it back", TDBUS_PROPERTY_GET_ROTATION, 0, false, TRUE, 3, 0},
      {"read secondary", TDBUS_PROPERTY_GET_SECONDARY, 9, false, TRUE, 0, 0},
      {"mode count", TDBUS_PROPERTY_GET_MODES, 0, false, TRUE, 3, 0},
      {"mode list", TDBUS_PROPERTY_GET_MODES, 0, true, TRUE, 3, 3 * 32},
      {"EDID into 128 bytes", TDBUS_PROPERTY_GET_EDID, 128, true, TRUE, 300, 128},
      {"EDID into 1000 bytes", TDBUS_PROPERTY_GET_EDID, 1000, true, TRUE, 300, 300},
      {"EDID without a buffer", TDBUS_PROPERTY_GET_EDID, 128, false, FALSE, 128, 0},
      {"no known flag", 0x40, 9, false, TRUE, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ULONG value = c.value;
    std::vector<uint8_t> buffer(1000, 0xEE);
    EXPECT_EQ(f.Property(Context(), c.flags, &value, c.buffer ? buffer.data() : nullptr), c.result);
    EXPECT_EQ(value, c.valueOut);
    const uint8_t* source = c.flags == TDBUS_PROPERTY_GET_MODES ? reinterpret_cast<const uint8_t*>(slot_->Modes)
                                                                 : slot_->Edid;
    EXPECT_EQ(std::memcmp(buffer.data(), source, c.copied), 0);
    EXPECT_EQ(buffer[c.copied], 0xEE) << "nothing beyond";
  }
  EXPECT_EQ(slot_->Rotation, 3u);
  ULONG value = 1;
  EXPECT_TRUE(f.Property(Context(), TDBUS_PROPERTY_SET_SECONDARY, &value, nullptr));
  EXPECT_EQ(slot_->Secondary, 1u);
  EXPECT_EQ(f.IsSecondary(Context()), 1u);
  EXPECT_FALSE(f.Property(Context(), TDBUS_PROPERTY_GET_ROTATION, nullptr, nullptr));
  // GetEdid serves either kind of slot.
  std::vector<uint8_t> edid(TDBUS_EDID_BLOCK_SIZE + 1, 0xEE);
  EXPECT_TRUE(f.GetEdid(Context(), edid.data()));
  EXPECT_EQ(std::memcmp(edid.data(), slot_->Edid, TDBUS_EDID_BLOCK_SIZE), 0);
  EXPECT_EQ(edid.back(), 0xEE);
  EXPECT_FALSE(f.GetEdid(Context(), nullptr));
  ExFreePoolWithTag(slot_->Modes, kModeListTag);
}

// ---- Pointer shapes -----------------------------------------------------------------------------

// Bit rows of a 1-bit mask, most significant bit first.
std::vector<uint8_t> BitRows(const std::vector<std::string>& rows, size_t pitch) {
  std::vector<uint8_t> bits(rows.size() * pitch, 0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] == '1') bits[y * pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return bits;
}

TEST_F(DisplayFunctionsTest, AMonochromeShapeBecomesInvertScreenWhiteAndBlackPixels) {
  // Row 0 holds the four (AND, XOR) pairs in its first four pixels; the rest of the 8 x 2 shape
  // leaves the screen.
  std::vector<uint8_t> andMask = BitRows({"11001111", "11111111"}, 2);
  std::vector<uint8_t> xorMask = BitRows({"10100000", "00000000"}, 4);
  TDBUS_POINTER_SHAPE shape{TDBUS_POINTER_NEW_SHAPE, TDBUS_POINTER_MONOCHROME, 8, 2, 5, 6, 3, 1,
                            andMask.data(), 1, 2, xorMask.data(), 0, 4};
  ASSERT_TRUE(a_.Functions.SetPointerShape(Context(), &shape));
  DISPLAY_POINTER_SNAPSHOT p = Pointer();
  ASSERT_TRUE(p.HasImage);
  EXPECT_EQ(p.Width, 8u);
  EXPECT_EQ(p.Height, 2u);
  EXPECT_EQ(p.Pitch, 32u);
  EXPECT_EQ(p.HotSpotX, 3u);
  EXPECT_EQ(p.HotSpotY, 1u);
  EXPECT_EQ(p.Format, kPointerConvertedFormat);
  EXPECT_FALSE(p.Visible);
  EXPECT_EQ(p.X, kNoPointerPosition) << "a new shape of a hidden pointer does not move it";
  const ULONG row0[8] = {0xFFFFFFFF, 0xFF000000, 0x00FFFFFF, 0x00000000,
                         0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
  EXPECT_EQ(std::memcmp(p.Pixels, row0, sizeof row0), 0);
  for (ULONG x = 0; x < 8; ++x) EXPECT_EQ(p.Pixels[8 + x], 0xFF000000u);
}

TEST_F(DisplayFunctionsTest, AColourShapeKeepsItsMaskedPixelsAndReplacesTheOthers) {
  const ULONG colours[4] = {0xAAFFFFFF, 0x55000000, 0x12345678, 0x00ABCDEF};
  std::vector<uint8_t> mask = BitRows({"1110"}, 1);
  TDBUS_POINTER_SHAPE shape{TDBUS_POINTER_NEW_SHAPE, TDBUS_POINTER_COLOR, 4, 1, 0, 0, 0, 0,
                            mask.data(), 1, 1, colours, TDBUS_POINTER_COLOR_FORMAT, 16};
  ASSERT_TRUE(a_.Functions.SetPointerShape(Context(), &shape));
  DISPLAY_POINTER_SNAPSHOT p = Pointer();
  const ULONG expected[4] = {0xFFFFFFFF, 0xFF000000, 0x00345678, 0xFFABCDEF};
  EXPECT_EQ(std::memcmp(p.Pixels, expected, sizeof expected), 0);
  EXPECT_EQ(p.Format, kPointerConvertedFormat);
}

TEST_F(DisplayFunctionsTest, AnImageShapeIsCopiedRowByRowAndALargeShapeCutTo64) {
  std::vector<ULONG> image(3 * 5);  // 2 x 3 pixels in rows of 5
  for (size_t i = 0; i < image.size(); ++i) image[i] = 0x80000000u + static_cast<ULONG>(i);
  TDBUS_POINTER_SHAPE shape{TDBUS_POINTER_NEW_SHAPE, TDBUS_POINTER_ALPHA, 2, 3, 0, 0, 0, 0,
                            nullptr, 0, 0, image.data(), 0, 20};
  ASSERT_TRUE(a_.Functions.SetPointerShape(Context(), &shape));
  DISPLAY_POINTER_SNAPSHOT p = Pointer();
  EXPECT_EQ(p.Format, TDBUS_POINTER_ALPHA);
  const ULONG expected[6] = {0x80000000, 0x80000001, 0x80000005, 0x80000006, 0x8000000A, 0x8000000B};
  EXPECT_EQ(std::memcmp(p.Pixels, expected, sizeof expected), 0);

  std::vector<uint8_t> andMask(16 * 128, 0xFF), xorMask(16 * 128, 0);
  TDBUS_POINTER_SHAPE large{TDBUS_POINTER_NEW_SHAPE, TDBUS_POINTER_MONOCHROME, 128, 128, 0, 0, 0, 0,
                            andMask.data(), 1, 16, xorMask.data(), 0, 16};
  ASSERT_TRUE(a_.Functions.SetPointerShape(Context(), &large));
  p = Pointer();
  EXPECT_EQ(p.Width, 64u);
  EXPECT_EQ(p.Height, 64u);
  EXPECT_EQ(p.Pitch, 256u);
  EXPECT_EQ(Pool::InUse(kPointerTag).allocations, 2u) << "the record and one image";
}

TEST_F(DisplayFunctionsTest, AShapeThatCannotBeConvertedOrStoredLeavesThePointerHiddenWithoutImage) {
  std::vector<uint8_t> bits(64, 0);
  const TDBUS_POINTER_SHAPE good{TDBUS_POINTER_NEW_SHAPE | TDBUS_POINTER_SHOW, TDBUS_POINTER_MONOCHROME, 8, 8, 10, 20,
                                 0, 0, bits.data(), 1, 1, bits.data(), 0, 1};
  struct Case {
    const char* what;
    TDBUS_POINTER_SHAPE shape;
    bool noPool = false;
  } cases[] = {
      {"monochrome 12 wide", {1, TDBUS_POINTER_MONOCHROME, 12, 8, 0, 0, 0, 0, bits.data(), 1, 2, bits.data(), 0, 2}},
      {"monochrome 0 wide", {1, TDBUS_POINTER_MONOCHROME, 0, 8, 0, 0, 0, 0, bits.data(), 1, 2, bits.data(), 0, 2}},
      {"monochrome without XOR mask", {1, TDBUS_POINTER_MONOCHROME, 8, 8, 0, 0, 0, 0, bits.data(), 1, 1, nullptr, 0, 1}},
      {"colour of format 5", {1, TDBUS_POINTER_COLOR, 2, 2, 0, 0, 0, 0, bits.data(), 1, 1, bits.data(), 5, 8}},
      {"colour with a 2-bit mask", {1, TDBUS_POINTER_COLOR, 2, 2, 0, 0, 0, 0, bits.data(), 2, 1, bits.data(), 6, 8}},
      {"image without pixels", {1, TDBUS_POINTER_ALPHA, 2, 2, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 8}},
      {"no pool for the image", good, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(a_.Functions.SetPointerShape(Context(), &good));
    ASSERT_TRUE(Pointer().Visible);
    if (c.noPool) Pool::FailAllocationsWithTag(kPointerTag, 1);
    EXPECT_FALSE(a_.Functions.SetPointerShape(Context(), &c.shape));
    Pool::ClearInjectedFailures();
    DISPLAY_POINTER_SNAPSHOT p = Pointer();
    EXPECT_FALSE(p.HasImage);
    EXPECT_FALSE(p.Visible);
    EXPECT_EQ(p.X, kNoPointerPosition);
    EXPECT_EQ(p.Y, kNoPointerPosition);
    EXPECT_EQ(Pool::InUse(kPointerTag).allocations, 1u) << "only the record";
    const TDBUS_POINTER_SHAPE show{TDBUS_POINTER_SHOW, 0, 0, 0, 1, 1, 0, 0, nullptr, 0, 0, nullptr, 0, 0};
    EXPECT_FALSE(a_.Functions.SetPointerShape(Context(), &show)) << "nothing to show";
    EXPECT_FALSE(Pointer().Visible);
  }
}

TEST_F(DisplayFunctionsTest, ThePointerIsShownMovedAndHiddenAndEachChangeWakesTheSender) {
  std::vector<uint8_t> bits(64, 0);
  TDBUS_POINTER_SHAPE shape{TDBUS_POINTER_NEW_SHAPE, TDBUS_POINTER_MONOCHROME, 8, 8, 10, 20, 0, 0,
                            bits.data(), 1, 1, bits.data(), 0, 1};
  struct Step {
    ULONG flags, x, y;
    BOOLEAN result;
    bool visible;
    ULONG px, py;
  } steps[] = {
      {TDBUS_POINTER_NEW_SHAPE, 10, 20, TRUE, false, kNoPointerPosition, kNoPointerPosition},
      {TDBUS_POINTER_SHOW, 30, 40, TRUE, true, 30, 40},
      {TDBUS_POINTER_NEW_SHAPE, 50, 60, TRUE, true, 50, 60},  // a visible pointer moves with its new shape
      {TDBUS_POINTER_HIDE, 70, 80, TRUE, false, kNoPointerPosition, kNoPointerPosition},
      {TDBUS_POINTER_SHOW | TDBUS_POINTER_HIDE, 1, 2, TRUE, false, kNoPointerPosition, kNoPointerPosition},
      {TDBUS_POINTER_NEW_SHAPE | TDBUS_POINTER_SHOW, 3, 4, TRUE, true, 3, 4},
  };
  int signals = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.flags);
    shape.Flags = s.flags;
    shape.X = s.x;
    shape.Y = s.y;
    EXPECT_EQ(a_.Functions.SetPointerShape(Context(), &shape), s.result);
    DISPLAY_POINTER_SNAPSHOT p = Pointer();
    EXPECT_EQ(p.Visible, s.visible);
    EXPECT_EQ(p.X, s.px);
    EXPECT_EQ(p.Y, s.py);
    EXPECT_EQ(Output().signals, ++signals);
  }
  EXPECT_EQ(Pool::InUse(kPointerTag).allocations, 2u) << "an earlier shape's image is freed";
}

}  // namespace
}  // namespace tdbus::testing
