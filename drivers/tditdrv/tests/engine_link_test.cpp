// Two computers joined by the cable, each running an input link engine on DmaSet3 of its link
// device, or one engine against a raw test peer that reads and writes the units itself. Test
// clients on the engines' channels stand in for the inject and capture clients.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/tditdrv/tests/engine_test_clients.h"
#include "drivers/tditdrv/tests/tdit_test_units.h"
#include "drivers/tditdrv/transfer_engine_internal.h"
#include "platform/kernel/file_io_control.h"
#include "platform/kernel/pool_control.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"
#include "drivers/tditdrv/tests/linked_service.h"

namespace tdit_test {
namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;
using tdlink::system_testing::Channel;
using tdlink::system_testing::ComputersFolder;
using tdlink::system_testing::ControllerSide;
using tdlink::system_testing::HostSide;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::system_testing::Transfer;

constexpr int kSignalChannel = 2;
constexpr ULONG kUnit = 128;

// One byte each way on the bulk channel: both sides are then at the same step.
bool MeetOtherSide(LinkedComputer& link) {
  Channel channel(link.devicePath, kSignalChannel);
  std::unique_ptr<Transfer> theirs = channel.StartRead(1);
  std::unique_ptr<Transfer> mine = channel.StartWrite({0x5A});
  return theirs->Wait() && theirs->Bytes() == 1 && mine->Wait() && mine->Bytes() == 1;
}

struct EngineOwner {
  explicit EngineOwner(const TDIT_ENGINE_SETTINGS& settings) : engine(TditCreateEngine(&settings, nullptr, nullptr)) {}
  ~EngineOwner() {
    if (engine == nullptr) return;
    TditStopEngine(engine);
    TditFreeEngine(engine);
  }
  PTDIT_LINK_ENGINE engine;
};

TDIT_ENGINE_SETTINGS Settings(ULONG variable, ULONG maxConst = 0) {
  TDIT_ENGINE_SETTINGS settings{};
  TditDefaultSettings(kUnit, &settings);
  settings.VariableDescriptor = variable;
  if (maxConst != 0) settings.MaxNumConstDescriptors = maxConst;
  return settings;
}

bool PeerHelloAccepted(PTDIT_LINK_ENGINE engine) {
  return tdlink::testing::PollUntil([&] { return TditPeerState(engine).PeerHelloAccepted != FALSE; },
                                    std::chrono::seconds(30));
}

NTSTATUS Send(PTDIT_LINK_ENGINE engine, UCHAR type, const std::vector<UCHAR>& data) {
  TDIT_SEND_DESCRIPTOR send{1, sizeof(TDIT_SEND_DESCRIPTOR), const_cast<UCHAR*>(data.data()),
                            static_cast<ULONG>(data.size()), type};
  return TditSend(engine, &send);
}

std::vector<UCHAR> KeyboardRecords(int count) {
  std::vector<UCHAR> records(12 * count, 0);
  for (int i = 0; i < count; ++i) records[12 * i + 2] = static_cast<UCHAR>(0x10 + i);  // make code
  return records;
}

// A mouse record moving by `dx`, with the flags word given.
std::vector<UCHAR> MouseRecord(USHORT flags, UCHAR dx) {
  std::vector<UCHAR> record(24, 0);
  record[2] = static_cast<UCHAR>(flags);
  record[12] = dx;
  return record;
}

std::vector<UCHAR> TouchFrame(UCHAR contacts) {
  std::vector<UCHAR> frame(4 + 5 * contacts, 0);
  frame[0] = 1;
  frame[1] = contacts;
  for (UCHAR c = 0; c < contacts; ++c) frame[4 + 5 * c] = static_cast<UCHAR>((c + 1) << 4 | 3);
  return frame;
}

std::string Status(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(status));
  return text;
}

// ---- Two engines ----

