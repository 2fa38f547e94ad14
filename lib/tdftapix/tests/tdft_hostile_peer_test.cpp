// A live listening link over TCP on loopback against a hostile peer that brings the link up itself
// and then writes crafted units: each is refused (answered with its RpCode) or dropped without an
// answer, and the link goes on serving: a well-formed request afterwards gets its proper answer on
// the same connection. The peer plays the slave too, answering the sessions this side opens with
// crafted responses. A peer that vanishes in the middle of a packet takes only its own link.
//
// The link's answers come in the order of the requests they answer, so a crafted unit that drew
// no answer is shown by the next packet being the answer to the request sent after it.
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "lib/tdftapix/tdft_copy_file.h"
#include "lib/tdftapix/tdft_copy_request.h"
#include "lib/tdftapix/tdft_enum_list.h"
#include "lib/tdftapix/tdft_master_enum_session.h"
#include "include/tdft_miscellanea_job.h"
#include "lib/tdftapix/tdft_physical_connection.h"
#include "lib/tdftapix/tdft_query_info.h"
#include "lib/tdftapix/tdft_request_payload.h"
#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tests/raw_test_peer.h"
#include "platform/base/platform_clock.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "testkit/library_thread.h"
#include "testkit/socket_test_support.h"
#include "testkit/temp_drives.h"

namespace {

using tdft_test::kListenerMasterIndex;
using tdft_test::kListenerSlaveIndex;
using tdft_test::RawPacket;
using tdft_test::RawRead;
using tdft_test::RawRequest;
using tdft_test::RawTestPeer;
using Bytes = std::vector<BYTE>;

constexpr LONG kLibraryObjects = 1;  // the library's window
constexpr BYTE kProbeChannel = 7;
constexpr BYTE kCraftChannel = 3;

template <typename T>
void Put(Bytes& bytes, size_t at, const T& value) {
  if (bytes.size() < at + sizeof(value)) bytes.resize(at + sizeof(value));
  std::memcpy(bytes.data() + at, &value, sizeof(value));
}

// The text's characters without a terminator.
void PutText(Bytes& bytes, size_t at, const std::u16string& text) {
  if (bytes.size() < at + text.size() * 2) bytes.resize(at + text.size() * 2);
  std::memcpy(bytes.data() + at, text.data(), text.size() * 2);
}

// A TDFT_STRING as a well-behaved sender writes it.
Bytes StringField(const std::u16string& text) {
  const USHORT n = static_cast<USHORT>(TdftNameBytes(text.size()));
  Bytes bytes(8 + n);
  Put(bytes, 0, n);
  PutText(bytes, 8, text);
  return bytes;
}

// The link's events in order; a session event also keeps the session's RpCode at that moment.
class EventRecord {
 public:
  struct Event {
    ULONG code;
    IUnknown* object;  // not referenced: compared while the test holds the object, which keeps its address apart
    BYTE rpCode;
  };
  static void Callback(ULONGLONG user, ULONG code, IUnknown* object) {
    auto* self = reinterpret_cast<EventRecord*>(user);
    BYTE rpCode = 0;
    if ((code & TDFT_EVENT_CLASS_SESSION) != 0 && object != nullptr) {
      rpCode = static_cast<ITdftSession*>(object)->GetRpCode();
    }
    if (object != nullptr) object->Release();
    if (self->onEvent) self->onEvent(code, object);
    std::lock_guard<std::mutex> hold(self->m_lock);
    self->m_events.push_back({code, object, rpCode});
    self->m_changed.notify_all();
  }
  // True once `code` was raised with `object` (any object for null).
  bool WaitFor(ULONG code, IUnknown* object = nullptr) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, kq_test::kDeadline, [&] {
      for (const Event& e : m_events) {
        if (e.code == code && (object == nullptr || e.object == object)) return true;
      }
      return false;
    });
  }
  std::vector<Event> Of(IUnknown* object) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<Event> of;
    for (const Event& e : m_events) {
      if (e.object == object) of.push_back(e);
    }
    return of;
  }
  // Runs in the callback, on the link's thread, before the event is recorded.
  std::function<void(ULONG code, IUnknown* object)> onEvent;

  std::vector<ULONG> Codes() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<ULONG> codes;
    for (const Event& e : m_events) codes.push_back(e.code);
    return codes;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
};

// A listening link on a port of its own with a raw peer that brought it up.
struct HostileLink {
  explicit HostileLink(EventRecord& events) {
    TDFT_LINK_PARAMS params{};
    params.TransportType = TDFT_TRANSPORT_TCP;
    params.Role = 1;
    params.Tcp.PeerAddress = kq_test::kLoopback;
    params.Tcp.Port = port;
    params.NotifyMode = TDFT_NOTIFY_CALLBACK;
    params.NotifyTarget = reinterpret_cast<ULONGLONG>(&EventRecord::Callback);
    params.NotifyValue = reinterpret_cast<ULONGLONG>(&events);
    EXPECT_EQ(CreateTdftLinkV2(&link, nullptr, &params), S_OK);
    if (link == nullptr || link->Start() != S_OK) return;
    peer = std::make_unique<RawTestPeer>(port);
    up = peer->Connected() && peer->Handshake() && events.WaitFor(TDFT_EVENT_LINK_UP);
  }
  // Closed before it is let go of, so that it raises nothing more, and gone with its threads before
  // the event record may go: the link's own threads can hold it a moment past the last release.
  ~HostileLink() {
    if (link != nullptr) {
      link->Shutdown(TDFT_SHUTDOWN_CLOSE);
      link->Release();
    }
    peer.reset();
    EXPECT_TRUE(kq_test::UntilLiveObjectsAtMost(objectsBefore));
  }

