#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "platform/base/verifier.h"
#include "platform/hw/cable/cable_socket.h"
#include "platform/hw/cable/tests/cable_test_support.h"

namespace platform::cable {
namespace {

using namespace platform::cable::testing;
using Result = CableHostPort::Result;

constexpr SetupBytes kSyncRequest{0x40, 0x55, 0, 0, 0, 0, 0, 0};

class CableTest : public ::testing::Test {
 protected:
  void Plug(UsbSpeed hostMax = UsbSpeed::Super, UsbSpeed deviceMax = UsbSpeed::Super, CableSettings device = {}) {
    auto [a, b] = CableSocketPair();
    host_ = std::make_unique<CableHostPort>(a, hostMax, hostLog_);
    device_ = std::make_unique<CableDevicePort>(b, deviceMax, deviceLog_, device);
    deviceLog_.AnswerSetup([this](const SetupBytes& setup, const std::vector<uint8_t>&) {
      if (setup == kSyncRequest) device_->ControlAck();
    });
  }

  // A device end that acknowledges OUT packets only as its model takes them.
  static CableSettings TakingOutWhenTaken() {
    CableSettings settings;
    settings.acknowledgeOutWhenTaken = true;
    return settings;
  }
  void Enumerate(CableSettings device = {}) {
    Plug(UsbSpeed::Super, UsbSpeed::Super, device);
    ASSERT_TRUE(device_->Connect());
    ASSERT_TRUE(hostLog_.WaitFor("attach 3"));
    ASSERT_TRUE(host_->ResetPort());
    ASSERT_TRUE(deviceLog_.WaitFor("reset 3"));
  }

  // Two control round trips: whatever either end sent before has been handled by the other, and
  // so has what the host sent in answer to it (OUT data on credit that was on its way).
  void Sync() {
    for (int round = 0; round < 2; ++round) {
      HostTransfer t;
      host_->SubmitControl(kSyncRequest, {}, 512, t.Callback());
      ASSERT_EQ(t.Get().status, CableStatus::Success);
    }
  }

  std::vector<std::vector<uint8_t>> PopAll(uint8_t ep) {
    std::vector<std::vector<uint8_t>> packets;
    while (auto p = device_->PopOut(ep)) packets.emplace_back(p->Bytes().begin(), p->Bytes().end());
    return packets;
  }

