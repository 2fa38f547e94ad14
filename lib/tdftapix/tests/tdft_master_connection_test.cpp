// The master connection: the request payloads byte for byte, refused arguments that take no
// channel, 250 live sessions and first-in first-out reuse, routing of responses to the session on
// their channel, and the peer's capability flags asked once for copy-to sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>

#include "lib/tdftapix/tdft_master_connection.h"
#include "lib/tdftapix/tdft_physical_connection.h"
#include "lib/tdftapix/tdft_query_info.h"
#include "lib/tdftapix/tests/connection_test_link.h"

namespace {

using tdft_test::ConnectionTestLink;
using tdft_test::Request;
using Bytes = std::vector<BYTE>;

constexpr BYTE kIndex = 1;
const BYTE kAllOpcodes[] = {TDFT_OP_QUERY_INFO, TDFT_OP_ENUM,      TDFT_OP_MAKE_FOLDER, TDFT_OP_DELETE,
                            TDFT_OP_MOVE,       TDFT_OP_COPY,      TDFT_OP_COPY_FROM,   TDFT_OP_COPY_TO,
                            TDFT_OP_NOTIFICATION, TDFT_OP_MISCELLANEA};

// A session that keeps what it was made with and the responses routed to it, and hands its
// channel back when it goes.
class TestSession final : public KQC_Unknown, public ITdftSession, public ITdftSessionContext {
 public:
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                        const void* payload, ULONG size, const TdftCopyArguments* copy) {
    auto* created = new TestSession(connection, *header, payload, size, copy);
    *session = static_cast<ITdftSession*>(created);
    return S_OK;
  }

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_ITdftSession)) return GetInterface(static_cast<ITdftSession*>(this), ppv);
    if (IsEqualGUID(riid, IID_ITdftSessionContext) || IsEqualGUID(riid, IID_ITdftReceiver)) {
      return GetInterface(static_cast<ITdftSessionContext*>(this), ppv);
    }
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }
  void FinalRelease() override {
    m_connection->ReleaseChannel(this);
    KQC_Unknown::FinalRelease();
  }

  void* STDMETHODCALLTYPE GetContext() override { return nullptr; }
  void STDMETHODCALLTYPE SetContext(void*) override {}
  const void* STDMETHODCALLTYPE GetRequestData() override { return payload.data(); }
  const void* STDMETHODCALLTYPE GetResponseData() override { return nullptr; }
  BYTE STDMETHODCALLTYPE GetOperationCode() override { return header.OperationCode; }
  BYTE STDMETHODCALLTYPE GetRpCode() override { return 128; }
  HRESULT STDMETHODCALLTYPE Invoke() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER* h) override {
    return (h->OperationCode & TDFT_OPCODE_MASK) == header.OperationCode && h->Channel == header.Channel ? S_OK
                                                                                                          : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* h, const void*, ULONG, const void*, ULONG) override {
    received.push_back(*h);
    return S_OK;
  }
  BYTE STDMETHODCALLTYPE GetChannel() override { return header.Channel; }
  HRESULT STDMETHODCALLTYPE End() override { return S_OK; }

  TDFT_PACKET_HEADER header;
  Bytes payload;
  bool hadCopy = false;
  TdftCopyArguments copy = {};
  std::u16string localPath, remotePath;
  std::vector<TDFT_PACKET_HEADER> received;

 private:
  TestSession(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER& h, const void* data, ULONG size,
              const TdftCopyArguments* arguments)
      : KQC_Unknown(nullptr), header(h), m_connection(connection) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    if (bytes != nullptr) payload.assign(bytes, bytes + size);
    if (arguments != nullptr) {
      hadCopy = true;
      copy = *arguments;
      localPath = copy.localPath != nullptr ? copy.localPath : u"";
      remotePath = copy.remotePath != nullptr ? copy.remotePath : u"";
    }
  }
  ITdftConnectionContext* m_connection;
};

TestSession* AsTest(ITdftSession* session) { return static_cast<TestSession*>(session); }

class ScopedSessionFactories {
 public:
  explicit ScopedSessionFactories(PFN_TDFT_SESSION_FACTORY factory = &TestSession::Create) {
    for (BYTE opcode : kAllOpcodes) m_previous.push_back(TdftSetSessionFactory(opcode, factory));
  }
  ~ScopedSessionFactories() {
    for (size_t i = 0; i < m_previous.size(); ++i) TdftSetSessionFactory(kAllOpcodes[i], m_previous[i]);
  }

