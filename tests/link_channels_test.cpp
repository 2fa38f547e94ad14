// Two computers joined by the cable, each with its side's link driver (tdbus on the USB-host
// computer, tdbuspci on the controller computer): user mode on each side opens the data channels
// once the link interface has arrived, and what one side writes on a channel the other side reads
// on the same channel.
#include <gtest/gtest.h>

#include <thread>

#include "tdbus_ioctl.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/link_computers.h"

namespace tdlink::system_testing {
namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;

constexpr int kChannels = 4;
// Not a whole number of packets at any speed: every channel's last packet is short. The
// interrupt channels (DmaSet1, DmaSet3) move 128 bytes at a time, so they carry less.
constexpr size_t kBulkChannelBytes = 96 * 1024 + 100;
constexpr size_t kInterruptChannelBytes = 8 * 1024 + 100;
size_t ChannelBytes(int channel) { return channel % 2 == 0 ? kBulkChannelBytes : kInterruptChannelBytes; }
constexpr size_t kLargeWrite = 4u << 20;
constexpr size_t kUnit = 1024;

uint32_t Seed(bool fromHost, int channel) { return (fromHost ? 100 : 200) + static_cast<uint32_t>(channel); }

// Every channel at once: writes its pattern, reads the other side's and checks it.
void ExchangeOnEveryChannel(ScenarioContext& context, LinkedComputer& link) {
  bool host = link.host;
  if (host) {
    std::optional<ULONG> speed = QueryDeviceValue(link.devicePath, IOCTL_TDBUS_GET_USB_SPEED);
    context.Result("speed", speed ? std::to_string(*speed) : "unknown");
  }
  std::vector<std::unique_ptr<Channel>> channels;
  std::vector<std::unique_ptr<Transfer>> writes;
  for (int i = 0; i < kChannels; ++i) {
    channels.push_back(std::make_unique<Channel>(link.devicePath, i));
    if (!channels.back()->IsOpen()) {
      context.Fail("DmaSet" + std::to_string(i) + " did not open: error " + std::to_string(channels.back()->OpenError()));
      return;
    }
    writes.push_back(channels.back()->StartWrite(Pattern(ChannelBytes(i), Seed(host, i))));
  }
  for (int i = 0; i < kChannels; ++i) {
    std::optional<std::vector<uint8_t>> read = channels[i]->ReadAll(ChannelBytes(i), ChannelBytes(i));
    std::string outcome = !read ? "failed" : *read == Pattern(ChannelBytes(i), Seed(!host, i)) ? "same" : "changed";
    context.Result("read " + std::to_string(i), outcome);
  }
  for (int i = 0; i < kChannels; ++i) {
    bool ended = writes[i]->Wait();
    context.Result("write " + std::to_string(i), !ended ? "pending" : !writes[i]->Succeeded() ? "failed"
                                                  : std::to_string(writes[i]->Bytes()));
  }
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
}

TD_COMPUTER_SCENARIO(HostExchangesOnEveryChannel) { return RunLinkSide(context, true, ExchangeOnEveryChannel); }
TD_COMPUTER_SCENARIO(ControllerExchangesOnEveryChannel) { return RunLinkSide(context, false, ExchangeOnEveryChannel); }

void ExpectEveryChannelCarried(platform::machine::ComputerOutcome& side) {
  for (int i = 0; i < kChannels; ++i) {
    EXPECT_EQ(side.results["read " + std::to_string(i)], "same") << side.computerName << " channel " << i;
    EXPECT_EQ(side.results["write " + std::to_string(i)], std::to_string(ChannelBytes(i))) << side.computerName << " channel " << i;
  }
  EXPECT_EQ(side.results["shutdown"], "clean") << side.computerName;
}

// The host port's fastest speed; the bridge goes up to super speed.
class DataChannels : public ::testing::TestWithParam<std::string> {};

// What IOCTL_TDBUS_GET_USB_SPEED answers at a speed.
std::string TdbusSpeed(const std::string& speed) { return speed == "super" ? "2" : speed == "high" ? "1" : "0"; }

TEST_P(DataChannels, CarryBytesBothWaysOnEveryChannel) {
  ComputersFolder folder;
  auto outcome =
      RunTwoComputers({"TDHOST", "HostExchangesOnEveryChannel", folder.Write("TDHOST", HostSide(GetParam()))},
                      {"TDCTRL", "ControllerExchangesOnEveryChannel", folder.Write("TDCTRL", ControllerSide())},
                      std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["speed"], TdbusSpeed(GetParam()));
  ExpectEveryChannelCarried(outcome.first);
  ExpectEveryChannelCarried(outcome.second);
}

// The interrupt channels, DmaSet1 and DmaSet3, carry 128-byte messages both ways.
constexpr int kInterruptChannels[] = {1, 3};
constexpr size_t kMessage = 128;
constexpr int kMessages = 4;
// The bulk channel on which each side tells the other that its first message is written.
constexpr int kSignalChannel = 2;

std::vector<uint8_t> Message(bool fromHost, int channel, int index) {
  return Pattern(kMessage, Seed(fromHost, channel) * 16 + static_cast<uint32_t>(index));
}

std::string Ending(Transfer& transfer) {
  if (!transfer.Wait()) return "pending";
  if (!transfer.Succeeded()) return "error " + std::to_string(transfer.Error());
  return std::to_string(transfer.Bytes());
}

std::string Words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Writes its messages on the channel one after another while it reads the other side's, each
// with a read of one message. The other side reads nothing on the channel before the signal,
// which goes out once the first message is written: that message waits for a reader.
void ExchangeMessages(ScenarioContext& context, LinkedComputer& link, int index) {
  bool host = link.host;
  std::string name = "DmaSet" + std::to_string(index);
  Channel channel(link.devicePath, index), signal(link.devicePath, kSignalChannel);
  if (!channel.IsOpen() || !signal.IsOpen()) {
    context.Fail(name + " or its signal channel did not open");
    return;
  }
  std::unique_ptr<Transfer> write = channel.StartWrite(Message(host, index, 0));
  std::unique_ptr<Transfer> theirSignal = signal.StartRead(1);
  std::unique_ptr<Transfer> mySignal = signal.StartWrite({static_cast<uint8_t>(index)});
  if (Ending(*theirSignal) != "1" || theirSignal->Buffer()[0] != index) {
    context.Fail(name + ": the other side's signal did not come");
    return;
  }
  std::vector<std::string> written;
  std::thread writer([&] {
    for (int m = 0; m < kMessages; ++m) {
      if (m > 0) write = channel.StartWrite(Message(host, index, m));
      written.push_back(Ending(*write));
      if (written.back() != std::to_string(kMessage)) return;
    }
  });
  std::vector<std::string> received;
  for (int m = 0; m < kMessages; ++m) {
    std::unique_ptr<Transfer> read = channel.StartRead(kMessage);
    std::string ending = Ending(*read);
    bool whole = ending == std::to_string(kMessage);
    received.push_back(!whole ? ending : read->Buffer() == Message(!host, index, m) ? "same" : "changed");
    if (!whole) break;
  }
  writer.join();
  context.Result(name + " read", Words(received));
  context.Result(name + " written", Words(written));
  if (Ending(*mySignal) != "1") context.Fail(name + ": the signal did not pass");
}

void ExchangeMessagesOnTheInterruptChannels(ScenarioContext& context, LinkedComputer& link) {
  for (int index : kInterruptChannels) ExchangeMessages(context, link, index);
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
}

TD_COMPUTER_SCENARIO(HostExchangesMessages) { return RunLinkSide(context, true, ExchangeMessagesOnTheInterruptChannels); }
TD_COMPUTER_SCENARIO(ControllerExchangesMessages) {
  return RunLinkSide(context, false, ExchangeMessagesOnTheInterruptChannels);
}

TEST_P(DataChannels, InterruptChannelsCarryMessagesWholeAndInOrderBothWaysTheFirstWrittenBeforeAnyRead) {
  ComputersFolder folder;
  auto outcome = RunTwoComputers({"TDHOST", "HostExchangesMessages", folder.Write("TDHOST", HostSide(GetParam()))},
                                 {"TDCTRL", "ControllerExchangesMessages", folder.Write("TDCTRL", ControllerSide())},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::vector<std::string> same(kMessages, "same"), whole(kMessages, std::to_string(kMessage));
  for (auto* side : {&outcome.first, &outcome.second}) {
    for (int index : kInterruptChannels) {
      std::string name = "DmaSet" + std::to_string(index);
      EXPECT_EQ(side->results[name + " read"], Words(same)) << side->computerName << " " << name;
      EXPECT_EQ(side->results[name + " written"], Words(whole)) << side->computerName << " " << name;
    }
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

INSTANTIATE_TEST_SUITE_P(AtEachSpeed, DataChannels, ::testing::Values("super", "high", "full"),
                         [](const auto& info) { return info.param; });

// A message from the host computer shorter than the controller computer's read ends that read
// with the message, on both bulk channels, whether the read was posted before the write or after
// it (the host's short packet ends the transfer). The host computer's own reads are not in the
// table: tdbus goes on with a read after a short piece until its length has arrived.
struct ShortMessageCase {
  int channel;
  bool readFirst;
  size_t readLength;
};

constexpr size_t kShortMessage = 22;
constexpr ShortMessageCase kShortMessageCases[] = {
    {0, true, 32}, {0, false, 65536}, {2, true, 65536}, {2, false, 32},
};

std::string CaseName(const ShortMessageCase& c) {
  return "DmaSet" + std::to_string(c.channel) + (c.readFirst ? " read first " : " read after ") +
         std::to_string(c.readLength);
}

// The reader tells the writer that its read is posted; the writer tells the reader that its write
// has ended (the bridge then holds the message).
void ShortMessagesFromTheHost(ScenarioContext& context, LinkedComputer& link) {
  for (const ShortMessageCase& c : kShortMessageCases) {
    Channel channel(link.devicePath, c.channel);
    std::vector<uint8_t> message = Pattern(kShortMessage, Seed(true, c.channel));
    if (link.host) {
      if (c.readFirst && !PassOneByte(link, false)) return context.Fail(CaseName(c) + ": the read was not posted");
      std::unique_ptr<Transfer> write = channel.StartWrite(message);
      context.Result(CaseName(c) + " write", Ending(*write));
      if (!c.readFirst && !PassOneByte(link, true)) return context.Fail(CaseName(c) + ": the write was not told");
      continue;
    }
    std::unique_ptr<Transfer> read;
    if (c.readFirst) {
      read = channel.StartRead(c.readLength);
      if (!PassOneByte(link, false)) return context.Fail(CaseName(c) + ": the read was not told");
    } else {
      if (!PassOneByte(link, true)) return context.Fail(CaseName(c) + ": the write did not end");
      read = channel.StartRead(c.readLength);
    }
    std::string ending = Ending(*read);
    bool same = ending == std::to_string(kShortMessage) && std::equal(message.begin(), message.end(), read->Buffer().begin());
    context.Result(CaseName(c) + " read", same ? "same" : ending);
  }
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
}

TD_COMPUTER_SCENARIO(HostWritesShortMessages) { return RunLinkSide(context, true, ShortMessagesFromTheHost); }
TD_COMPUTER_SCENARIO(ControllerReadsShortMessages) { return RunLinkSide(context, false, ShortMessagesFromTheHost); }

TEST(DataChannels, AControllerReadLongerThanTheHostsMessageEndsWithTheMessagePostedBeforeOrAfterIt) {
  ComputersFolder folder;
  auto outcome = RunTwoComputers({"TDHOST", "HostWritesShortMessages", folder.Write("TDHOST", HostSide())},
                                 {"TDCTRL", "ControllerReadsShortMessages", folder.Write("TDCTRL", ControllerSide())},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  for (const ShortMessageCase& c : kShortMessageCases) {
    EXPECT_EQ(outcome.second.results[CaseName(c) + " read"], "same") << CaseName(c);
    EXPECT_EQ(outcome.first.results[CaseName(c) + " write"], std::to_string(kShortMessage)) << CaseName(c);
  }
  for (auto* side : {&outcome.first, &outcome.second}) EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
}

// One side writes 4 MiB on DmaSet0 and the other reads it back as one 1024-byte unit and the
// remainder; at the same time the same on DmaSet2 the other way. Both are bulk channels: on an
// interrupt channel the 4 MiB would move 128 bytes at a time.
void LargeWriteEachWay(ScenarioContext& context, LinkedComputer& link) {
  bool host = link.host;
  Channel hostToController(link.devicePath, 0), controllerToHost(link.devicePath, 2);
  Channel& mine = host ? hostToController : controllerToHost;
  Channel& theirs = host ? controllerToHost : hostToController;
  std::unique_ptr<Transfer> write = mine.StartWrite(Pattern(kLargeWrite, Seed(host, 9)));
  std::unique_ptr<Transfer> unit = theirs.StartRead(kUnit);
  bool unitEnded = unit->Wait();
  context.Result("unit", !unitEnded ? "pending" : !unit->Succeeded() ? "failed" : std::to_string(unit->Bytes()));
  std::optional<std::vector<uint8_t>> rest = theirs.ReadAll(kLargeWrite - kUnit, kLargeWrite);
  std::vector<uint8_t> expected = Pattern(kLargeWrite, Seed(!host, 9));
  bool same = unitEnded && unit->Succeeded() && rest && std::equal(unit->Buffer().begin(), unit->Buffer().end(), expected.begin()) &&
              std::equal(rest->begin(), rest->end(), expected.begin() + kUnit);
  context.Result("read", same ? "same" : rest ? "changed" : "failed");
  context.Result("write", !write->Wait() ? "pending" : !write->Succeeded() ? "failed" : std::to_string(write->Bytes()));
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
}

TD_COMPUTER_SCENARIO(HostLargeWrite) { return RunLinkSide(context, true, LargeWriteEachWay); }
TD_COMPUTER_SCENARIO(ControllerLargeWrite) { return RunLinkSide(context, false, LargeWriteEachWay); }

TEST(DataChannels, A4MiBWriteIsReadAsA1024ByteUnitAndItsRemainderBothWays) {
  ComputersFolder folder;
  auto outcome = RunTwoComputers({"TDHOST", "HostLargeWrite", folder.Write("TDHOST", HostSide())},
                                 {"TDCTRL", "ControllerLargeWrite", folder.Write("TDCTRL", ControllerSide())},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["unit"], std::to_string(kUnit)) << side->computerName;
    EXPECT_EQ(side->results["read"], "same") << side->computerName;
    EXPECT_EQ(side->results["write"], std::to_string(kLargeWrite)) << side->computerName;
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

// The host computer shuts down once the controller computer has its link interface: that one then
// sees the interface leave (the other way round is in the boot models' test).
void WatchTheLinkGoDown(ScenarioContext& context, LinkedComputer& link) {
  if (!PassOneByte(link, false)) context.Fail("the controller computer's byte did not pass");
  if (link.host) return;
  context.Result("then", link.watch.NextKind());
}

// The host computer goes at once; the controller computer goes once it has seen the link go down.
TD_COMPUTER_SCENARIO(HostGoesFirst) { return RunLinkSide(context, true, WatchTheLinkGoDown, false); }
TD_COMPUTER_SCENARIO(ControllerSeesTheLinkGo) { return RunLinkSide(context, false, WatchTheLinkGoDown); }

TEST(DataChannels, TheHostComputerGoingIsSeenByTheControllerComputerAsItsInterfaceLeaving) {
  ComputersFolder folder;
  auto outcome = RunTwoComputers({"TDHOST", "HostGoesFirst", folder.Write("TDHOST", HostSide())},
                                 {"TDCTRL", "ControllerSeesTheLinkGo", folder.Write("TDCTRL", ControllerSide())},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.second.results["then"], "removal");
  EXPECT_EQ(outcome.first.results["shutdown"], "clean");
  EXPECT_EQ(outcome.second.results["shutdown"], "clean");
}

// A write that the cable's cut interrupts and a read nothing will answer, on each side; both end
// with an error, the interface leaves, and the computer shuts down cleanly.
void RequestsInFlightAtTheCut(ScenarioContext& context, LinkedComputer& link) {
  bool host = link.host;
  Channel writing(link.devicePath, host ? 0 : 2), reading(link.devicePath, host ? 1 : 0);
  std::unique_ptr<Transfer> read = reading.StartRead(kLargeWrite);
  std::unique_ptr<Transfer> write = writing.StartWrite(Pattern(kLargeWrite, Seed(host, 5)));
  for (auto& [name, transfer] : {std::pair{"read", read.get()}, std::pair{"write", write.get()}}) {
    bool ended = transfer->Wait();
    context.Result(name, !ended ? "pending" : transfer->Succeeded() ? "succeeded" : "error " + std::to_string(transfer->Error()));
  }
  context.Result("then", link.watch.NextKind());
}

// Neither side waits for the other: the cut ends both.
TD_COMPUTER_SCENARIO(HostAtTheCut) { return RunLinkSide(context, true, RequestsInFlightAtTheCut, false); }
TD_COMPUTER_SCENARIO(ControllerAtTheCut) { return RunLinkSide(context, false, RequestsInFlightAtTheCut); }

TEST(DataChannels, AnUnplugInTheMiddleOfATransferEndsThePendingRequestsOnBothSidesWithErrors) {
  ComputersFolder folder;
  LinkSide host = HostSide(), controller = ControllerSide();
  host.mode = controller.mode = "connect";
  host.socket = "host.sock";
  controller.socket = "device.sock";
  // Enumeration and configuration pass well under this; the host's 4 MiB write does not.
  CuttableCable cable(folder.Root() / host.socket, folder.Root() / controller.socket, 1u << 20);
  auto outcome = RunTwoComputers({"TDHOST", "HostAtTheCut", folder.Write("TDHOST", host)},
                                 {"TDCTRL", "ControllerAtTheCut", folder.Write("TDCTRL", controller)},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_TRUE(cable.Cut());
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["read"].rfind("error ", 0), 0u) << side->computerName << ": " << side->results["read"];
    EXPECT_EQ(side->results["write"].rfind("error ", 0), 0u) << side->computerName << ": " << side->results["write"];
    EXPECT_EQ(side->results["then"], "removal") << side->computerName;
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

}  // namespace
}  // namespace tdlink::system_testing
