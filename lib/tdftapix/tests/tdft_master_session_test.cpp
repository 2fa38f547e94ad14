// Master sessions against the peer's real slave connection and jobs over an in-process pair: the
// requests run real jobs on the peer's drives and the sessions' events, RpCodes and responses are
// checked; the session's own rules (cancel, release, refused responses) with responses injected
// as the peer would send them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/tdft_copy_session.h"
#include "lib/tdftapix/tdft_enum_list.h"
#include "include/tdft_file_info.h"
#include "lib/tdftapix/tdft_master_enum_session.h"
#include "lib/tdftapix/tdft_master_session.h"
#include "include/tdft_miscellanea_job.h"
#include "lib/tdftapix/tdft_query_info.h"
#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tdft_tree_delete.h"
#include "lib/tdftapix/tests/enum_list_reader.h"
#include "lib/tdftapix/tests/job_test_link.h"
#include "lib/tdftapix/tests/session_test_pair.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using tdft_test::PairEvent;
using tdft_test::SessionTestPair;
using Bytes = std::vector<BYTE>;

BYTE ChannelOf(ITdftSession* session) {
  ITdftSessionContext* context = nullptr;
  if (FAILED(session->QueryInterface(IID_ITdftSessionContext, reinterpret_cast<void**>(&context)))) return 0xFF;
  const BYTE channel = context->GetChannel();
  context->Release();
  return channel;
}

TDFT_PACKET_HEADER Response(ITdftSession* session, BYTE rpCode, ULONG payloadLength, ULONGLONG parameter = 0) {
  TDFT_PACKET_HEADER header{};
  header.Magic = TDFT_PACKET_MAGIC;
  header.ConnectionIndex = SessionTestPair::kIndex;
  header.Channel = ChannelOf(session);
  header.OperationCode = static_cast<BYTE>(session->GetOperationCode() | TDFT_OP_RESPONSE);
  header.RpCode = rpCode;
  header.Parameter = parameter;
  header.PayloadLength = payloadLength;
  return header;
}

// The header stored in front of a response payload.
const TDFT_PACKET_HEADER* StoredHeader(ITdftSession* session) {
  const BYTE* data = static_cast<const BYTE*>(session->GetResponseData());
  return data == nullptr ? nullptr : reinterpret_cast<const TDFT_PACKET_HEADER*>(data - TDFT_HEADER_SIZE);
}

std::u16string TextAt(const void* data, size_t offset) {
  return std::u16string(reinterpret_cast<const WCHAR*>(static_cast<const BYTE*>(data) + offset));
}

class TdftMasterSessions : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    m_pair = std::make_unique<SessionTestPair>();
  }
  void TearDown() override {
    for (ITdftSession* session : m_sessions) session->Release();
    m_pair.reset();
    TempDrives::TearDown();
  }

  // A session kept until the test ends.
  ITdftSession* Keep(const std::function<HRESULT(ITdftMasterConnection*, ITdftSession**)>& create) {
    ITdftSession* session = nullptr;
    EXPECT_EQ(create(m_pair->connection, &session), S_OK);
    if (session != nullptr) m_sessions.push_back(session);
    return session;
  }
  ITdftSession* KeepQuery(ULONGLONG selector = TDFT_INFO_COMPUTER_NAME) {
    return Keep([&](ITdftMasterConnection* m, ITdftSession** s) { return m->CreateQueryInfoSession(s, selector); });
  }
  void Forget(ITdftSession* session) {
    std::erase(m_sessions, session);
    session->Release();
  }
  // Everything either end sent so far has been taken by the other.
  bool Quiet() { return m_pair->slave.WaitForQuiet() && m_pair->master.WaitForQuiet(); }
  bool PeerJobsGone() {
    return m_pair->WaitUntil([&] { return m_pair->PeerJobs() == 0; });
  }
  // A miscellanea session invoked and acknowledged by the peer, and the peer's job that replies on
  // it (null when either failed); the only miscellanea session open.
  ITdftMiscellaneaJob* InvokeMiscellanea(ITdftSession* session) {
    if (session->Invoke() != S_OK) return nullptr;
    const BYTE channel = ChannelOf(session);
    if (!m_pair->WaitUntil([&] { return !m_pair->slave.Sent(channel).empty(); }) || !Quiet()) return nullptr;
    ITdftJobEnumeration* jobs = nullptr;
    if (m_pair->peer->EnumerateJobs(&jobs, 1u << TDFT_OP_MISCELLANEA) != S_OK) return nullptr;
    ITdftJob* job = nullptr;
    const HRESULT found = jobs->GetItem(&job, 0);
    jobs->Release();
    if (found != S_OK) return nullptr;
    ITdftMiscellaneaJob* misc = nullptr;
    job->QueryInterface(IID_ITdftMiscellaneaJob, reinterpret_cast<void**>(&misc));
    job->Release();
    return misc;
  }

  std::unique_ptr<SessionTestPair> m_pair;
  std::vector<ITdftSession*> m_sessions;
};

