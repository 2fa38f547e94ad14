// Virtual displays on a started link device in link mode 1: attaching to the ten slots with their
// mode lists, EDIDs and display interfaces, refused descriptors, detaching associated and
// unassociated displays, leaving link mode 1, the display numbers, the association with and
// without a display client (under a scaled clock), and the client callbacks of the per-display
// controls.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "drivers/tdbus/display_association.h"
#include "drivers/tdbus/display_slots.h"
#include "tdbus_ioctl.h"
#include "drivers/tdbus/tests/display_client.h"
#include "drivers/tdbus/tests/link_device_fixture.h"
#include "platform/base/platform_clock.h"
#include "platform/base/utf16_text.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/pnp_requests.h"
#include "platform/kernel/pool_control.h"
#include "platform/kernel/power_manager_control.h"
#include "platform/kernel/syscall.h"

namespace tdbus::testing {
namespace {

using namespace platform::kernel;

// A TD_DISPLAY_DESCRIPTOR with `modeCount` modes (width 640 + 16 i) and `edidLength` EDID bytes
// of a pattern; `length` cuts or pads it.
std::vector<uint8_t> Descriptor(ULONG id, ULONG modeCount, ULONG edidLength, size_t length = SIZE_MAX) {
  std::vector<uint8_t> bytes = Words({id, modeCount, edidLength});
  for (ULONG i = 0; i < modeCount; ++i) {
    TDBUS_DISPLAY_MODE mode{static_cast<USHORT>(640 + 16 * i), static_cast<USHORT>(480 + i), 32,
                            static_cast<USHORT>(60 + i)};
    auto* raw = reinterpret_cast<const uint8_t*>(&mode);
    bytes.insert(bytes.end(), raw, raw + sizeof mode);
  }
  for (ULONG i = 0; i < edidLength; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
  if (length != SIZE_MAX) bytes.resize(length);
  return bytes;
}

struct Notice {
  ULONG code;
  ULONG value;  // what the argument points to, ~0 for none
  bool operator==(const Notice&) const = default;
};

struct Client {
  std::vector<Notice> notices;
  static VOID NTAPI Callback(PVOID context, ULONG code, PVOID argument) {
    static_cast<Client*>(context)->notices.push_back(
        {code, argument != nullptr ? *static_cast<ULONG*>(argument) : ~0u});
  }
};

// A client whose callback may run in any thread: the codes it received.
struct Listener {
  std::mutex mutex;
  std::vector<ULONG> codes;
  static VOID NTAPI Callback(PVOID context, ULONG code, PVOID) {
    auto* self = static_cast<Listener*>(context);
    std::lock_guard lock(self->mutex);
    self->codes.push_back(code);
  }
  std::vector<ULONG> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(codes, {});
  }
};

class DisplaySlotTest : public LinkDeviceTest {
 protected:
  void SetUp() override {
    LinkDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Open(u"\\DmaSet1", &control_), STATUS_SUCCESS);
    ASSERT_EQ(Control(control_, IOCTL_TDBUS_SET_LINK_MODE, Words({1}), 0).status, STATUS_SUCCESS);
  }
  void TearDown() override {
    for (HANDLE file : displays_) NtClose(file);
    if (control_ != nullptr) NtClose(control_);
    LinkDeviceTest::TearDown();
  }
  NTSTATUS Attach(const std::vector<uint8_t>& descriptor) {
    Reply reply = Control(control_, IOCTL_TDBUS_ATTACH_DISPLAY, descriptor, 0);
    EXPECT_EQ(reply.information, 0u);
    return reply.status;
  }
  NTSTATUS Detach(ULONG id) { return Control(control_, IOCTL_TDBUS_DETACH_DISPLAY, Words({id}), 0).status; }
  HANDLE Display(ULONG slot) {
    HANDLE file = nullptr;
    std::u16string name = u"\\DISP0" + std::u16string(1, static_cast<char16_t>(u'0' + slot));
    EXPECT_EQ(Open(name, &file), STATUS_SUCCESS);
    displays_.push_back(file);
    return file;
  }
  // ASSOCIATE_DISP on slot `slot`'s display channel.
  Reply Associate(ULONG slot, ULONG number, bool wait) {
    return Control(Display(slot), IOCTL_P2USBDDI_ASSOCIATE_DISP, Words({number, 0, wait ? 0u : 1u, 0}), 16);
  }
  std::vector<uint8_t> LinkInfo(ULONG slot) {
    Reply reply = Control(Display(slot), IOCTL_P2USBDDI_GET_LINK_INFO, {}, 16);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    return reply.output;
  }
  DISPLAY_SLOT& Slot(ULONG i) { return Extension()->DisplaySlots[i]; }
  // The enabled interfaces of `guid`.
  static std::vector<std::u16string> ActiveInterfaces(const GUID& guid) {
    std::vector<std::u16string> names;
    PWSTR list = nullptr;
    if (!NT_SUCCESS(IoGetDeviceInterfaces(&guid, nullptr, 0, &list))) return names;
    for (PWSTR name = list; *name != 0; name += std::char_traits<char16_t>::length(name) + 1) names.push_back(name);
    ExFreePool(list);
    return names;
  }
  static std::vector<std::u16string> ActiveDisplayInterfaces() {
    return ActiveInterfaces(GUID_DEVINTERFACE_TDBUS_DISPLAY);
  }
  static std::vector<std::u16string> ActiveAssociationInterfaces(ULONG number) {
    GUID guid = GUID_DEVINTERFACE_TDBUS_ASSOCIATION;
    guid.Data1 += number;
    return ActiveInterfaces(guid);
  }
  static bool EndsWith(const std::u16string& name, const std::u16string& tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  }
  void ExpectEmpty(ULONG i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_TRUE(Slot(i).Free);
    EXPECT_EQ(Slot(i).DisplayId, kNoDisplay);
    EXPECT_EQ(Slot(i).DisplayInterfaceName.Buffer, nullptr);
    ASSERT_NE(Slot(i).Association, nullptr);
    EXPECT_EQ(Slot(i).Association->AssociatedNumber, -1);
    EXPECT_EQ(Slot(i).Association->AssociationInterfaceName.Buffer, nullptr);
  }

