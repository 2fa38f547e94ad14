#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "lib/tdftapix/tdft_packet_scheduler.h"
#include "lib/tdftapix/tests/transport_test_support.h"
#include "platform/base/platform_clock.h"

using namespace tdft_test;

namespace {

class TdftSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CTdftPacketScheduler::Create(&m_scheduler, nullptr, &m_link), S_OK);
    ASSERT_EQ(m_scheduler->Start(), S_OK);
  }
  void TearDown() override {
    if (m_scheduler != nullptr) m_scheduler->Release();
    EXPECT_TRUE(UntilNoObjectsLive());  // also one whose last release went on its dispatcher thread
    platform::PlatformClock::SetTimeScale(1.0);
  }
  static bool UntilNoObjectsLive() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (KQC_Unknown::LiveObjects() != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  CTdftPacketScheduler* Scheduler() { return static_cast<CTdftPacketScheduler*>(m_scheduler); }
  void Append(const TDFT_PACKET_HEADER& h, const std::vector<BYTE>& payload) {
    const std::vector<BYTE> wire = Wire(h, payload);
    m_socket.stream.insert(m_socket.stream.end(), wire.begin(), wire.end());
  }
  // What the transport's reader does: every unit that starts a packet goes to the scheduler,
  // which reads the rest of the packet itself.
  void ReadAll() {
    std::vector<BYTE> unit;
    while (m_socket.NextUnit(unit)) {
      TdftDeliverUnit(m_scheduler, &m_socket, unit.data(), static_cast<ULONG>(unit.size()));
    }
  }
  HRESULT EnqueueOne(BYTE connection, ULONGLONG parameter) {
    std::vector<BYTE> unit = Wire(Header(connection, TDFT_OP_ENUM, 0, parameter), {});
    return m_scheduler->Enqueue(&m_socket, unit.data(), static_cast<ULONG>(unit.size()));
  }
  static std::vector<ULONGLONG> Parameters(const std::vector<ReceivedPacket>& packets) {
    std::vector<ULONGLONG> out;
    for (const ReceivedPacket& p : packets) out.push_back(p.header.Parameter);
    return out;
  }

  TestLink m_link;
  StreamSocket m_socket;
  ITdftPacketScheduler* m_scheduler = nullptr;
};

TEST_F(TdftSchedulerTest, WholePacketsReachTheirConnectionInArrivalOrder) {
  const std::vector<BYTE> big = Pattern(5000, 4), small = Pattern(10, 5);
  Append(Header(2, TDFT_OP_COPY_TO, 5000, 1), big);
  Append(Header(0, TDFT_OP_LINK_INFO, 10, 2), small);
  Append(Header(2, TDFT_OP_COPY_TO, 0, 3), {});
  Append(Header(2, TDFT_OP_COPY_TO, 992, 4), Pattern(992, 6));
  ReadAll();
  ASSERT_TRUE(m_link.connections[2].WaitFor(3));
  ASSERT_TRUE(m_link.connections[0].WaitFor(1));
  const auto packets = m_link.connections[2].Packets();
  EXPECT_EQ(Parameters(packets), (std::vector<ULONGLONG>{1, 3, 4}));
  EXPECT_EQ(packets[0].payload, big);
  EXPECT_TRUE(packets[1].payload.empty());
  EXPECT_EQ(m_link.connections[0].Packets()[0].payload, small);
}