  HostLog hostLog_;
  DeviceLog deviceLog_;
  std::unique_ptr<CableHostPort> host_;
  std::unique_ptr<CableDevicePort> device_;
};

TEST_F(CableTest, SpeedIsTheFastestBothEndsSupport) {
  struct Case {
    UsbSpeed host, device, expected;
  } cases[] = {{UsbSpeed::Super, UsbSpeed::Super, UsbSpeed::Super},
               {UsbSpeed::High, UsbSpeed::Super, UsbSpeed::High},
               {UsbSpeed::Super, UsbSpeed::Full, UsbSpeed::Full}};
  for (const Case& c : cases) {
    HostLog hostLog;
    DeviceLog deviceLog;
    auto [a, b] = CableSocketPair();
    CableHostPort host(a, c.host, hostLog);
    CableDevicePort device(b, c.device, deviceLog);
    device.Connect();
    std::string speed = std::to_string(int(c.expected));
    EXPECT_TRUE(hostLog.WaitFor("attach " + speed));
    EXPECT_TRUE(deviceLog.WaitFor("link up " + speed));
    host.ResetPort();
    EXPECT_TRUE(deviceLog.WaitFor("reset " + speed));
    EXPECT_EQ(device.Speed(), c.expected);
  }
}

TEST_F(CableTest, SuspendResumeAndRemoteWakeup) {
  Enumerate();
  EXPECT_FALSE(device_->SignalRemoteWakeup());  // the bus is not suspended
  ASSERT_TRUE(host_->Suspend());
  ASSERT_TRUE(deviceLog_.WaitFor("suspend"));
  ASSERT_TRUE(device_->SignalRemoteWakeup());
  ASSERT_TRUE(hostLog_.WaitFor("remote wakeup"));
  ASSERT_TRUE(deviceLog_.WaitFor("resume"));
  EXPECT_FALSE(host_->Suspended());
  EXPECT_FALSE(device_->Suspended());

  ASSERT_TRUE(host_->Suspend());
  Sync();  // traffic on a suspended bus is the models' business; the cable still carries it
  ASSERT_TRUE(device_->Suspended());
  ASSERT_TRUE(host_->Resume());
  Sync();
  EXPECT_FALSE(device_->Suspended());

  device_->Disconnect();
  ASSERT_TRUE(hostLog_.WaitFor("detach"));
  EXPECT_FALSE(host_->Attached());
}

TEST_F(CableTest, ControlTransfers) {
  Enumerate();
  const std::vector<uint8_t> descriptor = Pattern(100, 1);
  std::vector<uint8_t> received;
  deviceLog_.AnswerSetup([&](const SetupBytes& setup, const std::vector<uint8_t>& data) {
    switch (setup[1]) {
      case 0x06: {  // a read: the reply in packets of 64, cut to wLength
        size_t length = std::min<size_t>(SetupLength(setup), descriptor.size());
        size_t at = 0;
        do {
          size_t n = std::min<size_t>(64, length - at);
          device_->ControlIn(std::span(descriptor).subspan(at, n));
          at += n;
          if (n < 64) break;
        } while (at < length);
        device_->ControlAck();
        break;
      }
      case 0x07:  // a write
        received = data;
        device_->ControlAck();
        break;
      case 0x55:  // Sync
        device_->ControlAck();
        break;
      default:
        device_->ControlStall();
    }
  });

  struct Read {
    uint16_t wLength;
    size_t expected;
  } reads[] = {{18, 18}, {255, 100}, {64, 64}};
  for (const Read& r : reads) {
    HostTransfer t;
    SetupBytes setup{0x80, 0x06, 0, 1, 0, 0, uint8_t(r.wLength), uint8_t(r.wLength >> 8)};
    host_->SubmitControl(setup, {}, 64, t.Callback());
    Result result = t.Get();
    EXPECT_EQ(result.status, CableStatus::Success) << r.wLength;
    EXPECT_EQ(result.data, std::vector<uint8_t>(descriptor.begin(), descriptor.begin() + r.expected));
  }

  HostTransfer write;
  host_->SubmitControl({0x40, 0x07, 0, 0, 0, 0, 5, 0}, {1, 2, 3, 4, 5}, 64, write.Callback());
  EXPECT_EQ(write.Get().status, CableStatus::Success);
  EXPECT_EQ(received, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(deviceLog_.Saw("status stage"));

  HostTransfer stalled;
  host_->SubmitControl({0x80, 0x33, 0, 0, 0, 0, 2, 0}, {}, 64, stalled.Callback());
  EXPECT_EQ(stalled.Get().status, CableStatus::Stall);
  Sync();  // endpoint 0 works again after a stall
}

TEST_F(CableTest, ControlReadWaitsForItsStatusStage) {
  Enumerate();
  // The device acknowledges only once the host has begun the status stage.
  deviceLog_.AnswerSetup([&](const SetupBytes&, const std::vector<uint8_t>&) {
    device_->ControlIn(std::vector<uint8_t>{9, 9});
  });
  HostTransfer t;
  host_->SubmitControl({0x80, 0x06, 0, 1, 0, 0, 18, 0}, {}, 64, t.Callback());
  ASSERT_TRUE(deviceLog_.WaitFor("status stage"));
  EXPECT_FALSE(t.Ready());
  device_->ControlAck();
  EXPECT_EQ(t.Get().data, (std::vector<uint8_t>{9, 9}));
}

TEST_F(CableTest, BulkOutKeepsPacketBoundaries) {
  Enumerate();
  struct Case {
    size_t size;
    std::vector<size_t> packets;
  } cases[] = {{2048, {512, 512, 512, 512}}, {1000, {512, 488}}, {0, {0}}};
  // Each case with the port's own copy of the data and with the submitter's bytes sent in place.
  for (bool inPlace : {false, true})
  for (const Case& c : cases) {
    std::vector<uint8_t> data = Pattern(c.size, 3);
    device_->GrantOut(0x02, 16);
    HostTransfer t;
    if (inPlace)
      host_->SubmitOutFrom(0x02, data, 512, t.Callback());
    else
      host_->SubmitOut(0x02, data, 512, t.Callback());
    Result r = t.Get();
    EXPECT_EQ(r.status, CableStatus::Success);
    EXPECT_EQ(r.actual, c.size);
    std::vector<uint8_t> joined;
    std::vector<size_t> lengths;
    for (auto& p : PopAll(0x02)) {
      lengths.push_back(p.size());
      joined.insert(joined.end(), p.begin(), p.end());
    }
    EXPECT_EQ(lengths, c.packets) << c.size;
    EXPECT_EQ(joined, data);
  }
}

TEST_F(CableTest, OutWaitsForCredit) {
  Enumerate();
  std::vector<uint8_t> data = Pattern(4 * 512, 5);
  device_->GrantOut(0x01, 2);
  HostTransfer t;
  host_->SubmitOut(0x01, data, 512, t.Callback());
  Sync();
  EXPECT_EQ(device_->OutPacketsWaiting(0x01), 2u);  // no more than the credit
  EXPECT_FALSE(t.Ready());
  device_->GrantOut(0x01, 2);
  EXPECT_EQ(t.Get().status, CableStatus::Success);
  EXPECT_EQ(PopAll(0x01).size(), 4u);
}

// A take that also raises the credit: the host hears both, the packets acknowledged and room
// for the rest of its transfer, which it sends at once.
TEST_F(CableTest, TakeOutWithCreditLetsTheHostSendOn) {
  Enumerate(TakingOutWhenTaken());
  device_->GrantOut(0x01, 2);
  HostTransfer t;
  host_->SubmitOut(0x01, Pattern(5 * 512, 7), 512, t.Callback());
  Sync();
  std::deque<CableDevicePort::OutPacket> packets = device_->PeekOut(0x01, 16);
  ASSERT_EQ(packets.size(), 2u);
  device_->TakeOut(0x01, packets.front().epoch, packets[1].seq + 1, 3);
  Sync();
  packets = device_->PeekOut(0x01, 16);
  ASSERT_EQ(packets.size(), 3u);
  device_->TakeOut(0x01, packets.front().epoch, packets[2].seq + 1);
  Result result = t.Get();
  EXPECT_EQ(result.status, CableStatus::Success);
  EXPECT_EQ(result.actual, 5u * 512);
}

// A device end that acknowledges OUT packets only as its model takes them: the host's transfer
// ends with the last one taken, a take for an earlier epoch counts for nothing, and a transfer the
// host cancels takes back the packets the model has not taken.
TEST_F(CableTest, OutPacketsAcknowledgedWhenTheModelTakesThem) {
  Enumerate(TakingOutWhenTaken());
  device_->GrantOut(0x01, 16);
  HostTransfer first;
  host_->SubmitOut(0x01, Pattern(3 * 512, 5), 512, first.Callback());
  Sync();
  std::deque<CableDevicePort::OutPacket> packets = device_->PeekOut(0x01, 16);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(device_->PeekOut(0x01, 2).size(), 2u);
  const uint32_t epoch = packets.front().epoch;
  device_->TakeOut(0x01, epoch + 1, packets[2].seq + 1);
  device_->TakeOut(0x01, epoch, packets[1].seq + 1);
  Sync();
  EXPECT_FALSE(first.Ready());
  EXPECT_EQ(device_->OutPacketsWaiting(0x01), 1u);
  device_->TakeOut(0x01, epoch, packets[2].seq + 1);
  Result result = first.Get();
  EXPECT_EQ(result.status, CableStatus::Success);
  EXPECT_EQ(result.actual, 3u * 512);

  HostTransfer cancelled, next;
  const uint64_t id = host_->SubmitOut(0x01, Pattern(2 * 512, 6), 512, cancelled.Callback());
  Sync();
  ASSERT_EQ(device_->OutPacketsWaiting(0x01), 2u);
  host_->Cancel(id);
  EXPECT_EQ(cancelled.Get().status, CableStatus::Cancelled);
  std::vector<uint8_t> data = Pattern(512, 7);
  host_->SubmitOut(0x01, data, 512, next.Callback());
  Sync();
  EXPECT_FALSE(next.Ready());
  std::vector<std::vector<uint8_t>> waiting = PopAll(0x01);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0], data);
  EXPECT_EQ(next.Get().actual, 512u);
}

TEST_F(CableTest, BulkInEndsAtShortZeroLengthOrFullTransfer) {
  Enumerate();
  struct Case {
    const char* what;
    uint32_t request;
    size_t sent;
    bool zeroLengthEnd;
    CableStatus status;
    size_t actual;
    bool shortPacket;
  } cases[] = {
      {"exact", 2048, 2048, false, CableStatus::Success, 2048, false},
      {"short", 2048, 1000, false, CableStatus::Success, 1000, true},
      {"zero-length end", 2048, 1024, true, CableStatus::Success, 1024, true},
      {"zero-length only", 512, 0, false, CableStatus::Success, 0, true},
      {"babble", 100, 512, false, CableStatus::Babble, 0, false},
  };
  // Each case gathering the data in the result and landing it straight in the submitter's buffer,
  // whose bytes past what arrived stay as they were.
  for (bool inPlace : {false, true})
  for (const Case& c : cases) {
    std::vector<uint8_t> data = Pattern(c.sent, 9);
    std::vector<uint8_t> buffer(c.request, 0xEE);
    HostTransfer t;
    if (inPlace)
      host_->SubmitInTo(0x81, buffer, 512, t.Callback());
    else
      host_->SubmitIn(0x81, c.request, 512, t.Callback());
    DeviceSend sent;
    device_->QueueIn(0x81, data, 512, c.zeroLengthEnd, sent.Callback());
    Result r = t.Get();
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.actual, c.actual) << c.what;
    EXPECT_EQ(r.shortPacket, c.shortPacket) << c.what;
    std::vector<uint8_t> arrived(data.begin(), data.begin() + c.actual);
    if (inPlace) {
      EXPECT_TRUE(r.data.empty()) << c.what;
      arrived.resize(c.request, 0xEE);
      EXPECT_EQ(buffer, arrived) << c.what;
    } else {
      EXPECT_EQ(r.data, arrived) << c.what;
    }
    EXPECT_EQ(sent.Get(), CableStatus::Success) << c.what;
  }
}