  HANDLE control_ = nullptr;
  std::vector<HANDLE> displays_;
};

TEST_F(DisplaySlotTest, AnAttachFillsTheFirstFreeSlotAndEnablesItsDisplayInterface) {
  ASSERT_EQ(Attach(Descriptor(7, 2, 128)), STATUS_SUCCESS);
  ASSERT_EQ(Attach(Descriptor(8, 1, 0)), STATUS_SUCCESS);
  DISPLAY_SLOT& first = Slot(0);
  EXPECT_FALSE(first.Free);
  EXPECT_EQ(first.DisplayId, 7);
  ASSERT_EQ(first.ModeCount, 2u);
  ASSERT_NE(first.Modes, nullptr);
  for (ULONG i = 0; i < 2; ++i) {
    const DISPLAY_MODE_ENTRY& mode = first.Modes[i];
    EXPECT_EQ(mode.Index, i);
    EXPECT_EQ(mode.Width, 640 + 16 * i);
    EXPECT_EQ(mode.Height, 480 + i);
    EXPECT_EQ(mode.BitsPerPixel, 32);
    EXPECT_EQ(mode.Frequency, 60 + i);
    EXPECT_EQ(mode.One, 1u);
    EXPECT_EQ(mode.Valid, 1);
  }
  EXPECT_EQ(first.LastCursorX, 0xFFFFu);
  EXPECT_EQ(first.LastCursorY, 0xFFFFu);
  EXPECT_EQ(Slot(1).DisplayId, 8);
  std::vector<std::u16string> active = ActiveDisplayInterfaces();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_TRUE(EndsWith(first.DisplayInterfaceName.Buffer, u"\\DISP00")) << platform::NarrowUtf16(first.DisplayInterfaceName.Buffer);
  EXPECT_TRUE(EndsWith(Slot(1).DisplayInterfaceName.Buffer, u"\\DISP01"));

  // The same display id again succeeds and changes nothing.
  ASSERT_EQ(Attach(Descriptor(7, 3, 0)), STATUS_SUCCESS);
  EXPECT_EQ(first.ModeCount, 2u);
  EXPECT_EQ(first.EdidLength, 128u);
  ExpectEmpty(2);
  EXPECT_EQ(ActiveDisplayInterfaces().size(), 2u);

  struct Ready {
    ULONG slot, ready;
  } ready[] = {{0, 1}, {1, 1}, {2, 0}};
  for (const Ready& r : ready) {
    Reply reply = Control(Display(r.slot), IOCTL_TDBUS_QUERY_READY, {}, 4);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.output, Words({r.ready})) << "slot " << r.slot;
  }
}

TEST_F(DisplaySlotTest, TheSlotKeepsAtMost512EdidBytesAndSaysHowManyItHolds) {
  struct Case {
    ULONG length, kept;
  } cases[] = {{0, 0}, {128, 128}, {600, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> descriptor = Descriptor(3, 1, c.length);
    ASSERT_EQ(Attach(descriptor), STATUS_SUCCESS);
    DISPLAY_SLOT& slot = Slot(0);
    EXPECT_EQ(slot.EdidLength, c.kept);
    std::vector<uint8_t> expected(kDisplayEdidSize, 0);
    std::copy(descriptor.begin() + 20, descriptor.begin() + 20 + c.kept, expected.begin());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), slot.Edid));
    ASSERT_EQ(Detach(3), STATUS_SUCCESS);
  }
}