TEST_F(TdftMasterSessions, PlainRequestsRunOnThePeerAndEndOnceWithItsRpCode) {
  WriteHost(C("file"), "source");
  WriteHost(C("taken"), "taken");
  fs::create_directories(C("tree/inner"));
  WriteHost(C("tree/inner/leaf"), "x");
  const TDFT_FILE_INFO info{};
  using Make = std::function<HRESULT(ITdftMasterConnection*, ITdftSession**)>;
  const struct {
    const char* what;
    Make create;
    BYTE opcode;
    BYTE rpCode;
  } cases[] = {
      {"computer name", [](auto* m, auto** s) { return m->CreateQueryInfoSession(s, TDFT_INFO_COMPUTER_NAME); },
       TDFT_OP_QUERY_INFO, TDFT_RPCODE_SUCCESS},
      {"unknown selector", [](auto* m, auto** s) { return m->CreateQueryInfoSession(s, 9); }, TDFT_OP_QUERY_INFO,
       TDFT_RPCODE_NOT_IMPLEMENTED},
      {"make folder", [&](auto* m, auto** s) { return m->CreateMakeFolderSession(s, u"C:\\made", &info); },
       TDFT_OP_MAKE_FOLDER, TDFT_RPCODE_SUCCESS},
      {"make it again", [&](auto* m, auto** s) { return m->CreateMakeFolderSession(s, u"C:\\made", &info); },
       TDFT_OP_MAKE_FOLDER, TDFT_RPCODE_ALREADY_EXISTS},
      {"move onto a file", [](auto* m, auto** s) { return m->CreateMoveSession(s, u"C:\\file", u"C:\\taken"); },
       TDFT_OP_MOVE, TDFT_RPCODE_TARGET_EXISTS},
      {"copy", [](auto* m, auto** s) { return m->CreateCopySession(s, u"C:\\file", u"D:\\copy", 0); }, TDFT_OP_COPY,
       TDFT_RPCODE_SUCCESS},
      {"move", [](auto* m, auto** s) { return m->CreateMoveSession(s, u"C:\\file", u"C:\\made\\moved"); },
       TDFT_OP_MOVE, TDFT_RPCODE_SUCCESS},
      {"delete a tree", [](auto* m, auto** s) { return m->CreateDeleteSession(s, u"C:\\tree", TDFT_DELETE_FOLDER); },
       TDFT_OP_DELETE, TDFT_RPCODE_SUCCESS},
      {"delete a missing file", [](auto* m, auto** s) { return m->CreateDeleteSession(s, u"C:\\gone", 0); },
       TDFT_OP_DELETE, TDFT_RPCODE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSession* session = Keep(c.create);
    ASSERT_NE(session, nullptr);
    const BYTE channel = ChannelOf(session);
    EXPECT_EQ(session->GetOperationCode(), c.opcode);
    EXPECT_EQ(session->GetRpCode(), 128);
    m_pair->master.Hold(true);  // the answer waits until the session was looked at in flight
    ASSERT_EQ(session->Invoke(), S_OK);
    ASSERT_TRUE(m_pair->WaitUntil([&] { return !m_pair->slave.Sent(channel).empty(); }));
    EXPECT_EQ(session->GetRpCode(), 128);
    EXPECT_EQ(session->GetResponseData(), nullptr);
    m_pair->master.Hold(false);
    ASSERT_TRUE(m_pair->master.WaitForEvents(session, 1));
    ASSERT_TRUE(Quiet());
    const std::vector<PairEvent> events = m_pair->master.EventsOf(session);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, TDFT_EVENT_SESSION_DONE);
    EXPECT_EQ(events[0].rpCode, c.rpCode);
    EXPECT_EQ(session->GetRpCode(), c.rpCode);
    EXPECT_EQ(m_pair->master.CancelsOn(channel), 1u);
    EXPECT_TRUE(PeerJobsGone());
  }
  const TDFT_PACKET_HEADER* name = StoredHeader(m_sessions[0]);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->PayloadLength, 8u + 16u);
  EXPECT_EQ(TextAt(m_sessions[0]->GetResponseData(), 8), u"TDHOST");
  EXPECT_EQ(StoredHeader(m_sessions[1])->PayloadLength, 0u);
  EXPECT_EQ(ReadHost(C("taken")), "taken");
  EXPECT_EQ(ReadHost(D("copy")), "source");
  EXPECT_EQ(ReadHost(C("made/moved")), "source");
  EXPECT_FALSE(fs::exists(C("tree")));
}

