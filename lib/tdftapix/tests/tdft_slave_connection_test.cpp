// The slave connection and the job base: the operation-code table, channel claims, later packets
// for a channel's job, cancel and release, job events by the notify mask, and job snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lib/tdftapix/tdft_job_factory.h"
#include "lib/tdftapix/tdft_slave_connection.h"
#include "lib/tdftapix/tests/connection_test_link.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/time_services.h"

namespace {

using tdft_test::ConnectionTestLink;
using tdft_test::RaisedEvent;
using tdft_test::Request;
using tdft_test::SentPacket;

constexpr BYTE kSlaveIndex = 2;

// What the test jobs do, set by each test.
struct JobScript {
  BYTE prepare = TDFT_RPCODE_SUCCESS;
  bool thread = false;
  HANDLE gate = nullptr;  // the job thread waits for it (null: for its job event)
  std::atomic<int> cancels{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> stopSeen{0};
  std::atomic<int> bodiesDone{0};
};
JobScript* g_script = nullptr;

class TestJob : public CTdftSlaveSession {
 public:
  ~TestJob() override { ++g_script->destroyed; }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    ++g_script->cancels;
    return CTdftSlaveSession::Cancel();
  }

 protected:
  BYTE Prepare() override {
    if (g_script->thread && FAILED(StartJob())) return TDFT_RPCODE_OUT_OF_MEMORY;
    return g_script->prepare;
  }
  void JobBody() override {
    WaitForSingleObject(g_script->gate != nullptr ? g_script->gate : m_jobEvent, INFINITE);
    if (!IsRunning()) ++g_script->stopSeen;
    ++g_script->bodiesDone;
  }
};

class ScopedJobFactory {
 public:
  explicit ScopedJobFactory(BYTE opcode, PFN_TDFT_JOB_FACTORY factory = &CTdftSlaveSession::Create<TestJob>)
      : m_opcode(opcode), m_previous(TdftSetJobFactory(opcode, factory)) {}
  ~ScopedJobFactory() { TdftSetJobFactory(m_opcode, m_previous); }

 private:
  BYTE m_opcode;
  PFN_TDFT_JOB_FACTORY m_previous;
};

class TdftSlaveConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &m_script;
    ASSERT_EQ(CTdftSlaveConnection::Create(&m_connection, nullptr, &m_link, kSlaveIndex), S_OK);
    ASSERT_EQ(m_connection->QueryInterface(IID_ITdftSlaveConnection, reinterpret_cast<void**>(&m_slave)), S_OK);
    ASSERT_EQ(m_connection->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&m_receiver)), S_OK);
  }
  void TearDown() override {
    if (m_receiver != nullptr) m_receiver->Release();
    if (m_slave != nullptr) m_slave->Release();
    if (m_connection != nullptr) m_connection->Release();
    if (m_script.gate != nullptr) CloseHandle(m_script.gate);
    g_script = nullptr;
  }

  void Send(const TDFT_PACKET_HEADER& header, const std::vector<BYTE>& payload = {}) {
    m_receiver->Receive(&header, payload.empty() ? nullptr : payload.data(), static_cast<ULONG>(payload.size()),
                        nullptr, 0);
  }
  void SendRequest(BYTE channel, BYTE opcode, ULONG payloadLength = 8, ULONGLONG parameter = 0) {
    Send(Request(kSlaveIndex, channel, opcode, payloadLength, parameter), std::vector<BYTE>(payloadLength, 0x5A));
  }
  ULONG JobCount(ULONG mask) {
    ITdftJobEnumeration* jobs = nullptr;
    EXPECT_EQ(m_slave->EnumerateJobs(&jobs, mask), S_OK);
    const ULONG count = jobs->GetCount();
    jobs->Release();
    return count;
  }
  void ExpectOneAnswer(const TDFT_PACKET_HEADER& request, BYTE rpCode) {
    const std::vector<SentPacket> sent = m_link.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    const TDFT_PACKET_HEADER& answer = sent[0].header;
    EXPECT_EQ(answer.OperationCode, request.OperationCode | TDFT_OP_RESPONSE);
    EXPECT_EQ(answer.RpCode, rpCode);
    EXPECT_EQ(answer.Channel, request.Channel);
    EXPECT_EQ(answer.ConnectionIndex, request.ConnectionIndex);
    EXPECT_EQ(answer.PayloadLength, 0u);
    EXPECT_EQ(answer.Parameter, request.Parameter & 0xFFFFFFFF00000000ull);
  }

  JobScript m_script;
  ConnectionTestLink m_link;
  ITdftConnection* m_connection = nullptr;
  ITdftSlaveConnection* m_slave = nullptr;
  ITdftReceiver* m_receiver = nullptr;
};

