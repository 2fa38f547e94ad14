#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "lib/tdftapix/tdft_brand_number.h"
#include "lib/tdftapix/tdft_link.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/base/platform_clock.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/system_information.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "testkit/library_thread.h"
#include "testkit/socket_test_support.h"
#include "testkit/temp_drives.h"

using namespace kq_test;

namespace {

constexpr LONG kLibraryObjects = 1;  // the library's window
constexpr LONG kObjectsOfALink = 5;  // the link, its scheduler and its three connections

// The events a link raised through its callback, in order.
class EventLog {
 public:
  static void Callback(ULONGLONG user, ULONG event, IUnknown* object) {
    reinterpret_cast<EventLog*>(user)->Add(event, object);
  }
  void Add(ULONG event, IUnknown* object) {
    if (object != nullptr) object->Release();
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(event);
    m_changed.notify_all();
  }
  bool WaitFor(ULONG event, int count = 1) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, kDeadline, [&] { return CountLocked(event) >= count; });
  }
  int Count(ULONG event) {
    std::lock_guard<std::mutex> hold(m_lock);
    return CountLocked(event);
  }
  std::vector<ULONG> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }

 private:
  int CountLocked(ULONG event) const {
    int n = 0;
    for (ULONG e : m_events) n += e == event;
    return n;
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<ULONG> m_events;
};

TDFT_LINK_PARAMS CallbackParams(EventLog* log) {
  TDFT_LINK_PARAMS params{};
  params.NotifyMode = TDFT_NOTIFY_CALLBACK;
  params.NotifyTarget = reinterpret_cast<ULONGLONG>(&EventLog::Callback);
  params.NotifyValue = reinterpret_cast<ULONGLONG>(log);
  return params;
}

TDFT_LINK_PARAMS TcpParams(EventLog* log, BYTE role, USHORT port, ULONG peer = kLoopback) {
  TDFT_LINK_PARAMS params = CallbackParams(log);
  params.TransportType = TDFT_TRANSPORT_TCP;
  params.Role = role;
  params.Tcp.PeerAddress = peer;
  params.Tcp.Port = port;
  return params;
}

// Transport type, local and peer speed as the link's ITdftLinkInfo tells them.
struct Speeds {
  ULONG transport, local, peer;
  bool operator==(const Speeds&) const = default;
};
Speeds SpeedsOf(ITdftLink* link) {
  Speeds speeds{};
  ITdftLinkInfo* info = nullptr;
  EXPECT_EQ(link->QueryInterface(IID_ITdftLinkInfo, reinterpret_cast<void**>(&info)), S_OK);
  if (info == nullptr) return speeds;
  info->GetLocalSpeed(&speeds.transport, &speeds.local);
  info->GetPeerSpeed(nullptr, &speeds.peer);
  info->Release();
  return speeds;
}

std::u16string ComputerName() {
  WCHAR name[TDFT_COMPUTER_NAME_CHARS] = {};
  DWORD chars = TDFT_COMPUTER_NAME_CHARS;
  EXPECT_TRUE(GetComputerNameW(name, &chars));
  return name;
}

TDFT_LINK_INFO Info(BYTE role, ULONGLONG linkId) {
  TDFT_LINK_INFO info{};
  info.Version = TDFT_LINK_INFO_VERSION;
  info.Role = role;
  info.Flags = TDFT_LINK_FLAG_FINAL_RESPONSE;
  for (WCHAR& c : info.ComputerName) c = u'P';  // no terminator: the receiver bounds it
  info.LinkId = linkId;
  return info;
}

// One packet as a whole number of units.
std::vector<BYTE> Packet(BYTE opcode, const void* payload, ULONG length, BYTE channel = 3) {
  TDFT_PACKET_HEADER header{};
  header.Magic = TDFT_PACKET_MAGIC;
  header.Channel = channel;
  header.OperationCode = opcode;
  header.SenderLinkId = 0x1234;
  header.PayloadLength = length;
  header.PadLength = TdftPadLength(length);
  std::vector<BYTE> bytes(TdftPacketLength(header));
  std::memcpy(bytes.data(), &header, sizeof header);
  if (length != 0) std::memcpy(bytes.data() + sizeof header, payload, length);
  return bytes;
}

