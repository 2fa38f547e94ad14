#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "lib/tdftapix/tdft_net_socket.h"
#include "lib/tdftapix/tests/link_events.h"
#include "platform/base/platform_clock.h"
#include "testkit/socket_test_support.h"

using namespace kq_test;
using tdft_test::LinkEvents;

namespace {

class TdftNetSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::PlatformClock::SetTimeScale(50.0); }
  void TearDown() override {
    for (ITdftSocket* s : m_sockets) {
      if (s != nullptr) s->Release();
    }
    EXPECT_TRUE(UntilLiveObjectsAtMost(0));  // also those whose last release went on their own thread
    platform::PlatformClock::SetTimeScale(1.0);
  }
  ITdftSocket* Make(BYTE server, ULONG ipv4 = kLoopback) {
    ITdftSocket* s = nullptr;
    EXPECT_EQ(CTdftNetSocket::Create(&s, nullptr, server, m_port, ipv4, m_buffers.emplace_back().data()), S_OK);
    m_sockets.push_back(s);
    return s;
  }
  // A started server and a client connected to it.
  void Connect(BYTE serverReader = 1) {
    m_server = Make(1, 0);
    ASSERT_EQ(m_server->Start(&m_serverEvents, serverReader), S_OK);
    m_client = Make(0);
    ASSERT_TRUE(UntilListening([&] { return m_client->Start(&m_clientEvents, 1) == S_OK; }));
    ASSERT_TRUE(m_serverEvents.connected.WaitFor(1));
  }

  USHORT m_port = FreePort();
  std::deque<std::array<BYTE, KQC_Socket::kReceiveUnit>> m_buffers;
  std::vector<ITdftSocket*> m_sockets;
  LinkEvents m_serverEvents, m_clientEvents;
  ITdftSocket* m_server = nullptr;
  ITdftSocket* m_client = nullptr;
};

TEST_F(TdftNetSocketTest, UnitsArriveAndReadWaitsForTheWholeRest) {
  std::promise<ULONG> rest;
  Counter entered;
  std::vector<BYTE> restBytes(2048);
  m_serverEvents.onData = [&](ITdftSocket* s) {
    entered.Raise();
    rest.set_value(s->Read(restBytes.data(), 2048));
    return S_OK;
  };
  Connect();
  EXPECT_EQ(m_serverEvents.PeerText(), u"127.0.0.1");
  EXPECT_EQ(m_client->GetSpeed(), CTdftNetSocket::kSpeedMbps);
  const std::vector<BYTE> data = Pattern(3 * 1024, 11);
  ASSERT_EQ(m_client->Write(data.data(), 1024), 1024u);
  ASSERT_TRUE(entered.WaitFor(1));  // the rest is not there yet
  ASSERT_EQ(m_client->Write(data.data() + 1024, 1000), 1000u);
  ASSERT_EQ(m_client->Write(data.data() + 2024, 1048), 1048u);
  EXPECT_EQ(rest.get_future().get(), 2048u);
  EXPECT_EQ(restBytes, std::vector<BYTE>(data.begin() + 1024, data.end()));
  ASSERT_TRUE(m_serverEvents.units.WaitFor(1));
  EXPECT_EQ(m_serverEvents.Units()[0], std::vector<BYTE>(data.begin(), data.begin() + 1024));
  EXPECT_EQ(m_client->IoControl(0, nullptr, 0, nullptr, 0), E_NOTIMPL);
}

TEST_F(TdftNetSocketTest, AFailedWriteBreaksTheTransportOnce) {
  Connect(0);  // the server's side has no reader: only its writes see the peer go
  m_client->Stop();
  const std::vector<BYTE> unit = Pattern(1024, 1);
  ULONG written = 1024;
  for (int i = 0; i < 100000 && written != 0; ++i) written = m_server->Write(unit.data(), 1024);
  EXPECT_EQ(written, 0u);
  ASSERT_TRUE(m_serverEvents.broken.WaitFor(1));
  EXPECT_EQ(m_server->Write(unit.data(), 1024), 0u);
  std::vector<BYTE> buffer(1024);
  EXPECT_EQ(m_server->Read(buffer.data(), 1024), 0u);
  m_server->Stop();
  EXPECT_EQ(m_serverEvents.broken.Value(), 1);
}

TEST_F(TdftNetSocketTest, APeerThatClosesBreaksTheReadingSideOnce) {
  Connect();
  m_server->Stop();
  ASSERT_TRUE(m_clientEvents.broken.WaitFor(1));
  const std::vector<BYTE> unit = Pattern(1024, 1);
  EXPECT_EQ(m_client->Write(unit.data(), 1024), 0u);
  m_client->Stop();
  EXPECT_EQ(m_clientEvents.broken.Value(), 1);
}

TEST_F(TdftNetSocketTest, AStoppedTransportMovesNothing) {
  ITdftSocket* s = Make(0);
  EXPECT_EQ(s->Start(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(s->Stop(), S_OK);
  BYTE unit[1024] = {};
  EXPECT_EQ(s->Start(&m_clientEvents, 1), E_FAIL);
  EXPECT_EQ(s->Write(unit, 1024), 0u);
  EXPECT_EQ(s->Read(unit, 1024), 0u);
  EXPECT_EQ(s->IoControl(0, nullptr, 0, nullptr, 0), E_FAIL);
  EXPECT_EQ(m_clientEvents.broken.Value(), 0);
}

TEST_F(TdftNetSocketTest, LastReleaseFromTheLinksCallbackOnTheReceiverThread) {
  Counter released;
  Connect();
  ITdftSocket* server = m_server;
  m_sockets[0] = nullptr;  // the callback holds the last reference now
  m_serverEvents.onData = [&](ITdftSocket* s) {
    EXPECT_EQ(s, server);
    s->Release();
    released.Raise();
    return S_OK;
  };
  const std::vector<BYTE> unit = Pattern(1024, 3);
  ASSERT_EQ(m_client->Write(unit.data(), 1024), 1024u);
  ASSERT_TRUE(released.WaitFor(1));
  ASSERT_TRUE(m_clientEvents.broken.WaitFor(1));  // the server's side was closed
}

// A notification under way holds its own reference to the socket: Stop still ends the connection
// and returns only once the receiver has left the link.
TEST_F(TdftNetSocketTest, StopEndsTheConnectionWhileTheLinkIsInsideOnData) {
  Counter inside;
  std::atomic<bool> clientSawTheEnd{false};
  m_serverEvents.onData = [&](ITdftSocket*) {
    inside.Raise();
    clientSawTheEnd = m_clientEvents.broken.WaitFor(1);
    return S_OK;
  };
  Connect();
  const std::vector<BYTE> unit = Pattern(1024, 5);
  ASSERT_EQ(m_client->Write(unit.data(), 1024), 1024u);
  ASSERT_TRUE(inside.WaitFor(1));
  EXPECT_EQ(m_server->Stop(), S_OK);
  EXPECT_TRUE(clientSawTheEnd);
}

TEST(TdftNetSocketCreate, RefusesANullOutPointerOrBuffer) {
  BYTE buffer[1024];
  EXPECT_EQ(CTdftNetSocket::Create(nullptr, nullptr, 0, 1, kLoopback, buffer), E_INVALIDARG);
  ITdftSocket* s = reinterpret_cast<ITdftSocket*>(1);
  EXPECT_EQ(CTdftNetSocket::Create(&s, nullptr, 0, 1, kLoopback, nullptr), E_FAIL);
  EXPECT_EQ(s, nullptr);
}

}  // namespace