  const LONG objectsBefore = KQC_Unknown::LiveObjects();
  USHORT port = kq_test::FreePort();
  ITdftLink* link = nullptr;
  std::unique_ptr<RawTestPeer> peer;
  bool up = false;
};

class TdftHostilePeerTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD"));
    std::filesystem::create_directories(C("HOSTILE"));
    WriteHost(C("HOSTILE/a.txt"), "abc");
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdftTest.exe");
    m_library = std::make_unique<tdft_test::LibraryThread>();
    m_live = std::make_unique<HostileLink>(m_events);
    ASSERT_TRUE(m_live->up);
    m_peer = m_live->peer.get();
  }
  void TearDown() override {
    m_live.reset();
    EXPECT_TRUE(kq_test::UntilLiveObjectsAtMost(kLibraryObjects));
    m_library.reset();
    TempDrives::TearDown();
  }

  // The query of this computer's local speed on the probe channel is answered "1000"; the probe
  // then frees its channel as a master session does.
  void ExpectServed(RawTestPeer& peer) {
    Bytes selector;
    Put(selector, 0, ULONGLONG{TDFT_INFO_LOCAL_SPEED});
    ASSERT_TRUE(peer.Send(RawRequest(kListenerSlaveIndex, kProbeChannel, TDFT_OP_QUERY_INFO, 8), selector));
    RawPacket answer;
    ASSERT_EQ(peer.Next(answer), RawRead::kPacket);
    EXPECT_EQ(answer.header.OperationCode, TDFT_OP_QUERY_INFO | TDFT_OP_RESPONSE);
    EXPECT_EQ(answer.header.Channel, kProbeChannel);
    EXPECT_EQ(answer.header.RpCode, TDFT_RPCODE_SUCCESS);
    EXPECT_EQ(answer.payload, StringField(u"1000"));
    ASSERT_TRUE(peer.Send(RawRequest(kListenerSlaveIndex, kProbeChannel, TDFT_OP_QUERY_INFO | TDFT_OP_CANCEL, 0), {}));
  }

  // The next packet of the link that is not a cancel (sessions end their channels with one).
  RawRead NextRequest(RawPacket& packet) {
    RawRead read;
    do {
      read = m_peer->Next(packet);
    } while (read == RawRead::kPacket && (packet.header.OperationCode & TDFT_OP_CANCEL) != 0);
    return read;
  }

  ITdftMasterConnection* Master() {
    ITdftConnection* connection = nullptr;
    EXPECT_EQ(m_live->link->GetConnection(&connection, TDFT_CONNECTION_MASTER), S_OK);
    return static_cast<ITdftMasterConnection*>(connection);
  }

  std::unique_ptr<tdft_test::LibraryThread> m_library;
  EventRecord m_events;
  std::unique_ptr<HostileLink> m_live;
  RawTestPeer* m_peer = nullptr;
};