 private:
  std::vector<PFN_TDFT_SESSION_FACTORY> m_previous;
};

Bytes Le(ULONGLONG value, size_t width) {
  Bytes bytes(width);
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
  return bytes;
}

// UTF-16 text with its terminator, zero-padded to `length` bytes.
Bytes Text(const std::u16string& text, size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<BYTE>(text[i]);
    bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class TdftMasterConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CTdftMasterConnection::Create(&m_connection, nullptr, &m_link, kIndex), S_OK);
    ASSERT_EQ(m_connection->QueryInterface(IID_ITdftMasterConnection, reinterpret_cast<void**>(&m_master)), S_OK);
    ASSERT_EQ(m_connection->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&m_receiver)), S_OK);
  }
  void TearDown() override {
    for (ITdftSession* session : m_sessions) session->Release();
    m_receiver->Release();
    m_master->Release();
    m_connection->Release();
  }
  // A query-info session kept until the test ends; its channel.
  BYTE Keep() {
    ITdftSession* session = nullptr;
    EXPECT_EQ(m_master->CreateQueryInfoSession(&session, 1), S_OK);
    if (session == nullptr) return 0xFF;
    m_sessions.push_back(session);
    return AsTest(session)->header.Channel;
  }
  void Drop(BYTE channel) {
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
      if (AsTest(*it)->header.Channel == channel) {
        (*it)->Release();
        m_sessions.erase(it);
        return;
      }
    }
    ADD_FAILURE() << "no session on channel " << static_cast<int>(channel);
  }

  ScopedSessionFactories m_factories;
  ConnectionTestLink m_link;
  ITdftConnection* m_connection = nullptr;
  ITdftMasterConnection* m_master = nullptr;
  ITdftReceiver* m_receiver = nullptr;
  std::vector<ITdftSession*> m_sessions;
};

TEST_F(TdftMasterConnectionTest, RequestPayloadsAreBuiltByteForByte) {
  BYTE info[TDFT_FILE_INFO_SIZE];
  for (ULONG i = 0; i < sizeof(info); ++i) info[i] = static_cast<BYTE>(i * 7 + 1);
  const auto* fileInfo = reinterpret_cast<const TDFT_FILE_INFO*>(info);
  using Make = std::function<HRESULT(ITdftMasterConnection*, ITdftSession**)>;
  struct Case {
    const char* what;
    Make create;
    BYTE opcode;
    Bytes payload;
  };
  const Bytes z2(2), z4(4), z6(6);
  const Case cases[] = {
      {"volumes", [](auto* m, auto** s) { return m->CreateEnumSession(s, nullptr); }, TDFT_OP_ENUM, Bytes(8)},
      {"empty folder", [](auto* m, auto** s) { return m->CreateEnumSession(s, u""); }, TDFT_OP_ENUM, Bytes(8)},
      {"3 characters", [](auto* m, auto** s) { return m->CreateEnumSession(s, u"abc"); }, TDFT_OP_ENUM,
       Cat({Le(8, 2), z6, Text(u"abc", 8)})},
      {"4 characters", [](auto* m, auto** s) { return m->CreateEnumSession(s, u"abcd"); }, TDFT_OP_ENUM,
       Cat({Le(16, 2), z6, Text(u"abcd", 16)})},
      {"watch a folder", [](auto* m, auto** s) { return m->CreateNotificationSession(s, u"C:\\"); },
       TDFT_OP_NOTIFICATION, Cat({Le(8, 2), z6, Text(u"C:\\", 8)})},
      {"watch volumes", [](auto* m, auto** s) { return m->CreateNotificationSession(s, nullptr); },
       TDFT_OP_NOTIFICATION, Bytes(8)},
      {"query info", [](auto* m, auto** s) { return m->CreateQueryInfoSession(s, 0x0102030405060708ull); },
       TDFT_OP_QUERY_INFO, Le(0x0102030405060708ull, 8)},
      {"miscellanea", [](auto* m, auto** s) { return m->CreateMiscellaneaSession(s, 0xFEDCBA9876543210ull); },
       TDFT_OP_MISCELLANEA, Le(0xFEDCBA9876543210ull, 8)},
      {"make folder", [&](auto* m, auto** s) { return m->CreateMakeFolderSession(s, u"x", fileInfo); },
       TDFT_OP_MAKE_FOLDER, Cat({Bytes(info, info + sizeof(info)), Le(8, 2), z6, Text(u"x", 8)})},
      {"delete", [](auto* m, auto** s) { return m->CreateDeleteSession(s, u"ab", 5); }, TDFT_OP_DELETE,
       Cat({Le(8, 2), z2, Le(5, 4), Text(u"ab", 8)})},
      {"move", [](auto* m, auto** s) { return m->CreateMoveSession(s, u"a", u"bcdefg"); }, TDFT_OP_MOVE,
       Cat({Le(8, 2), z6, Le(16, 2), z6, Text(u"a", 8), Text(u"bcdefg", 16)})},
      {"copy", [](auto* m, auto** s) { return m->CreateCopySession(s, u"source", u"t", 0x80000003); }, TDFT_OP_COPY,
       Cat({Le(0x80000003, 4), z4, Le(16, 2), z6, Le(8, 2), z6, Text(u"source", 16), Text(u"t", 8)})},
  };
  BYTE channel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSession* session = nullptr;
    ASSERT_EQ(c.create(m_master, &session), S_OK);
    m_sessions.push_back(session);
    const TestSession* made = AsTest(session);
    EXPECT_EQ(made->payload, c.payload);
    EXPECT_FALSE(made->hadCopy);
    TDFT_PACKET_HEADER expected{};
    expected.Magic = TDFT_PACKET_MAGIC;
    expected.ConnectionIndex = kIndex;
    expected.Channel = channel++;
    expected.OperationCode = c.opcode;
    EXPECT_EQ(std::memcmp(&made->header, &expected, sizeof(expected)), 0);
  }
  EXPECT_TRUE(m_link.TakeSent().empty());  // sessions send only when invoked
}