// A plain TCP peer of a listening link, speaking packets itself; WinSock stays started for it
// whatever the link's own sockets do.
class PlainPeer : private ScopedWinsock, public PlainClient {
 public:
  explicit PlainPeer(USHORT port) : PlainClient(port) {}
  // The next packet (whole units), or an empty one when the connection ended first.
  std::vector<BYTE> NextPacket() {
    while (m_pending.size() < TDFT_PACKET_UNIT || m_pending.size() < Length()) {
      std::vector<BYTE> more;
      if (ReceiveSome(more) <= 0) return {};
      m_pending.insert(m_pending.end(), more.begin(), more.end());
    }
    const size_t length = Length();
    std::vector<BYTE> packet(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(length));
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(length));
    return packet;
  }
  static TDFT_PACKET_HEADER HeaderOf(const std::vector<BYTE>& packet) {
    TDFT_PACKET_HEADER header{};
    if (packet.size() >= sizeof header) std::memcpy(&header, packet.data(), sizeof header);
    return header;
  }

 private:
  size_t Length() const {
    TDFT_PACKET_HEADER header;
    std::memcpy(&header, m_pending.data(), sizeof header);
    return static_cast<size_t>(TdftPacketLength(header));
  }
  std::vector<BYTE> m_pending;
};

class TdftLinkTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdftTest.exe");
    platform::PlatformClock::SetTimeScale(50.0);
    m_library = std::make_unique<tdft_test::LibraryThread>();
  }
  void TearDown() override {
    for (ITdftLink* link : m_links) {
      if (link != nullptr) link->Release();
    }
    EXPECT_TRUE(UntilLiveObjectsAtMost(kLibraryObjects));
    m_library.reset();
    platform::PlatformClock::SetTimeScale(1.0);
    TempDrives::TearDown();
  }
  ITdftLink* Make(const TDFT_LINK_PARAMS& params) {
    ITdftLink* link = nullptr;
    EXPECT_EQ(CreateTdftLinkV2(&link, nullptr, &params), S_OK);
    m_links.push_back(link);
    return link;
  }
  // A listening link and a client link on loopback, both up.
  void Connect() {
    m_listener = Make(TcpParams(&m_listenerEvents, 1, m_port));
    ASSERT_EQ(m_listener->Start(), S_OK);
    m_client = Make(TcpParams(&m_clientEvents, 0, m_port));
    ASSERT_TRUE(UntilListening([&] { return m_client->Start() == S_OK; }));
    ASSERT_TRUE(m_listenerEvents.WaitFor(TDFT_EVENT_LINK_UP));
    ASSERT_TRUE(m_clientEvents.WaitFor(TDFT_EVENT_LINK_UP));
  }
  void Drop(ITdftLink*& link) {
    for (ITdftLink*& held : m_links) {
      if (held == link) held = nullptr;
    }
    link->Release();
    link = nullptr;
  }

  std::unique_ptr<tdft_test::LibraryThread> m_library;
  USHORT m_port = FreePort();
  std::vector<ITdftLink*> m_links;
  EventLog m_listenerEvents, m_clientEvents;
  ITdftLink* m_listener = nullptr;
  ITdftLink* m_client = nullptr;
};