// IN data's bytes come back to the model once they are through, sent or cancelled, before the
// completion: the model may fill the same memory again.
TEST_F(CableTest, InDataIsGivenBackBeforeItsCompletion) {
  Enumerate();
  for (bool sentWhole : {true, false}) {
    const std::vector<uint8_t> data = Pattern(2048, 8);
    Awaited<std::vector<uint8_t>> given;
    std::atomic<bool> givenFirst{false};
    DeviceSend sent;
    HostTransfer t;
    if (sentWhole) host_->SubmitIn(0x81, 2048, 512, t.Callback());
    device_->QueueIn(
        0x81, data, 512, false,
        [&, done = sent.Callback()](CableStatus s) {
          givenFirst = given.Ready();
          done(s);
        },
        given.Callback());
    if (!sentWhole) device_->CancelIn(0x81);
    EXPECT_EQ(sent.Get(), sentWhole ? CableStatus::Success : CableStatus::Cancelled);
    EXPECT_TRUE(givenFirst) << sentWhole;
    EXPECT_EQ(given.Get(), data) << sentWhole;
    if (sentWhole) {
      EXPECT_EQ(t.Get().data, data);
    }
  }
}

TEST_F(CableTest, InDataSpreadsOverQueuedRequestsInOrder) {
  Enumerate();
  std::vector<uint8_t> data = Pattern(1024 + 612, 4);
  HostTransfer first, second;
  host_->SubmitIn(0x83, 1024, 512, first.Callback());
  host_->SubmitIn(0x83, 4096, 512, second.Callback());
  device_->QueueIn(0x83, data, 512, false, nullptr);
  Result a = first.Get(), b = second.Get();
  EXPECT_EQ(a.data, std::vector<uint8_t>(data.begin(), data.begin() + 1024));
  EXPECT_FALSE(a.shortPacket);
  EXPECT_EQ(b.data, std::vector<uint8_t>(data.begin() + 1024, data.end()));
  EXPECT_TRUE(b.shortPacket);
}

