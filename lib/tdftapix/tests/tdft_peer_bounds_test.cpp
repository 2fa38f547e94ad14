// What one peer may take of this process, on a live listening link over TCP on loopback driven by
// raw peers: past its live jobs or its held request bytes a peer's requests are refused with 136
// and nothing of them is kept, jobs that end give their share back, and a connection that sends no
// valid link information gives way to the connection waiting behind it, and takes everything its
// peer started here with it.
//
// The limits are set low for each test (tdft_peer_limits.h), so that a few requests reach them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/tdftapix/tdft_copy_request.h"
#include "lib/tdftapix/tdft_peer_limits.h"
#include "lib/tdftapix/tdft_physical_connection.h"
#include "lib/tdftapix/tdft_request_payload.h"
#include "lib/tdftapix/tdft_slave_connection.h"
#include "lib/tdftapix/tests/raw_test_peer.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "testkit/library_thread.h"
#include "testkit/link_event_waiter.h"
#include "testkit/socket_test_support.h"
#include "testkit/temp_drives.h"

// Found by the test framework beside the type.
void PrintTo(const TdftPeerLoad& load, std::ostream* out) {
  *out << load.liveJobs << " jobs holding " << load.heldRequestBytes << " bytes";
}

namespace {

using tdft_test::kListenerSlaveIndex;
using tdft_test::RawPacket;
using tdft_test::RawRead;
using tdft_test::RawRequest;
using tdft_test::RawTestPeer;
using Bytes = std::vector<BYTE>;

constexpr LONG kLibraryObjects = 1;  // the library's window
constexpr char16_t kFolder[] = u"C:\\BOUNDS";

// A started listening link on a port of its own, made with `limits`, which are set only while it
// is made (a link reads them then). Closed before it is let go of, so that it raises nothing more,
// and gone with its threads before its events may go.
struct ListeningLink {
  explicit ListeningLink(const TdftPeerLimits& limits) {
    const TdftPeerLimits before = TdftCurrentPeerLimits();
    TdftSetPeerLimits(limits);
    const TDFT_LINK_PARAMS params = events.TcpParams(1, port);
    EXPECT_EQ(CreateTdftLinkV2(&link, nullptr, &params), S_OK);
    TdftSetPeerLimits(before);
    started = link != nullptr && link->Start() == S_OK;
  }
  ~ListeningLink() {
    if (link != nullptr) {
      link->Shutdown(TDFT_SHUTDOWN_CLOSE);
      link->Release();
    }
    EXPECT_TRUE(kq_test::UntilLiveObjectsAtMost(objectsBefore));
  }
  // What the peer keeps alive on the slave connection of the link, which is up.
  TdftPeerLoad Load() {
    ITdftConnection* connection = nullptr;
    EXPECT_EQ(link->GetConnection(&connection, TDFT_CONNECTION_SLAVE), S_OK);
    if (connection == nullptr) return {};
    const TdftPeerLoad load =
        static_cast<CTdftSlaveConnection*>(static_cast<ITdftSlaveConnection*>(connection))->PeerLoad();
    connection->Release();
    return load;
  }
  // True once the load is `load`: released jobs are let go of once their threads have ended.
  bool UntilLoad(const TdftPeerLoad& load) {
    const auto deadline = std::chrono::steady_clock::now() + kq_test::kDeadline;
    while (Load() != load) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  const LONG objectsBefore = KQC_Unknown::LiveObjects();
  tdft_test::LinkEventWaiter events;
  USHORT port = kq_test::FreePort();
  ITdftLink* link = nullptr;
  bool started = false;
};

// The default limits but for one.
TdftPeerLimits WithLimit(ULONG TdftPeerLimits::*limit, ULONG value) {
  TdftPeerLimits limits = TDFT_DEFAULT_PEER_LIMITS;
  limits.*limit = value;
  return limits;
}

struct Request {
  TDFT_PACKET_HEADER header;
  Bytes payload;
};

// A watch (TDFT_OP_NOTIFICATION) or a listing (TDFT_OP_ENUM) of the test folder.
Request FolderRequest(BYTE operationCode, BYTE channel) {
  TdftRequestPayload folder;
  EXPECT_EQ(folder.BuildFolder(kFolder), S_OK);
  return {RawRequest(kListenerSlaveIndex, channel, operationCode, folder.Size()),
          Bytes(folder.Data(), folder.Data() + folder.Size())};
}

// A copy-to of the test folder's `name` whose first packet is `payloadBytes` long: the record, the
// path and file data up to the end, which is half the size the record announces, so that the file
// stays incomplete until the copy is cancelled.
Request CopyTo(BYTE channel, const std::u16string& name, ULONG payloadBytes) {
  TdftRequestPayload path;
  EXPECT_EQ(path.BuildFolder((std::u16string(kFolder) + u"\\" + name).c_str()), S_OK);
  constexpr size_t kPathAt = offsetof(TDFT_COPY_TO_REQUEST, PathLength);
  TDFT_COPY_TO_REQUEST head{};
  head.Info.ValidFlags = TDFT_FI_SIZE;
  head.Info.Size = 2ull * (payloadBytes - kPathAt - path.Size());
  Bytes payload(payloadBytes, 'd');
  std::memcpy(payload.data(), &head, kPathAt);
  std::memcpy(payload.data() + kPathAt, path.Data(), path.Size());
  return {RawRequest(kListenerSlaveIndex, channel, TDFT_OP_COPY_TO, payloadBytes), payload};
}

TDFT_PACKET_HEADER CancelOf(const TDFT_PACKET_HEADER& request) {
  return RawRequest(kListenerSlaveIndex, request.Channel, request.OperationCode | TDFT_OP_CANCEL, 0);
}

void ExpectAnswer(RawTestPeer& peer, const TDFT_PACKET_HEADER& request, BYTE rpCode) {
  RawPacket answer;
  ASSERT_EQ(peer.Next(answer), RawRead::kPacket);
  EXPECT_EQ(answer.header.OperationCode, request.OperationCode | TDFT_OP_RESPONSE);
  EXPECT_EQ(answer.header.Channel, request.Channel);
  EXPECT_EQ(int{answer.header.RpCode}, int{rpCode});
}

// The test folder is listed on `channel`, which the peer then frees as a master session does.
void ExpectListed(RawTestPeer& peer, BYTE channel) {
  const Request listing = FolderRequest(TDFT_OP_ENUM, channel);
  ASSERT_TRUE(peer.Send(listing.header, listing.payload));
  ExpectAnswer(peer, listing.header, TDFT_RPCODE_SUCCESS);
  ASSERT_TRUE(peer.Send(CancelOf(listing.header), {}));
}

size_t EntriesOf(const std::filesystem::path& folder) {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

class TdftPeerBoundsTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD"));
    std::filesystem::create_directories(C("BOUNDS"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdftTest.exe");
    m_library = std::make_unique<tdft_test::LibraryThread>();
  }
  void TearDown() override {
    EXPECT_TRUE(kq_test::UntilLiveObjectsAtMost(kLibraryObjects));
    m_library.reset();
    TempDrives::TearDown();
  }

  // A raw peer that brought the link up, or null.
  static std::unique_ptr<RawTestPeer> UpPeer(ListeningLink& listening) {
    if (!listening.started) return nullptr;
    auto peer = std::make_unique<RawTestPeer>(listening.port);
    const bool up = peer->Connected() && peer->Handshake() && listening.events.WaitFor(TDFT_EVENT_LINK_UP);
    return up ? std::move(peer) : nullptr;
  }

  std::unique_ptr<tdft_test::LibraryThread> m_library;
};

// 300 watches against 8 live jobs: one on every channel, then 50 more on channels that were
// refused. An accepted watch answers only when its folder changes, so the answers are the
// refusals, in request order. A listing is refused as well until the watches end.
TEST_F(TdftPeerBoundsTest, RequestsPastTheLiveJobLimitAreRefusedUntilJobsEnd) {
  constexpr ULONG kLiveJobs = 8;
  ListeningLink listening(WithLimit(&TdftPeerLimits::maxLiveJobs, kLiveJobs));
  std::unique_ptr<RawTestPeer> peer = UpPeer(listening);
  ASSERT_NE(peer, nullptr);

  std::vector<BYTE> channels;
  for (ULONG channel = 0; channel < TDFT_CHANNEL_COUNT; ++channel) channels.push_back(static_cast<BYTE>(channel));
  for (ULONG channel = kLiveJobs; channel < kLiveJobs + 50; ++channel) channels.push_back(static_cast<BYTE>(channel));
  ASSERT_EQ(channels.size(), 300u);
  for (size_t i = 0; i < channels.size(); ++i) {
    SCOPED_TRACE(i);
    const Request watch = FolderRequest(TDFT_OP_NOTIFICATION, channels[i]);
    ASSERT_TRUE(peer->Send(watch.header, watch.payload));
    if (i >= kLiveJobs) { ASSERT_NO_FATAL_FAILURE(ExpectAnswer(*peer, watch.header, TDFT_RPCODE_OUT_OF_MEMORY)); }
  }
  EXPECT_EQ(listening.Load().liveJobs, kLiveJobs);
  const Request listing = FolderRequest(TDFT_OP_ENUM, kLiveJobs);
  ASSERT_TRUE(peer->Send(listing.header, listing.payload));
  ExpectAnswer(*peer, listing.header, TDFT_RPCODE_OUT_OF_MEMORY);

  for (BYTE channel = 0; channel < kLiveJobs; ++channel) {
    ASSERT_TRUE(peer->Send(CancelOf(FolderRequest(TDFT_OP_NOTIFICATION, channel).header), {}));
  }
  ASSERT_TRUE(listening.UntilLoad({0, 0}));
  ExpectListed(*peer, kLiveJobs);
}

// 100 copy-to requests of 64 KiB against 1 MiB of held request bytes: the first 16 are accepted and
// hold their payloads, the rest are refused and create no file. Cancelled, the copies remove their
// files and give their bytes back, and a request of the whole 1 MiB is accepted.
TEST_F(TdftPeerBoundsTest, RequestsPastTheHeldByteLimitAreRefusedAndEndedJobsGiveTheirBytesBack) {
  constexpr ULONG kPayload = 64u << 10;
  constexpr ULONG kHeld = 16;
  ListeningLink listening(WithLimit(&TdftPeerLimits::maxHeldRequestBytes, kHeld * kPayload));
  std::unique_ptr<RawTestPeer> peer = UpPeer(listening);
  ASSERT_NE(peer, nullptr);

  auto copyOn = [&](BYTE channel) {
    std::u16string name = u"f";
    for (char digit : std::to_string(channel)) name += static_cast<char16_t>(digit);
    return CopyTo(channel, name, kPayload);
  };
  for (BYTE channel = 0; channel < 100; ++channel) {
    SCOPED_TRACE(int{channel});
    const Request copy = copyOn(channel);
    ASSERT_TRUE(peer->Send(copy.header, copy.payload));
    ASSERT_NO_FATAL_FAILURE(
        ExpectAnswer(*peer, copy.header, channel < kHeld ? TDFT_RPCODE_SUCCESS : TDFT_RPCODE_OUT_OF_MEMORY));
  }
  EXPECT_EQ(listening.Load(), (TdftPeerLoad{kHeld, ULONGLONG{kHeld} * kPayload}));
  EXPECT_EQ(EntriesOf(C("BOUNDS")), kHeld);

  for (BYTE channel = 0; channel < kHeld; ++channel) ASSERT_TRUE(peer->Send(CancelOf(copyOn(channel).header), {}));
  ASSERT_TRUE(listening.UntilLoad({0, 0}));
  EXPECT_EQ(EntriesOf(C("BOUNDS")), 0u);
  const Request whole = CopyTo(kHeld, u"whole", kHeld * kPayload);
  ASSERT_TRUE(peer->Send(whole.header, whole.payload));
  ExpectAnswer(*peer, whole.header, TDFT_RPCODE_SUCCESS);
  // The copy answers before the connection counts it.
  EXPECT_TRUE(listening.UntilLoad({1, ULONGLONG{kHeld} * kPayload}));
}

// Sends a link information of another version one byte at a time, over and over, each byte after a
// short wait for the connection's end: true once the link closed the connection.
bool TrickleUntilClosed(RawTestPeer& peer) {
  TDFT_LINK_INFO info{};
  info.Version = TDFT_LINK_INFO_VERSION + 1;
  info.LinkId = RawTestPeer::kLinkId + 1;
  Bytes payload(sizeof(info));
  std::memcpy(payload.data(), &info, sizeof(info));
  const Bytes units = tdft_test::RawUnits(RawRequest(0, 125, TDFT_OP_LINK_INFO, sizeof(info)), payload);
  peer.SetReadTimeout(10);
  const auto deadline = std::chrono::steady_clock::now() + kq_test::kDeadline;
  for (size_t i = 0; std::chrono::steady_clock::now() < deadline; i = (i + 1) % units.size()) {
    RawPacket answer;
    if (!peer.SendBytes({units[i]}) || peer.Next(answer) == RawRead::kClosed) return true;
  }
  return false;
}

// What the first connection does before the configured peer connects behind it; it never sends a
// valid link information.
struct FirstConnection {
  const char* what;
  std::function<void(RawTestPeer&)> then;
  bool trickles;
};

// The first connection is closed once its short wait is over, without an event, and the peer
// waiting behind it brings the link up and is served; nothing the first one started stays.
TEST_F(TdftPeerBoundsTest, AConnectionWithoutValidLinkInformationGivesWayToTheNextOne) {
  const FirstConnection cases[] = {
      {"silent", [](RawTestPeer&) {}, false},
      {"trickling a link information of another version", [](RawTestPeer&) {}, true},
      {"leaving a copy behind",
       [](RawTestPeer& first) {
         const Request copy = CopyTo(3, u"left.bin", 4096);
         ASSERT_TRUE(first.Send(copy.header, copy.payload));
         ExpectAnswer(first, copy.header, TDFT_RPCODE_SUCCESS);
       },
       false},
  };
  for (const FirstConnection& c : cases) {
    SCOPED_TRACE(c.what);
    ListeningLink listening(WithLimit(&TdftPeerLimits::linkInfoWaitMs, 200));
    ASSERT_TRUE(listening.started);
    RawTestPeer first(listening.port);
    ASSERT_TRUE(first.Connected());
    ASSERT_NO_FATAL_FAILURE(c.then(first));
    bool trickledUntilClosed = false;
    std::thread trickler;
    if (c.trickles) trickler = std::thread([&] { trickledUntilClosed = TrickleUntilClosed(first); });

    std::unique_ptr<RawTestPeer> configured = UpPeer(listening);
    if (trickler.joinable()) trickler.join();
    ASSERT_NE(configured, nullptr);
    RawPacket packet;
    EXPECT_TRUE(c.trickles ? trickledUntilClosed : first.Next(packet) == RawRead::kClosed);
    EXPECT_EQ(listening.Load(), (TdftPeerLoad{0, 0}));
    EXPECT_EQ(EntriesOf(C("BOUNDS")), 0u);
    ExpectListed(*configured, 3);
    EXPECT_EQ(listening.events.Events(), std::vector<ULONG>{TDFT_EVENT_LINK_UP});
  }
}

}  // namespace