TEST_F(TdftSchedulerTest, UnfitUnitsAreDroppedAndTheStreamResynchronises) {
  struct Bad {
    const char* name;
    ULONG magic;
    BYTE index, opcode;
    ULONG payload, pad;
  };
  const Bad bad[] = {
      {"bad magic", 0x54446674, 1, TDFT_OP_ENUM, 0, 992},
      {"connection index 3", TDFT_PACKET_MAGIC, 3, TDFT_OP_ENUM, 0, 992},
      {"opcode 31", TDFT_PACKET_MAGIC, 1, TDFT_OP_INVALID, 0, 992},
      {"overflowing header", TDFT_PACKET_MAGIC, 1, TDFT_OP_ENUM, 0xFFFFFFE0, 0},
      {"pad wrapping 32 bits", TDFT_PACKET_MAGIC, 1, TDFT_OP_ENUM, 1, 0xFFFFFFDF},
  };
  ULONGLONG good = 100;
  for (const Bad& b : bad) {
    TDFT_PACKET_HEADER h = Header(b.index, b.opcode, b.payload);
    h.Magic = b.magic;
    h.PadLength = b.pad;
    std::vector<BYTE> unit(TDFT_PACKET_UNIT, 0xEE);
    std::memcpy(unit.data(), &h, sizeof(h));
    m_socket.stream.insert(m_socket.stream.end(), unit.begin(), unit.end());
    Append(Header(1, TDFT_OP_ENUM, 1500, ++good), Pattern(1500, 7));
  }
  ReadAll();
  ASSERT_TRUE(m_link.connections[1].WaitFor(std::size(bad)));
  EXPECT_EQ(Parameters(m_link.connections[1].Packets()), (std::vector<ULONGLONG>{101, 102, 103, 104, 105}));
  EXPECT_TRUE(m_link.connections[0].Packets().empty());
  EXPECT_TRUE(m_link.connections[2].Packets().empty());
}

TEST_F(TdftSchedulerTest, APacketWhoseRestArrivesShortIsNeverDispatched) {
  for (size_t cut : {size_t{1024 + 10}, size_t{3 * 1024}, size_t{4 * 1024 - 1}}) {
    SCOPED_TRACE(cut);
    m_socket.stream.clear();
    m_socket.position = 0;
    Append(Header(1, TDFT_OP_COPY, 3500, 9), Pattern(3500, 8));  // four units
    m_socket.stream.resize(cut);
    std::vector<BYTE> unit;
    ASSERT_TRUE(m_socket.NextUnit(unit));
    EXPECT_EQ(m_scheduler->Enqueue(&m_socket, unit.data(), 1024), E_FAIL);
  }
  EXPECT_EQ(EnqueueOne(1, 10), S_OK);  // the record went back to the pool and serves again
  ASSERT_TRUE(m_link.connections[1].WaitFor(1));
  EXPECT_EQ(Parameters(m_link.connections[1].Packets()), std::vector<ULONGLONG>{10});
}

TEST_F(TdftSchedulerTest, EveryWaitingPacketIsDispatchedAtOneWakeUp) {
  // Platform time nearly stands still: a dispatcher that waited out its 200 ms per packet would
  // miss the deadline.
  platform::PlatformClock::SetTimeScale(0.0001);
  std::promise<void> entered, proceed;
  std::shared_future<void> go = proceed.get_future().share();
  m_link.connections[1].onReceive = [&, first = true](const TDFT_PACKET_HEADER&) mutable {
    if (!first) return;
    first = false;
    entered.set_value();
    go.wait();
  };
  ASSERT_EQ(EnqueueOne(1, 1), S_OK);
  entered.get_future().wait();
  for (ULONGLONG p = 2; p <= 5; ++p) ASSERT_EQ(EnqueueOne(1, p), S_OK);
  proceed.set_value();
  ASSERT_TRUE(m_link.connections[1].WaitFor(5));
  EXPECT_EQ(Parameters(m_link.connections[1].Packets()), (std::vector<ULONGLONG>{1, 2, 3, 4, 5}));
}