TEST_F(TdftLinkTest, CreationRefusesBadParametersAndLeavesNothingBehind) {
  EventLog log;
  const TDFT_LINK_PARAMS good = TcpParams(&log, 0, 1);
  auto with = [&](auto change) {
    TDFT_LINK_PARAMS params = good;
    change(params);
    return params;
  };
  TDFT_LINK_PARAMS device = CallbackParams(&log);
  device.TransportType = TDFT_TRANSPORT_DEVICE;
  TDFT_LINK_PARAMS longPath = device;
  for (WCHAR& c : longPath.DevicePath) c = u'a';  // 260 characters and no room for the terminator
  struct Case {
    const char* what;
    TDFT_LINK_PARAMS params;
    bool nullParams;
  } cases[] = {
      {"null parameters", good, true},
      {"transport 0", with([](TDFT_LINK_PARAMS& p) { p.TransportType = 0; }), false},
      {"transport 3", with([](TDFT_LINK_PARAMS& p) { p.TransportType = 3; }), false},
      {"empty path", device, false},
      {"path without terminator", longPath, false},
      {"notify mode 2", with([](TDFT_LINK_PARAMS& p) { p.NotifyMode = 2; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftLink* link = reinterpret_cast<ITdftLink*>(1);
    EXPECT_EQ(CreateTdftLinkV2(&link, nullptr, c.nullParams ? nullptr : &c.params), E_INVALIDARG);
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(KQC_Unknown::LiveObjects(), kLibraryObjects);
  }
  EXPECT_EQ(CreateTdftLinkV2(nullptr, nullptr, &good), E_INVALIDARG);
}

TEST_F(TdftLinkTest, TwoLinksComeUpOverTcpAndKnowEachOther) {
  m_listener = Make(TcpParams(&m_listenerEvents, 1, m_port));
  ITdftConnection* connection = reinterpret_cast<ITdftConnection*>(1);
  EXPECT_EQ(m_listener->GetConnection(&connection, TDFT_CONNECTION_CONTROL), E_FAIL);  // not up yet
  EXPECT_EQ(connection, nullptr);
  Connect();
  EXPECT_EQ(m_listener->Start(), S_OK);  // started already: nothing changes
  for (ITdftLink* link : {m_listener, m_client}) {
    EXPECT_EQ(std::u16string(link->GetPeerName()), ComputerName());
    EXPECT_EQ(SpeedsOf(link), (Speeds{TDFT_TRANSPORT_TCP, 1000, 1000}));
    ASSERT_EQ(link->GetConnection(&connection, TDFT_CONNECTION_CONTROL), S_OK);
    EXPECT_EQ(connection->GetConnectionType(), TDFT_CONNECTION_CONTROL);
    connection->Release();
    EXPECT_EQ(link->GetConnection(&connection, 3), E_INVALIDARG);
    EXPECT_EQ(link->GetConnection(nullptr, TDFT_CONNECTION_CONTROL), E_POINTER);
  }
  EXPECT_EQ(m_listenerEvents.Events(), std::vector<ULONG>{TDFT_EVENT_LINK_UP});
  EXPECT_EQ(m_clientEvents.Events(), std::vector<ULONG>{TDFT_EVENT_LINK_UP});
}

// A listener sends nothing of its own: what a client first hears is the answer to its own link
// information, carrying the listener's. The checks of the information decide the RpCode, and only
// a valid one brings the link up; a new link id while up is a changed peer.
TEST_F(TdftLinkTest, TheListenerAnswersTheClientsLinkInformation) {
  m_listener = Make(TcpParams(&m_listenerEvents, 1, m_port));
  ASSERT_EQ(m_listener->Start(), S_OK);
  PlainPeer peer(m_port);
  ASSERT_TRUE(peer.connected);
  const TDFT_LINK_INFO valid = Info(0, 0x500000001ull);
  TDFT_LINK_INFO sameRole = valid, version2 = valid, noId = valid, newId = valid;
  sameRole.Role = 1;
  version2.Version = 2;
  noId.LinkId = 0;
  newId.LinkId = 0x500000002ull;
  BYTE longer[sizeof(TDFT_LINK_INFO) + 1] = {};
  std::memcpy(longer, &valid, sizeof valid);
  struct Case {
    const char* what;
    const void* payload;
    ULONG length;
    BYTE rpCode;
    ULONG event;  // raised by this step, or 0
  } cases[] = {
      {"the same role", &sameRole, sizeof sameRole, TDFT_RPCODE_NO_INTERFACE, 0},
      {"271 bytes", &valid, sizeof valid - 1, TDFT_RPCODE_INVALID_PARAMETER, 0},
      {"273 bytes", longer, sizeof longer, TDFT_RPCODE_INVALID_PARAMETER, 0},
      {"link id 0", &noId, sizeof noId, TDFT_RPCODE_INVALID_HANDLE, 0},
      {"version 2", &version2, sizeof version2, TDFT_RPCODE_NO_INTERFACE, 0},
      {"valid", &valid, sizeof valid, TDFT_RPCODE_SUCCESS, TDFT_EVENT_LINK_UP},
      {"the same again", &valid, sizeof valid, TDFT_RPCODE_SUCCESS, 0},
      {"a new link id while up", &newId, sizeof newId, TDFT_RPCODE_PEER_CHANGED, TDFT_EVENT_PEER_CHANGED},
  };
  size_t events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(peer.SendAll(Packet(TDFT_OP_LINK_INFO, c.payload, c.length)));
    const std::vector<BYTE> answer = peer.NextPacket();
    const TDFT_PACKET_HEADER header = PlainPeer::HeaderOf(answer);
    EXPECT_EQ(header.OperationCode, TDFT_OP_LINK_INFO | TDFT_OP_RESPONSE);
    EXPECT_EQ(header.Channel, 3);
    EXPECT_EQ(header.RpCode, c.rpCode);
    ASSERT_EQ(header.PayloadLength, sizeof(TDFT_LINK_INFO));
    TDFT_LINK_INFO theirs;
    std::memcpy(&theirs, answer.data() + sizeof header, sizeof theirs);
    EXPECT_EQ(theirs.Role, 1);
    const ULONGLONG theirId = theirs.LinkId;  // packed: read into an aligned value
    EXPECT_EQ(theirId, header.SenderLinkId);
    if (c.event != 0) {
      ++events;
      ASSERT_TRUE(m_listenerEvents.WaitFor(c.event));
    }
    EXPECT_EQ(m_listenerEvents.Events().size(), events);
  }
  // The name is kept inside its field and terminated; the peer changed, the stored one stays.
  EXPECT_EQ(std::u16string(m_listener->GetPeerName()), std::u16string(TDFT_COMPUTER_NAME_CHARS - 1, u'P'));
  ITdftConnection* control = nullptr;
  ASSERT_EQ(m_listener->GetConnection(&control, TDFT_CONNECTION_CONTROL), S_OK);
  ITdftPhysicalConnection* physical = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_ITdftPhysicalConnection, reinterpret_cast<void**>(&physical)), S_OK);
  const ULONGLONG validId = valid.LinkId;
  EXPECT_EQ(*physical->GetPeerId(), validId);
  physical->Release();
  control->Release();
}