// A case's description as a test name.
std::string TestName(const std::string& what) {
  std::string name;
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// What the link does with a crafted unit: no answer at all, the answer's RpCode, or an answer of
// the error class whatever its code.
constexpr int kNoAnswer = -1;
constexpr int kSomeError = -2;

struct CraftedUnit {
  std::string what;
  TDFT_PACKET_HEADER header;
  Bytes payload;
  int answer;
  bool becomesJob = false;  // accepted: its channel is cancelled after the answer
};

void PrintTo(const CraftedUnit& unit, std::ostream* out) { *out << unit.what; }

TDFT_PACKET_HEADER ToSlave(BYTE operationCode, ULONG payloadLength, BYTE channel = kCraftChannel) {
  return RawRequest(kListenerSlaveIndex, channel, operationCode, payloadLength);
}

// A request of `operationCode` whose payload is `payload`, announced as it is.
CraftedUnit Request(std::string what, BYTE operationCode, Bytes payload, int answer) {
  const TDFT_PACKET_HEADER header = ToSlave(operationCode, static_cast<ULONG>(payload.size()));
  return {std::move(what), header, std::move(payload), answer};
}

CraftedUnit AsJob(CraftedUnit unit) {
  unit.becomesJob = true;
  return unit;
}

// A listing request naming C:\HOSTILE in a field of exactly its characters, without a
// terminator, and more text behind the field: the folder is the field's text only.
CraftedUnit UnterminatedFolder() {
  const std::u16string folder = u"C:\\HOSTILE";
  Bytes payload;
  Put(payload, 0, static_cast<USHORT>(folder.size() * 2));
  PutText(payload, 8, folder + u"XYZ");
  return AsJob(Request("unterminated folder text", TDFT_OP_ENUM, payload, TDFT_RPCODE_SUCCESS));
}

// A text length reaching `past` bytes beyond a payload of `size` bytes whose text starts at
// `textAt`, its length field at `lengthAt`.
Bytes TextPastPayload(size_t size, size_t lengthAt, size_t textAt, ULONG past) {
  Bytes payload(size, 0);
  Put(payload, lengthAt, static_cast<USHORT>(size - textAt + past));
  for (size_t i = textAt; i + 1 < size; i += 2) Put(payload, i, u'A');
  return payload;
}

// A zero length with a path behind it.
Bytes EmptyDeletePath() {
  Bytes payload(8, 0);
  PutText(payload, 8, u"C:\\HOSTILE");
  return payload;
}

Bytes MaxLengthFolder() {
  Bytes payload(8 + 0xFFF8, 0);
  Put(payload, 0, USHORT{0xFFF8});
  for (size_t i = 8; i < payload.size(); i += 2) Put(payload, i, u'A');
  return payload;
}

TDFT_LINK_INFO PeerInfo(ULONGLONG linkId, BYTE version = TDFT_LINK_INFO_VERSION) {
  TDFT_LINK_INFO info{};
  info.Version = version;
  info.Flags = TDFT_LINK_FLAG_FINAL_RESPONSE;
  info.LinkId = linkId;
  return info;
}

CraftedUnit LinkInfo(std::string what, const TDFT_LINK_INFO& info, ULONG size, int answer) {
  Bytes payload(sizeof(info));
  std::memcpy(payload.data(), &info, sizeof(info));
  payload.resize(size);
  return {std::move(what), RawRequest(0, 130, TDFT_OP_LINK_INFO, size), payload, answer};
}

CraftedUnit WithHeader(std::string what, BYTE operationCode, int answer,
                       const std::function<void(TDFT_PACKET_HEADER&)>& change, Bytes payload = {}) {
  TDFT_PACKET_HEADER header = ToSlave(operationCode, static_cast<ULONG>(payload.size()));
  change(header);
  return {std::move(what), header, std::move(payload), answer};
}

std::vector<CraftedUnit> CraftedUnits() {
  Bytes selector;
  Put(selector, 0, ULONGLONG{TDFT_INFO_LOCAL_SPEED});
  return {
      WithHeader("bad magic", TDFT_OP_QUERY_INFO, kNoAnswer, [](auto& h) { h.Magic = 0x74664455; }, selector),
      WithHeader("channel 250", TDFT_OP_QUERY_INFO, TDFT_RPCODE_INVALID_PARAMETER, [](auto& h) { h.Channel = 250; },
                 selector),
      WithHeader("channel 255", TDFT_OP_QUERY_INFO, TDFT_RPCODE_INVALID_PARAMETER, [](auto& h) { h.Channel = 255; },
                 selector),
      WithHeader("cancel on channel 255", TDFT_OP_QUERY_INFO | TDFT_OP_CANCEL, kNoAnswer,
                 [](auto& h) { h.Channel = 255; }),
      WithHeader("connection index 3", TDFT_OP_QUERY_INFO, kNoAnswer, [](auto& h) { h.ConnectionIndex = 3; },
                 selector),
      WithHeader("opcode bits all ones", TDFT_OP_INVALID, kNoAnswer, [](auto&) {}, selector),
      WithHeader("a response sent to the slave side", TDFT_OP_QUERY_INFO | TDFT_OP_RESPONSE, kNoAnswer, [](auto&) {},
                 selector),
      WithHeader("huge payload length", TDFT_OP_QUERY_INFO, kNoAnswer,
                 [](auto& h) {
                   h.PayloadLength = 0xFFFFFFFF;
                   h.PadLength = TdftPadLength(h.PayloadLength);
                 },
                 selector),
      WithHeader("payload one unit past the receive buffer", TDFT_OP_QUERY_INFO, kNoAnswer,
                 [](auto& h) {
                   h.PayloadLength = (16u << 20) - TDFT_HEADER_SIZE + TDFT_PACKET_UNIT;
                   h.PadLength = 0;
                 },
                 selector),
      WithHeader("huge pad", TDFT_OP_QUERY_INFO, kNoAnswer, [](auto& h) { h.PadLength = 0xFFFFFC00; }, selector),
      WithHeader("pad that does not fit the payload", TDFT_OP_QUERY_INFO, kNoAnswer,
                 [](auto& h) { h.PadLength += TDFT_PACKET_UNIT; }, selector),
      WithHeader("an unused opcode", 7, TDFT_RPCODE_NOT_IMPLEMENTED, [](auto&) {}, selector),
      Request("query info without a payload", TDFT_OP_QUERY_INFO, {}, TDFT_RPCODE_INVALID_PARAMETER),
      Request("listing without a payload", TDFT_OP_ENUM, {}, TDFT_RPCODE_INVALID_PARAMETER),
      Request("listing shorter than its length field", TDFT_OP_ENUM, Bytes(4, 0), TDFT_RPCODE_INVALID_PARAMETER),
      UnterminatedFolder(),
      Request("folder text longer than its payload", TDFT_OP_ENUM, TextPastPayload(24, 0, 8, 2),
              TDFT_RPCODE_INVALID_PARAMETER),
      AsJob(Request("folder text as long as a field can be", TDFT_OP_ENUM, MaxLengthFolder(), kSomeError)),
      Request("watched folder longer than its payload", TDFT_OP_NOTIFICATION, TextPastPayload(24, 0, 8, 0x100),
              TDFT_RPCODE_INVALID_PARAMETER),
      Request("make-folder path longer than its payload", TDFT_OP_MAKE_FOLDER, TextPastPayload(320, 296, 304, 8),
              TDFT_RPCODE_INVALID_PARAMETER),
      Request("delete path of length 0", TDFT_OP_DELETE, EmptyDeletePath(), TDFT_RPCODE_INVALID_PARAMETER),
      Request("delete path longer than its payload", TDFT_OP_DELETE, TextPastPayload(24, 0, 8, 2),
              TDFT_RPCODE_INVALID_PARAMETER),
      Request("move target longer than its payload", TDFT_OP_MOVE,
              [] {
                Bytes p = TextPastPayload(40, 8, 24, 2);
                Put(p, 0, USHORT{8});
                return p;
              }(),
              TDFT_RPCODE_INVALID_PARAMETER),
      Request("copy paths longer than their payload", TDFT_OP_COPY,
              [] {
                Bytes p = TextPastPayload(40, 16, 32, 0x7FF0);
                Put(p, 8, USHORT{8});
                return p;
              }(),
              TDFT_RPCODE_INVALID_PARAMETER),
      Request("copy-from path longer than its payload", TDFT_OP_COPY_FROM, TextPastPayload(32, 8, 16, 2),
              TDFT_RPCODE_INVALID_PARAMETER),
      Request("copy-to path longer than its payload", TDFT_OP_COPY_TO, TextPastPayload(312 + 16, 304, 312, 2),
              TDFT_RPCODE_INVALID_PARAMETER),
      Request("copy-to shorter than its fixed part", TDFT_OP_COPY_TO, Bytes(311, 0), TDFT_RPCODE_INVALID_PARAMETER),
      WithHeader("copy-to data on a channel without a job", TDFT_OP_COPY_TO, TDFT_RPCODE_FAIL,
                 [](auto& h) { h.Parameter = 1; }, Bytes(64, 0x5A)),
      LinkInfo("link information of 271 bytes", PeerInfo(RawTestPeer::kLinkId), 271, TDFT_RPCODE_INVALID_PARAMETER),
      LinkInfo("link information of another version", PeerInfo(RawTestPeer::kLinkId, 2), sizeof(TDFT_LINK_INFO),
               TDFT_RPCODE_NO_INTERFACE),
      LinkInfo("link information with link id 0", PeerInfo(0), sizeof(TDFT_LINK_INFO), TDFT_RPCODE_INVALID_HANDLE),
  };
}

class TdftHostileUnits : public TdftHostilePeerTest, public ::testing::WithParamInterface<CraftedUnit> {};

TEST_P(TdftHostileUnits, IsRefusedOrDroppedAndTheLinkServesOn) {
  const CraftedUnit& unit = GetParam();
  ASSERT_TRUE(m_peer->Send(unit.header, unit.payload));
  if (unit.answer != kNoAnswer) {
    RawPacket answer;
    ASSERT_EQ(m_peer->Next(answer), RawRead::kPacket);
    EXPECT_EQ(answer.header.OperationCode, unit.header.OperationCode | TDFT_OP_RESPONSE);
    EXPECT_EQ(answer.header.Channel, unit.header.Channel);
    if (unit.answer == kSomeError) {
      EXPECT_TRUE(TdftIsErrorRpCode(answer.header.RpCode)) << int{answer.header.RpCode};
    } else {
      EXPECT_EQ(answer.header.RpCode, unit.answer);
    }
    if (unit.becomesJob) {
      TDFT_PACKET_HEADER cancel = unit.header;
      cancel.OperationCode |= TDFT_OP_CANCEL;
      cancel.PayloadLength = 0;
      cancel.PadLength = TdftPadLength(0);
      ASSERT_TRUE(m_peer->Send(cancel, {}));
    }
  }
  ExpectServed(*m_peer);
  EXPECT_EQ(m_events.Codes(), std::vector<ULONG>{TDFT_EVENT_LINK_UP});
}

INSTANTIATE_TEST_SUITE_P(Units, TdftHostileUnits, ::testing::ValuesIn(CraftedUnits()),
                         [](const auto& info) { return TestName(info.param.what); });

// Requests whose paths try to leave the drive, of every kind that names a path: the slave refuses
// each (a '/' inside a literal path is an invalid name, a host link leading out of the drive is
// access denied) and nothing outside the drive's folder is read, made, changed or removed.
struct EscapeRequest {
  std::string what;
  BYTE operationCode;
  std::function<Bytes(const std::u16string& outside)> payload;
  bool onTheFolderItself = false;  // acts on the folder named, not inside it: a link there goes itself
};

Bytes FromPayload(const TdftRequestPayload& built) { return Bytes(built.Data(), built.Data() + built.Size()); }

Bytes CopyFromPayload(const std::u16string& path) {
  Bytes payload(8, 0);
  const Bytes text = StringField(path);
  payload.insert(payload.end(), text.begin(), text.end());
  return payload;
}

Bytes CopyToPayload(const std::u16string& path) {
  const Bytes text = StringField(path);
  TDFT_COPY_TO_REQUEST fixed{};
  fixed.Info.ValidFlags = TDFT_FI_SIZE;
  fixed.Info.Size = 5;
  fixed.Option = TDFT_COPY_OVERWRITE;
  fixed.ChunkCount = 1;
  fixed.PathLength = static_cast<USHORT>(text.size() - 8);
  Bytes payload(sizeof(fixed));
  std::memcpy(payload.data(), &fixed, sizeof(fixed));
  payload.insert(payload.end(), text.begin() + 8, text.end());
  for (char c : std::string("pwned")) payload.push_back(static_cast<BYTE>(c));
  return payload;
}

template <typename Build>
Bytes Built(Build build) {
  TdftRequestPayload payload;
  EXPECT_EQ(build(payload), S_OK);
  return FromPayload(payload);
}

std::vector<EscapeRequest> EscapeRequests() {
  return {
      {"listing", TDFT_OP_ENUM, [](auto& p) { return Built([&](auto& b) { return b.BuildFolder(p.c_str()); }); }},
      {"watch", TDFT_OP_NOTIFICATION,
       [](auto& p) { return Built([&](auto& b) { return b.BuildFolder(p.c_str()); }); }},
      {"copy-from", TDFT_OP_COPY_FROM, [](auto& p) { return CopyFromPayload(p + u"\\secret.txt"); }},
      {"copy-to", TDFT_OP_COPY_TO, [](auto& p) { return CopyToPayload(p + u"\\new.txt"); }},
      {"copy-to over a file", TDFT_OP_COPY_TO, [](auto& p) { return CopyToPayload(p + u"\\secret.txt"); }},
      {"delete tree", TDFT_OP_DELETE, [](auto& p) { return Built([&](auto& b) { return b.BuildDelete(p.c_str(), 0); }); },
       true},
      {"delete file", TDFT_OP_DELETE,
       [](auto& p) { return Built([&](auto& b) { return b.BuildDelete((p + u"\\secret.txt").c_str(), 0); }); }},
      {"make folder", TDFT_OP_MAKE_FOLDER,
       [](auto& p) {
         const TDFT_FILE_INFO info{};
         return Built([&](auto& b) { return b.BuildMakeFolder((p + u"\\made").c_str(), &info); });
       }},
      {"move out of", TDFT_OP_MOVE,
       [](auto& p) {
         return Built([&](auto& b) { return b.BuildMove((p + u"\\secret.txt").c_str(), u"C:\\HOSTILE\\got.txt"); });
       }},
      {"move into", TDFT_OP_MOVE,
       [](auto& p) {
         return Built([&](auto& b) { return b.BuildMove(u"C:\\HOSTILE\\a.txt", (p + u"\\secret.txt").c_str()); });
       }},
      {"copy out of", TDFT_OP_COPY,
       [](auto& p) {
         return Built([&](auto& b) { return b.BuildCopy((p + u"\\secret.txt").c_str(), u"C:\\HOSTILE\\got.txt", 1); });
       }},
      {"copy into", TDFT_OP_COPY,
       [](auto& p) {
         return Built([&](auto& b) { return b.BuildCopy(u"C:\\HOSTILE\\a.txt", (p + u"\\secret.txt").c_str(), 1); });
       }},
  };
}

struct EscapeCase {
  EscapeRequest request;
  std::u16string outside;  // the drive-escaping form of the outside folder
  BYTE rpCode;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.request.what << " " << platform::NarrowUtf16(c.outside); }

std::vector<EscapeCase> EscapeCases() {
  const std::pair<std::u16string, BYTE> forms[] = {
      {u"\\\\?\\C:\\HOSTILE/../../outside", TDFT_RPCODE_INVALID_PARAMETER},
      {u"\\\\?\\C:\\HOSTILE\\..\\..\\outside", TDFT_RPCODE_INVALID_PARAMETER},
      {u"C:\\HOSTILE\\out", TDFT_RPCODE_ACCESS_DENIED},
      {u"\\\\?\\C:\\HOSTILE\\out", TDFT_RPCODE_ACCESS_DENIED},
  };
  std::vector<EscapeCase> cases;
  for (const EscapeRequest& request : EscapeRequests())
    for (const auto& [outside, rpCode] : forms) {
      const bool throughLink = rpCode == TDFT_RPCODE_ACCESS_DENIED;
      cases.push_back({request, outside, throughLink && request.onTheFolderItself ? TDFT_RPCODE_SUCCESS : rpCode});
    }
  return cases;
}

class TdftPathEscapes : public TdftHostilePeerTest, public ::testing::WithParamInterface<EscapeCase> {
 protected:
  void SetUp() override {
    TdftHostilePeerTest::SetUp();
    std::filesystem::create_directories(root_ / "outside" / "inner");
    WriteHost(root_ / "outside" / "secret.txt", "host secret");
    std::filesystem::create_directory_symlink(root_ / "outside", C("HOSTILE/out"));
  }
  // Everything outside the drives' folders, entry by entry with its bytes.
  std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "outside"))
      entries[entry.path().string()] = entry.is_regular_file() ? ReadHost(entry.path()) : "folder";
    return entries;
  }
};

