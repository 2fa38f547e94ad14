#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/kq_socket.h"
#include "platform/base/platform_clock.h"
#include "platform/win32/kernel32/builtin_modules.h"
#include "platform/win32/kernel32/module_loader.h"
#include "testkit/socket_test_support.h"

using namespace kq_test;

namespace {

class KqSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::PlatformClock::SetTimeScale(50.0); }
  void TearDown() override {
    for (IKQ_Socket* s : m_sockets) {
      if (s != nullptr) s->Release();
    }
    EXPECT_TRUE(UntilLiveObjectsAtMost(0));  // also those whose last release went on their own thread
    platform::PlatformClock::SetTimeScale(1.0);
  }
  IKQ_Socket* Make(BYTE server, USHORT port, ULONG ipv4 = kLoopback) {
    auto buffer = std::make_unique<BYTE[]>(KQC_Socket::kReceiveUnit);
    IKQ_Socket* s = nullptr;
    EXPECT_EQ(KQC_Socket::Create(&s, nullptr, server, port, ipv4, buffer.get()), S_OK);
    m_buffers.push_back(std::move(buffer));
    m_sockets.push_back(s);
    return s;
  }
  // Hands the test's reference to the caller, who releases it.
  IKQ_Socket* Take(IKQ_Socket* s) {
    for (IKQ_Socket*& held : m_sockets) {
      if (held == s) held = nullptr;
    }
    return s;
  }

  // True when a new listener on the port accepts a client: every socket that held it was closed.
  bool PortTakesANewListener(USHORT port) {
    SocketEvents& events = NewEvents();
    IKQ_Socket* next = Make(1, port, 0);
    if (next->Start(&events, 1) != S_OK) return false;
    PlainClient client(port);
    return client.connected && events.connected.WaitFor(1);
  }
  // Outlives every socket of the test (TearDown stops them first).
  SocketEvents& NewEvents() { return m_events.emplace_back(); }

  ScopedWinsock m_winsock;
  std::deque<SocketEvents> m_events;
  USHORT m_port = FreePort();
  std::vector<std::unique_ptr<BYTE[]>> m_buffers;
  std::vector<IKQ_Socket*> m_sockets;
  SocketEvents m_serverEvents, m_clientEvents;
};