TEST_F(DisplaySlotTest, AShortOrInconsistentDescriptorIsRefusedAndTakesNoSlot) {
  struct Case {
    const char* what;
    std::vector<uint8_t> descriptor;
    NTSTATUS status;
  } cases[] = {
      {"shorter than the header", Descriptor(1, 0, 0, 11), STATUS_BUFFER_TOO_SMALL},
      {"a mode short", Descriptor(1, 2, 0, 12 + 8), STATUS_BUFFER_TOO_SMALL},
      {"an EDID byte short", Descriptor(1, 1, 128, 12 + 8 + 127), STATUS_BUFFER_TOO_SMALL},
      {"a mode count whose list size overflows", Words({1, 0x08000000, 0}), STATUS_UNSUCCESSFUL},
      {"a mode count whose descriptor size overflows", Words({1, 0x20000000, 0}), STATUS_UNSUCCESSFUL},
      {"an EDID length whose descriptor size overflows", Words({1, 1, 0xFFFFFFF8, 0, 0}), STATUS_BUFFER_TOO_SMALL},
      {"display id 255, which no single detach reaches", Descriptor(255, 1, 0), STATUS_UNSUCCESSFUL},
      {"display id -1, the mark of an empty slot", Descriptor(0xFFFFFFFF, 1, 0), STATUS_UNSUCCESSFUL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Attach(c.descriptor), c.status);
    for (ULONG i = 0; i < kDisplaySlotCount; ++i) ExpectEmpty(i);
  }
  EXPECT_TRUE(ActiveDisplayInterfaces().empty());
}

TEST_F(DisplaySlotTest, AnEleventhDisplayFindsNoSlot) {
  for (ULONG id = 0; id < kDisplaySlotCount; ++id) ASSERT_EQ(Attach(Descriptor(20 + id, 1, 0)), STATUS_SUCCESS);
  EXPECT_EQ(Attach(Descriptor(30, 1, 0)), STATUS_UNSUCCESSFUL);
  for (ULONG i = 0; i < kDisplaySlotCount; ++i) EXPECT_EQ(Slot(i).DisplayId, static_cast<LONG>(20 + i));
  EXPECT_EQ(ActiveDisplayInterfaces().size(), kDisplaySlotCount);
  // A duplicate anywhere in the table is found, not attached twice.
  ASSERT_EQ(Detach(20), STATUS_SUCCESS);
  EXPECT_EQ(Attach(Descriptor(25, 1, 0)), STATUS_SUCCESS);
  ExpectEmpty(0);
}

TEST_F(DisplaySlotTest, TheModeListGrowsWhenNeededAndIsReusedOtherwise) {
  struct Step {
    ULONG modes, capacity;
    bool sameList;
  } steps[] = {{2, 2, false}, {5, 5, false}, {3, 5, true}, {0, 5, true}};
  PDISPLAY_MODE_ENTRY before = nullptr;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.modes);
    ASSERT_EQ(Attach(Descriptor(4, s.modes, 0)), STATUS_SUCCESS);
    DISPLAY_SLOT& slot = Slot(0);
    EXPECT_EQ(slot.ModeCount, s.modes);
    EXPECT_EQ(slot.ModeCapacity, s.capacity);
    if (s.sameList) { EXPECT_EQ(slot.Modes, before); }
    for (ULONG i = s.modes; i < slot.ModeCapacity; ++i) EXPECT_EQ(slot.Modes[i].Width, 0) << "entry " << i << " is cleared";
    before = slot.Modes;
    ASSERT_EQ(Detach(4), STATUS_SUCCESS);
  }
  EXPECT_EQ(Pool::InUse(kModeListTag).allocations, 1u);
}

TEST_F(DisplaySlotTest, AFailedModeListAllocationLeavesTheSlotFreeAndConsistent) {
  ASSERT_EQ(Attach(Descriptor(4, 2, 0)), STATUS_SUCCESS);
  ASSERT_EQ(Detach(4), STATUS_SUCCESS);
  Pool::FailAllocationsWithTag(kModeListTag, 1);
  EXPECT_EQ(Attach(Descriptor(4, 6, 0)), STATUS_UNSUCCESSFUL);
  Pool::ClearInjectedFailures();
  ExpectEmpty(0);
  EXPECT_EQ(Slot(0).ModeCapacity, 0u);
  EXPECT_EQ(Slot(0).ModeCount, 0u);
  EXPECT_EQ(Slot(0).Modes, nullptr);
  EXPECT_TRUE(ActiveDisplayInterfaces().empty());
  Reply number = Control(control_, IOCTL_TDBUS_GET_DISPLAY_NUMBER, Words({4}), 4);
  EXPECT_EQ(number.status, STATUS_SUCCESS) << "no slot holds the display";
  EXPECT_EQ(number.output, Words({0xFFFFFFFF}));
  ASSERT_EQ(Attach(Descriptor(4, 6, 0)), STATUS_SUCCESS);
  EXPECT_EQ(Slot(0).ModeCapacity, 6u);
}