TEST_F(TdftSchedulerTest, EightWaitingPacketsHoldTheReaderUntilOneIsTakenOrStop) {
  for (bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "stop" : "dispatch");
    if (byStop) { ASSERT_EQ(m_scheduler->Start(), S_OK); }
    std::promise<void> entered, proceed;
    std::shared_future<void> go = proceed.get_future().share();
    bool first = true;
    m_link.connections[1].onReceive = [&](const TDFT_PACKET_HEADER&) {
      if (!first) return;
      first = false;
      entered.set_value();
      go.wait();
    };
    ASSERT_EQ(EnqueueOne(1, 0), S_OK);
    entered.get_future().wait();  // the dispatcher holds the first packet
    for (ULONGLONG p = 1; p <= 7; ++p) ASSERT_EQ(EnqueueOne(1, p), S_OK);
    EXPECT_EQ(Scheduler()->QueuedPackets(), 7);
    auto eighth = std::async(std::launch::async, [&] { return EnqueueOne(1, 8); });
    while (Scheduler()->QueuedPackets() < 8) std::this_thread::yield();
    EXPECT_EQ(eighth.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // held
    if (byStop) {
      auto stopped = std::async(std::launch::async, [&] { return m_scheduler->Stop(); });
      EXPECT_EQ(eighth.get(), S_OK);  // the stop releases the reader while the dispatcher is busy
      proceed.set_value();
      EXPECT_EQ(stopped.get(), S_OK);
      EXPECT_EQ(Scheduler()->QueuedPackets(), 0);  // dropped
    } else {
      proceed.set_value();
      EXPECT_EQ(eighth.get(), S_OK);
      ASSERT_TRUE(m_link.connections[1].WaitFor(9));
      EXPECT_EQ(m_scheduler->Stop(), S_OK);
    }
    m_link.connections[1].onReceive = nullptr;
  }
}

TEST_F(TdftSchedulerTest, StopFromAReceiverOnTheDispatcherThreadDoesNotWaitForItself) {
  std::promise<HRESULT> stopped;
  m_link.connections[0].onReceive = [&](const TDFT_PACKET_HEADER&) { stopped.set_value(m_scheduler->Stop()); };
  ASSERT_EQ(EnqueueOne(0, 1), S_OK);
  auto result = stopped.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), S_OK);
  ASSERT_TRUE(m_link.connections[0].WaitFor(1));
  EXPECT_EQ(m_scheduler->Start(), S_OK);  // and it starts again
  EXPECT_EQ(EnqueueOne(2, 2), S_OK);
  EXPECT_TRUE(m_link.connections[2].WaitFor(1));
}

// The receiver stops the scheduler on the dispatcher thread, and the last outside reference goes
// while it is still inside: the scheduler outlives the receiver's return on that thread.
TEST_F(TdftSchedulerTest, ReleasedWhileItsReceiverStoppedItOnTheDispatcherThread) {
  std::promise<void> inside, released;
  std::shared_future<void> releasedSeen = released.get_future().share();
  m_link.connections[0].onReceive = [&](const TDFT_PACKET_HEADER&) {
    m_scheduler->Stop();
    inside.set_value();
    releasedSeen.wait();
  };
  ASSERT_EQ(EnqueueOne(0, 1), S_OK);
  inside.get_future().wait();
  std::exchange(m_scheduler, nullptr)->Release();
  EXPECT_EQ(KQC_Unknown::LiveObjects(), 1);  // the dispatcher still holds it
  released.set_value();
  EXPECT_TRUE(UntilNoObjectsLive());  // gone once the dispatcher was done with it
}

TEST_F(TdftSchedulerTest, RefusesMissingArguments) {
  BYTE unit[1024] = {};
  EXPECT_EQ(m_scheduler->Enqueue(nullptr, unit, 1024), E_INVALIDARG);
  EXPECT_EQ(m_scheduler->Enqueue(&m_socket, nullptr, 1024), E_INVALIDARG);
  EXPECT_EQ(m_scheduler->Enqueue(&m_socket, unit, 16), E_INVALIDARG);
  ITdftPacketScheduler* other = reinterpret_cast<ITdftPacketScheduler*>(1);
  EXPECT_EQ(CTdftPacketScheduler::Create(&other, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(CTdftPacketScheduler::Create(nullptr, nullptr, &m_link), E_INVALIDARG);
}

}  // namespace