TEST_F(TdftLinkTest, ControlRequestsOtherThanLinkInformationAndByeAreNotImplemented) {
  m_listener = Make(TcpParams(&m_listenerEvents, 1, m_port));
  ASSERT_EQ(m_listener->Start(), S_OK);
  PlainPeer peer(m_port);
  ASSERT_TRUE(peer.connected);
  for (BYTE opcode : {BYTE{2}, BYTE{5}, BYTE{30}}) {
    SCOPED_TRACE(opcode);
    ASSERT_TRUE(peer.SendAll(Packet(opcode, nullptr, 0, 249)));
    const TDFT_PACKET_HEADER header = PlainPeer::HeaderOf(peer.NextPacket());
    EXPECT_EQ(header.OperationCode, opcode | TDFT_OP_RESPONSE);
    EXPECT_EQ(header.RpCode, TDFT_RPCODE_NOT_IMPLEMENTED);
    EXPECT_EQ(header.PayloadLength, 0u);
  }
  // Responses on channels this side never used, or outside the table, change nothing.
  const TDFT_LINK_INFO valid = Info(0, 0x500000001ull);
  for (BYTE channel : {BYTE{7}, BYTE{250}, BYTE{255}}) {
    ASSERT_TRUE(peer.SendAll(Packet(TDFT_OP_LINK_INFO | TDFT_OP_RESPONSE, &valid, sizeof valid, channel)));
  }
  ASSERT_TRUE(peer.SendAll(Packet(TDFT_OP_BYE, nullptr, 0)));
  ASSERT_TRUE(m_listenerEvents.WaitFor(TDFT_EVENT_PEER_CLOSED));
  EXPECT_EQ(m_listenerEvents.Events(), std::vector<ULONG>{TDFT_EVENT_PEER_CLOSED});
}