TEST_P(TdftPathEscapes, AreRefusedAndLeaveTheHostAlone) {
  const EscapeCase& c = GetParam();
  const auto before = Outside();
  const Bytes payload = c.request.payload(c.outside);
  const TDFT_PACKET_HEADER request = ToSlave(c.request.operationCode, static_cast<ULONG>(payload.size()));
  ASSERT_TRUE(m_peer->Send(request, payload));
  RawPacket answer;
  ASSERT_EQ(m_peer->Next(answer), RawRead::kPacket);
  EXPECT_EQ(answer.header.OperationCode, request.OperationCode | TDFT_OP_RESPONSE);
  EXPECT_EQ(answer.header.RpCode, c.rpCode);
  EXPECT_EQ(answer.header.PayloadLength, 0u);
  TDFT_PACKET_HEADER cancel = request;
  cancel.OperationCode |= TDFT_OP_CANCEL;
  cancel.PayloadLength = 0;
  cancel.PadLength = TdftPadLength(0);
  ASSERT_TRUE(m_peer->Send(cancel, {}));
  ExpectServed(*m_peer);
  EXPECT_EQ(Outside(), before);
  EXPECT_EQ(ReadHost(C("HOSTILE/a.txt")), "abc");
  EXPECT_FALSE(std::filesystem::exists(C("HOSTILE/got.txt")));
}