// Cancel before Invoke, while the answer is on its way, after the end and twice; the one cancel
// packet, and no event once cancelled.
TEST_F(TdftMasterSessions, CancelTable) {
  const struct {
    const char* what;
    bool invoke;
    bool waitForEnd;
    HRESULT first;
    HRESULT second;
    size_t events;
    size_t cancels;
  } cases[] = {
      {"before Invoke", false, false, E_FAIL, E_FAIL, 0, 0},
      {"in flight", true, false, S_OK, E_UNEXPECTED, 0, 1},
      {"after the end", true, true, S_FALSE, E_UNEXPECTED, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSession* session = KeepQuery();
    const BYTE channel = ChannelOf(session);
    m_pair->master.Hold(!c.waitForEnd);  // in flight: the peer has answered, the answer waits here
    if (c.invoke) { ASSERT_EQ(session->Invoke(), S_OK); }
    if (c.invoke) { ASSERT_TRUE(m_pair->WaitUntil([&] { return !m_pair->slave.Sent(channel).empty(); })); }
    if (c.waitForEnd) { ASSERT_TRUE(m_pair->master.WaitForEvents(session, 1)); }
    EXPECT_EQ(session->Cancel(), c.first);
    m_pair->master.Hold(false);
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(session->Cancel(), c.second);
    EXPECT_EQ(m_pair->master.EventsOf(session).size(), c.events);
    EXPECT_EQ(m_pair->master.CancelsOn(channel), c.cancels);
    Forget(session);
    EXPECT_EQ(m_pair->master.CancelsOn(channel), c.cancels);  // none more when it goes
    EXPECT_TRUE(PeerJobsGone());
  }
}

// Released before the answer: the cancel packet goes at once, the answer finds no session, the
// peer's job and every channel are free again.
TEST_F(TdftMasterSessions, ASessionReleasedInFlightDeliversNothingAndFreesPeerJobAndChannel) {
  for (int round = 0; round < 2; ++round) {
    ITdftSession* session = KeepQuery();
    const BYTE channel = ChannelOf(session);
    m_pair->master.Hold(true);
    ASSERT_EQ(session->Invoke(), S_OK);
    ASSERT_TRUE(m_pair->WaitUntil([&] { return !m_pair->slave.Sent(channel).empty(); }));
    Forget(session);
    EXPECT_EQ(m_pair->master.CancelsOn(channel), 1u);
    m_pair->master.Hold(false);
    ASSERT_TRUE(Quiet());
    EXPECT_TRUE(m_pair->master.Events().empty());
    EXPECT_TRUE(PeerJobsGone());
  }
  for (ULONG channel = 0; channel < TDFT_CHANNEL_COUNT; ++channel) ASSERT_NE(KeepQuery(), nullptr);
}

TEST_F(TdftMasterSessions, AFailedSendCanBeRetriedAndARequestGoesOutOnce) {
  ITdftSession* session = KeepQuery();
  const BYTE channel = ChannelOf(session);
  m_pair->master.FailSends(E_FAIL);
  EXPECT_EQ(session->Invoke(), E_FAIL);
  EXPECT_EQ(session->Cancel(), E_FAIL);  // not invoked
  m_pair->master.FailSends(S_OK);
  EXPECT_EQ(session->Invoke(), S_OK);
  EXPECT_EQ(session->Invoke(), E_UNEXPECTED);
  ASSERT_TRUE(m_pair->master.WaitForEvents(session, 1));
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(session->Invoke(), E_UNEXPECTED);  // its channel may carry another exchange by now
  const auto sent = m_pair->master.Sent(channel);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header.OperationCode, TDFT_OP_QUERY_INFO);
  EXPECT_EQ(sent[0].header.PayloadLength, 8u);
  EXPECT_EQ(sent[1].header.OperationCode, TDFT_OP_QUERY_INFO | TDFT_OP_CANCEL);
  EXPECT_EQ(sent[1].header.PayloadLength, 0u);
  EXPECT_EQ(sent[1].header.Parameter, 0u);
  EXPECT_EQ(sent[1].header.RpCode, 0);
}

// A client may let go of its last reference in the end event, even where the response came with
// no reference of the dispatcher's (handed to the session's receiver directly): the session goes
// once the event is over, not under it.
TEST_F(TdftMasterSessions, AClientLettingGoOfItsSessionInTheEndEventEndsItCleanly) {
  const LONG before = KQC_Unknown::LiveObjects();
  ITdftSession* session = nullptr;
  ASSERT_EQ(m_pair->connection->CreateQueryInfoSession(&session, TDFT_INFO_COMPUTER_NAME), S_OK);
  ITdftReceiver* receiver = nullptr;
  ASSERT_EQ(session->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&receiver)), S_OK);
  receiver->Release();  // the client's reference is the only one
  m_pair->slave.Hold(true);  // the request waits at the peer, which makes nothing of it
  ASSERT_EQ(session->Invoke(), S_OK);
  m_pair->master.inEvent = [&](ULONG event, IUnknown*) {
    if (event == TDFT_EVENT_SESSION_DONE) session->Release();
  };
  const TDFT_PACKET_HEADER failed = Response(session, TDFT_RPCODE_FAIL, 0);
  receiver->Receive(&failed, nullptr, 0, nullptr, 0);
  m_pair->master.inEvent = nullptr;
  EXPECT_EQ(m_pair->master.Events().size(), 1u);
  EXPECT_EQ(KQC_Unknown::LiveObjects(), before);
}