// Two SEND_BYE shutdowns send one bye; the transport then ends with the disconnect.
TEST_F(TdftLinkTest, OneByeForTwoShutdowns) {
  m_listener = Make(TcpParams(&m_listenerEvents, 1, m_port));
  ASSERT_EQ(m_listener->Start(), S_OK);
  PlainPeer peer(m_port);
  ASSERT_TRUE(peer.connected);
  const TDFT_LINK_INFO valid = Info(0, 0x500000001ull);
  ASSERT_TRUE(peer.SendAll(Packet(TDFT_OP_LINK_INFO, &valid, sizeof valid)));
  ASSERT_FALSE(peer.NextPacket().empty());
  ASSERT_TRUE(m_listenerEvents.WaitFor(TDFT_EVENT_LINK_UP));
  EXPECT_EQ(m_listener->Shutdown(TDFT_SHUTDOWN_SEND_BYE), S_OK);
  EXPECT_EQ(m_listener->Shutdown(TDFT_SHUTDOWN_SEND_BYE), S_OK);
  EXPECT_EQ(m_listener->Shutdown(TDFT_SHUTDOWN_DISCONNECT), S_OK);
  const TDFT_PACKET_HEADER bye = PlainPeer::HeaderOf(peer.NextPacket());
  EXPECT_EQ(bye.OperationCode, TDFT_OP_BYE);
  EXPECT_TRUE(peer.NextPacket().empty());  // the end of the connection, no second bye
  EXPECT_EQ(m_listenerEvents.Events(), std::vector<ULONG>{TDFT_EVENT_LINK_UP});
}