// The host sends keyboard and mouse records and a peer side; the controller's inject client gets
// them in order. Each side's local keys reach its own inject client. Then the host's mode change
// from a mouse mode of 2 sends a reset, which hands the controller's queued reads back.
void ExchangeBetweenEngines(ScenarioContext& context, LinkedComputer& link) {
  bool host = link.host;
  EngineOwner owner(Settings(0));
  PTDIT_LINK_ENGINE engine = owner.engine;
  InjectClient inject(engine, true);
  CaptureClient capture(engine);
  NTSTATUS started = TditStartEngine(engine, InputChannelPath(link).c_str());
  if (!NT_SUCCESS(started)) return context.Fail("the engine did not start: " + Status(started));
  if (inject.SubmitReads(4) != 4) return context.Fail("reads were refused");
  if (!PeerHelloAccepted(engine)) return context.Fail("no hello from the peer");
  if (host) {
    std::vector<UCHAR> mouse = MouseRecord(0, 5), absolute = MouseRecord(1, 6), last = MouseRecord(0, 7);
    mouse.insert(mouse.end(), absolute.begin(), absolute.end());
    mouse.insert(mouse.end(), last.begin(), last.end());
    context.Result("keyboard", Status(Send(engine, TDIT_MSG_KEYBOARD, KeyboardRecords(9))));
    context.Result("mouse", Status(Send(engine, TDIT_MSG_MOUSE, mouse)));
    context.Result("all absolute", Status(Send(engine, TDIT_MSG_MOUSE, absolute)));
    context.Result("uneven", Status(Send(engine, TDIT_MSG_KEYBOARD, std::vector<UCHAR>(13, 0))));
    context.Result("touch 7", Status(Send(engine, TDIT_MSG_TOUCH, TouchFrame(7))));
    std::vector<UCHAR> side = {1, 0, 0, 0}, leds = {4, 0};
    Send(engine, TDIT_MSG_PEER_SIDE, side);
    Send(engine, TDIT_MSG_KEYBOARD_INDICATORS, leds);
  } else {
    bool got = inject.WaitFor([](const InjectClient& c) { return c.entries.size() >= 11; });
    std::string received;
    for (const DeliveredEntry& entry : inject.entries) received += (received.empty() ? "" : ",") + Describe(entry).substr(0, 11);
    context.Result("received", got ? received : "only " + received);
    bool sided = tdlink::testing::PollUntil([&] { return TditPeerState(engine).PeerSide == 3; }, std::chrono::seconds(30));
    context.Result("peer side", sided ? "3" : std::to_string(TditPeerState(engine).PeerSide));
    bool led = tdlink::testing::PollUntil([&] { return TditPeerState(engine).LedFlags == 4; }, std::chrono::seconds(30));
    context.Result("led flags", led ? "4" : "none");
  }
  // Local keys: E0 make and E1 break.
  size_t before = 0;
  inject.WaitFor([&](const InjectClient& c) {
    before = c.entries.size();
    return true;
  });
  TDIT_KEY_RECORD keys[3] = {{4, 0, 0, 0xE048, 0}, {1, 0, 0, 'a', 0}, {4, 1, 0, 0xE11D, 0}};
  context.Result("local keys", Status(TditQueueLocalKeys(engine, keys, 3)));
  bool local = inject.WaitFor([&](const InjectClient& c) { return c.entries.size() >= before + 2; });
  // The receive thread delivered them between its reads: the bus driver still has the one read
  // it had before, not a second into the same buffer.
  // (A packet of the peer's being parsed has none for a moment, so the count taken is the one
  // the wait saw: asked once more, it may be that moment's.)
  PFILE_OBJECT readFile = TditEngineChannel(engine, TDIT_INJECT_CHANNEL)->FileObject;
  auto reads = platform::kernel::FileRequestsInFlight(readFile, IRP_MJ_READ);
  tdlink::testing::PollUntil([&] { return (reads = platform::kernel::FileRequestsInFlight(readFile, IRP_MJ_READ)) != 0; },
                             std::chrono::seconds(30));
  context.Result("reads at the bus driver", std::to_string(reads));
  if (local) {
    context.Result("local flags", std::to_string(inject.entries[before].payload[4]) + " " +
                                      std::to_string(inject.entries[before + 1].payload[4]));
    context.Result("local codes", std::to_string(inject.entries[before].payload[2]) + " " +
                                      std::to_string(inject.entries[before + 1].payload[2]));
  }
  // The reset: the controller's reads stay queued; the host's mode change sends it.
  inject.StopResubmitting();
  if (!MeetOtherSide(link)) return context.Fail("the sides did not meet");
  if (host) {
    TditModeChange(engine, 0, 0, 0, 2);
  } else {
    int queued = 4;
    bool reset = inject.WaitFor([&](const InjectClient& c) { return c.resets >= 1 && c.resetDeliveries >= queued; });
    context.Result("reset", reset ? "every read handed back" : std::to_string(inject.resetDeliveries));
  }
  if (!MeetOtherSide(link)) context.Fail("the sides did not meet at the end");
  TditStopEngine(engine);  // before the clients go
}