TEST_F(CableTest, NakStormIsRetriedAndDeliversEverythingInOrder) {
  Enumerate();
  device_->InjectNakStorm(0x04, 5);
  device_->GrantOut(0x04, 1000);
  std::vector<HostTransfer> transfers(4);
  std::vector<uint8_t> all;
  for (size_t i = 0; i < transfers.size(); ++i) {
    std::vector<uint8_t> data = Pattern(10 * 512 + 100, uint8_t(i));
    all.insert(all.end(), data.begin(), data.end());
    host_->SubmitOut(0x04, data, 512, transfers[i].Callback());
  }
  for (auto& t : transfers) EXPECT_EQ(t.Get().status, CableStatus::Success);
  std::vector<uint8_t> joined;
  for (auto& p : PopAll(0x04)) joined.insert(joined.end(), p.begin(), p.end());
  EXPECT_EQ(joined, all);
}

TEST_F(CableTest, HaltedEndpointsStallUntilUnhalted) {
  Enumerate();
  HostTransfer pendingIn;
  host_->SubmitIn(0x82, 512, 512, pendingIn.Callback());
  Sync();
  device_->SetHalt(0x82, true);
  device_->SetHalt(0x01, true);
  EXPECT_EQ(pendingIn.Get().status, CableStatus::Stall);
  Sync();
  HostTransfer in, out;
  host_->SubmitIn(0x82, 512, 512, in.Callback());
  host_->SubmitOut(0x01, Pattern(10, 0), 512, out.Callback());
  EXPECT_EQ(in.Get().status, CableStatus::Stall);
  EXPECT_EQ(out.Get().status, CableStatus::Stall);

  device_->SetHalt(0x82, false);
  device_->SetHalt(0x01, false);
  device_->GrantOut(0x01, 1);
  Sync();
  HostTransfer in2, out2;
  host_->SubmitIn(0x82, 512, 512, in2.Callback());
  device_->QueueIn(0x82, Pattern(7, 1), 512, false, nullptr);
  host_->SubmitOut(0x01, Pattern(10, 0), 512, out2.Callback());
  EXPECT_EQ(in2.Get().actual, 7u);
  EXPECT_EQ(out2.Get().status, CableStatus::Success);
}

