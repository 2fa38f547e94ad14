#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "drivers/tdbuspci/device_control.h"
#include "drivers/tdbuspci/tests/pci_link_fixture.h"
#include "drivers/tdbuspci/tests/upper_test_filter.h"
#include "platform/base/platform_clock.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/pool_control.h"
#include "platform/kernel/power_manager_control.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/work_item_control.h"

namespace tdbuspci::testing {
namespace {

using platform::PlatformClock;
using platform::kernel::testing::ScopedWorkItemHold;
using ::testing::ElementsAreArray;

// ---- Start and its chip checks ------------------------------------------------------------------

struct StartCase {
  const char* name;
  BridgeOptions options;
  bool starts;
  std::vector<UCHAR> chipMode;
  std::vector<UCHAR> id;  // "ID", empty when not written
};

class StartTest : public PciLinkTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  BridgeOptions Options() const override { return GetParam().options; }
};

// The configuration-space interface the start asks its bus for: the record of the build's processor.
#ifdef _WIN64
constexpr ULONG kBusInterfaceQuerySize = 64;
#else
constexpr ULONG kBusInterfaceQuerySize = 32;
#endif

TEST_P(StartTest, ChecksTheChipAndRecordsWhatItFound) {
  const StartCase& c = GetParam();
  EXPECT_EQ(Started(), c.starts);
  if (c.options.busInterface && !c.options.legacyLayout) {
    EXPECT_EQ(busInterfaceQuerySize, kBusInterfaceQuerySize);
    EXPECT_EQ(busInterfaceQueryVersion, 1u);
  }
  EXPECT_EQ(InstanceValue(u"ChipMode"), c.chipMode);
  EXPECT_EQ(InstanceValue(u"ID"), c.id);
  if (c.starts) { EXPECT_EQ(InstanceValue(u"LinkStatus").size(), 4u); }
}

BridgeOptions Legacy() {
  BridgeOptions o;
  o.legacyLayout = true;
  return o;
}
BridgeOptions NoBusInterface() {
  BridgeOptions o;
  o.busInterface = false;
  return o;
}
BridgeOptions OtherDevice() {
  BridgeOptions o;
  o.deviceId = 0x3380;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, StartTest,
    ::testing::Values(StartCase{"Enhanced", {}, true, {1, 0, 0, 0}, {}},
                      StartCase{"LegacyLayout", Legacy(), false, {0, 0, 0, 0}, {}},
                      StartCase{"QueryFails", NoBusInterface(), false, {1, 0, 0, 0}, {0, 0}},
                      StartCase{"WrongDeviceId", OtherDevice(), false, {1, 0, 0, 0}, {0x80, 0x33}}),
    [](const auto& info) { return std::string(info.param.name); });

// Requests a driver above sends before the start reaches tdbuspci, and once a start failed: the I/O
// controls are refused but the readiness query, which answers "not ready"; a write is refused, and
// a read goes on to the library, which has no endpoint for it.
class RequestsBeforeStartTest : public PciLinkTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  BridgeOptions Options() const override {
    BridgeOptions o = GetParam().options;
    o.upperFilter = true;
    return o;
  }
};