// The client hears of a lost transport once; after a close or a peer's bye it hears nothing.
TEST_F(TdftLinkTest, LinkDownOnceOnTransportLossAndNeverWhenClosing) {
  struct Case {
    const char* what;
    ULONG clientShutdown;
    bool peerSaysBye;
    std::vector<ULONG> heard;
  } cases[] = {
      {"transport lost", 0, false, {TDFT_EVENT_LINK_UP, TDFT_EVENT_LINK_DOWN}},
      {"closed first", TDFT_SHUTDOWN_CLOSE, false, {TDFT_EVENT_LINK_UP}},
      {"the peer said bye", 0, true, {TDFT_EVENT_LINK_UP, TDFT_EVENT_PEER_CLOSED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_port = FreePort();
    EventLog listenerEvents, clientEvents;
    ITdftLink* listener = Make(TcpParams(&listenerEvents, 1, m_port));
    ASSERT_EQ(listener->Start(), S_OK);
    ITdftLink* client = Make(TcpParams(&clientEvents, 0, m_port));
    ASSERT_TRUE(UntilListening([&] { return client->Start() == S_OK; }));
    ASSERT_TRUE(clientEvents.WaitFor(TDFT_EVENT_LINK_UP));
    ASSERT_TRUE(listenerEvents.WaitFor(TDFT_EVENT_LINK_UP));
    if (c.clientShutdown != 0) client->Shutdown(c.clientShutdown);
    if (c.peerSaysBye) {
      listener->Shutdown(TDFT_SHUTDOWN_SEND_BYE);
      ASSERT_TRUE(clientEvents.WaitFor(TDFT_EVENT_PEER_CLOSED));
    }
    Drop(listener);
    // The client's link closes its broken transport and raises what it has to at once; a link
    // released meanwhile raises nothing more, so the loss is waited for where it is heard.
    if (c.heard.back() == TDFT_EVENT_LINK_DOWN) { ASSERT_TRUE(clientEvents.WaitFor(TDFT_EVENT_LINK_DOWN)); }
    ASSERT_TRUE(UntilLiveObjectsAtMost(kLibraryObjects + kObjectsOfALink));
    Drop(client);
    EXPECT_EQ(clientEvents.Events(), c.heard);
  }
}

// A client that lets go of its link in the link-down event, which runs on the link's own thread:
// the link goes away there, and nothing touches it afterwards.
struct LastReferenceInLinkDown {
  static void Callback(ULONGLONG user, ULONG event, IUnknown* object) {
    auto* self = reinterpret_cast<LastReferenceInLinkDown*>(user);
    if (object != nullptr) object->Release();
    if (event != TDFT_EVENT_LINK_DOWN) return;
    self->link->Release();
    self->downs.Raise();
  }
  ITdftLink* link = nullptr;
  kq_test::Counter downs;
};

TEST_F(TdftLinkTest, AClientThatLetsGoOfItsLinkInTheLinkDownEventEndsItCleanly) {
  LastReferenceInLinkDown holder;
  TDFT_LINK_PARAMS params = TcpParams(nullptr, 0, m_port);
  params.NotifyTarget = reinterpret_cast<ULONGLONG>(&LastReferenceInLinkDown::Callback);
  params.NotifyValue = reinterpret_cast<ULONGLONG>(&holder);
  ITdftLink* listener = Make(TcpParams(&m_listenerEvents, 1, m_port));
  ASSERT_EQ(listener->Start(), S_OK);
  ASSERT_EQ(CreateTdftLinkV2(&holder.link, nullptr, &params), S_OK);
  ASSERT_TRUE(UntilListening([&] { return holder.link->Start() == S_OK; }));
  ASSERT_TRUE(m_listenerEvents.WaitFor(TDFT_EVENT_LINK_UP));
  Drop(listener);
  ASSERT_TRUE(holder.downs.WaitFor(1));
  EXPECT_TRUE(UntilLiveObjectsAtMost(kLibraryObjects));
}

// A client whose link-up event, on the dispatcher, is held until the test lets it go, and what the
// client then does there.
struct HeldLinkUp {
  enum class Then { Nothing, SaysBye, LetsGoOfTheLink };
  static void Callback(ULONGLONG user, ULONG event, IUnknown* object) {
    auto* self = reinterpret_cast<HeldLinkUp*>(user);
    self->log.Add(event, object);
    if (event != TDFT_EVENT_LINK_UP) return;
    self->gate.WaitFor(1);
    if (self->then == Then::SaysBye) self->link->Shutdown(TDFT_SHUTDOWN_SEND_BYE);
    if (self->then == Then::LetsGoOfTheLink) self->link->Release();
    self->done.Raise();
  }
  Then then = Then::Nothing;
  ITdftLink* link = nullptr;
  EventLog log;
  kq_test::Counter gate, done;
};

// The transport breaks while the dispatcher is in an event: the link thread closes it and waits
// for the dispatcher. What came before the break is still handed on, a client may send from its
// event or drop its last reference there, and the link ends cleanly in every case.
TEST_F(TdftLinkTest, ATransportBreakingWhileAnEventRunsOnTheDispatcherEndsTheLinkCleanly) {
  using Then = HeldLinkUp::Then;
  struct Case {
    const char* what;
    bool byeBeforeTheClose;
    Then then;
    std::vector<ULONG> heard;
  } cases[] = {
      {"a bye just before the close", true, Then::Nothing, {TDFT_EVENT_LINK_UP, TDFT_EVENT_PEER_CLOSED}},
      {"the client says bye in its event", false, Then::SaysBye, {TDFT_EVENT_LINK_UP}},
      {"the client lets go of the link in its event", false, Then::LetsGoOfTheLink,
       {TDFT_EVENT_LINK_UP, TDFT_EVENT_LINK_DOWN}},
  };
  const TDFT_LINK_INFO valid = Info(0, 0x500000001ull);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_port = FreePort();
    HeldLinkUp held;
    held.then = c.then;
    TDFT_LINK_PARAMS params = TcpParams(nullptr, 1, m_port);
    params.NotifyTarget = reinterpret_cast<ULONGLONG>(&HeldLinkUp::Callback);
    params.NotifyValue = reinterpret_cast<ULONGLONG>(&held);
    held.link = Make(params);
    if (c.then == Then::LetsGoOfTheLink) m_links.pop_back();  // the client's event drops it
    ASSERT_EQ(held.link->Start(), S_OK);
    {
      PlainPeer peer(m_port);
      ASSERT_TRUE(peer.connected);
      ASSERT_TRUE(peer.SendAll(Packet(TDFT_OP_LINK_INFO, &valid, sizeof valid)));
      ASSERT_FALSE(peer.NextPacket().empty());
      if (c.byeBeforeTheClose) { ASSERT_TRUE(peer.SendAll(Packet(TDFT_OP_BYE, nullptr, 0))); }
    }
    // The link thread has taken the transport away; it now waits for the dispatcher.
    ASSERT_TRUE(UntilLiveObjectsAtMost(kLibraryObjects + kObjectsOfALink));
    held.gate.Raise();
    ASSERT_TRUE(held.done.WaitFor(1));
    if (c.then != Then::LetsGoOfTheLink) Drop(held.link);
    EXPECT_TRUE(UntilLiveObjectsAtMost(kLibraryObjects));
    EXPECT_EQ(held.log.Events(), c.heard);
  }
}

// A thread with a window that takes the link's posted events.
class EventWindow {
 public:
  static constexpr UINT kMessage = WM_USER + 7;
  EventWindow() {
    std::promise<HWND> made;
    m_thread = std::thread([&] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Procedure;
      wc.lpszClassName = u"TdftTestEvents";
      RegisterClassW(&wc);
      HWND hwnd = CreateWindowExW(0, u"TdftTestEvents", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      made.set_value(hwnd);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(hwnd);
    });
    m_hwnd = made.get_future().get();
    m_threadId = GetWindowThreadProcessId(m_hwnd, nullptr);
  }
  ~EventWindow() {
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
  }
  HWND Hwnd() const { return m_hwnd; }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, kDeadline, [&] { return m_seen.size() >= count; });
  }
  std::vector<std::pair<WPARAM, LPARAM>> Seen() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_seen;
  }

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<EventWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message != kMessage || self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    reinterpret_cast<IUnknown*>(lParam)->Release();
    std::lock_guard<std::mutex> hold(self->m_lock);
    self->m_seen.emplace_back(wParam, lParam);
    self->m_changed.notify_all();
    return 0;
  }
  std::thread m_thread;
  HWND m_hwnd = nullptr;
  DWORD m_threadId = 0;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::pair<WPARAM, LPARAM>> m_seen;
};