TEST_F(DisplaySlotTest, TheDisplayNumberIsTheOneAssociatedWithTheSlotHoldingTheId) {
  ASSERT_EQ(Attach(Descriptor(7, 1, 0)), STATUS_SUCCESS);
  struct Case {
    ULONG id;
    NTSTATUS status;
    ULONG number;
  };
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.id);
    Reply reply = Control(control_, IOCTL_TDBUS_GET_DISPLAY_NUMBER, Words({c.id}), 4);
    EXPECT_EQ(reply.status, c.status);
    if (NT_SUCCESS(c.status)) {
      EXPECT_EQ(reply.information, 4u);
      EXPECT_EQ(reply.output, Words({c.number}));
    } else {
      EXPECT_EQ(reply.information, 0u);
    }
  };
  check({7, STATUS_SUCCESS, 0xFFFFFFFF});
  ASSERT_EQ(Associate(0, 4, false).status, STATUS_SUCCESS);
  // An id that no slot holds has no number yet: the caller asks again later.
  for (const Case& c : {Case{7, STATUS_SUCCESS, 4}, Case{9, STATUS_SUCCESS, 0xFFFFFFFF},
                        Case{0xFFFFFFFF, STATUS_SUCCESS, 0xFFFFFFFF}})
    check(c);
}

TEST_F(DisplaySlotTest, AssociationRequestsFollowTheAssociationStates) {
  platform::PlatformClock::SetTimeScale(1000.0);
  ASSERT_EQ(Attach(Descriptor(7, 1, 0)), STATUS_SUCCESS);
  constexpr ULONG kClear = 0xFFFFFFFF;
  struct Step {
    const char* what;
    ULONG number;
    bool wait;
    NTSTATUS status;
    ULONG statusWord;
    ULONG infoNumber, infoState;
    ULONG activeNumber;  // the number whose association interface is enabled, kClear for none
    bool waited;         // the request waited the whole 2 s
  } steps[] = {
      {"clear, never associated", kClear, false, STATUS_UNSUCCESSFUL, 0, kClear, 0, kClear, false},
      {"new number without waiting", 4, false, STATUS_SUCCESS, LS_ASSOCIATION, 4, 3, 4, false},
      {"the same number without waiting", 4, false, STATUS_UNSUCCESSFUL, 0, 4, 3, 4, false},
      {"another number", 5, true, STATUS_UNSUCCESSFUL, 0, 4, 3, 4, false},
      {"the same number waits again and still fails", 4, true, STATUS_UNSUCCESSFUL, 0, 4, 3, 4, true},
      {"clear", kClear, false, STATUS_SUCCESS, 0, kClear, 0, kClear, false},
      {"new number, no client within 2 s", 6, true, STATUS_SUCCESS, LS_LINK_TIMEOUT, 6, 3, 6, true},
      {"a number the interface class cannot carry", 256, false, STATUS_INVALID_PARAMETER, 0, 6, 3, 6, false},
      {"clear again", kClear, true, STATUS_SUCCESS, 0, kClear, 0, kClear, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ULONGLONG start = KeQueryInterruptTime();
    Reply reply = Associate(0, s.number, s.wait);
    ULONGLONG elapsed = KeQueryInterruptTime() - start;
    EXPECT_EQ(reply.status, s.status);
    if (NT_SUCCESS(s.status)) {
      EXPECT_EQ(reply.information, 16u);
      EXPECT_EQ(reply.output, Words({s.number, 0, s.wait ? 0u : 1u, s.statusWord}));
    } else {
      EXPECT_EQ(reply.information, 0u);
    }
    if (s.waited) { EXPECT_GE(elapsed, 2000 * platform::k100nsPerMillisecond); }
    EXPECT_EQ(LinkInfo(0), Words({0, s.infoNumber, s.infoState, 1}));
    for (ULONG number : {4u, 5u, 6u}) {
      std::vector<std::u16string> active = ActiveAssociationInterfaces(number);
      ASSERT_EQ(active.size(), number == s.activeNumber ? 1u : 0u) << "number " << number;
      if (!active.empty()) { EXPECT_TRUE(EndsWith(active[0], u"\\DISP00")); }
    }
  }
}

TEST_F(DisplaySlotTest, AClientThatRegistersDuringTheWaitEndsItWithSuccess) {
  // Platform time runs slowly here, so only the client can end the wait.
  platform::PlatformClock::SetTimeScale(0.001);
  ASSERT_EQ(Attach(Descriptor(7, 1, 0)), STATUS_SUCCESS);
  HANDLE display = Display(2);
  Reply reply;
  std::thread request([&] {
    reply = Control(display, IOCTL_P2USBDDI_ASSOCIATE_DISP, Words({9, 0, 0, 0}), 16);
  });
  PDISPLAY_ASSOCIATION association = Slot(2).Association;
  EXPECT_TRUE(WaitUntil([&] { return association->State == AssociationRegistered; }));
  AssociationClientRegistered(association);
  request.join();
  platform::PlatformClock::SetTimeScale(1.0);
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.output, Words({9, 0, 0, LS_LINK_SUCCESS}));
  EXPECT_EQ(LinkInfo(2), Words({0, 9, 1, 1}));
}