TEST_F(TdftMasterConnectionTest, RefusedArgumentsTakeNoChannel) {
  const std::u16string tooLong(32764, u'p');
  const std::u16string longest(32763, u'p');
  BYTE info[TDFT_FILE_INFO_SIZE] = {};
  const auto* fileInfo = reinterpret_cast<const TDFT_FILE_INFO*>(info);
  using Make = std::function<HRESULT(ITdftMasterConnection*, ITdftSession**)>;
  struct Case {
    const char* what;
    Make create;
    HRESULT expected;
  };
  const WCHAR* far = tooLong.c_str();
  const Case cases[] = {
      {"query info, null out", [](auto* m, auto**) { return m->CreateQueryInfoSession(nullptr, 1); }, E_INVALIDARG},
      {"enum, null out", [](auto* m, auto**) { return m->CreateEnumSession(nullptr, u"a"); }, E_INVALIDARG},
      {"make folder, null out", [&](auto* m, auto**) { return m->CreateMakeFolderSession(nullptr, u"a", fileInfo); },
       E_INVALIDARG},
      {"make folder, null path", [&](auto* m, auto** s) { return m->CreateMakeFolderSession(s, nullptr, fileInfo); },
       E_INVALIDARG},
      {"make folder, empty path", [&](auto* m, auto** s) { return m->CreateMakeFolderSession(s, u"", fileInfo); },
       E_INVALIDARG},
      {"make folder, null info", [](auto* m, auto** s) { return m->CreateMakeFolderSession(s, u"a", nullptr); },
       E_INVALIDARG},
      {"delete, null path", [](auto* m, auto** s) { return m->CreateDeleteSession(s, nullptr, 0); }, E_INVALIDARG},
      {"delete, empty path", [](auto* m, auto** s) { return m->CreateDeleteSession(s, u"", 0); }, E_INVALIDARG},
      {"move, empty target", [](auto* m, auto** s) { return m->CreateMoveSession(s, u"a", u""); }, E_INVALIDARG},
      {"move, null source", [](auto* m, auto** s) { return m->CreateMoveSession(s, nullptr, u"b"); }, E_INVALIDARG},
      {"copy, empty source", [](auto* m, auto** s) { return m->CreateCopySession(s, u"", u"b", 0); }, E_INVALIDARG},
      {"copy, null target", [](auto* m, auto** s) { return m->CreateCopySession(s, u"a", nullptr, 0); },
       E_INVALIDARG},
      {"copy-from, null out", [](auto* m, auto**) { return m->CreateCopyFromSession(nullptr, u"a", u"b", 0); },
       E_INVALIDARG},
      {"copy-to, null out", [](auto* m, auto**) { return m->CreateCopyToSession(nullptr, u"a", u"b", 0); },
       E_INVALIDARG},
      {"miscellanea, null out", [](auto* m, auto**) { return m->CreateMiscellaneaSession(nullptr, 0); },
       E_INVALIDARG},
      {"enum, 32764 characters", [&](auto* m, auto** s) { return m->CreateEnumSession(s, far); }, E_INVALIDARG},
      {"watch, 32764 characters", [&](auto* m, auto** s) { return m->CreateNotificationSession(s, far); },
       E_INVALIDARG},
      {"make folder, 32764 characters",
       [&](auto* m, auto** s) { return m->CreateMakeFolderSession(s, far, fileInfo); }, E_INVALIDARG},
      {"delete, 32764 characters", [&](auto* m, auto** s) { return m->CreateDeleteSession(s, far, 0); },
       E_INVALIDARG},
      {"move, target of 32764", [&](auto* m, auto** s) { return m->CreateMoveSession(s, u"a", far); }, E_INVALIDARG},
      {"copy, source of 32764", [&](auto* m, auto** s) { return m->CreateCopySession(s, far, u"b", 0); },
       E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSession* untouched = reinterpret_cast<ITdftSession*>(0x1);
    EXPECT_EQ(c.create(m_master, &untouched), c.expected);
    EXPECT_EQ(untouched, reinterpret_cast<ITdftSession*>(0x1));
  }
  EXPECT_EQ(m_master->Reserved4(), E_NOTIMPL);
  EXPECT_EQ(m_master->Reserved7(), E_NOTIMPL);
  EXPECT_EQ(m_master->Reserved8(), E_NOTIMPL);

  ITdftSession* session = nullptr;
  ASSERT_EQ(m_master->CreateEnumSession(&session, longest.c_str()), S_OK);
  m_sessions.push_back(session);
  EXPECT_EQ(AsTest(session)->header.Channel, 0);  // nothing refused took a channel
  ASSERT_EQ(AsTest(session)->payload.size(), 8u + 65528u);
  EXPECT_EQ(AsTest(session)->payload[0] | AsTest(session)->payload[1] << 8, 65528);
}

TEST_F(TdftMasterConnectionTest, TwoHundredFiftyLiveSessionsThenOutOfMemoryAndChannelsComeBackFirstInFirstOut) {
  for (BYTE channel = 0; channel < TDFT_CHANNEL_COUNT; ++channel) ASSERT_EQ(Keep(), channel);
  ITdftSession* session = nullptr;
  EXPECT_EQ(m_master->CreateEnumSession(&session, u"a"), E_OUTOFMEMORY);
  EXPECT_EQ(m_master->CreateCopyToSession(&session, u"a", u"b", 0), E_OUTOFMEMORY);
  EXPECT_EQ(session, nullptr);
  Drop(7);
  Drop(3);
  Drop(200);
  EXPECT_EQ(Keep(), 7);
  Drop(9);
  EXPECT_EQ(Keep(), 3);
  EXPECT_EQ(Keep(), 200);
  EXPECT_EQ(Keep(), 9);
  EXPECT_EQ(m_master->CreateQueryInfoSession(&session, 1), E_OUTOFMEMORY);
}

TEST_F(TdftMasterConnectionTest, ASessionHandsBackOnlyTheChannelItHolds) {
  ITdftSession* first = nullptr;
  ASSERT_EQ(m_master->CreateQueryInfoSession(&first, 1), S_OK);
  ITdftConnectionContext* context = nullptr;
  ASSERT_EQ(m_connection->QueryInterface(IID_ITdftConnectionContext, reinterpret_cast<void**>(&context)), S_OK);
  EXPECT_EQ(context->ReleaseChannel(nullptr), E_INVALIDARG);
  EXPECT_EQ(context->ReleaseChannel(AsTest(first)), S_OK);  // channel 0 back
  const BYTE second = Keep();  // channel 1: fresh channels first
  EXPECT_EQ(second, 1);
  for (BYTE channel = 2; channel < TDFT_CHANNEL_COUNT; ++channel) ASSERT_EQ(Keep(), channel);
  EXPECT_EQ(Keep(), 0);
  first->Release();  // its channel now carries another session: it stays busy
  ITdftSession* session = nullptr;
  EXPECT_EQ(m_master->CreateQueryInfoSession(&session, 1), E_OUTOFMEMORY);
  context->Release();
}

TEST_F(TdftMasterConnectionTest, ResponsesReachTheSessionOnTheirChannelOnly) {
  const BYTE enumChannel = [&] {
    ITdftSession* session = nullptr;
    EXPECT_EQ(m_master->CreateEnumSession(&session, u"a"), S_OK);
    m_sessions.push_back(session);
    return AsTest(session)->header.Channel;
  }();
  TestSession* target = AsTest(m_sessions[0]);
  TDFT_PACKET_HEADER badMagic = Request(kIndex, enumChannel, TDFT_OP_ENUM | TDFT_OP_RESPONSE, 0);
  badMagic.Magic = 0;
  TDFT_PACKET_HEADER far = Request(kIndex, enumChannel, TDFT_OP_ENUM | TDFT_OP_RESPONSE, 0);
  far.Channel = TDFT_CHANNEL_COUNT;
  struct Case {
    const char* what;
    TDFT_PACKET_HEADER header;
    bool delivered;
  };
  const Case cases[] = {
      {"its response", Request(kIndex, enumChannel, TDFT_OP_ENUM | TDFT_OP_RESPONSE, 0), true},
      {"a request", Request(kIndex, enumChannel, TDFT_OP_ENUM, 0), false},
      {"another opcode", Request(kIndex, enumChannel, TDFT_OP_COPY | TDFT_OP_RESPONSE, 0), false},
      {"a channel without a session", Request(kIndex, 5, TDFT_OP_ENUM | TDFT_OP_RESPONSE, 0), false},
      {"channel 250", far, false},
      {"bad magic", badMagic, false},
      {"another index", Request(2, enumChannel, TDFT_OP_ENUM | TDFT_OP_RESPONSE, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = target->received.size();
    EXPECT_EQ(m_receiver->Receive(&c.header, nullptr, 0, nullptr, 0), S_OK);
    EXPECT_EQ(target->received.size(), before + (c.delivered ? 1 : 0));
  }
  EXPECT_TRUE(m_link.TakeSent().empty());
}

// A session whose count already reached zero: AddRef answers 1, and nothing else may touch it.
class DyingSession final : public ITdftSession, public ITdftSessionContext {
 public:
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext*, const TDFT_PACKET_HEADER* header,
                        const void*, ULONG, const TdftCopyArguments*) {
    s_instance.m_channel = header->Channel;
    *session = static_cast<ITdftSession*>(&s_instance);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = IsEqualGUID(riid, IID_ITdftSessionContext) ? static_cast<ITdftSessionContext*>(this) : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return dying ? 1 : 2; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (dying) ++touched;
    return 1;
  }
  void* STDMETHODCALLTYPE GetContext() override { return nullptr; }
  void STDMETHODCALLTYPE SetContext(void*) override {}
  const void* STDMETHODCALLTYPE GetRequestData() override { return nullptr; }
  const void* STDMETHODCALLTYPE GetResponseData() override { return nullptr; }
  BYTE STDMETHODCALLTYPE GetOperationCode() override { return TDFT_OP_ENUM; }
  BYTE STDMETHODCALLTYPE GetRpCode() override { return 128; }
  HRESULT STDMETHODCALLTYPE Invoke() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER*) override {
    ++touched;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER*, const void*, ULONG, const void*, ULONG) override {
    ++touched;
    return S_OK;
  }
  BYTE STDMETHODCALLTYPE GetChannel() override { return m_channel; }
  HRESULT STDMETHODCALLTYPE End() override { return S_OK; }

  static DyingSession s_instance;
  bool dying = false;
  int touched = 0;

 private:
  BYTE m_channel = 0;
};
DyingSession DyingSession::s_instance;

TEST(TdftMasterConnectionRule, AResponseNeverReachesASessionWhoseLastReferenceIsGoing) {
  ScopedSessionFactories dying(&DyingSession::Create);
  ConnectionTestLink link;
  ITdftConnection* connection = nullptr;
  ASSERT_EQ(CTdftMasterConnection::Create(&connection, nullptr, &link, kIndex), S_OK);
  ITdftMasterConnection* master = nullptr;
  ASSERT_EQ(connection->QueryInterface(IID_ITdftMasterConnection, reinterpret_cast<void**>(&master)), S_OK);
  ITdftSession* session = nullptr;
  ASSERT_EQ(master->CreateEnumSession(&session, u"a"), S_OK);
  DyingSession::s_instance.dying = true;
  const TDFT_PACKET_HEADER response = Request(kIndex, 0, TDFT_OP_ENUM | TDFT_OP_RESPONSE, 0);
  ITdftReceiver* receiver = nullptr;
  ASSERT_EQ(connection->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&receiver)), S_OK);
  receiver->Receive(&response, nullptr, 0, nullptr, 0);
  EXPECT_EQ(DyingSession::s_instance.touched, 0);
  receiver->Release();
  master->Release();
  connection->Release();
}