// A program may keep sessions and the master connection after the link went (which lets go of
// the connection's channels, then of the connection): a running session ends there once with
// RpCode 132, a streaming copy hearing FAILED once; afterwards every call answers an error and
// nothing of the link or the connection is reached.
TEST_F(TdftMasterSessions, SessionsHeldPastTheLinkEndOnceAndThenAnswerErrors) {
  struct StreamEnds {
    static void Record(void* user, ITdftStreamingSession*, ULONG event, ULONGLONG value, const void*, ULONG,
                       const void*, ULONG) {
      if (event == TDFT_STREAM_FAILED || event == TDFT_STREAM_COMPLETE)
        static_cast<std::vector<std::pair<ULONG, ULONGLONG>>*>(user)->emplace_back(event, value);
    }
  };
  std::vector<std::pair<ULONG, ULONGLONG>> streamEnds;
  m_pair->slave.Hold(true);  // the peer answers nothing
  using Make = std::function<HRESULT(ITdftMasterConnection*, ITdftSession**)>;
  const struct {
    const char* what;
    Make create;
    bool invoke;
  } cases[] = {
      {"never invoked", [](auto* m, auto** s) { return m->CreateQueryInfoSession(s, TDFT_INFO_COMPUTER_NAME); },
       false},
      {"miscellanea", [](auto* m, auto** s) { return m->CreateMiscellaneaSession(s, 7); }, true},
      {"streaming copy", [](auto* m, auto** s) { return m->CreateCopyFromSession(s, u"C:\\far", nullptr, 0); },
       true},
  };
  std::vector<ITdftSession*> held;
  for (const auto& c : cases) {
    ITdftSession* session = nullptr;
    ASSERT_EQ(c.create(m_pair->connection, &session), S_OK) << c.what;
    held.push_back(session);
    ITdftStreamingSession* streaming = nullptr;
    if (SUCCEEDED(session->QueryInterface(IID_ITdftStreamingSession, reinterpret_cast<void**>(&streaming)))) {
      streaming->SetCallback(&StreamEnds::Record, &streamEnds);
      streaming->Release();
    }
    if (c.invoke) { ASSERT_EQ(session->Invoke(), S_OK) << c.what; }
  }
  ITdftMasterConnection* connection = m_pair->connection;
  connection->AddRef();
  static_cast<CTdftConnection*>(m_pair->masterReceiver)->ReleaseAllChannels();  // as the link does
  m_pair.reset();
  ITdftSession* late = nullptr;
  EXPECT_EQ(connection->CreateQueryInfoSession(&late, TDFT_INFO_COMPUTER_NAME), E_FAIL);
  connection->Release();
  EXPECT_EQ(streamEnds, (std::vector<std::pair<ULONG, ULONGLONG>>{{TDFT_STREAM_FAILED, TDFT_RPCODE_ABORT}}));
  for (size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(held[i]->GetRpCode(), cases[i].invoke ? TDFT_RPCODE_ABORT : 128);
    EXPECT_EQ(held[i]->Invoke(), E_OUTOFMEMORY);
    EXPECT_EQ(held[i]->Cancel(), cases[i].invoke ? S_FALSE : E_FAIL);
    held[i]->Release();
  }
  EXPECT_EQ(streamEnds.size(), 1u);
}

// A connection whose channel hand-back needs its lock, as the master connection's does, while the
// test holds that lock as the dispatcher does; the hand-back waits for it with a deadline.
class LockedHandBackConnection final : public ITdftConnectionContext {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return link.QueryInterface(riid, ppv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ReleaseChannel(ITdftSessionContext*) override {
    entered.set_value();
    handedBack = lock.try_lock_for(std::chrono::seconds(20));
    if (handedBack) lock.unlock();
    return S_OK;
  }

  std::timed_mutex lock;
  std::promise<void> entered;
  bool handedBack = false;
  tdft_test::JobTestLink link;
};

// One thread hands the channel back on a response while the dispatcher, holding the connection's
// lock, ends the same session with another: neither waits for the other.
TEST(TdftMasterSessionChannel, HandingTheChannelBackHoldsUpNoOtherEndOfTheSession) {
  LockedHandBackConnection connection;
  TDFT_PACKET_HEADER header{};
  header.Magic = TDFT_PACKET_MAGIC;
  header.ConnectionIndex = SessionTestPair::kIndex;
  header.Channel = 4;
  header.OperationCode = TDFT_OP_QUERY_INFO;
  const ULONGLONG selector = TDFT_INFO_COMPUTER_NAME;
  ITdftSession* session = nullptr;
  ASSERT_EQ(CTdftMasterSession::Create(&session, &connection, &header, &selector, sizeof(selector), nullptr), S_OK);
  ASSERT_EQ(session->Invoke(), S_OK);
  ITdftReceiver* receiver = nullptr;
  ASSERT_EQ(session->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&receiver)), S_OK);
  TDFT_PACKET_HEADER answer = header;
  answer.OperationCode = TDFT_OP_QUERY_INFO | TDFT_OP_RESPONSE;
  connection.lock.lock();
  std::thread ending([&] { receiver->Receive(&answer, nullptr, 0, nullptr, 0); });
  ASSERT_EQ(connection.entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  TDFT_PACKET_HEADER failed = answer;
  failed.RpCode = TDFT_RPCODE_FAIL;
  receiver->Receive(&failed, nullptr, 0, nullptr, 0);
  connection.lock.unlock();
  ending.join();
  EXPECT_TRUE(connection.handedBack);
  receiver->Release();
  session->Release();
}