TEST_F(TdftSlaveConnectionTest, RequestsAreAnsweredOrBecomeJobsByTheOperationCodeTable) {
  ScopedJobFactory jobs[] = {ScopedJobFactory(TDFT_OP_QUERY_INFO),     ScopedJobFactory(TDFT_OP_ENUM),
                             ScopedJobFactory(TDFT_OP_COPY_TO),        ScopedJobFactory(TDFT_OP_NOTIFICATION),
                             ScopedJobFactory(TDFT_OP_MISCELLANEA),    ScopedJobFactory(7),
                             ScopedJobFactory(TDFT_OP_DELETE, nullptr)};
  struct Case {
    const char* what;
    TDFT_PACKET_HEADER header;
    int answer;  // the RpCode answered, -1 for none
    bool job;
  };
  auto request = [](BYTE opcode, ULONG length, ULONGLONG parameter = 0) {
    return Request(kSlaveIndex, 9, opcode, length, parameter);
  };
  TDFT_PACKET_HEADER badMagic = request(TDFT_OP_ENUM, 8);
  badMagic.Magic ^= 1;
  TDFT_PACKET_HEADER channel250 = request(TDFT_OP_ENUM, 8);
  channel250.Channel = TDFT_CHANNEL_COUNT;
  const Case cases[] = {
      {"query info", request(TDFT_OP_QUERY_INFO, 8, 0x1234567800000001ull), -1, true},
      {"enum", request(TDFT_OP_ENUM, 8), -1, true},
      {"query info without payload", request(TDFT_OP_QUERY_INFO, 0, 0x1234567800000001ull), 137, false},
      {"opcode 7, even with a factory", request(7, 8), 130, false},
      {"opcode 8", request(8, 8), 130, false},
      {"reserved bit 5 makes an unknown code", request(TDFT_OP_ENUM | 0x20, 8), 130, false},
      {"a payload opcode without a job class", request(TDFT_OP_DELETE, 8), 130, false},
      {"notification without payload", request(TDFT_OP_NOTIFICATION, 0), -1, true},
      {"miscellanea", request(TDFT_OP_MISCELLANEA, 8), -1, true},
      {"copy-to", request(TDFT_OP_COPY_TO, 8), -1, true},
      {"copy-to with a parameter", request(TDFT_OP_COPY_TO, 8, 5), 133, false},
      {"copy-to without payload", request(TDFT_OP_COPY_TO, 0), 137, false},
      {"a response", request(TDFT_OP_ENUM | TDFT_OP_RESPONSE, 8), -1, false},
      {"a cancel on an idle channel", request(TDFT_OP_CANCEL | 7, 0), -1, false},
      {"bad magic", badMagic, -1, false},
      {"another connection's index", Request(1, 9, TDFT_OP_ENUM, 8), -1, false},
      {"channel 250", channel250, 137, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Send(c.header, std::vector<BYTE>(c.header.PayloadLength, 1));
    if (c.answer >= 0) {
      ExpectOneAnswer(c.header, static_cast<BYTE>(c.answer));
    } else {
      EXPECT_TRUE(m_link.TakeSent().empty());
    }
    EXPECT_EQ(JobCount(0xFFFFFFFF), c.job ? 1u : 0u);
    Send(Request(kSlaveIndex, 9, TDFT_OP_CANCEL, 0));
    EXPECT_EQ(JobCount(0xFFFFFFFF), 0u);
    EXPECT_TRUE(m_link.TakeSent().empty());
  }
  EXPECT_EQ(m_script.destroyed, 5);
}

TEST_F(TdftSlaveConnectionTest, ABusyChannelRefusesOtherRequestsAndHandsItsOwnOpcodeToTheJob) {
  ScopedJobFactory enumJobs(TDFT_OP_ENUM), queryJobs(TDFT_OP_QUERY_INFO), miscJobs(TDFT_OP_MISCELLANEA);
  SendRequest(4, TDFT_OP_ENUM);
  struct Case {
    BYTE opcode;
    ULONG length;
    BYTE answer;
  };
  const Case cases[] = {
      {TDFT_OP_QUERY_INFO, 8, 133},   // the job's header check refuses another opcode
      {TDFT_OP_ENUM, 8, 130},         // the job takes no further packets
      {TDFT_OP_MISCELLANEA, 0, 133},  // a plain request only claims
      {TDFT_OP_ENUM, 0, 137},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.opcode));
    const TDFT_PACKET_HEADER header = Request(kSlaveIndex, 4, c.opcode, c.length, 0xABCD000000000042ull);
    Send(header, std::vector<BYTE>(c.length, 2));
    ExpectOneAnswer(header, c.answer);
  }
  EXPECT_EQ(JobCount(0xFFFFFFFF), 1u);
  SendRequest(5, TDFT_OP_QUERY_INFO);
  EXPECT_EQ(JobCount(0xFFFFFFFF), 2u);
  EXPECT_TRUE(m_link.TakeSent().empty());
}