// A link whose control connection reports the peer's capability flags, counting the questions.
class FlagsLink final : public ITdftLink, public ITdftPhysicalConnection {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = IsEqualGUID(riid, IID_ITdftPhysicalConnection) ? static_cast<ITdftPhysicalConnection*>(this) : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
  const WCHAR* STDMETHODCALLTYPE GetPeerName() override { return u""; }
  HRESULT STDMETHODCALLTYPE GetConnection(ITdftConnection** connection, ULONG kind) override {
    if (kind != TDFT_CONNECTION_CONTROL) return E_INVALIDARG;
    if (controlMissing > 0) {
      --controlMissing;
      return E_FAIL;
    }
    *connection = static_cast<ITdftPhysicalConnection*>(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Shutdown(ULONG) override { return S_OK; }
  ULONG STDMETHODCALLTYPE GetConnectionType() override { return TDFT_CONNECTION_CONTROL; }
  HRESULT STDMETHODCALLTYPE SetTransportInfo(ULONG, ULONG, ULONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendLinkInfo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendBye() override { return S_OK; }
  const ULONGLONG* STDMETHODCALLTYPE GetPeerId() override { return &m_id; }
  BYTE STDMETHODCALLTYPE GetPeerFlags() override {
    ++asked;
    return TDFT_LINK_FLAG_FINAL_RESPONSE;
  }

  int asked = 0;
  int controlMissing = 0;  // the next questions for the control connection that fail

 private:
  ULONGLONG m_id = 0;
};

TEST_F(TdftMasterConnectionTest, CopySessionsGetTheirPathsAndCopyToAsksThePeersFlagsOnce) {
  FlagsLink flags;
  m_link.link = &flags;
  ITdftSession* from = nullptr;
  ASSERT_EQ(m_master->CreateCopyFromSession(&from, u"D:\\remote", u"C:\\local", 3), S_OK);
  m_sessions.push_back(from);
  EXPECT_TRUE(AsTest(from)->hadCopy);
  EXPECT_EQ(AsTest(from)->header.OperationCode, TDFT_OP_COPY_FROM);
  EXPECT_EQ(AsTest(from)->remotePath, u"D:\\remote");
  EXPECT_EQ(AsTest(from)->localPath, u"C:\\local");
  EXPECT_EQ(AsTest(from)->copy.flags, 3u);
  EXPECT_EQ(flags.asked, 0);
  for (int i = 0; i < 2; ++i) {
    ITdftSession* to = nullptr;
    ASSERT_EQ(m_master->CreateCopyToSession(&to, u"C:\\file", u"D:\\file", 2), S_OK);
    m_sessions.push_back(to);
    EXPECT_EQ(AsTest(to)->header.OperationCode, TDFT_OP_COPY_TO);
    EXPECT_EQ(AsTest(to)->localPath, u"C:\\file");
    EXPECT_EQ(AsTest(to)->remotePath, u"D:\\file");
    EXPECT_EQ(AsTest(to)->copy.flags, 2u);
    EXPECT_EQ(AsTest(to)->copy.finalResponse, 1);
  }
  EXPECT_EQ(flags.asked, 1);
}

TEST_F(TdftMasterConnectionTest, APeersFlagsQuestionThatFailedIsAskedAgainByTheNextCopyTo) {
  FlagsLink flags;
  flags.controlMissing = 1;
  m_link.link = &flags;
  for (BYTE expected : {0, 1, 1}) {
    ITdftSession* to = nullptr;
    ASSERT_EQ(m_master->CreateCopyToSession(&to, u"C:\\file", u"D:\\file", 0), S_OK);
    m_sessions.push_back(to);
    EXPECT_EQ(AsTest(to)->copy.finalResponse, expected);
  }
  EXPECT_EQ(flags.asked, 1);
}

TEST(TdftMasterConnectionCreate, WithoutASessionClassCreatesNothingAndTakesNoChannel) {
  ScopedSessionFactories none(nullptr);
  ConnectionTestLink link;
  ITdftConnection* connection = nullptr;
  EXPECT_EQ(CTdftMasterConnection::Create(nullptr, nullptr, &link, kIndex), E_INVALIDARG);
  ASSERT_EQ(CTdftMasterConnection::Create(&connection, nullptr, &link, kIndex), S_OK);
  EXPECT_EQ(connection->GetConnectionType(), TDFT_CONNECTION_MASTER);
  ITdftMasterConnection* master = nullptr;
  ASSERT_EQ(connection->QueryInterface(IID_ITdftMasterConnection, reinterpret_cast<void**>(&master)), S_OK);
  ITdftSession* session = nullptr;
  EXPECT_EQ(master->CreateEnumSession(&session, u"a"), E_NOTIMPL);
  {
    ScopedSessionFactories some;
    ASSERT_EQ(master->CreateEnumSession(&session, u"a"), S_OK);
    EXPECT_EQ(AsTest(session)->header.Channel, 0);
    session->Release();
  }
  master->Release();
  connection->Release();
}

// A link that holds a session's cancel on the sending thread: meanwhile the link lets go of its
// connections on a thread of its own, as a link does when its last reference goes while a job
// thread drops the session it was copying with. The cancel waits a short while for that letting
// go to end; it must not end before the session is done with the link.
class CancelHoldingLink final : public tdft_test::StaticTestLink {
 public:
  HRESULT Notify(ULONG, IUnknown*) override { return S_OK; }
  HRESULT Lock() override { return S_OK; }
  HRESULT Unlock() override { return S_OK; }
  HRESULT SendRaw(TDFT_PACKET_HEADER*, ULONG) override { return E_NOTIMPL; }
  HRESULT SendPacket(TDFT_PACKET_HEADER* header, const void*, ULONG) override {
    if ((header->OperationCode & TDFT_OP_CANCEL) == 0 || connection == nullptr) return S_OK;
    letGo = std::thread([this] {
      connection->ReleaseAllChannels();
      SetEvent(m_letGo);
    });
    cancelSentAfterLetGo = WaitForSingleObject(m_letGo, kLingerMs) == WAIT_OBJECT_0;
    return S_OK;
  }
  ~CancelHoldingLink() { CloseHandle(m_letGo); }

  CTdftConnection* connection = nullptr;
  std::thread letGo;  // joined by the test, once the session is gone
  bool cancelSentAfterLetGo = false;

 private:
  static constexpr DWORD kLingerMs = 500;
  HANDLE m_letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

TEST(TdftMasterConnectionRule, TheLinkLetsGoOnlyOnceASessionBeingReleasedElsewhereIsDoneWithIt) {
  CancelHoldingLink link;
  ITdftConnection* connection = nullptr;
  ASSERT_EQ(CTdftMasterConnection::Create(&connection, nullptr, &link, kIndex), S_OK);
  ITdftMasterConnection* master = nullptr;
  ASSERT_EQ(connection->QueryInterface(IID_ITdftMasterConnection, reinterpret_cast<void**>(&master)), S_OK);
  ITdftSession* session = nullptr;
  ASSERT_EQ(master->CreateQueryInfoSession(&session, TDFT_INFO_COMPUTER_NAME), S_OK);
  ASSERT_EQ(session->Invoke(), S_OK);
  link.connection = static_cast<CTdftMasterConnection*>(master);
  session->Release();  // still running: its last reference sends the cancel
  ASSERT_TRUE(link.letGo.joinable()) << "no cancel was sent";
  link.letGo.join();
  EXPECT_FALSE(link.cancelSentAfterLetGo) << "the connection let go of the link while a session still sent on it";
  link.connection = nullptr;
  master->Release();
  connection->Release();
}

}  // namespace