TEST_F(CableTest, HungTransfersEndOnlyWhenCancelled) {
  Enumerate();
  device_->InjectHang(0x03);
  device_->InjectHang(0x84);
  device_->GrantOut(0x03, 8);
  HostTransfer out, in;
  uint64_t outId = host_->SubmitOut(0x03, Pattern(1024, 2), 512, out.Callback());
  uint64_t inId = host_->SubmitIn(0x84, 512, 512, in.Callback());
  device_->QueueIn(0x84, Pattern(512, 3), 512, false, nullptr);
  Sync();
  EXPECT_FALSE(out.Ready());
  EXPECT_FALSE(in.Ready());
  EXPECT_EQ(device_->OutPacketsWaiting(0x03), 0u);
  EXPECT_TRUE(host_->Cancel(outId));
  EXPECT_TRUE(host_->Cancel(inId));
  EXPECT_EQ(out.Get().status, CableStatus::Cancelled);
  EXPECT_EQ(in.Get().status, CableStatus::Cancelled);
  EXPECT_FALSE(host_->Cancel(outId));

  // The endpoints serve the next transfers, and nothing of the cancelled OUT data arrives.
  std::vector<uint8_t> next = Pattern(600, 4);
  HostTransfer out2, in2;
  host_->SubmitOut(0x03, next, 512, out2.Callback());
  host_->SubmitIn(0x84, 512, 512, in2.Callback());
  EXPECT_EQ(out2.Get().status, CableStatus::Success);
  EXPECT_EQ(in2.Get().actual, 512u);
  std::vector<uint8_t> joined;
  for (auto& p : PopAll(0x03)) joined.insert(joined.end(), p.begin(), p.end());
  EXPECT_EQ(joined, next);
}