// An object whose references a test can count.
class CountedObject final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++count); }
  ULONG Release() override { return static_cast<ULONG>(--count); }
  std::atomic<LONG> count{1};
};

// Posted events carry the code sign-extended and the object with a reference of the receiver's;
// an event that cannot be posted gives that reference back.
TEST_F(TdftLinkTest, PostedEventsAndTheReferenceOfAnEventThatCannotBePosted) {
  EventWindow window;
  struct Case {
    const char* what;
    HWND target;
    bool delivered;
  } cases[] = {{"a window", window.Hwnd(), true}, {"no such window", reinterpret_cast<HWND>(0x7f0123), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDFT_LINK_PARAMS params = TcpParams(nullptr, 1, m_port);
    params.NotifyMode = TDFT_NOTIFY_POSTMESSAGE;
    params.NotifyTarget = reinterpret_cast<ULONGLONG>(c.target);
    params.NotifyValue = EventWindow::kMessage;
    ITdftLink* link = Make(params);
    ITdftResponseCallback* events = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_ITdftResponseCallback, reinterpret_cast<void**>(&events)), S_OK);
    CountedObject session;
    EXPECT_EQ(events->Notify(TDFT_EVENT_SESSION_DATA, &session), S_OK);
    events->Release();
    if (c.delivered) {
      ASSERT_TRUE(window.WaitFor(1));
      EXPECT_EQ(window.Seen()[0], (std::pair<WPARAM, LPARAM>{0xFFFFFFFF80000001ull, reinterpret_cast<LPARAM>(&session)}));
    }
    EXPECT_EQ(session.count, 1);
    Drop(link);
  }
}

TEST(TdftLinkId, DistinctEvenWithinOneMillisecond) {
  std::vector<ULONGLONG> ids;
  for (int i = 0; i < 2000; ++i) ids.push_back(CTdftLink::NewLinkId());
  for (size_t i = 1; i < ids.size(); ++i) {
    ASSERT_GT(ids[i], ids[i - 1]) << i;
    ASSERT_EQ(ids[i] >> 32, GetCurrentProcessId());
  }
}

}  // namespace

namespace {

class TdftDeviceLinkTest : public TdftLinkTest {
 protected:
  void SetUp() override {
    TdftLinkTest::SetUp();
    m_device = std::make_unique<tdft_test::LinkTestDevice>();
  }
  void TearDown() override {
    for (ITdftLink*& link : m_links) {
      if (link != nullptr) link->Release();
      link = nullptr;
    }
    EXPECT_TRUE(UntilLiveObjectsAtMost(kLibraryObjects));
    m_device.reset();
    TdftLinkTest::TearDown();
  }
  ITdftLink* MakeDeviceLink(EventLog* log, BYTE role) {
    TDFT_LINK_PARAMS params = CallbackParams(log);
    params.TransportType = TDFT_TRANSPORT_DEVICE;
    params.Role = role;
    const std::u16string path = m_device->ChannelPath(2);
    std::copy(path.begin(), path.end(), params.DevicePath);
    return Make(params);
  }
  static ULONG BrandOf(ITdftLink* link) {
    ITdftBrandControl* brand = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_ITdftBrandControl, reinterpret_cast<void**>(&brand)), S_OK);
    if (brand == nullptr) return 0xDEAD;
    const ULONG number = brand->GetBrandId();
    brand->Release();
    return number;
  }

  std::unique_ptr<tdft_test::LinkTestDevice> m_device;
};