TEST_F(TdftSlaveConnectionTest, ARefusedRequestIsAnsweredWithItsCodeAndFreesTheChannel) {
  ScopedJobFactory enumJobs(TDFT_OP_ENUM);
  const BYTE refusals[] = {TDFT_RPCODE_FAIL, TDFT_RPCODE_NOT_IMPLEMENTED, TDFT_RPCODE_OUT_OF_MEMORY};
  for (BYTE refusal : refusals) {
    m_script.prepare = refusal;
    const TDFT_PACKET_HEADER header = Request(kSlaveIndex, 6, TDFT_OP_ENUM, 8);
    Send(header, std::vector<BYTE>(8, 3));
    ExpectOneAnswer(header, refusal);
  }
  EXPECT_EQ(m_script.destroyed, 3);
  m_script.prepare = TDFT_RPCODE_SUCCESS;
  SendRequest(6, TDFT_OP_ENUM);
  EXPECT_EQ(JobCount(0xFFFFFFFF), 1u);
  EXPECT_TRUE(m_link.TakeSent().empty());
}

TEST_F(TdftSlaveConnectionTest, TheJobCopiesItsPayloadFromBothPiecesAndRefusesPiecesThatDoNotAddUp) {
  ScopedJobFactory enumJobs(TDFT_OP_ENUM);
  const BYTE first[] = {1, 2, 3};
  const BYTE second[] = {4, 5};
  const TDFT_PACKET_HEADER header = Request(kSlaveIndex, 8, TDFT_OP_ENUM, 5);
  m_receiver->Receive(&header, first, sizeof(first), second, sizeof(second));
  ITdftJobEnumeration* jobs = nullptr;
  ASSERT_EQ(m_slave->EnumerateJobs(&jobs, 1u << TDFT_OP_ENUM), S_OK);
  ITdftJob* job = nullptr;
  ASSERT_EQ(jobs->GetItem(&job, 0), S_OK);
  ASSERT_EQ(job->GetRequestDataSize(), 5u);
  EXPECT_EQ(std::vector<BYTE>(static_cast<const BYTE*>(job->GetRequestData()),
                              static_cast<const BYTE*>(job->GetRequestData()) + 5),
            (std::vector<BYTE>{1, 2, 3, 4, 5}));
  EXPECT_EQ(job->GetOperationCode(), TDFT_OP_ENUM);
  job->Release();
  jobs->Release();

  const TDFT_PACKET_HEADER longer = Request(kSlaveIndex, 9, TDFT_OP_ENUM, 9);
  m_receiver->Receive(&longer, first, sizeof(first), second, sizeof(second));
  ExpectOneAnswer(longer, TDFT_RPCODE_INVALID_PARAMETER);
  EXPECT_EQ(JobCount(0xFFFFFFFF), 1u);
}