TEST_F(CableTest, ShortPacketFaultEndsTheInTransferEarly) {
  Enumerate();
  device_->InjectShortPacket(0x81, 10);
  HostTransfer t;
  host_->SubmitIn(0x81, 2048, 512, t.Callback());
  device_->QueueIn(0x81, Pattern(2048, 6), 512, false, nullptr);
  Result r = t.Get();
  EXPECT_EQ(r.actual, 10u);
  EXPECT_TRUE(r.shortPacket);
}

TEST_F(CableTest, BusResetEndsPendingTransfersAndStartsAfresh) {
  Enumerate();
  device_->GrantOut(0x01, 1);
  HostTransfer in, out;
  host_->SubmitIn(0x81, 512, 512, in.Callback());
  host_->SubmitOut(0x01, Pattern(2048, 1), 512, out.Callback());
  DeviceSend queued;
  Sync();
  device_->QueueIn(0x85, Pattern(10, 1), 512, false, queued.Callback());
  host_->ResetPort();
  EXPECT_EQ(in.Get().status, CableStatus::Cancelled);
  EXPECT_EQ(out.Get().status, CableStatus::Cancelled);
  EXPECT_EQ(queued.Get(), CableStatus::Cancelled);
  ASSERT_TRUE(deviceLog_.WaitFor("reset 3"));

  std::vector<uint8_t> data = Pattern(700, 8);
  device_->GrantOut(0x01, 2);
  HostTransfer after;
  host_->SubmitOut(0x01, data, 512, after.Callback());
  EXPECT_EQ(after.Get().status, CableStatus::Success);
  // The packet the device had taken before the reset went with its FIFO: only the new transfer.
  auto packets = PopAll(0x01);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0], std::vector<uint8_t>(data.begin(), data.begin() + 512));
}

class CableUnplugTest : public CableTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CableUnplugTest, EndsPendingWorkOnBothEnds) {
  Enumerate();
  device_->GrantOut(0x02, 1);
  HostTransfer out, in, control;
  DeviceSend send;
  host_->SubmitOut(0x02, Pattern(4096, 1), 512, out.Callback());
  host_->SubmitIn(0x82, 4096, 512, in.Callback());
  host_->SubmitControl({0x80, 0x06, 0, 1, 0, 0, 18, 0}, {}, 64, control.Callback());
  device_->QueueIn(0x83, Pattern(4096, 2), 512, false, send.Callback());
  if (GetParam()) {
    host_->Unplug();
  } else {
    device_->Unplug();
  }
  EXPECT_EQ(out.Get().status, CableStatus::Disconnected);
  EXPECT_EQ(in.Get().status, CableStatus::Disconnected);
  EXPECT_EQ(control.Get().status, CableStatus::Disconnected);
  EXPECT_EQ(send.Get(), CableStatus::Disconnected);
  EXPECT_TRUE(hostLog_.WaitFor("detach"));
  EXPECT_TRUE(deviceLog_.WaitFor("disconnect"));