INSTANTIATE_TEST_SUITE_P(Requests, TdftPathEscapes, ::testing::ValuesIn(EscapeCases()), [](const auto& info) {
  return TestName(info.param.request.what + " " + std::to_string(info.index % 4));
});

// The answer to one of this side's requests, with its pad computed.
TDFT_PACKET_HEADER Response(const TDFT_PACKET_HEADER& request, BYTE rpCode, ULONG payloadLength,
                            ULONGLONG parameter = 0) {
  TDFT_PACKET_HEADER header = request;
  header.OperationCode = static_cast<BYTE>(request.OperationCode | TDFT_OP_RESPONSE);
  header.RpCode = rpCode;
  header.SenderLinkId = RawTestPeer::kLinkId;
  header.Parameter = parameter;
  header.PayloadLength = payloadLength;
  header.PadLength = TdftPadLength(payloadLength);
  return header;
}

// A listing's head announcing `entryBytes` of entries, and `extra` zero bytes of entries after it.
Bytes ListHead(ULONGLONG entryBytes, size_t extra = 0) {
  Bytes list(sizeof(TDFT_ENUM_LIST_HEAD) + extra, 0);
  Put(list, offsetof(TDFT_ENUM_LIST_HEAD, PieceCount), ULONG{1});
  Put(list, offsetof(TDFT_ENUM_LIST_HEAD, EntryBytes), entryBytes);
  return list;
}