TEST_P(RequestsBeforeStartTest, EndAtOnceAndReturnTheirCount) {
  ASSERT_EQ(Started(), GetParam().starts);
  StartProbes probes = TakeStartProbes();
  ASSERT_TRUE(probes.beforeStart.has_value());
  EXPECT_EQ(probes.afterFailedStart.has_value(), !GetParam().starts);
  for (const std::optional<StartProbe>& probe : {probes.beforeStart, probes.afterFailedStart}) {
    if (!probe) continue;
    EXPECT_EQ(probe->ready, STATUS_SUCCESS);
    EXPECT_EQ(probe->readyValue, 0u);
    EXPECT_EQ(probe->speed, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(probe->read, STATUS_PIPE_NOT_AVAILABLE);
    EXPECT_EQ(probe->write, STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(probe->outstandingIo, 1) << "a refusal returns its I/O count";
  }
}

INSTANTIATE_TEST_SUITE_P(Bridges, RequestsBeforeStartTest,
                         ::testing::Values(StartCase{"Enhanced", {}, true, {}, {}},
                                           StartCase{"LegacyLayout", Legacy(), false, {}, {}},
                                           StartCase{"WrongDeviceId", OtherDevice(), false, {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Descriptors --------------------------------------------------------------------------------

std::vector<UCHAR> Endpoints(USHORT bulk, UCHAR interval, bool companions) {
  const std::vector<std::pair<UCHAR, UCHAR>> order = {{0x01, 2}, {0x82, 2}, {0x03, 2}, {0x84, 2},
                                                      {0x04, 3}, {0x83, 3}, {0x02, 3}, {0x81, 3}};
  std::vector<UCHAR> bytes;
  for (auto [address, type] : order) {
    USHORT packet = type == 2 ? bulk : 64;
    bytes.insert(bytes.end(), {7, 5, address, type, static_cast<UCHAR>(packet), static_cast<UCHAR>(packet >> 8),
                               static_cast<UCHAR>(type == 2 ? 0 : interval)});
    if (companions) bytes.insert(bytes.end(), {6, 0x30, 0, 0, 0, 0});
  }
  return bytes;
}

std::vector<UCHAR> Golden(std::vector<UCHAR> head, std::vector<UCHAR> endpoints) {
  head.insert(head.end(), endpoints.begin(), endpoints.end());
  return head;
}

struct SpeedCase {
  const char* name;
  UsbSpeed speed;
  std::vector<UCHAR> device;
  std::vector<UCHAR> configuration;
};

class DescriptorTest : public PciLinkTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(DescriptorTest, TheHostReadsTheLinkDevice) {
  const SpeedCase& c = GetParam();
  Attach(c.speed);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_THAT(Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, 18).data, ElementsAreArray(c.device));
  auto configuration = Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0200, 0, 255).data;
  EXPECT_THAT(configuration, ElementsAreArray(c.configuration));
  EXPECT_THAT(Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0300, 0, 255).data, ElementsAreArray({4, 3, 9, 4}));
  auto product = Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0302, 0x0409, 255).data;
  std::u16string text(u"USB 3.0 Remote Link Adapter");
  ASSERT_EQ(product.size(), 2 + 2 * text.size());
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(product.data() + 2), text.size()), text);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, DescriptorTest,
    ::testing::Values(
        SpeedCase{"Super",
                  UsbSpeed::kSuper,
                  {18, 1, 0x00, 0x03, 0xFF, 0, 0, 9, 0xB5, 0x10, 0x16, 0x53, 0x00, 0x01, 1, 2, 0, 1},
                  Golden({9, 2, 122, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 8, 0xFF, 0, 0, 0}, Endpoints(1024, 4, true))},
        SpeedCase{"High",
                  UsbSpeed::kHigh,
                  {18, 1, 0x10, 0x02, 0xFF, 0, 0, 64, 0xB5, 0x10, 0x16, 0x53, 0x00, 0x01, 1, 2, 0, 1},
                  Golden({9, 2, 74, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 8, 0xFF, 0, 0, 0}, Endpoints(512, 4, false))},
        SpeedCase{"Full",
                  UsbSpeed::kFull,
                  {18, 1, 0x10, 0x02, 0xFF, 0, 0, 64, 0xB5, 0x10, 0x16, 0x53, 0x00, 0x01, 1, 2, 0, 1},
                  Golden({9, 2, 74, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 8, 0xFF, 0, 0, 0}, Endpoints(64, 4, false))}),
    [](const auto& info) { return std::string(info.param.name); });

struct IntervalCase {
  const char* name;
  std::vector<UCHAR> stored;
  UCHAR interval;
};

class IntervalTest : public PciLinkTest, public ::testing::WithParamInterface<IntervalCase> {
 protected:
  BridgeOptions Options() const override {
    BridgeOptions o;
    o.parameters = {{u"InterruptInterval", GetParam().stored}};
    return o;
  }
};

TEST_P(IntervalTest, InterruptEndpointsTakeTheStoredInterval) {
  Attach(UsbSpeed::kSuper);
  ASSERT_FALSE(HasFatalFailure());
  auto configuration = Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0200, 0, 255).data;
  EXPECT_THAT(configuration, ElementsAreArray(Golden({9, 2, 122, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 8, 0xFF, 0, 0, 0},
                                                     Endpoints(1024, GetParam().interval, true))));
}