TEST_F(TdftSlaveConnectionTest, JobEventsFollowTheNotifyMaskAndEndOnlyAfterABegin) {
  ScopedJobFactory enumJobs(TDFT_OP_ENUM), miscJobs(TDFT_OP_MISCELLANEA);
  struct Case {
    const char* what;
    ULONG maskAtBegin;
    ULONG maskAtEnd;
    bool begin;
  };
  const Case cases[] = {
      {"announced", 1u << TDFT_OP_MISCELLANEA, 1u << TDFT_OP_MISCELLANEA, true},
      {"mask cleared while running still ends", 1u << TDFT_OP_MISCELLANEA, 0, true},
      {"other opcodes only", 1u << TDFT_OP_ENUM, 1u << TDFT_OP_ENUM, false},
      {"mask set after the begin", 0, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_slave->SetJobNotifyMask(c.maskAtBegin);
    EXPECT_EQ(m_slave->GetJobNotifyMask(), c.maskAtBegin);
    SendRequest(11, TDFT_OP_MISCELLANEA);
    std::vector<RaisedEvent> events = m_link.TakeEvents();
    ASSERT_EQ(events.size(), c.begin ? 1u : 0u);
    if (c.begin) {
      EXPECT_EQ(events[0].code, TDFT_EVENT_JOB_BEGIN);
      EXPECT_EQ(events[0].opcode, TDFT_OP_MISCELLANEA);
      EXPECT_EQ(events[0].channel, 11);
    }
    m_slave->SetJobNotifyMask(c.maskAtEnd);
    Send(Request(kSlaveIndex, 11, TDFT_OP_CANCEL | TDFT_OP_MISCELLANEA, 0));
    Send(Request(kSlaveIndex, 11, TDFT_OP_CANCEL | TDFT_OP_MISCELLANEA, 0));  // a second cancel changes nothing
    events = m_link.TakeEvents();
    ASSERT_EQ(events.size(), c.begin ? 1u : 0u);
    if (c.begin) { EXPECT_EQ(events[0].code, TDFT_EVENT_JOB_END); }
  }
  EXPECT_EQ(m_script.cancels, 4);
  EXPECT_TRUE(m_link.TakeSent().empty());
}

TEST_F(TdftSlaveConnectionTest, ACancelledJobStillFinishingHoldsUpNoOtherChannel) {
  ScopedJobFactory enumJobs(TDFT_OP_ENUM);
  m_script.thread = true;
  m_script.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SendRequest(1, TDFT_OP_ENUM);
  Send(Request(kSlaveIndex, 1, TDFT_OP_CANCEL | TDFT_OP_ENUM, 0));  // returns while the job thread still works
  EXPECT_EQ(m_script.cancels, 1);
  EXPECT_EQ(m_script.destroyed, 0);
  SendRequest(1, TDFT_OP_ENUM);  // the channel is free again at once
  SendRequest(2, TDFT_OP_ENUM);
  EXPECT_EQ(JobCount(0xFFFFFFFF), 2u);
  EXPECT_EQ(m_script.bodiesDone, 0);

  SetEvent(m_script.gate);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (m_script.destroyed == 0 && std::chrono::steady_clock::now() < deadline) {
    Send(Request(kSlaveIndex, 0, TDFT_OP_ENUM | TDFT_OP_RESPONSE, 0));  // any packet lets finished jobs go
    std::this_thread::yield();
  }
  EXPECT_EQ(m_script.destroyed, 1);
  EXPECT_GE(m_script.stopSeen, 1);  // the released job had been told to stop
  m_receiver->Release();
  m_receiver = nullptr;
  m_slave->Release();
  m_slave = nullptr;
  m_connection->Release();
  m_connection = nullptr;
  EXPECT_EQ(m_script.destroyed, 3);
}

TEST_F(TdftSlaveConnectionTest, TheLinkGoingStopsJobsWithoutEndEventsEvenWhenAClientHoldsOne) {
  ScopedJobFactory miscJobs(TDFT_OP_MISCELLANEA);
  m_script.thread = true;
  m_slave->SetJobNotifyMask(0xFFFFFFFF);
  SendRequest(3, TDFT_OP_MISCELLANEA);
  SendRequest(4, TDFT_OP_MISCELLANEA);
  ITdftJobEnumeration* jobs = nullptr;
  ASSERT_EQ(m_slave->EnumerateJobs(&jobs, 0xFFFFFFFF), S_OK);
  m_link.TakeEvents();

  static_cast<CTdftSlaveConnection*>(static_cast<CTdftConnection*>(m_receiver))->ReleaseAllChannels();
  EXPECT_EQ(m_script.bodiesDone, 2);  // both threads ended
  EXPECT_EQ(m_script.destroyed, 0);   // the snapshot still holds them
  EXPECT_TRUE(m_link.TakeEvents().empty());
  ITdftJob* job = nullptr;
  ASSERT_EQ(jobs->GetItem(&job, 0), S_OK);
  EXPECT_EQ(static_cast<ITdftSessionContext*>(static_cast<CTdftSlaveSession*>(job))->End(), S_OK);
  EXPECT_TRUE(m_link.TakeEvents().empty());  // a detached job reaches no link
  job->Release();
  jobs->Release();
  EXPECT_EQ(m_script.destroyed, 2);
}

TEST_F(TdftSlaveConnectionTest, AJobHandsBackOnlyItsOwnChannel) {
  ScopedJobFactory enumJobs(TDFT_OP_ENUM);
  SendRequest(20, TDFT_OP_ENUM);
  SendRequest(21, TDFT_OP_ENUM);
  ITdftConnectionContext* context = nullptr;
  ASSERT_EQ(m_connection->QueryInterface(IID_ITdftConnectionContext, reinterpret_cast<void**>(&context)), S_OK);
  EXPECT_EQ(context->ReleaseChannel(nullptr), E_INVALIDARG);

  ITdftJobEnumeration* jobs = nullptr;
  ASSERT_EQ(m_slave->EnumerateJobs(&jobs, 0xFFFFFFFF), S_OK);
  ITdftJob* first = nullptr;
  ASSERT_EQ(jobs->GetItem(&first, 0), S_OK);
  jobs->Release();
  ITdftSessionContext* session = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_ITdftSessionContext, reinterpret_cast<void**>(&session)), S_OK);
  first->Release();
  EXPECT_EQ(session->GetChannel(), 20);
  EXPECT_EQ(context->ReleaseChannel(session), S_OK);
  EXPECT_EQ(JobCount(0xFFFFFFFF), 1u);
  SendRequest(22, TDFT_OP_ENUM);
  EXPECT_EQ(context->ReleaseChannel(session), S_OK);  // no longer on a channel: nothing is freed
  EXPECT_EQ(JobCount(0xFFFFFFFF), 2u);
  session->Release();
  context->Release();
  EXPECT_EQ(m_script.cancels, 0);
}