// A miscellanea reply whose length field says `length` and which carries `carried` data bytes.
Bytes MiscReply(ULONG length, size_t carried) {
  Bytes reply(TDFT_MISC_REPLY_HEAD + carried, 'r');
  Put(reply, 0, length);
  std::memset(reply.data() + sizeof(length), 0, TDFT_MISC_REPLY_HEAD - sizeof(length));
  return reply;
}

struct Outgoing {
  TDFT_PACKET_HEADER header;
  Bytes payload;
};

Outgoing Answer(const TDFT_PACKET_HEADER& request, BYTE rpCode, Bytes payload, ULONGLONG parameter = 0) {
  return {Response(request, rpCode, static_cast<ULONG>(payload.size()), parameter), std::move(payload)};
}

// What a hostile slave answers to one session of this side; the peer then always ends the
// exchange with a failure (133), which reaches the session unless a crafted answer ended it.
struct CraftedResponse {
  std::string what;
  BYTE operationCode;
  std::function<std::vector<Outgoing>(const TDFT_PACKET_HEADER& request)> craft;
  BYTE endRpCode;  // the session's RpCode when it ends
};

void PrintTo(const CraftedResponse& c, std::ostream* out) { *out << c.what; }

CraftedResponse Listing(std::string what, std::function<std::vector<Outgoing>(const TDFT_PACKET_HEADER&)> craft,
                        BYTE endRpCode) {
  return {std::move(what), TDFT_OP_ENUM, std::move(craft), endRpCode};
}

CraftedResponse Miscellanea(std::string what, Bytes reply) {
  return {std::move(what), TDFT_OP_MISCELLANEA,
          [reply](const TDFT_PACKET_HEADER& r) { return std::vector<Outgoing>{Answer(r, TDFT_RPCODE_MORE, reply)}; },
          TDFT_RPCODE_FAIL};
}

// A listing answer that is well-formed except for what `change` does to its header.
CraftedResponse ListingWithHeader(std::string what, const std::function<void(TDFT_PACKET_HEADER&)>& change) {
  return Listing(
      std::move(what),
      [change](const TDFT_PACKET_HEADER& r) {
        Outgoing out = Answer(r, TDFT_RPCODE_SUCCESS, ListHead(0));
        change(out.header);
        return std::vector<Outgoing>{out};
      },
      TDFT_RPCODE_FAIL);
}

// The first answer to a copy-from, announcing a file of `size` bytes.
Bytes CopyFromReply(ULONGLONG size) {
  Bytes reply(sizeof(TDFT_COPY_FROM_REPLY), 0);
  Put(reply, offsetof(TDFT_COPY_FROM_REPLY, Info) + offsetof(TDFT_FILE_INFO, Size), size);
  return reply;
}

// A copy-from answered with `reply` and then one data response of `dataBytes` bytes numbered
// `dataParameter`.
CraftedResponse CopyFrom(std::string what, Bytes reply, ULONGLONG dataParameter, size_t dataBytes, BYTE endRpCode) {
  return {std::move(what), TDFT_OP_COPY_FROM,
          [=](const TDFT_PACKET_HEADER& r) {
            return std::vector<Outgoing>{Answer(r, TDFT_RPCODE_SUCCESS, reply),
                                         Answer(r, TDFT_RPCODE_SUCCESS, Bytes(dataBytes, 'd'), dataParameter)};
          },
          endRpCode};
}