INSTANTIATE_TEST_SUITE_P(Settings, IntervalTest,
                         ::testing::Values(IntervalCase{"OneByte", {8}, 8}, IntervalCase{"FourBytes", {8, 0, 0, 0}, 4},
                                           IntervalCase{"Zero", {0}, 4}, IntervalCase{"AboveSixteen", {17}, 4},
                                           IntervalCase{"Sixteen", {16}, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The link timer ---------------------------------------------------------------------------

// The clock all but stands still while a case's events happen, so that they fall within one
// second of the link timer whatever the machine's load; then it runs fast again.
void FreezeClock() { PlatformClock::SetTimeScale(0.0001); }
void RunClock() { PlatformClock::SetTimeScale(PciLinkTest::kTimeScale); }

class LinkTimerTest : public PciLinkTest {
 public:
  // Waits until the timer has fired and its work item has run.
  bool Settled() {
    PDEVICE_EXTENSION extension = Extension();
    return WaitUntil([extension] { return !extension->TimerArmed; }) && WaitForIdle();
  }
  // The interface events after the case's steps (true for an arrival): the `expected` number of
  // them, then any that follow once the timer has settled.
  // Each of those comes a second or more after the steps began.
  std::vector<bool> EventsAfter(const std::function<void()>& steps, size_t expected) {
    FreezeClock();
    ULONGLONG began = PlatformClock::InterruptTime100ns();
    steps();
    RunClock();
    std::vector<bool> events;
    for (size_t i = 0; i < expected; ++i) {
      std::optional<bool> event = NextInterfaceEvent();
      if (!event) break;
      events.push_back(*event);
      EXPECT_GE(PlatformClock::InterruptTime100ns() - began, platform::k100nsPerSecond) << "event " << i << " came early";
    }
    if (!Settled()) ADD_FAILURE() << "the link timer did not settle";
    for (bool event : TakeInterfaceEvents()) events.push_back(event);
    return events;
  }
  void WaitForLinkState(ULONG state) {
    PDEVICE_EXTENSION extension = Extension();
    ASSERT_TRUE(WaitUntil([&] { return extension->LinkState == state; }));
  }
};

TEST_F(LinkTimerTest, LinkEventsMoveTheInterfaceOneSecondLater) {
  struct Case {
    const char* name;
    std::function<void(LinkTimerTest&)> steps;
    std::vector<bool> events;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"reconfigure while enabled", [](LinkTimerTest& t) { EXPECT_EQ(t.SetConfiguration(1), UsbHandshake::kAck); },
       {false, true}, true},
      {"suspend and resume within a second",
       [](LinkTimerTest& t) {
         t.chip->Suspend();
         t.WaitForLinkState(PciLinkSuspended);
         t.chip->Resume();
         t.WaitForLinkState(PciLinkUp);
       },
       {false, true}, true},
      {"resume without suspend", [](LinkTimerTest& t) { t.chip->Resume(); }, {}, true},
      {"suspend", [](LinkTimerTest& t) { t.chip->Suspend(); t.WaitForLinkState(PciLinkSuspended); }, {false}, false},
      {"detach", [](LinkTimerTest& t) { t.chip->VbusChanged(false); t.WaitForLinkState(PciLinkDown); }, {false}, false},
      {"bus reset", [](LinkTimerTest& t) { t.chip->BusReset(UsbSpeed::kSuper); t.WaitForLinkState(PciLinkDown); },
       {false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkUp();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(EventsAfter([&] { c.steps(*this); }, c.events.size()), c.events);
    EXPECT_EQ(InterfaceEnabled(), c.enabled);
    // Back to a detached device for the next case.
    chip->VbusChanged(false);
    PDEVICE_EXTENSION extension = Extension();
    ASSERT_TRUE(WaitUntil([&] { return extension->DescriptorSet->DeviceState == UDEV_DEVICE_DETACHED; }));
    if (c.enabled) { ASSERT_TRUE(WaitForInterfaceEvent(false)); }
  }
}

// A link change whose work item cannot be had when its second is up is not lost: the timer runs
// another second and the change comes then.
TEST_F(LinkTimerTest, AChangeWithoutMemoryForItsWorkItemComesASecondLater) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Settled());
  platform::kernel::Pool::FailAllocationsWithTag(kPciTag, 1);
  ULONGLONG began = PlatformClock::InterruptTime100ns();
  chip->VbusChanged(false);
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  EXPECT_GE(PlatformClock::InterruptTime100ns() - began, 2 * platform::k100nsPerSecond)
      << "the change came with the first second, the work item's allocation did not fail";
  platform::kernel::Pool::ClearInjectedFailures();
  EXPECT_TRUE(Settled());
  EXPECT_FALSE(InterfaceEnabled());
}

TEST_F(LinkTimerTest, ConfigurationTwoStallsAndZeroKeepsTheInterface) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(SetConfiguration(2), UsbHandshake::kStall);
  EXPECT_THAT(Control(0x80, USB_REQUEST_GET_CONFIGURATION, 0, 0, 1).data, ElementsAreArray({1}));
  EXPECT_EQ(SetConfiguration(0), UsbHandshake::kAck);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(NoInterfaceEvent());
  EXPECT_TRUE(InterfaceEnabled());
}

TEST_F(LinkTimerTest, RemovalWithTheTimerArmedDoesNotWaitForIt) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Settled());
  // Slow enough that the timer stays armed, fast enough for the library's stalls at its stop.
  PlatformClock::SetTimeScale(0.05);
  chip->Suspend();
  WaitForLinkState(PciLinkSuspended);
  EXPECT_EQ(platform::kernel::pnp::RequestDeviceRemoval(InstancePath()), STATUS_SUCCESS);
  RunClock();
  EXPECT_TRUE(WaitForInterfaceEvent(false));
}