TEST_F(DisplaySlotTest, DetachingADisplayAlwaysEmptiesItsSlot) {
  for (ULONG id : {1u, 2u, 3u}) ASSERT_EQ(Attach(Descriptor(id, 1, 0)), STATUS_SUCCESS);
  ASSERT_EQ(Associate(0, 4, false).status, STATUS_SUCCESS);
  Client primary, secondary;
  Slot(0).PrimaryContext = &primary;
  Slot(0).PrimaryCallback = Client::Callback;
  Slot(1).SecondaryContext = &secondary;
  Slot(1).SecondaryCallback = Client::Callback;
  const std::vector<Notice> gone = {{TDBUS_NOTIFY_DISPLAY_GONE, ~0u}};

  ASSERT_EQ(Detach(1), STATUS_SUCCESS);  // associated
  ExpectEmpty(0);
  EXPECT_EQ(primary.notices, gone);
  EXPECT_EQ(Slot(0).PrimaryContext, nullptr);
  EXPECT_TRUE(ActiveAssociationInterfaces(4).empty());
  EXPECT_EQ(LinkInfo(0), Words({0, 0xFFFFFFFF, 0, 1}));

  ASSERT_EQ(Detach(2), STATUS_SUCCESS);  // never associated
  ExpectEmpty(1);
  EXPECT_EQ(secondary.notices, gone);
  EXPECT_EQ(Slot(1).SecondaryContext, nullptr);

  ASSERT_EQ(Detach(9), STATUS_SUCCESS);  // no slot holds it
  EXPECT_EQ(Slot(2).DisplayId, 3);
  EXPECT_EQ(ActiveDisplayInterfaces().size(), 1u);
  ASSERT_EQ(Detach(255), STATUS_SUCCESS);
  for (ULONG i = 0; i < kDisplaySlotCount; ++i) ExpectEmpty(i);
  EXPECT_TRUE(ActiveDisplayInterfaces().empty());
}

TEST_F(DisplaySlotTest, LeavingLinkMode1DetachesEveryDisplay) {
  for (ULONG id : {1u, 2u, 3u}) ASSERT_EQ(Attach(Descriptor(id, 1, 0)), STATUS_SUCCESS);
  ASSERT_EQ(Associate(1, 4, false).status, STATUS_SUCCESS);
  Slot(2).OutputStarted = TRUE;
  // Staying in mode 1 keeps them.
  ASSERT_EQ(Control(control_, IOCTL_TDBUS_SET_LINK_MODE, Words({1}), 0).status, STATUS_SUCCESS);
  EXPECT_EQ(ActiveDisplayInterfaces().size(), 3u);
  ASSERT_EQ(Control(control_, IOCTL_TDBUS_SET_LINK_MODE, Words({0}), 0).status, STATUS_SUCCESS);
  for (ULONG i = 0; i < kDisplaySlotCount; ++i) {
    ExpectEmpty(i);
    EXPECT_FALSE(Slot(i).OutputStarted);
  }
  EXPECT_TRUE(ActiveDisplayInterfaces().empty());
  EXPECT_TRUE(ActiveAssociationInterfaces(4).empty());
  // From 0 back to 1 only the mode changes.
  ASSERT_EQ(Control(control_, IOCTL_TDBUS_SET_LINK_MODE, Words({1}), 0).status, STATUS_SUCCESS);
  EXPECT_EQ(Extension()->LinkMode, 1u);
  EXPECT_TRUE(ActiveDisplayInterfaces().empty());
}

TEST_F(DisplaySlotTest, TenAttachAndDetachCyclesLeaveTenFreeSlots) {
  for (ULONG cycle = 0; cycle < 10; ++cycle) {
    ASSERT_EQ(Attach(Descriptor(cycle, cycle + 1, 128)), STATUS_SUCCESS);
    ASSERT_EQ(Detach(cycle), STATUS_SUCCESS);
  }
  for (ULONG i = 0; i < kDisplaySlotCount; ++i) ExpectEmpty(i);
  EXPECT_TRUE(ActiveDisplayInterfaces().empty());
  for (ULONG id = 0; id < kDisplaySlotCount; ++id) EXPECT_EQ(Attach(Descriptor(id, 1, 0)), STATUS_SUCCESS);
}