std::vector<CraftedResponse> CraftedResponses() {
  auto firstPiece = [](Bytes piece) {
    return [piece](const TDFT_PACKET_HEADER& r) { return std::vector<Outgoing>{Answer(r, TDFT_RPCODE_SUCCESS, piece)}; };
  };
  return {
      Listing("enumeration size near 2^64", firstPiece(ListHead(~0ull - 7)), TDFT_RPCODE_INVALID_PARAMETER),
      Listing("enumeration size that wraps with its head", firstPiece(ListHead(0ull - sizeof(TDFT_ENUM_LIST_HEAD))),
              TDFT_RPCODE_INVALID_PARAMETER),
      Listing("enumeration size past the largest list",
              firstPiece(ListHead(TDFT_ENUM_LIST_MAX_BYTES - sizeof(TDFT_ENUM_LIST_HEAD) + 1)),
              TDFT_RPCODE_INVALID_PARAMETER),
      Listing("first piece shorter than its head", firstPiece(Bytes(sizeof(TDFT_ENUM_LIST_HEAD) - 1, 0)),
              TDFT_RPCODE_INVALID_PARAMETER),
      Listing("first piece longer than its list", firstPiece(ListHead(8, 16)), TDFT_RPCODE_INVALID_PARAMETER),
      Listing("a later piece past the list",
              [](const TDFT_PACKET_HEADER& r) {
                return std::vector<Outgoing>{Answer(r, TDFT_RPCODE_SUCCESS, ListHead(64, 32)),
                                             Answer(r, TDFT_RPCODE_SUCCESS, Bytes(64, 0), 1)};
              },
              TDFT_RPCODE_INVALID_PARAMETER),
      ListingWithHeader("answer on channel 250", [](auto& h) { h.Channel = 250; }),
      ListingWithHeader("answer on channel 255", [](auto& h) { h.Channel = 255; }),
      ListingWithHeader("answer of another opcode", [](auto& h) { h.OperationCode = TDFT_OP_QUERY_INFO | 0x80; }),
      ListingWithHeader("answer with a bad magic", [](auto& h) { h.Magic = 0; }),
      ListingWithHeader("answer to connection index 3", [](auto& h) { h.ConnectionIndex = 3; }),
      ListingWithHeader("answer with a pad that does not fit", [](auto& h) { h.PadLength = 0; }),
      Miscellanea("miscellanea length larger than its payload", MiscReply(3, 2)),
      Miscellanea("miscellanea length near 2^32", MiscReply(0xFFFFFFFF, 1)),
      {"miscellanea reply shorter than its head", TDFT_OP_MISCELLANEA,
       [](const TDFT_PACKET_HEADER& r) {
         return std::vector<Outgoing>{Answer(r, TDFT_RPCODE_MORE, Bytes(TDFT_MISC_REPLY_HEAD - 1, 0))};
       },
       TDFT_RPCODE_FAIL},
      CopyFrom("copy-from data past the announced size", CopyFromReply(3), 1, 10, TDFT_RPCODE_BUFFER_OVERFLOW),
      CopyFrom("copy-from reply carrying data past the size it announces",
               [] {
                 Bytes reply = CopyFromReply(3);
                 reply.resize(reply.size() + 10, 'd');
                 return reply;
               }(),
               1, 1, TDFT_RPCODE_BUFFER_OVERFLOW),
      CopyFrom("copy-from data out of order", CopyFromReply(10), 2, 10, TDFT_RPCODE_UNEXPECTED),
      CopyFrom("copy-from reply shorter than its record", Bytes(8, 0xFF), 1, 1, TDFT_RPCODE_BUFFER_OVERFLOW),
  };
}

// Where a copy-from of these tests writes on this computer, as the library and the host name it.
constexpr char16_t kCopyTarget[] = u"C:\\TD\\copied.bin";
constexpr char kCopyTargetOnHost[] = "TD/copied.bin";

HRESULT Open(ITdftMasterConnection* master, BYTE operationCode, ITdftSession** session) {
  if (operationCode == TDFT_OP_MISCELLANEA) return master->CreateMiscellaneaSession(session, 1);
  if (operationCode == TDFT_OP_COPY_FROM) {
    return master->CreateCopyFromSession(session, u"C:\\HOSTILE\\a.txt", kCopyTarget, 0);
  }
  return master->CreateEnumSession(session, u"C:\\");
}

class TdftHostileResponses : public TdftHostilePeerTest, public ::testing::WithParamInterface<CraftedResponse> {
 protected:
  // An invoked session of `operationCode` and its request as the peer read it.
  ITdftSession* Invoked(ITdftMasterConnection* master, BYTE operationCode, RawPacket& request) {
    ITdftSession* session = nullptr;
    EXPECT_EQ(Open(master, operationCode, &session), S_OK);
    if (session == nullptr) return nullptr;
    EXPECT_EQ(session->Invoke(), S_OK);
    EXPECT_EQ(NextRequest(request), RawRead::kPacket);
    EXPECT_EQ(request.header.ConnectionIndex, kListenerMasterIndex);
    EXPECT_EQ(request.header.OperationCode, operationCode);
    return session;
  }
};