// The settings are read again at every link event: a changed interval reaches the descriptors,
// back to the default included.
class IntervalChangeTest : public LinkTimerTest {
 protected:
  BridgeOptions Options() const override {
    BridgeOptions o;
    o.parameters = {{u"InterruptInterval", {8}}};
    return o;
  }
};

TEST_F(IntervalChangeTest, ALinkEventTakesTheChangedIntervalBackToTheDefaultToo) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::pair<std::vector<UCHAR>, UCHAR>> changes = {{{4}, 4}, {{12}, 12}, {{0}, 4}, {{16}, 16}};
  for (const auto& [stored, interval] : changes) {
    SCOPED_TRACE(interval);
    ASSERT_TRUE(SetParameter(u"InterruptInterval", stored));
    EXPECT_EQ(SetConfiguration(1), UsbHandshake::kAck);
    EXPECT_TRUE(WaitForInterfaceEvent(false));
    EXPECT_TRUE(WaitForInterfaceEvent(true));
    ASSERT_TRUE(Settled());
    EXPECT_THAT(Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0200, 0, 255).data,
                ElementsAreArray(Golden({9, 2, 122, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 8, 0xFF, 0, 0, 0},
                                        Endpoints(1024, interval, true))));
  }
}

// ---- Endpoint 0 requests of the driver ----------------------------------------------------------

TEST_F(PciLinkTest, SuperSpeedInterfaceRequestsAreAnsweredByTheDriver) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  auto status = Control(0x81, USB_REQUEST_GET_STATUS, 0, 0, 2);
  EXPECT_EQ(status.handshake, UsbHandshake::kAck);
  EXPECT_THAT(status.data, ElementsAreArray({0, 0}));
  EXPECT_EQ(Control(0x01, USB_REQUEST_SET_FEATURE, 0, 0x0100, 0).handshake, UsbHandshake::kAck)
      << "function suspend is acknowledged";
}

// ---- Power and removal --------------------------------------------------------------------------

TEST_F(PciLinkTest, PowerDownRemovesTheInterfaceUntilTheHostConfiguresAgain) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<UCHAR> asleep;
  EXPECT_EQ(platform::kernel::power::SleepAndResume(PowerSystemSleeping3, [&] { asleep = InstanceValue(u"PowerState"); }),
            STATUS_SUCCESS);
  EXPECT_EQ(asleep, std::vector<UCHAR>{1});
  EXPECT_EQ(InstanceValue(u"PowerState"), std::vector<UCHAR>{2});
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  chip->VbusChanged(false);
  LinkUp();
}

TEST_F(PciLinkTest, QueryRemoveEndsPendingReads) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  HANDLE file = nullptr;
  ASSERT_EQ(Open(u"\\DmaSet2", &file), STATUS_SUCCESS);
  auto read = StartRead(file, 4096);
  ASSERT_EQ(read->submitted, STATUS_PENDING);
  NtClose(file);
  EXPECT_EQ(platform::kernel::pnp::RequestDeviceRemoval(InstancePath()), STATUS_SUCCESS);
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_CANCELLED);
}

class VetoedRemovalTest : public PciLinkTest {
 protected:
  BridgeOptions Options() const override {
    BridgeOptions o;
    o.upperFilter = true;
    return o;
  }
};