TEST_F(KqSocketTest, ClientAndServerConnectAndDeliverWholeUnits) {
  IKQ_Socket* server = Make(1, m_port, 0);
  ASSERT_EQ(server->Start(&m_serverEvents, 1), S_OK);
  EXPECT_EQ(server->Start(&m_serverEvents, 1), E_FAIL);  // listens already
  IKQ_Socket* client = Make(0, m_port);
  ASSERT_TRUE(UntilListening([&] { return client->Start(&m_clientEvents, 1) == S_OK; }));
  EXPECT_EQ(m_clientEvents.connected.Value(), 1);  // on the calling thread, before Start returns
  ASSERT_TRUE(m_serverEvents.connected.WaitFor(1));
  EXPECT_EQ(m_serverEvents.PeerText(), u"127.0.0.1");
  WCHAR text[16];
  EXPECT_EQ(client->GetPeerText(text, 16), 9);
  EXPECT_EQ(std::u16string(text), u"127.0.0.1");
  EXPECT_EQ(client->GetPeerText(nullptr, 16), 0);

  const std::vector<BYTE> data = Pattern(2 * KQC_Socket::kReceiveUnit, 3);
  EXPECT_EQ(client->Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
  ASSERT_TRUE(m_serverEvents.units.WaitFor(2));
  const auto units = m_serverEvents.Units();
  EXPECT_EQ(units[0], std::vector<BYTE>(data.begin(), data.begin() + 1024));
  EXPECT_EQ(units[1], std::vector<BYTE>(data.begin() + 1024, data.end()));
  EXPECT_EQ(client->Send(nullptr, 4), 0);
  EXPECT_EQ(client->IoControl(0, nullptr, 0, nullptr, 0), E_NOTIMPL);
}

TEST_F(KqSocketTest, ServerAcceptsOneClientOnly) {
  IKQ_Socket* server = Make(1, m_port, 0);
  ASSERT_EQ(server->Start(&m_serverEvents, 1), S_OK);
  PlainClient first(m_port);
  ASSERT_TRUE(first.connected);
  ASSERT_TRUE(m_serverEvents.connected.WaitFor(1));
  PlainClient second(m_port);  // completes in the backlog, never accepted
  ASSERT_TRUE(second.connected);
  ASSERT_TRUE(second.SendAll(Pattern(1024, 1)));
  server->Stop();
  std::vector<BYTE> got;
  EXPECT_LE(second.ReceiveSome(got), 0);  // the listening socket closed under it
  EXPECT_EQ(m_serverEvents.connected.Value(), 1);
  EXPECT_EQ(m_serverEvents.units.Value(), 0);
}

TEST_F(KqSocketTest, ServerWithAPeerAddressClosesOtherPeersAtOnce) {
  constexpr ULONG kPeer = 0x7F000002;  // 127.0.0.2
  IKQ_Socket* server = Make(1, m_port, kPeer);
  ASSERT_EQ(server->Start(&m_serverEvents, 1), S_OK);
  PlainClient stranger(m_port, kLoopback);
  ASSERT_TRUE(stranger.connected);
  std::vector<BYTE> got;
  EXPECT_LE(stranger.ReceiveSome(got), 0);
  EXPECT_EQ(m_serverEvents.connected.Value(), 0);

  PlainClient peer(m_port, kPeer);
  ASSERT_TRUE(peer.connected);
  ASSERT_TRUE(m_serverEvents.connected.WaitFor(1));
  EXPECT_EQ(m_serverEvents.PeerText(), u"127.0.0.2");
}

TEST_F(KqSocketTest, PeerClosingMidUnitGivesThePartialCountAndOneClosed) {
  IKQ_Socket* server = Make(1, m_port, 0);
  ASSERT_EQ(server->Start(&m_serverEvents, 0), S_OK);  // no receiver: the test reads
  PlainClient client(m_port);
  ASSERT_TRUE(m_serverEvents.connected.WaitFor(1));
  ASSERT_TRUE(client.SendAll(Pattern(300, 9)));
  client.Close();
  std::vector<BYTE> unit(1024);
  EXPECT_EQ(server->Receive(unit.data(), 1024), 300);
  EXPECT_EQ(std::vector<BYTE>(unit.begin(), unit.begin() + 300), Pattern(300, 9));
  EXPECT_EQ(server->Receive(unit.data(), 1024), 0);
  EXPECT_EQ(m_serverEvents.closed.Value(), 1);
  EXPECT_EQ(m_serverEvents.errors.Value(), 0);
}

TEST_F(KqSocketTest, ReceiverDeliversWholeUnitsOnlyAndReportsTheCloseOnce) {
  IKQ_Socket* server = Make(1, m_port, 0);
  ASSERT_EQ(server->Start(&m_serverEvents, 1), S_OK);
  PlainClient client(m_port);
  ASSERT_TRUE(client.SendAll(Pattern(1024 + 100, 5)));
  client.Close();
  ASSERT_TRUE(m_serverEvents.closed.WaitFor(1));
  server->Stop();
  EXPECT_EQ(m_serverEvents.units.Value(), 1);
  EXPECT_EQ(m_serverEvents.closed.Value(), 1);
}

TEST_F(KqSocketTest, StopEndsAWaitingListenerAndBlockedReceiversWithoutEvents) {
  IKQ_Socket* idle = Make(1, FreePort(), 0);
  SocketEvents& idleEvents = NewEvents();
  ASSERT_EQ(idle->Start(&idleEvents, 1), S_OK);
  EXPECT_EQ(idle->Stop(), S_OK);

  IKQ_Socket* server = Make(1, m_port, 0);
  ASSERT_EQ(server->Start(&m_serverEvents, 1), S_OK);
  IKQ_Socket* client = Make(0, m_port);
  ASSERT_TRUE(UntilListening([&] { return client->Start(&m_clientEvents, 1) == S_OK; }));
  ASSERT_TRUE(m_serverEvents.connected.WaitFor(1));
  EXPECT_EQ(server->Stop(), S_OK);
  EXPECT_EQ(client->Stop(), S_OK);
  EXPECT_EQ(m_serverEvents.closed.Value() + m_serverEvents.errors.Value(), 0);

  EXPECT_TRUE(PortTakesANewListener(m_port));
}

TEST_F(KqSocketTest, LastReleaseOnTheSocketsOwnThreadsNeverWaitsForItself) {
  struct Case {
    const char* name;
    bool inOnData;
  };
  for (const Case& c : {Case{"listener", false}, Case{"receiver", true}}) {
    SCOPED_TRACE(c.name);
    const USHORT port = FreePort();
    SocketEvents& events = NewEvents();
    Counter released;
    IKQ_Socket* server = Take(Make(1, port, 0));
    auto releaseHere = [&](IKQ_Socket* s) {
      s->Release();  // the last reference
      released.Raise();
    };
    if (c.inOnData) {
      events.onData = [&](IKQ_Socket* s) {
        releaseHere(s);
        return S_OK;
      };
    } else {
      events.onConnected = releaseHere;
    }
    ASSERT_EQ(server->Start(&events, 1), S_OK);
    PlainClient client(port);
    ASSERT_TRUE(client.connected);
    if (c.inOnData) { ASSERT_TRUE(client.SendAll(Pattern(1024, 2))); }
    ASSERT_TRUE(released.WaitFor(1));
    std::vector<BYTE> got;
    EXPECT_LE(client.ReceiveSome(got), 0);  // the connection was closed
    EXPECT_TRUE(PortTakesANewListener(port));
  }
}

TEST_F(KqSocketTest, ConnectToNothingFails) {
  IKQ_Socket* client = Make(0, m_port);
  EXPECT_EQ(client->Start(&m_clientEvents, 1), E_FAIL);
  EXPECT_EQ(m_clientEvents.connected.Value(), 0);
}

TEST(KqSocketCreate, RefusesANullOutPointerOrBuffer) {
  BYTE buffer[1024];
  EXPECT_EQ(KQC_Socket::Create(nullptr, nullptr, 0, 1, kLoopback, buffer), E_INVALIDARG);
  IKQ_Socket* s = reinterpret_cast<IKQ_Socket*>(1);
  EXPECT_EQ(KQC_Socket::Create(&s, nullptr, 0, 1, kLoopback, nullptr), E_FAIL);
  EXPECT_EQ(s, nullptr);
}

// The resolver functions are bound when the first socket of the library is made.
TEST(KqSocketBinding, AMissingWs2FunctionMakesConnectingAndListeningFail) {
  ASSERT_TRUE(UntilLiveObjectsAtMost(0));  // no socket of an earlier test still holds the binding
  for (const char* name : {"GetAddrInfoW", "GetNameInfoW", "FreeAddrInfoW"}) {
    SCOPED_TRACE(name);
    platform::win32::HideBuiltinExport(u"ws2_32.dll", name);
    BYTE buffer[1024];
    SocketEvents events;
    for (BYTE server : {0, 1}) {
      IKQ_Socket* s = nullptr;
      ASSERT_EQ(KQC_Socket::Create(&s, nullptr, server, FreePort(), kLoopback, buffer), S_OK);
      EXPECT_EQ(s->Start(&events, 1), E_FAIL);
      s->Release();
    }
    platform::win32::RestoreBuiltinExport(u"ws2_32.dll", name);
  }
  BYTE buffer[1024];
  IKQ_Socket* s = nullptr;
  ASSERT_EQ(KQC_Socket::Create(&s, nullptr, 1, FreePort(), 0, buffer), S_OK);
  SocketEvents events;
  EXPECT_EQ(s->Start(&events, 1), S_OK);
  s->Release();
}

}  // namespace