TEST_F(DisplaySlotTest, RotationAndDisplayParameterAreStoredAndHandedToTheClients) {
  Client primary, secondary, noContext;
  DISPLAY_SLOT& slot = Slot(3);
  slot.PrimaryContext = &primary;
  slot.PrimaryCallback = Client::Callback;
  slot.SecondaryContext = &secondary;
  slot.SecondaryCallback = Client::Callback;
  Slot(4).PrimaryCallback = Client::Callback;  // a callback without a context is not called
  HANDLE display = Display(3);
  struct Step {
    ULONG code, value;
    NTSTATUS status;
    std::vector<Notice> notices;
  } steps[] = {
      {IOCTL_TDBUS_SET_ROTATION, 2, STATUS_SUCCESS, {{TDBUS_NOTIFY_ROTATION, 2}}},
      {IOCTL_TDBUS_SET_ROTATION, 4, STATUS_INVALID_PARAMETER, {}},
      {IOCTL_TDBUS_SET_DISPLAY_PARAM, 1, STATUS_SUCCESS, {{TDBUS_NOTIFY_DISPLAY_PARAM, 1}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.code) + " " + std::to_string(s.value));
    primary.notices.clear();
    secondary.notices.clear();
    Reply reply = Control(display, s.code, Words({s.value}), 0);
    EXPECT_EQ(reply.status, s.status);
    EXPECT_EQ(reply.information, 0u);
    EXPECT_EQ(primary.notices, s.notices);
    EXPECT_EQ(secondary.notices, s.notices);
  }
  struct Query {
    ULONG code, value;
  } queries[] = {{IOCTL_TDBUS_GET_ROTATION, 2},
                 {IOCTL_TDBUS_GET_DISPLAY_PARAM, 1},
                 {IOCTL_TDBUS_QUERY_PRIMARY_CLIENT, 1},
                 {IOCTL_TDBUS_QUERY_SECONDARY_CLIENT, 1}};
  for (const Query& q : queries) {
    Reply reply = Control(display, q.code, {}, 4);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.output, Words({q.value})) << q.code;
  }
  Control(Display(4), IOCTL_TDBUS_SET_ROTATION, Words({1}), 0);
  slot.PrimaryContext = slot.SecondaryContext = nullptr;
}

TEST_F(DisplaySlotTest, ARestartReleasesTheSlotsAndPreparesThemAgain) {
  for (ULONG id : {1u, 2u}) ASSERT_EQ(Attach(Descriptor(id, 3, 0)), STATUS_SUCCESS);
  ASSERT_EQ(Associate(0, 4, false).status, STATUS_SUCCESS);
  for (HANDLE file : displays_) NtClose(file);
  displays_.clear();
  Slot(1).DirtyRing[Slot(1).RingTail] = TDBUS_DIRTY_RECT{1, 2, 3, 4};  // a changed rectangle left queued
  Slot(1).RingTail = (Slot(1).RingTail + 1) % kDirtyRingSize;
  EXPECT_EQ(pnp::RequestDeviceRestart(InstancePath()), STATUS_SUCCESS);
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  EXPECT_TRUE(WaitForInterfaceEvent(true));
  for (ULONG i = 0; i < kDisplaySlotCount; ++i) ExpectEmpty(i);
  EXPECT_TRUE(ActiveDisplayInterfaces().empty());
  EXPECT_TRUE(ActiveAssociationInterfaces(4).empty());
  EXPECT_EQ(Pool::InUse(kModeListTag).allocations, 0u);
  EXPECT_EQ(Pool::InUse(kAssociationTag).allocations, kDisplaySlotCount);
  EXPECT_EQ(Slot(1).RingHead, Slot(1).RingTail) << "the queued rectangles are dropped";
  // One pointer record a slot, with no shape and no position.
  EXPECT_EQ(Pool::InUse(kPointerTag).allocations, kDisplaySlotCount);
  for (ULONG i = 0; i < kDisplaySlotCount; ++i) {
    const DISPLAY_POINTER* pointer = Slot(i).Cursor;
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->Image, nullptr);
    EXPECT_FALSE(pointer->Visible);
    EXPECT_EQ(pointer->X, kNoPointerPosition);
    EXPECT_EQ(pointer->LastSentY, kNoPointerPosition);
  }
}