TEST_F(TdftSlaveConnectionTest, SnapshotsListTheJobsOfTheMaskInChannelOrderAndOutliveThem) {
  ScopedJobFactory enumJobs(TDFT_OP_ENUM), notifyJobs(TDFT_OP_NOTIFICATION), miscJobs(TDFT_OP_MISCELLANEA);
  SendRequest(30, TDFT_OP_MISCELLANEA);
  SendRequest(10, TDFT_OP_ENUM);
  SendRequest(20, TDFT_OP_NOTIFICATION);
  SendRequest(40, TDFT_OP_MISCELLANEA);
  struct Case {
    ULONG mask;
    std::vector<BYTE> channels;
  };
  const Case cases[] = {
      {0, {}},
      {1u << TDFT_OP_MISCELLANEA, {30, 40}},
      {(1u << TDFT_OP_ENUM) | (1u << TDFT_OP_NOTIFICATION), {10, 20}},
      {0xFFFFFFFF, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    ITdftJobEnumeration* jobs = nullptr;
    ASSERT_EQ(m_slave->EnumerateJobs(&jobs, c.mask), S_OK);
    ASSERT_EQ(jobs->GetCount(), c.channels.size());
    for (ULONG i = 0; i < jobs->GetCount(); ++i) {
      ITdftJob* job = nullptr;
      ASSERT_EQ(jobs->GetItem(&job, i), S_OK);
      EXPECT_EQ(static_cast<CTdftSlaveSession*>(job)->GetChannel(), c.channels[i]);
      job->Release();
    }
    ITdftJob* none = nullptr;
    EXPECT_EQ(jobs->GetItem(&none, jobs->GetCount()), E_INVALIDARG);
    EXPECT_EQ(jobs->GetItem(nullptr, 0), E_INVALIDARG);
    jobs->Release();
  }
  EXPECT_EQ(m_slave->EnumerateJobs(nullptr, 0xFFFFFFFF), E_POINTER);

  ITdftJobEnumeration* snapshot = nullptr;
  ASSERT_EQ(m_slave->EnumerateJobs(&snapshot, 1u << TDFT_OP_MISCELLANEA), S_OK);
  Send(Request(kSlaveIndex, 30, TDFT_OP_CANCEL, 0));
  Send(Request(kSlaveIndex, 40, TDFT_OP_CANCEL, 0));
  EXPECT_EQ(m_script.destroyed, 0);
  EXPECT_EQ(snapshot->GetCount(), 2u);
  ITdftJob* kept = nullptr;
  ASSERT_EQ(snapshot->GetItem(&kept, 1), S_OK);
  EXPECT_EQ(kept->GetOperationCode(), TDFT_OP_MISCELLANEA);
  kept->Release();
  snapshot->Release();
  EXPECT_EQ(m_script.destroyed, 2);
}

TEST(TdftSlaveConnectionCreate, RefusesNullsAndAnswersItsInterfaces) {
  ConnectionTestLink link;
  ITdftConnection* connection = nullptr;
  EXPECT_EQ(CTdftSlaveConnection::Create(nullptr, nullptr, &link, kSlaveIndex), E_INVALIDARG);
  EXPECT_EQ(CTdftSlaveConnection::Create(&connection, nullptr, nullptr, kSlaveIndex), E_INVALIDARG);
  EXPECT_EQ(connection, nullptr);
  ASSERT_EQ(CTdftSlaveConnection::Create(&connection, nullptr, &link, kSlaveIndex), S_OK);
  EXPECT_EQ(connection->GetConnectionType(), TDFT_CONNECTION_SLAVE);
  for (REFIID iid : {IID_ITdftSlaveConnection, IID_ITdftReceiver, IID_ITdftConnectionContext, IID_ITdftTransmitter,
                     IID_ITdftResponseCallback, IID_IUnknown}) {
    IUnknown* itf = nullptr;
    EXPECT_EQ(connection->QueryInterface(iid, reinterpret_cast<void**>(&itf)), S_OK);
    if (itf != nullptr) itf->Release();
  }
  connection->Release();
}

}  // namespace