// Responses handed to a plain session's receiver directly: what it answers, whether it ends and
// what it keeps. The peer's own answer is held back and arrives after the end.
TEST_F(TdftMasterSessions, APlainSessionTakesOneSuccessOrOneError) {
  const BYTE payload[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  struct Step {
    const char* what;
    BYTE rpCode;
    ULONGLONG parameter;
    ULONG size1;
    ULONG size2;
    ULONG claimed;  // the header's payload length
    HRESULT answer;
    size_t events;
    BYTE kept;  // GetRpCode afterwards
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"success",
       {{"parameter 1", 0, 1, 4, 4, 8, TDFT_RPCODE_OUT_OF_MEMORY, 0, 128},
        {"pieces short of the length", 0, 0, 4, 3, 8, TDFT_RPCODE_INVALID_PARAMETER, 0, 128},
        {"the answer, high half set", 0, 0x500000000ull, 3, 5, 8, TDFT_RPCODE_SUCCESS, 1, 0},
        {"a second answer", 2, 0, 8, 0, 8, TDFT_RPCODE_OUT_OF_MEMORY, 1, 0}}},
      {"error",
       {{"the error", TDFT_RPCODE_NOT_FOUND, 0, 8, 0, 8, TDFT_RPCODE_NOT_FOUND, 1, TDFT_RPCODE_NOT_FOUND},
        {"a success after it", 0, 0, 8, 0, 8, 0, 1, TDFT_RPCODE_NOT_FOUND}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSession* session = KeepQuery();
    ITdftReceiver* receiver = nullptr;
    ASSERT_EQ(session->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&receiver)), S_OK);
    m_pair->master.Hold(true);
    ASSERT_EQ(session->Invoke(), S_OK);
    ASSERT_TRUE(m_pair->WaitUntil([&] { return !m_pair->slave.Sent(ChannelOf(session)).empty(); }));
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.what);
      const TDFT_PACKET_HEADER header = Response(session, step.rpCode, step.claimed, step.parameter);
      EXPECT_EQ(receiver->Receive(&header, payload, step.size1, payload + step.size1, step.size2), step.answer);
      EXPECT_EQ(m_pair->master.EventsOf(session).size(), step.events);
      EXPECT_EQ(session->GetRpCode(), step.kept);
    }
    EXPECT_EQ(receiver->Receive(nullptr, nullptr, 0, nullptr, 0), TDFT_RPCODE_INVALID_PARAMETER);
    receiver->Release();
    const TDFT_PACKET_HEADER* stored = StoredHeader(session);
    ASSERT_NE(stored, nullptr);
    if (TdftIsErrorRpCode(session->GetRpCode())) {
      EXPECT_EQ(stored->PayloadLength, 0u);
    } else {
      ASSERT_EQ(stored->PayloadLength, 8u);
      EXPECT_EQ(std::memcmp(session->GetResponseData(), payload, 8), 0);
    }
    EXPECT_EQ(m_pair->master.CancelsOn(ChannelOf(session)), 1u);
    m_pair->master.Hold(false);
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(m_pair->master.EventsOf(session).size(), 1u);  // the late answer finds the channel handed back
  }
}

// A connection that offers neither the transmitter nor the response callback.
class BareConnection final : public ITdftConnectionContext {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ReleaseChannel(ITdftSessionContext*) override { return S_OK; }
};

TEST_F(TdftMasterSessions, CreationChecksItsArgumentsAndLeavesNothingBehindAFailure) {
  ITdftConnectionContext* connection = nullptr;
  ASSERT_EQ(m_pair->connection->QueryInterface(IID_ITdftConnectionContext, reinterpret_cast<void**>(&connection)),
            S_OK);
  BareConnection bare;
  TDFT_PACKET_HEADER header{};
  header.Magic = TDFT_PACKET_MAGIC;
  header.Channel = 200;
  header.OperationCode = TDFT_OP_DELETE;
  TDFT_PACKET_HEADER announcing = header;
  announcing.PayloadLength = 8;
  const BYTE payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const LONG before = KQC_Unknown::LiveObjects();
  ITdftSession* session = nullptr;
  const struct {
    const char* what;
    ITdftSession** result;
    ITdftConnectionContext* connection;
    const TDFT_PACKET_HEADER* header;
    const void* payload;
    HRESULT expected;
  } cases[] = {
      {"null result", nullptr, connection, &header, payload, E_INVALIDARG},
      {"null connection", &session, nullptr, &header, payload, E_INVALIDARG},
      {"null header", &session, connection, nullptr, payload, E_INVALIDARG},
      {"announced payload missing", &session, connection, &announcing, nullptr, E_INVALIDARG},
      {"no transmitter", &session, &bare, &header, payload, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CTdftMasterSession::Create(c.result, c.connection, c.header, c.payload, 8, nullptr), c.expected);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(KQC_Unknown::LiveObjects(), before);
  }
  ASSERT_EQ(CTdftMasterSession::Create(&session, connection, &announcing, payload, 8, nullptr), S_OK);
  EXPECT_EQ(std::memcmp(session->GetRequestData(), payload, 8), 0);
  EXPECT_EQ(session->GetOperationCode(), TDFT_OP_DELETE);
  EXPECT_EQ(session->GetContext(), nullptr);
  session->SetContext(&bare);
  EXPECT_EQ(session->GetContext(), &bare);
  const struct {
    const char* what;
    REFIID iid;
    HRESULT expected;
  } queries[] = {
      {"session", IID_ITdftSession, S_OK},      {"receiver", IID_ITdftReceiver, S_OK},
      {"context", IID_ITdftSessionContext, S_OK}, {"unknown", IID_IUnknown, S_OK},
      {"job", IID_ITdftJob, E_NOINTERFACE},
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.what);
    IUnknown* itf = nullptr;
    EXPECT_EQ(session->QueryInterface(q.iid, reinterpret_cast<void**>(&itf)), q.expected);
    if (itf != nullptr) itf->Release();
  }
  ITdftSessionContext* context = nullptr;
  ASSERT_EQ(session->QueryInterface(IID_ITdftSessionContext, reinterpret_cast<void**>(&context)), S_OK);
  TDFT_PACKET_HEADER other = header;
  other.Channel = 201;
  EXPECT_EQ(context->CheckHeader(&header), S_OK);
  header.OperationCode = TDFT_OP_DELETE | TDFT_OP_RESPONSE;
  EXPECT_EQ(context->CheckHeader(&header), S_OK);
  EXPECT_EQ(context->CheckHeader(&other), E_FAIL);
  EXPECT_EQ(context->CheckHeader(nullptr), E_FAIL);
  EXPECT_EQ(context->GetChannel(), 200);
  EXPECT_EQ(context->End(), S_OK);
  EXPECT_EQ(context->Cancel(), S_OK);  // not invoked: nothing to tell the peer
  context->Release();
  session->Release();
  EXPECT_EQ(KQC_Unknown::LiveObjects(), before);
  EXPECT_TRUE(m_pair->master.Sent().empty());
  connection->Release();
}