TEST_F(DisplaySlotTest, EveryClientIsToldOfThePlugAndPlayAndPowerEvents) {
  ASSERT_EQ(Attach(Descriptor(1, 1, 0)), STATUS_SUCCESS);
  Listener primary, secondary;
  Slot(0).PrimaryContext = &primary;
  Slot(0).PrimaryCallback = Listener::Callback;
  Slot(5).SecondaryContext = &secondary;  // an empty slot's client is told as well
  Slot(5).SecondaryCallback = Listener::Callback;
  auto request = [&](std::vector<UCHAR> minors) {
    return [this, minors] {
      for (UCHAR minor : minors) EXPECT_EQ(pnp::SendPnpRequest(Fdo(), minor).status, STATUS_SUCCESS);
      EXPECT_TRUE(WaitForInterfaceEvent(false));
      EXPECT_TRUE(WaitForInterfaceEvent(true));
    };
  };
  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<ULONG> codes;
  } steps[] = {
      {"query stop, cancelled",
       request({IRP_MN_QUERY_STOP_DEVICE, IRP_MN_CANCEL_STOP_DEVICE}),
       {TDBUS_NOTIFY_STOPPING, TDBUS_NOTIFY_RESUMED}},
      {"query remove, cancelled",
       request({IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE}),
       {TDBUS_NOTIFY_STOPPING, TDBUS_NOTIFY_RESUMED}},
      {"sleep and resume",
       [this] {
         EXPECT_EQ(power::SleepAndResume(PowerSystemSleeping3), STATUS_SUCCESS);
         EXPECT_TRUE(WaitForInterfaceEvent(false));
         EXPECT_TRUE(WaitForInterfaceEvent(true));
       },
       {TDBUS_NOTIFY_POWER_OFF, TDBUS_NOTIFY_POWER_ON}},
      {"a restart: query stop, then stop",
       [this] {
         EXPECT_EQ(pnp::RequestDeviceRestart(InstancePath()), STATUS_SUCCESS);
         EXPECT_TRUE(WaitForInterfaceEvent(false));
         EXPECT_TRUE(WaitForInterfaceEvent(true));
         EXPECT_EQ(Attach(Descriptor(1, 1, 0)), STATUS_SUCCESS);
       },
       {TDBUS_NOTIFY_STOPPING, TDBUS_NOTIFY_STOPPING}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    EXPECT_TRUE(WaitForIdle());
    EXPECT_EQ(primary.Take(), s.codes);
    EXPECT_EQ(secondary.Take(), s.codes);
  }
  // The device leaves: only the slot with a display is told it is gone, after the removal itself.
  NtClose(control_);
  control_ = nullptr;
  Device().Port().Disconnect();
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  std::vector<ULONG> removed = {TDBUS_NOTIFY_SURPRISE_REMOVED, TDBUS_NOTIFY_DISPLAY_GONE};
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(primary.mutex);
    return primary.codes.size() >= removed.size();
  }));
  EXPECT_EQ(primary.Take(), removed);
  EXPECT_EQ(secondary.Take(), std::vector<ULONG>{TDBUS_NOTIFY_SURPRISE_REMOVED});
}

// The display service associates number 4 with the display in slot 0 and waits; a kernel display
// client finds the association, registers (which ends the wait), sets a mode and draws.
TEST_F(DisplaySlotTest, AKernelDisplayClientDrivesItsDisplayThroughTheTable) {
  std::vector<uint8_t> descriptor = Descriptor(7, 2, 128);
  ASSERT_EQ(Attach(descriptor), STATUS_SUCCESS);
  platform::PlatformClock::SetTimeScale(0.001);  // only the client ends the wait
  HANDLE display = Display(0);
  Reply association;
  std::thread service([&] {
    association = Control(display, IOCTL_P2USBDDI_ASSOCIATE_DISP, Words({4, 0, 0, 0}), 16);
  });
  ASSERT_TRUE(WaitUntil([&] { return !ActiveAssociationInterfaces(4).empty(); }));
  DisplayClient client;
  ASSERT_EQ(client.Connect(4, false), STATUS_SUCCESS);
  EXPECT_EQ(client.Slot(), 0u);
  EXPECT_EQ(client.Context(), &Slot(0));
  EXPECT_EQ(client.Interface().Version, TDBUS_DISPLAY_INTERFACE_VERSION);
  EXPECT_TRUE(client.Register());
  service.join();
  platform::PlatformClock::SetTimeScale(1.0);
  EXPECT_EQ(association.output, Words({4, 0, 0, LS_LINK_SUCCESS}));
  EXPECT_EQ(LinkInfo(0), Words({0, 4, 1, 1}));
  Reply primary = Control(display, IOCTL_TDBUS_QUERY_PRIMARY_CLIENT, {}, 4);
  EXPECT_EQ(primary.output, Words({1}));

  UCHAR edid[TDBUS_EDID_BLOCK_SIZE];
  ASSERT_TRUE(client.Table().GetEdid(client.Context(), edid));
  EXPECT_TRUE(std::equal(edid, edid + sizeof edid, descriptor.begin() + 12 + 2 * 8));
  EXPECT_FALSE(client.SetMode(640, 480, 32, 4)) << "rotation 4";
  ASSERT_TRUE(client.SetMode(640, 480, 32, 1));
  EXPECT_EQ(Slot(0).Width, 640u);
  EXPECT_EQ(Slot(0).Pitch, 2560u);
  EXPECT_EQ(Slot(0).Rotation, 1u);

  ClearSentUrbs();
  ASSERT_TRUE(client.StartOutput());
  EXPECT_TRUE(Slot(0).OutputStarted);
  EXPECT_FALSE(client.StartOutput()) << "already started";
  EXPECT_TRUE(client.Draw({10, 10, 100, 50}, 0x00FF8040));
  // The drawing reaches the peer on data channel 0: a frame update's header and its pixels, the
  // region (0, 0, 112, 64) turned into 64 x 112 pixels of 3 bytes.
  EXPECT_TRUE(WaitForTransfers(Extension()->Pipes[PipeOut01], 2));
  EXPECT_EQ(TransferLengths(Extension()->Pipes[PipeOut01]), (std::vector<ULONG>{1024, 64 * 112 * 3}));
  std::vector<uint8_t> andMask(4 * 32, 0xFF), xorMask(4 * 32, 0);
  TDBUS_POINTER_SHAPE shape{TDBUS_POINTER_NEW_SHAPE | TDBUS_POINTER_SHOW, TDBUS_POINTER_MONOCHROME, 32, 32, 200, 100,
                            1, 1, andMask.data(), 1, 4, xorMask.data(), 0, 4};
  ASSERT_TRUE(client.Table().SetPointerShape(client.Context(), &shape));
  EXPECT_TRUE(Slot(0).Cursor->Visible);
  EXPECT_EQ(Slot(0).Cursor->X, 200u);
  shape.Width = 30;  // not a whole number of mask bytes
  EXPECT_FALSE(client.Table().SetPointerShape(client.Context(), &shape));
  EXPECT_FALSE(Slot(0).Cursor->Visible);
  EXPECT_EQ(Slot(0).Cursor->Image, nullptr);

  ASSERT_TRUE(client.StopOutput());
  EXPECT_FALSE(Slot(0).OutputStarted);
  EXPECT_FALSE(client.StopOutput());
  // Started again, the output ends with the display: the client is told, and its surface may go.
  ASSERT_TRUE(client.StartOutput());
  ASSERT_EQ(Detach(7), STATUS_SUCCESS);
  EXPECT_FALSE(Slot(0).OutputStarted);
  client.ReleaseSurface();
  EXPECT_EQ(client.Notices(), std::vector<ULONG>{TDBUS_NOTIFY_DISPLAY_GONE});
  EXPECT_EQ(Slot(0).PrimaryContext, nullptr);
  EXPECT_TRUE(WaitForIdle());
}