TEST_F(VetoedRemovalTest, LeavesTheDeviceWorking) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  HANDLE file = nullptr;
  ASSERT_EQ(Open(u"\\DmaSet2", &file), STATUS_SUCCESS);
  auto pending = StartRead(file, 4096);
  ASSERT_EQ(pending->submitted, STATUS_PENDING);

  // tdbuspci agrees to the query and the filter above it vetoes: the removal is cancelled.
  SetQueryRemoveVeto(STATUS_DEVICE_BUSY);
  EXPECT_EQ(platform::kernel::pnp::RequestDeviceRemoval(InstancePath()), STATUS_DEVICE_BUSY);
  ASSERT_TRUE(Wait(*pending));
  EXPECT_EQ(pending->status.Status, STATUS_CANCELLED) << "the query ended the pending read";
  EXPECT_TRUE(Started());
  EXPECT_EQ(Extension()->DeviceState, ULONG{PciStarted});
  EXPECT_TRUE(NoInterfaceEvent());
  EXPECT_TRUE(InterfaceEnabled());

  // The handle opened before reads and writes again.
  auto sent = Pattern(4096, 1);
  auto read = StartRead(file, 4096);
  ASSERT_EQ(read->submitted, STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x03, sent));
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(read->buffer, sent);
  auto back = Pattern(4096, 2);
  auto write = StartWrite(file, back);
  EXPECT_EQ(host->In(0x84, 4096), back);
  ASSERT_TRUE(Wait(*write));
  EXPECT_EQ(write->status.Status, STATUS_SUCCESS);
  NtClose(file);

  // The link timer still runs: a new configuration takes the interface away and brings it back.
  EXPECT_EQ(SetConfiguration(1), UsbHandshake::kAck);
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  EXPECT_TRUE(WaitForInterfaceEvent(true));
  EXPECT_TRUE(InterfaceEnabled());
}

// A read that comes while a removal waits for the device to fall idle is refused: taken, it would
// wait for the host, and the removal with it, for as long as the host sends nothing.
TEST_F(VetoedRemovalTest, AReadWhileTheRemovalWaitsForIdleIsRefused) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  HANDLE file = nullptr;
  ASSERT_EQ(Open(u"\\DmaSet2", &file), STATUS_SUCCESS);
  PDEVICE_EXTENSION extension = Extension();
  ASSERT_TRUE(WaitUntil([extension] { return !extension->TimerArmed; }) && WaitForIdle());
  SetQueryRemoveVeto(STATUS_DEVICE_BUSY);
  std::atomic<NTSTATUS> removal = STATUS_PENDING;
  std::unique_ptr<Io> read;
  std::thread remover;
  {
    // A link-state work item held back keeps the device busy, so that the removal's query waits.
    ScopedWorkItemHold hold;
    EXPECT_EQ(SetConfiguration(1), UsbHandshake::kAck);
    if (WaitUntil([&] { return hold.Held() == 1; })) {
      remover = std::thread([&] { removal = platform::kernel::pnp::RequestDeviceRemoval(InstancePath()); });
      EXPECT_TRUE(WaitUntil([extension] { return extension->DeviceState == PciRemovalQueried; }));
      read = StartRead(file, 64);
    }
    hold.ReleaseNewestFirst();
  }
  ASSERT_TRUE(remover.joinable()) << "the link-state work item was not queued";
  bool ended = WaitUntil([&] { return removal != STATUS_PENDING; });
  // A read that was taken ends with the host's bytes, and the removal's wait with it.
  if (!ended) host->Out(0x03, Pattern(64, 1));
  remover.join();
  EXPECT_TRUE(ended) << "the removal waited for the read";
  EXPECT_EQ(removal, STATUS_DEVICE_BUSY);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->submitted, STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(extension->DeviceState, ULONG{PciStarted});
  NtClose(file);
}

// The idle device stays seen as idle: the wait of one query-remove does not take the wake from the
// next, which would otherwise wait for ever for a request that never comes.
TEST_F(VetoedRemovalTest, EveryQueryRemoveOfAnIdleDeviceFindsItIdle) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  SetQueryRemoveVeto(STATUS_DEVICE_BUSY);
  for (int query = 1; query <= 2; ++query) {
    SCOPED_TRACE(query);
    ASSERT_NE(KeReadStateEvent(&Extension()->IdleEvent), 0) << "the idle wake was taken by the last wait";
    EXPECT_EQ(platform::kernel::pnp::RequestDeviceRemoval(InstancePath()), STATUS_DEVICE_BUSY);
  }
  EXPECT_EQ(Extension()->DeviceState, ULONG{PciStarted});
}

}  // namespace
}  // namespace tdbuspci::testing