TEST_P(TdftHostileResponses, AreRefusedAndTheNextSessionGetsItsAnswer) {
  const CraftedResponse& c = GetParam();
  ITdftMasterConnection* master = Master();
  ASSERT_NE(master, nullptr);
  RawPacket request;
  ITdftSession* session = Invoked(master, c.operationCode, request);
  ASSERT_NE(session, nullptr);
  // A copy writes its file from the start, so that the file's absence at the end shows its removal.
  const bool copies = c.operationCode == TDFT_OP_COPY_FROM;
  EXPECT_EQ(std::filesystem::exists(C(kCopyTargetOnHost)), copies);
  for (const Outgoing& out : c.craft(request.header)) ASSERT_TRUE(m_peer->Send(out.header, out.payload));
  ASSERT_TRUE(m_peer->Send(Response(request.header, TDFT_RPCODE_FAIL, 0), {}));
  ASSERT_TRUE(m_events.WaitFor(TDFT_EVENT_SESSION_DONE, session));
  const auto events = m_events.Of(session);
  ASSERT_EQ(events.size(), 1u) << "a crafted answer raised an event";
  EXPECT_EQ(events[0].rpCode, c.endRpCode);
  EXPECT_FALSE(std::filesystem::exists(C(kCopyTargetOnHost))) << "a failed copy left its file behind";

  ITdftSession* listing = Invoked(master, TDFT_OP_ENUM, request);
  ASSERT_NE(listing, nullptr);
  const Bytes list = ListHead(0);
  ASSERT_TRUE(m_peer->Send(Response(request.header, TDFT_RPCODE_SUCCESS, static_cast<ULONG>(list.size())), list));
  ASSERT_TRUE(m_events.WaitFor(TDFT_EVENT_SESSION_DONE, listing));
  EXPECT_EQ(listing->GetRpCode(), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(std::memcmp(listing->GetResponseData(), list.data(), list.size()), 0);
  listing->Release();
  session->Release();  // only now: the listing must not take the first session's place in memory
  master->Release();
}

INSTANTIATE_TEST_SUITE_P(Responses, TdftHostileResponses, ::testing::ValuesIn(CraftedResponses()),
                         [](const auto& info) { return TestName(info.param.what); });

// A peer that goes in the middle of a packet: its link drops the packet and goes down once, and a
// new link made afterwards in the same process serves its own peer.
TEST_F(TdftHostilePeerTest, APeerVanishingInsideAPacketTakesOnlyItsOwnLink) {
  struct Case {
    const char* what;
    ULONG payloadLength;
    size_t sent;
  } cases[] = {
      {"inside the first unit", 8, TDFT_PACKET_UNIT / 2},
      {"inside the payload", 1u << 20, 5 * TDFT_PACKET_UNIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventRecord events;
    HostileLink live(events);
    ASSERT_TRUE(live.up);
    Bytes bytes = tdft_test::RawUnits(RawRequest(kListenerSlaveIndex, kCraftChannel, TDFT_OP_QUERY_INFO,
                                                 c.payloadLength), Bytes(c.sent, 0));
    bytes.resize(c.sent);
    ASSERT_TRUE(live.peer->SendBytes(bytes));
    live.peer->Close();
    ASSERT_TRUE(events.WaitFor(TDFT_EVENT_LINK_DOWN));
    EXPECT_EQ(events.Codes(), (std::vector<ULONG>{TDFT_EVENT_LINK_UP, TDFT_EVENT_LINK_DOWN}));
    EventRecord freshEvents;
    HostileLink fresh(freshEvents);
    ASSERT_TRUE(fresh.up);
    ExpectServed(*fresh.peer);
  }
}

// The client lets go of its session and its link in the session's end event, on the dispatcher
// thread, while the master connection is still handing the peer's answer to the session: the link
// and its connections end there, and nothing is freed while it is still in use.
TEST_F(TdftHostilePeerTest, AClientLettingGoOfItsLinkInASessionEventEndsItCleanly) {
  ITdftMasterConnection* master = Master();
  ASSERT_NE(master, nullptr);
  ITdftSession* session = nullptr;
  ASSERT_EQ(master->CreateEnumSession(&session, u"C:\\"), S_OK);
  master->Release();
  ITdftLink* link = std::exchange(m_live->link, nullptr);
  m_events.onEvent = [&](ULONG code, IUnknown* object) {
    if (code != TDFT_EVENT_SESSION_DONE || object != session) return;
    session->Release();
    link->Release();
  };
  ASSERT_EQ(session->Invoke(), S_OK);
  RawPacket request;
  ASSERT_EQ(NextRequest(request), RawRead::kPacket);
  const Bytes list = ListHead(0);
  ASSERT_TRUE(m_peer->Send(Response(request.header, TDFT_RPCODE_SUCCESS, static_cast<ULONG>(list.size())), list));
  ASSERT_TRUE(m_events.WaitFor(TDFT_EVENT_SESSION_DONE, session));
  EXPECT_EQ(NextRequest(request), RawRead::kClosed);
}

// The raw peer's reads wait the test's deadline in real time, however fast the platform clock
// runs: at 2000 times real time, an answer that comes 30 s of the clock after the request (15 ms)
// still reaches the handshake.
TEST(RawTestPeerOnAFastClock, WaitsItsDeadlineInRealTime) {
  constexpr double kFastClock = 2000;
  constexpr DWORD kAnswerAfterMs = 30000;  // of the platform clock, past its 20 s deadline
  constexpr BYTE kRoleClearControlChannel = 125;
  kq_test::ScopedWinsock winsock;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = kq_test::Ipv4Address(kq_test::kLoopback, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  int length = sizeof(address);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  platform::PlatformClock::SetTimeScale(kFastClock);
  std::thread lateAnswerer([&] {
    SOCKET link = accept(listener, nullptr, nullptr);
    std::vector<char> unit(TDFT_PACKET_UNIT);
    for (int got = 0; got < static_cast<int>(unit.size());) {
      const int r = recv(link, unit.data() + got, static_cast<int>(unit.size()) - got, 0);
      if (r <= 0) break;
      got += r;
    }
    Sleep(kAnswerAfterMs);
    TDFT_PACKET_HEADER answer = RawRequest(0, kRoleClearControlChannel, TDFT_OP_LINK_INFO | TDFT_OP_RESPONSE, 0);
    answer.RpCode = TDFT_RPCODE_SUCCESS;
    const Bytes units = tdft_test::RawUnits(answer, {});
    send(link, reinterpret_cast<const char*>(units.data()), static_cast<int>(units.size()), 0);
    closesocket(link);
  });
  {
    RawTestPeer peer(ntohs(address.sin_port));
    EXPECT_TRUE(peer.Connected() && peer.Handshake());
  }
  lateAnswerer.join();
  platform::PlatformClock::SetTimeScale(1.0);
  closesocket(listener);
}

}  // namespace