// A client that starts its output again while its display is being detached (here from the
// display-gone notice, before the slot has let go of it) gets none: the surface goes with the
// display, so the frame sender must not read it.
struct RestartOnGone {
  const TDBUS_DISPLAY_FUNCTIONS* table = nullptr;
  PVOID context = nullptr;
  std::vector<UCHAR> surface = std::vector<UCHAR>(640 * 480 * 4);
  int tries = 0;
  BOOLEAN started = FALSE;

  static VOID NTAPI Callback(PVOID self, ULONG code, PVOID) {
    auto* r = static_cast<RestartOnGone*>(self);
    if (code != TDBUS_NOTIFY_DISPLAY_GONE) return;
    ++r->tries;
    r->started = r->table->StartOutput(r->context, r->surface.data(), 0, 0, 0, 0);
  }
};

TEST_F(DisplaySlotTest, AClientStartingItsOutputWhileItsDisplayIsDetachedGetsNone) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "detaching every display" : "detaching the display");
    ASSERT_EQ(Attach(Descriptor(7, 2, 128)), STATUS_SUCCESS);
    ASSERT_EQ(Associate(0, 4, false).status, STATUS_SUCCESS);
    DisplayClient client;
    ASSERT_EQ(client.Connect(4, false), STATUS_SUCCESS);
    RestartOnGone restart;
    restart.table = &client.Table();
    restart.context = client.Context();
    ASSERT_TRUE(client.Table().RegisterClient(client.Context(), &restart, RestartOnGone::Callback, 0));
    ASSERT_TRUE(client.SetMode(640, 480, 32, 1));
    ASSERT_TRUE(client.StartOutput());
    ASSERT_EQ(Detach(all ? TDBUS_DETACH_ALL : 7), STATUS_SUCCESS);
    EXPECT_EQ(restart.tries, 1);
    EXPECT_FALSE(restart.started);
    EXPECT_FALSE(Slot(0).OutputStarted);
    EXPECT_FALSE(Extension()->FrameSenderRunning);
    client.ReleaseSurface();
    // The slot holds a display again: its output starts as before.
    ASSERT_EQ(Attach(Descriptor(8, 2, 128)), STATUS_SUCCESS);
    ASSERT_EQ(Associate(0, 5, false).status, STATUS_SUCCESS);
    DisplayClient next;
    ASSERT_EQ(next.Connect(5, false), STATUS_SUCCESS);
    ASSERT_TRUE(next.Register());
    ASSERT_TRUE(next.SetMode(640, 480, 32, 1));
    EXPECT_TRUE(next.StartOutput());
    EXPECT_TRUE(next.StopOutput());
    ASSERT_EQ(Detach(8), STATUS_SUCCESS);
    next.ReleaseSurface();
  }
  EXPECT_TRUE(WaitForIdle());
}

}  // namespace
}  // namespace tdbus::testing