// Both sides of a device link send their information at start and come up on the answer; the
// side without the role takes the brand number from its peer.
TEST_F(TdftDeviceLinkTest, BothSidesSendTheirInformationAndComeUpOnTheAnswer) {
  m_device->Behaviour().eeprom = {{TDFT_EEPROM_PRODUCT_IDENTITY, 0x1234}, {TDFT_EEPROM_BRAND_NUMBER, 77}};
  struct Case {
    BYTE role;
    ULONG ownBrand;
    ULONG brandWhenUp;
  } cases[] = {{1, 77, 77}, {0, 0, 99}};
  size_t writes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    EventLog log;
    ITdftLink* link = MakeDeviceLink(&log, c.role);
    ASSERT_EQ(link->Start(), S_OK);
    ASSERT_TRUE(m_device->WaitForWrites(writes + 1));
    const std::vector<BYTE> request = m_device->Writes()[writes++];
    ASSERT_EQ(request.size(), TDFT_PACKET_UNIT);
    TDFT_PACKET_HEADER header = PlainPeer::HeaderOf(request);
    EXPECT_EQ(header.OperationCode, TDFT_OP_LINK_INFO);
    ASSERT_EQ(header.PayloadLength, sizeof(TDFT_LINK_INFO));
    TDFT_LINK_INFO own;
    std::memcpy(&own, request.data() + sizeof header, sizeof own);
    EXPECT_EQ(own.Role, c.role);
    EXPECT_EQ(own.SpeedClass, 2);  // 5000 Mbit/s
    EXPECT_EQ(own.BrandNumber, c.ownBrand);
    EXPECT_EQ(BrandOf(link), c.ownBrand);

    TDFT_LINK_INFO theirs = Info(c.role ? 0 : 1, 0x700000001ull);
    theirs.SpeedClass = 0;
    theirs.BrandNumber = 99;
    m_device->Sends(Packet(TDFT_OP_LINK_INFO | TDFT_OP_RESPONSE, &theirs, sizeof theirs, header.Channel));
    ASSERT_TRUE(log.WaitFor(TDFT_EVENT_LINK_UP));
    EXPECT_EQ(SpeedsOf(link), (Speeds{TDFT_TRANSPORT_DEVICE, 5000, 12}));
    EXPECT_EQ(BrandOf(link), c.brandWhenUp);
    Drop(link);
  }
}

TEST_F(TdftDeviceLinkTest, BrandNumberOfTheControllerSide) {
  using Items = std::vector<std::pair<ULONG, ULONG>>;
  struct Case {
    const char* what;
    Items eeprom;
    NTSTATUS brandStatus;
    ULONG brand;
  } cases[] = {
      {"the maker's product", {{201, 0x1234}, {200, 77}}, STATUS_SUCCESS, 77},
      {"no product identity", {}, STATUS_SUCCESS, 55},
      {"no brand item", {{201, 0x1234}}, STATUS_SUCCESS, 55},
      {"another product", {{201, 0x9999}, {200, 77}}, STATUS_SUCCESS, 0},
      {"nothing readable", {}, STATUS_INVALID_DEVICE_REQUEST, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_device->Behaviour().eeprom = c.eeprom;
    m_device->Behaviour().brand = 55;
    m_device->Behaviour().brandStatus = c.brandStatus;
    EventLog log;
    ITdftLink* link = MakeDeviceLink(&log, 1);
    ASSERT_EQ(link->Start(), S_OK);
    EXPECT_EQ(BrandOf(link), c.brand);
    Drop(link);
  }
}

TEST_F(TdftDeviceLinkTest, StartFailsWhenTheChannelCannotBeOpened) {
  EventLog log;
  TDFT_LINK_PARAMS params = CallbackParams(&log);
  params.TransportType = TDFT_TRANSPORT_DEVICE;
  const std::u16string path = m_device->ChannelPath(7);
  std::copy(path.begin(), path.end(), params.DevicePath);
  ITdftLink* link = Make(params);
  EXPECT_EQ(link->Start(), OLE_E_NOCONNECTION);
  EXPECT_EQ(KQC_Unknown::LiveObjects(), kLibraryObjects + kObjectsOfALink);
}

}  // namespace