TEST_F(TdftMasterSessions, ListingsArriveAsTheWholeList) {
  fs::create_directories(C("docs/sub"));
  WriteHost(C("docs/a.txt"), "abc");
  WriteHost(D("d.txt"), "d");
  const struct {
    const char* what;
    const WCHAR* folder;
    BYTE rpCode;
    std::vector<std::u16string> names;
  } cases[] = {
      {"a folder", u"C:\\docs", TDFT_RPCODE_SUCCESS, {u"a.txt", u"sub"}},
      {"an empty folder", u"C:\\docs\\sub\\", TDFT_RPCODE_SUCCESS, {}},
      {"a drive root", u"D:\\", TDFT_RPCODE_SUCCESS, {u"d.txt"}},
      {"the volumes", nullptr, TDFT_RPCODE_SUCCESS, {u"C:\\", u"D:\\"}},
      {"a missing folder", u"C:\\missing", TDFT_RPCODE_NOT_FOUND, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSession* session =
        Keep([&](ITdftMasterConnection* m, ITdftSession** s) { return m->CreateEnumSession(s, c.folder); });
    ASSERT_EQ(session->Invoke(), S_OK);
    ASSERT_TRUE(m_pair->master.WaitForEvents(session, 1));
    EXPECT_EQ(m_pair->master.EventsOf(session)[0].code, TDFT_EVENT_SESSION_DONE);
    EXPECT_EQ(session->GetRpCode(), c.rpCode);
    const TDFT_PACKET_HEADER* stored = StoredHeader(session);
    ASSERT_NE(stored, nullptr);
    if (TdftIsErrorRpCode(c.rpCode)) {
      EXPECT_EQ(stored->PayloadLength, 0u);
      continue;
    }
    const auto* list = static_cast<const TDFT_ENUM_LIST_HEAD*>(session->GetResponseData());
    const tdft_test::ReadList read = tdft_test::ReadEnumList(static_cast<const BYTE*>(session->GetResponseData()),
                                                             list->EntryBytes + sizeof(TDFT_ENUM_LIST_HEAD));
    std::vector<std::u16string> names;
    for (const auto& entry : read.entries) names.push_back(entry.name);
    EXPECT_EQ(names, c.names);
  }
  ASSERT_TRUE(Quiet());
  EXPECT_TRUE(PeerJobsGone());
}

// A list of 100 bytes as the peer would cut it, pieces handed in as responses: when the session
// ends, with which RpCode, and that it never writes past its block.
TEST_F(TdftMasterSessions, AListingJoinsItsPiecesWithinTheAnnouncedSize) {
  constexpr ULONG kList = 100;
  Bytes list(kList + 28);  // room for a piece that runs past the list
  for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<BYTE>(i * 3 + 1);
  const auto announcing = [&](ULONGLONG entryBytes) {
    Bytes head = list;
    std::memcpy(head.data() + 8, &entryBytes, sizeof(entryBytes));
    return head;
  };
  const Bytes fine = announcing(kList - sizeof(TDFT_ENUM_LIST_HEAD));
  const Bytes wrapping = announcing(~0ull - 7);
  const Bytes tooLarge = announcing(TDFT_ENUM_LIST_MAX_BYTES - sizeof(TDFT_ENUM_LIST_HEAD) + 1);
  const Bytes headOnly = announcing(0);
  struct Piece {
    ULONGLONG parameter;
    ULONG offset;
    ULONG length;
    BYTE rpCode = TDFT_RPCODE_SUCCESS;
    const Bytes* bytes = nullptr;  // the list when null
  };
  const struct {
    const char* what;
    std::vector<Piece> pieces;
    int endsAt;  // the piece that ends the session, -1 for none
    BYTE rpCode;
    ULONG listed;  // bytes of the joined list, 0 for a header-only end
  } cases[] = {
      {"three pieces", {{0, 0, 40}, {1, 40, 30}, {2, 70, 30}}, 2, TDFT_RPCODE_SUCCESS, kList},
      {"first piece twice", {{0, 0, 40}, {0, 0, 40}, {1, 40, 30}, {2, 70, 30}}, 3, TDFT_RPCODE_SUCCESS, kList},
      {"a gap", {{0, 0, 40}, {2, 70, 30}, {3, 70, 30}}, -1, 0, 0},
      {"a piece before the first", {{1, 40, 30}, {0, 0, 40}, {2, 40, 30}, {2, 70, 30}}, -1, 0, 0},
      {"one piece", {{0, 0, 16, 0, &headOnly}}, 0, TDFT_RPCODE_SUCCESS, 16},
      {"a piece past the list", {{0, 0, 40}, {1, 40, 30}, {2, 70, 31}}, 2, TDFT_RPCODE_INVALID_PARAMETER, 0},
      {"a first piece past its list", {{0, 0, 17, 0, &headOnly}}, 0, TDFT_RPCODE_INVALID_PARAMETER, 0},
      {"a first piece shorter than the head", {{0, 0, 15}}, 0, TDFT_RPCODE_INVALID_PARAMETER, 0},
      {"an empty first piece", {{0, 0, 0}}, 0, TDFT_RPCODE_INVALID_PARAMETER, 0},
      {"a size that wraps", {{0, 0, 40, 0, &wrapping}}, 0, TDFT_RPCODE_INVALID_PARAMETER, 0},
      {"a size above the limit", {{0, 0, 40, 0, &tooLarge}}, 0, TDFT_RPCODE_INVALID_PARAMETER, 0},
      {"an error between pieces", {{0, 0, 40}, {1, 40, 0, TDFT_RPCODE_FAIL}, {1, 40, 30}}, 1, TDFT_RPCODE_FAIL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSession* session =
        Keep([](ITdftMasterConnection* m, ITdftSession** s) { return m->CreateEnumSession(s, nullptr); });
    m_pair->master.Hold(true);  // the peer's own answer (the volumes) waits until the pieces were taken
    ASSERT_EQ(session->Invoke(), S_OK);
    ASSERT_TRUE(m_pair->WaitUntil([&] { return !m_pair->slave.Sent(ChannelOf(session)).empty(); }));
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& piece = c.pieces[i];
      const BYTE* bytes = (piece.bytes != nullptr ? *piece.bytes : fine).data() + piece.offset;
      const ULONG split = piece.length < 5 ? piece.length : 5;  // the head straddles the two pieces
      Bytes copy(bytes, bytes + piece.length);  // exactly the piece: reading past it is caught
      m_pair->Inject(Response(session, piece.rpCode, piece.length, piece.parameter), copy.data(), split,
                     copy.data() + split, piece.length - split);
      const bool ended = c.endsAt >= 0 && static_cast<int>(i) >= c.endsAt;
      EXPECT_EQ(m_pair->master.EventsOf(session).size(), ended ? 1u : 0u) << "after piece " << i;
    }
    m_pair->master.Hold(false);
    ASSERT_TRUE(Quiet());
    const size_t ends = c.endsAt >= 0 ? 1 : 0;
    EXPECT_EQ(m_pair->master.EventsOf(session).size(), ends);
    EXPECT_EQ(m_pair->master.CancelsOn(ChannelOf(session)), ends);
    if (ends == 0) continue;
    EXPECT_EQ(session->GetRpCode(), c.rpCode);
    const TDFT_PACKET_HEADER* stored = StoredHeader(session);
    ASSERT_NE(stored, nullptr);
    if (c.listed == 0) {
      EXPECT_EQ(stored->PayloadLength, 0u);
      continue;
    }
    const Bytes& expected = c.listed == kList ? fine : headOnly;
    EXPECT_EQ(std::memcmp(session->GetResponseData(), expected.data(), c.listed), 0);
  }
}

// The peer's program answers a miscellanea job as often as it likes; each reply reaches this
// computer's program as one DATA event, until an error ends the session.
TEST_F(TdftMasterSessions, AMiscellaneaSessionRaisesDataForEveryReply) {
  ITdftSession* session =
      Keep([](ITdftMasterConnection* m, ITdftSession** s) { return m->CreateMiscellaneaSession(s, 1); });
  const BYTE channel = ChannelOf(session);
  ITdftMiscellaneaJob* misc = InvokeMiscellanea(session);
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(session->GetRpCode(), TDFT_RPCODE_SUCCESS);  // the acknowledgement raises nothing
  EXPECT_TRUE(m_pair->master.EventsOf(session).empty());

  const std::string replies[] = {"hello", "", "a longer reply than the first"};
  size_t events = 0;
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    ASSERT_EQ(misc->Reply(reply.data(), static_cast<ULONG>(reply.size())), S_OK);
    ASSERT_TRUE(m_pair->master.WaitForEvents(session, ++events));
    const PairEvent event = m_pair->master.EventsOf(session).back();
    EXPECT_EQ(event.code, TDFT_EVENT_SESSION_DATA);
    EXPECT_EQ(event.rpCode, TDFT_RPCODE_MORE);
    const BYTE* data = static_cast<const BYTE*>(session->GetResponseData());
    ULONG length = ~0u;
    std::memcpy(&length, data, sizeof(length));
    ASSERT_EQ(length, reply.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + TDFT_MISC_REPLY_HEAD, length), reply);
  }
  misc->Release();

  // A reply claiming more data than it carries is refused; an error ends the session.
  const BYTE* kept = static_cast<const BYTE*>(session->GetResponseData());
  const BYTE overlong[TDFT_MISC_REPLY_HEAD + 2] = {3, 0, 0, 0, 0, 0, 0, 'x', 'y'};
  const BYTE shortHead[TDFT_MISC_REPLY_HEAD - 1] = {};
  m_pair->Inject(Response(session, TDFT_RPCODE_MORE, sizeof(overlong)), overlong, 2, overlong + 2, sizeof(overlong) - 2);
  m_pair->Inject(Response(session, TDFT_RPCODE_MORE, sizeof(shortHead)), shortHead, sizeof(shortHead));
  EXPECT_EQ(m_pair->master.EventsOf(session).size(), events);
  EXPECT_EQ(session->GetResponseData(), kept);
  EXPECT_EQ(session->GetRpCode(), TDFT_RPCODE_MORE);
  m_pair->Inject(Response(session, TDFT_RPCODE_FAIL, 0), nullptr, 0);
  ASSERT_EQ(m_pair->master.EventsOf(session).size(), events + 1);
  EXPECT_EQ(m_pair->master.EventsOf(session).back().code, TDFT_EVENT_SESSION_DONE);
  EXPECT_EQ(session->GetRpCode(), TDFT_RPCODE_FAIL);
  EXPECT_EQ(session->Cancel(), S_FALSE);
  EXPECT_EQ(m_pair->master.CancelsOn(channel), 1u);
  EXPECT_TRUE(PeerJobsGone());
}