TD_COMPUTER_SCENARIO(HostEngineExchanges) { return RunLinkSide(context, true, ExchangeBetweenEngines); }
TD_COMPUTER_SCENARIO(ControllerEngineExchanges) { return RunLinkSide(context, false, ExchangeBetweenEngines); }

TEST(TditEngineLink, EnginesExchangeInputAndControlOverDmaSet3) {
  ComputersFolder folder;
  auto outcome = RunTwoComputers({"TDHOST", "HostEngineExchanges", folder.Write("TDHOST", HostSide())},
                                 {"TDCTRL", "ControllerEngineExchanges", folder.Write("TDCTRL", ControllerSide())},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  auto& host = outcome.first.results;
  auto& controller = outcome.second.results;
  EXPECT_EQ(host["keyboard"], "00000000");
  EXPECT_EQ(host["mouse"], "00000000");
  EXPECT_EQ(host["all absolute"], "00000000");
  EXPECT_EQ(host["uneven"], "C000000D");
  EXPECT_EQ(host["touch 7"], "C0000001");
  EXPECT_EQ(controller["received"],
            "11:00 00 10,11:00 00 11,11:00 00 12,11:00 00 13,11:00 00 14,11:00 00 15,11:00 00 16,11:00 00 17,"
            "11:00 00 18,12:00 00 00,12:00 00 00");
  EXPECT_EQ(controller["peer side"], "3");
  EXPECT_EQ(controller["led flags"], "4");
  for (auto* side : {&host, &controller}) {
    EXPECT_EQ((*side)["local keys"], "00000000");
    EXPECT_EQ((*side)["local flags"], "2 5");
    EXPECT_EQ((*side)["local codes"], "72 29");
    EXPECT_EQ((*side)["reads at the bus driver"], "1");
    EXPECT_EQ((*side)["shutdown"], "clean");
  }
  EXPECT_EQ(controller["reset"], "every read handed back");
}

// ---- One engine against a raw test peer ----

std::vector<UCHAR> RawHello(UCHAR version, UCHAR capabilities, UCHAR refused) {
  return RawUnit(1, 16, kUnit - 28, {version, capabilities, refused});
}

std::vector<UCHAR> FixedKey(UCHAR type, UCHAR length, UCHAR makeCode) { return FixedEntry(type, length, makeCode); }

// Units no engine sends; each is ignored whole.
std::vector<std::vector<UCHAR>> HostileUnits() {
  std::vector<UCHAR> pastTheUnit = {0x91, 200, 0x49, 0x44, 0, 0, 0x55};
  return {
      RawUnit(5, 108, 8, Entries(2, pastTheUnit)),                  // a variable entry past the unit
      RawUnit(3, 32, 84, Entries(1, FixedKey(0x11, 200, 0x55))),    // a fixed entry claiming 200 bytes
      RawUnit(3, 4, 112, Entries(0, {})),                           // count 0
      RawUnit(5, 20, 96, Entries(29, FixedKey(0x91, 12, 0x55))),    // count above the maximum
      RawUnit(5, 200, 0, Entries(1, FixedKey(0x91, 12, 0x55))),     // payload past the unit
      RawUnit(5, 20, 96 + kUnit, Entries(1, FixedKey(0x91, 12, 0x55))),  // two units long
      RawUnit(7, 32, 84, Entries(1, FixedKey(0x11, 12, 0x55))),     // unknown kind
      RawUnit(1, 8, kUnit - 20, {1, 0, 0xFF}),                      // a short hello refusing everything
  };
}

struct RawPeer {
  explicit RawPeer(const LinkedComputer& link) : channel(link.devicePath, 3) {}
  std::optional<std::vector<UCHAR>> Read() {
    std::unique_ptr<Transfer> read = channel.StartRead(kUnit);
    if (!read->Wait() || read->Bytes() != kUnit) return std::nullopt;
    return std::vector<UCHAR>(read->Buffer().begin(), read->Buffer().end());
  }
  bool Write(const std::vector<UCHAR>& unit) {
    std::unique_ptr<Transfer> write = channel.StartWrite(unit);
    return write->Wait() && write->Bytes() == unit.size();
  }
  // "kind/status" of a hello, "kind/count" of an entry packet, with the first entry's type and length.
  std::string ReadDescribed(bool entries, unsigned* entriesRead = nullptr) {
    std::optional<std::vector<UCHAR>> unit = Read();
    if (!unit) return "none";
    if (entriesRead != nullptr) *entriesRead += (*unit)[12];
    char text[32];
    if (entries) {
      std::snprintf(text, sizeof text, "%x/%u/%02x/%u", (*unit)[6], (*unit)[12], (*unit)[16], (*unit)[17]);
    } else {
      std::snprintf(text, sizeof text, "%x/%x", (*unit)[6], (*unit)[7]);
    }
    return text;
  }
  Channel channel;
};

void RawPeerSide(ScenarioContext& context, LinkedComputer& link, bool variable) {
  RawPeer peer(link);
  UCHAR capabilities = variable ? 2 : 0;
  context.Result("hello", peer.ReadDescribed(false));
  peer.Write(RawHello(2, capabilities, 0));
  context.Result("answer to version 2", peer.ReadDescribed(false));
  peer.Write(RawHello(1, capabilities, 0));
  context.Result("answer to version 1", peer.ReadDescribed(false));
  if (!MeetOtherSide(link)) return context.Fail("the sides did not meet");
  // Nine keyboard records, and in variable format the touch frame.
  unsigned expected = variable ? 10 : 9, entries = 0;
  std::string packets;
  while (entries < expected) {
    std::string packet = peer.ReadDescribed(true, &entries);
    packets += (packets.empty() ? "" : " ") + packet;
    if (packet == "none") break;
  }
  context.Result("packets", packets);
  // The engine's sends that fail come between these two meetings.
  if (!MeetOtherSide(link) || !MeetOtherSide(link)) return context.Fail("the sides did not meet");
  // Keyboards refused: the engine's next packet is the mouse record.
  peer.Write(RawHello(1, capabilities, 0x01));
  context.Result("answer refusing keyboards", peer.ReadDescribed(false));
  if (!MeetOtherSide(link)) return context.Fail("the sides did not meet");
  context.Result("after refusing", peer.ReadDescribed(true));
  for (const std::vector<UCHAR>& unit : HostileUnits()) peer.Write(unit);
  peer.Write(RawUnit(3, 32, 84, Entries(1, FixedKey(0x11, 12, 0x77))));
  if (!MeetOtherSide(link)) context.Fail("the sides did not meet at the end");
}

void EngineSide(ScenarioContext& context, LinkedComputer& link, bool variable) {
  EngineOwner owner(Settings(variable ? 1 : 0));
  PTDIT_LINK_ENGINE engine = owner.engine;
  InjectClient inject(engine, true);
  NTSTATUS started = TditStartEngine(engine, InputChannelPath(link).c_str());
  if (!NT_SUCCESS(started)) return context.Fail("the engine did not start: " + Status(started));
  inject.RefuseOnce(1);  // the first read is being cancelled when the entry comes
  inject.SubmitReads(4);
  if (!MeetOtherSide(link)) return context.Fail("the sides did not meet");
  TDIT_PEER_STATE peer = TditPeerState(engine);
  context.Result("variable", peer.VariableEntriesInUse ? "yes" : "no");
  context.Result("keyboard", Status(Send(engine, TDIT_MSG_KEYBOARD, KeyboardRecords(9))));
  context.Result("touch 7", Status(Send(engine, TDIT_MSG_TOUCH, TouchFrame(7))));
  // Once the peer has read those, sends that cannot queue all their records queue none: the
  // peer's next packet is the answer to its next hello. The first takes the nodes the packets
  // gave back, then the pool has none.
  if (!MeetOtherSide(link)) return context.Fail("the sides did not meet");
  int perNode = variable ? 7 : 4;
  platform::kernel::Pool::FailAllocationsWithTag(TD_POOL_TAG('x', 'f', 'e', 'r'), 1);
  context.Result("pool exhausted mid-send", Status(Send(engine, TDIT_MSG_KEYBOARD, KeyboardRecords(20 * perNode))));
  platform::kernel::Pool::ClearInjectedFailures();
  context.Result("more nodes than the queue holds", Status(Send(engine, TDIT_MSG_KEYBOARD, KeyboardRecords(129 * perNode))));
  if (!MeetOtherSide(link)) return context.Fail("the sides did not meet");
  if (!tdlink::testing::PollUntil([&] { return TditPeerState(engine).PeerDisableFilterMask == 1; },
                                  std::chrono::seconds(30))) {
    return context.Fail("the peer's refusal did not arrive");
  }
  if (!MeetOtherSide(link)) return context.Fail("the sides did not meet");
  context.Result("refused keyboard", Status(Send(engine, TDIT_MSG_KEYBOARD, KeyboardRecords(1))));
  Send(engine, TDIT_MSG_MOUSE, MouseRecord(0, 9));
  bool got = inject.WaitFor([](const InjectClient& c) { return !c.entries.empty(); });
  std::string delivered;
  for (const DeliveredEntry& entry : inject.entries) delivered += (delivered.empty() ? "" : ",") + Describe(entry).substr(0, 14);
  context.Result("delivered", got ? delivered : "nothing");
  if (got) context.Result("delivered to", std::to_string(inject.deliveredTo[0]));
  if (!MeetOtherSide(link)) context.Fail("the sides did not meet at the end");
  TditStopEngine(engine);
}

TD_COMPUTER_SCENARIO(HostEngineFixed) {
  return RunLinkSide(context, true, [](ScenarioContext& c, LinkedComputer& l) { EngineSide(c, l, false); });
}
TD_COMPUTER_SCENARIO(ControllerRawPeerFixed) {
  return RunLinkSide(context, false, [](ScenarioContext& c, LinkedComputer& l) { RawPeerSide(c, l, false); });
}
TD_COMPUTER_SCENARIO(HostEngineVariable) {
  return RunLinkSide(context, true, [](ScenarioContext& c, LinkedComputer& l) { EngineSide(c, l, true); });
}
TD_COMPUTER_SCENARIO(ControllerRawPeerVariable) {
  return RunLinkSide(context, false, [](ScenarioContext& c, LinkedComputer& l) { RawPeerSide(c, l, true); });
}

struct RawPeerCase {
  const char* format;
  const char* variable;
  const char* touch;    // the send of a 7-contact frame
  const char* packets;  // kind/count/first type/first length of each packet the peer reads
  // Or so, when the send thread took the keyboard nodes before the touch frame was queued.
  const char* packetsApart;
};

TEST(TditEngineLink, PacketsAgainstARawPeerAndItsHostileUnits) {
  const RawPeerCase cases[] = {
      {"Fixed", "no", "C0000001", "3/4/11/12 3/4/11/12 3/1/11/12", "3/4/11/12 3/4/11/12 3/1/11/12"},
      // The touch entry joins the last two keyboard entries when it comes in time: the three fit
      // one packet.
      {"Variable", "yes", "00000000", "5/7/91/12 5/3/91/12", "5/7/91/12 5/2/91/12 5/1/93/39"},
  };
  for (const RawPeerCase& c : cases) {
    SCOPED_TRACE(c.format);
    ComputersFolder folder;
    std::string format = c.format;
    auto outcome = RunTwoComputers({"TDHOST", "HostEngine" + format, folder.Write("TDHOST", HostSide())},
                                   {"TDCTRL", "ControllerRawPeer" + format, folder.Write("TDCTRL", ControllerSide())},
                                   std::chrono::seconds(120));
    ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
    auto& engine = outcome.first.results;
    auto& peer = outcome.second.results;
    EXPECT_EQ(peer["hello"], "1/0");
    EXPECT_EQ(peer["answer to version 2"], "81/85");
    EXPECT_EQ(peer["answer to version 1"], "81/0");
    EXPECT_EQ(engine["variable"], c.variable);
    EXPECT_EQ(engine["keyboard"], "00000000");
    EXPECT_EQ(engine["touch 7"], c.touch);
    EXPECT_TRUE(peer["packets"] == c.packets || peer["packets"] == c.packetsApart) << peer["packets"];
    EXPECT_EQ(engine["refused keyboard"], "00000000");
    EXPECT_EQ(peer["after refusing"], std::string(c.variable) == "yes" ? "5/1/92/24" : "3/1/12/24");
    EXPECT_EQ(engine["more nodes than the queue holds"], "C000009A");
    EXPECT_EQ(engine["pool exhausted mid-send"], "C000009A");
    EXPECT_EQ(peer["answer refusing keyboards"], "81/0");
    EXPECT_EQ(engine["delivered"], "11:00 00 77 00");
    EXPECT_EQ(engine["delivered to"], "2");
    EXPECT_EQ(engine["shutdown"], "clean");
    EXPECT_EQ(peer["shutdown"], "clean");
  }
}

// ---- The cable pulled ----

// Both engines run with reads queued; the host's large write on DmaSet0 runs into the cut. Each
// receive thread's read then fails, and the thread hands back every queued read with a reset
// first, so that nothing the peer held pressed stays pressed.
void PulledCable(ScenarioContext& context, LinkedComputer& link) {
  EngineOwner owner(Settings(0));
  PTDIT_LINK_ENGINE engine = owner.engine;
  InjectClient inject(engine, false);
  NTSTATUS started = TditStartEngine(engine, InputChannelPath(link).c_str());
  if (!NT_SUCCESS(started)) return context.Fail("the engine did not start: " + Status(started));
  inject.SubmitReads(4);
  if (!PeerHelloAccepted(engine)) return context.Fail("no hello from the peer");
  std::unique_ptr<Channel> bulk;
  std::unique_ptr<Transfer> write;
  bulk = std::make_unique<Channel>(link.devicePath, 0);
  write = link.host ? bulk->StartWrite(tdlink::system_testing::Pattern(4u << 20, 7)) : bulk->StartRead(4u << 20);
  bool reset = inject.WaitFor([](const InjectClient& c) { return c.resets >= 1 && c.resetDeliveries >= 4; });
  context.Result("at the cut", reset ? "reads handed back" : std::to_string(inject.resetDeliveries));
  if (write) write->Wait();
  TditStopEngine(engine);
}

TD_COMPUTER_SCENARIO(HostEngineAtTheCut) { return RunLinkSide(context, true, PulledCable, false); }
TD_COMPUTER_SCENARIO(ControllerEngineAtTheCut) { return RunLinkSide(context, false, PulledCable); }

TEST(TditEngineLink, APulledCableHandsEveryQueuedReadBackWithAReset) {
  ComputersFolder folder;
  tdlink::system_testing::LinkSide host = HostSide(), controller = ControllerSide();
  host.mode = controller.mode = "connect";
  host.socket = "host.sock";
  controller.socket = "device.sock";
  tdlink::system_testing::CuttableCable cable(folder.Root() / host.socket, folder.Root() / controller.socket, 1u << 20);
  auto outcome = RunTwoComputers({"TDHOST", "HostEngineAtTheCut", folder.Write("TDHOST", host)},
                                 {"TDCTRL", "ControllerEngineAtTheCut", folder.Write("TDCTRL", controller)},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_TRUE(cable.Cut());
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["at the cut"], "reads handed back") << side->computerName;
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

}  // namespace
}  // namespace tdit_test