  // Nothing started afterwards waits for a cable that is gone.
  HostTransfer late;
  DeviceSend lateSend;
  host_->SubmitIn(0x81, 64, 64, late.Callback());
  device_->QueueIn(0x81, {1}, 64, false, lateSend.Callback());
  EXPECT_EQ(late.Get().status, CableStatus::Disconnected);
  EXPECT_EQ(lateSend.Get(), CableStatus::Disconnected);
  EXPECT_FALSE(device_->Connect());
}

INSTANTIATE_TEST_SUITE_P(FromEitherEnd, CableUnplugTest, ::testing::Bool());

TEST_F(CableTest, DeviceGoneDetachesBehindTheModelsBack) {
  Enumerate();
  HostTransfer in;
  host_->SubmitIn(0x81, 64, 64, in.Callback());
  Sync();
  device_->InjectDeviceGone();
  EXPECT_EQ(in.Get().status, CableStatus::Disconnected);
  ASSERT_TRUE(hostLog_.WaitFor("detach"));
  DeviceSend send;
  device_->QueueIn(0x81, {1, 2}, 64, false, send.Callback());
  EXPECT_EQ(send.Get(), CableStatus::Disconnected);
  EXPECT_FALSE(deviceLog_.Saw("disconnect"));  // the model was not told

  device_->Connect();  // the device comes back
  ASSERT_TRUE(hostLog_.WaitFor("attach 3", 2));
}

TEST_F(CableTest, APulledOutCableEndsPendingWorkAndPluggedBackTheDeviceAttachesAgain) {
  Enumerate();
  HostTransfer in;
  DeviceSend send;
  host_->SubmitIn(0x81, 64, 64, in.Callback());
  device_->QueueIn(0x83, Pattern(4096, 2), 512, false, send.Callback());
  Sync();
  device_->PullOut();
  EXPECT_EQ(in.Get().status, CableStatus::Disconnected);
  EXPECT_EQ(send.Get(), CableStatus::Disconnected);
  ASSERT_TRUE(hostLog_.WaitFor("detach"));
  ASSERT_TRUE(deviceLog_.WaitFor("disconnect"));
  EXPECT_FALSE(device_->Connect());  // no bus while the cable is out

  device_->PlugBack();
  ASSERT_TRUE(deviceLog_.WaitFor("plugged back"));
  ASSERT_TRUE(device_->Connect());
  ASSERT_TRUE(hostLog_.WaitFor("attach 3", 2));
  ASSERT_TRUE(host_->ResetPort());
  ASSERT_TRUE(deviceLog_.WaitFor("reset 3", 2));
  Sync();
}

TEST_F(CableTest, MalformedPeerInputDropsTheLink) {
  auto [a, b] = CableSocketPair();
  auto host = std::make_unique<CableHostPort>(a, UsbSpeed::Super, hostLog_);
  std::vector<uint8_t> bytes;
  EncodeMessage(bytes, HelloMsg{Role::Device});
  EncodeMessage(bytes, ConnectMsg{UsbSpeed::High});
  ASSERT_EQ(::write(b, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ASSERT_TRUE(hostLog_.WaitFor("attach 2"));
  const uint8_t garbage[] = {3, 0, 0, 0, 0x0D, 0xFF, 0xFF, 0xFF};  // OutPackets, truncated body
  ASSERT_EQ(::write(b, garbage, sizeof garbage), ssize_t(sizeof garbage));
  EXPECT_TRUE(hostLog_.WaitFor("detach"));
  ::close(b);
}

TEST_F(CableTest, VerifierRefusesMisaddressedTransfers) {
  Enumerate();
  ScopedVerifierCapture capture;
  HostTransfer t;
  EXPECT_EQ(host_->SubmitOut(0x81, {1}, 512, t.Callback()), 0u);
  EXPECT_EQ(host_->SubmitIn(0x02, 64, 0, t.Callback()), 0u);
  EXPECT_TRUE(capture.Saw("not an OUT data endpoint"));
  EXPECT_TRUE(capture.Saw("not an IN data endpoint"));
}

}  // namespace
}  // namespace platform::cable