// The client reads a reply on its own thread while the next ones arrive on the dispatcher's: the
// block it was handed stays as it was, whatever their sizes, until it asks for the latest.
TEST_F(TdftMasterSessions, AMiscellaneaReplyBeingReadOutlastsTheRepliesAfterIt) {
  const std::string first(6000, 'f');
  const struct {
    const char* what;
    std::vector<std::string> next;
  } cases[] = {
      {"a larger reply", {std::string(300000, 'L')}},
      {"a larger reply, then a larger one still", {std::string(10000, 'l'), std::string(400000, 'L')}},
      {"a reply of the same size", {std::string(first.size(), 's')}},
      {"smaller replies", {"small", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSession* session =
        Keep([](ITdftMasterConnection* m, ITdftSession** s) { return m->CreateMiscellaneaSession(s, 1); });
    ITdftMiscellaneaJob* misc = InvokeMiscellanea(session);
    ASSERT_NE(misc, nullptr);
    size_t events = 0;
    const auto deliver = [&](const std::string& reply) {
      return misc->Reply(reply.data(), static_cast<ULONG>(reply.size())) == S_OK &&
             m_pair->master.WaitForEvents(session, ++events);
    };
    const auto replyAt = [](const void* data) {
      ULONG length = 0;
      std::memcpy(&length, data, sizeof(length));
      return std::string(static_cast<const char*>(data) + TDFT_MISC_REPLY_HEAD, length);
    };
    ASSERT_TRUE(deliver(first));
    const void* reading = session->GetResponseData();
    for (const std::string& reply : c.next) ASSERT_TRUE(deliver(reply));
    EXPECT_EQ(replyAt(reading), first);
    EXPECT_EQ(replyAt(session->GetResponseData()), c.next.back());
    misc->Release();
    // The peer's job goes; the session stays until the test ends, so that no later session takes
    // its address and its events.
    EXPECT_EQ(session->Cancel(), S_OK);
    ASSERT_TRUE(PeerJobsGone());
  }
}

TEST_F(TdftMasterSessions, AWatchRaisesDataForEachChangeUntilCancelled) {
  fs::create_directories(C("watched"));
  ITdftSession* session =
      Keep([](ITdftMasterConnection* m, ITdftSession** s) { return m->CreateNotificationSession(s, u"C:\\watched"); });
  ASSERT_EQ(session->Invoke(), S_OK);
  ASSERT_TRUE(m_pair->WaitUntil([&] { return m_pair->PeerJobs() == 1; }));  // the peer watches
  WriteHost(C("watched/new"), "x");
  ASSERT_TRUE(m_pair->master.WaitForEvents(session, 1));
  const size_t afterCreate = m_pair->master.EventsOf(session).size();
  fs::rename(C("watched/new"), C("watched/renamed"));
  ASSERT_TRUE(m_pair->master.WaitForEvents(session, afterCreate + 1));
  for (const PairEvent& event : m_pair->master.EventsOf(session)) {
    EXPECT_EQ(event.code, TDFT_EVENT_SESSION_DATA);
    EXPECT_EQ(event.rpCode, TDFT_RPCODE_MORE);
  }
  ASSERT_NE(StoredHeader(session), nullptr);
  EXPECT_EQ(StoredHeader(session)->PayloadLength, 0u);
  EXPECT_EQ(session->Cancel(), S_OK);
  ASSERT_TRUE(PeerJobsGone());
  const size_t final = m_pair->master.EventsOf(session).size();
  WriteHost(C("watched/after"), "x");
  const TDFT_PACKET_HEADER late = Response(session, TDFT_RPCODE_MORE, 0);
  m_pair->Inject(late, nullptr, 0);
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(m_pair->master.EventsOf(session).size(), final);
  EXPECT_EQ(m_pair->master.CancelsOn(ChannelOf(session)), 1u);

  ITdftSession* unwatched = nullptr;
  ITdftConnectionContext* connection = nullptr;
  ASSERT_EQ(m_pair->connection->QueryInterface(IID_ITdftConnectionContext, reinterpret_cast<void**>(&connection)),
            S_OK);
  TDFT_PACKET_HEADER header{};
  header.OperationCode = TDFT_OP_NOTIFICATION;
  EXPECT_EQ(TdftSessionFactory(TDFT_OP_NOTIFICATION)(&unwatched, connection, &header, nullptr, 0, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(unwatched, nullptr);
  connection->Release();
}

}  // namespace
