// The copy sessions against the peer's copy jobs over the in-process pair: files both ways with
// their bytes, times and attributes, streaming, release and cancel in the middle, and a peer that
// never answers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/tdftapix/tdft_copy_file.h"
#include "lib/tdftapix/tdft_copy_request.h"
#include "include/tdft_copy_session.h"
#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tests/session_test_pair.h"
#include "platform/base/file_time_control.h"
#include "platform/base/platform_clock.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

std::string SessionPattern(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  return bytes;
}

struct FileState {
  DWORD attributes = 0;
  ULONGLONG creation = 0;  // milliseconds: the record carries SYSTEMTIMEs
  ULONGLONG written = 0;
};

FileState StateOf(const std::u16string& path) {
  FileState state;
  state.attributes = GetFileAttributesW(path.c_str());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME creation{}, written{};
  GetFileTime(file, &creation, nullptr, &written);
  CloseHandle(file);
  state.creation = platform::FileTimeToUInt64(creation) / 10000;
  state.written = platform::FileTimeToUInt64(written) / 10000;
  return state;
}

void SetTimes(const std::u16string& path, ULONGLONG creation100ns, ULONGLONG written100ns) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const FILETIME creation = platform::UInt64ToFileTime(creation100ns);
  const FILETIME written = platform::UInt64ToFileTime(written100ns);
  ASSERT_TRUE(SetFileTime(file, &creation, nullptr, &written));
  CloseHandle(file);
}

struct StreamRecord {
  std::vector<ULONG> events;
  std::string data;
  ULONGLONG finalValue = 0;
  TDFT_FILE_INFO info = {};
};

void RecordStream(void* user, ITdftStreamingSession*, ULONG event, ULONGLONG value, const void* data1, ULONG size1,
                  const void* data2, ULONG size2) {
  auto* record = static_cast<StreamRecord*>(user);
  record->events.push_back(event);
  if (event == TDFT_STREAM_FILE_INFO) std::memcpy(&record->info, data1, sizeof(record->info));
  if (event == TDFT_STREAM_DATA) {
    EXPECT_EQ(value, record->data.size());
    record->data.append(static_cast<const char*>(data1), size1);
    if (size2 != 0) record->data.append(static_cast<const char*>(data2), size2);
  }
  if (event == TDFT_STREAM_COMPLETE || event == TDFT_STREAM_FAILED) record->finalValue = value;
}

class TdftMasterCopySessions : public platform::win32::testing::TempDrives {
 protected:
  void TearDown() override {
    platform::PlatformClock::SetTimeScale(1.0);
    TempDrives::TearDown();
  }

  // Invokes the session and waits for its end; the session's RpCode then. Only events raised
  // after the Invoke count: an earlier session may have lived at the same address.
  BYTE RunToEnd(ITdftSession* session) {
    const size_t before = pair.master.Events().size();
    const auto eventsSince = [&] {
      std::vector<ULONG> codes;
      const auto events = pair.master.Events();
      for (size_t i = before; i < events.size(); ++i)
        if (events[i].session == session) codes.push_back(events[i].code);
      return codes;
    };
    EXPECT_EQ(session->Invoke(), S_OK);
    EXPECT_TRUE(pair.WaitUntil([&] { return !eventsSince().empty(); }));
    EXPECT_EQ(eventsSince(), std::vector<ULONG>{TDFT_EVENT_SESSION_DONE});
    return session->GetRpCode();
  }
  ULONGLONG Progress(ITdftSession* session, bool total) {
    ITdftSessionProgressive* progress = nullptr;
    EXPECT_EQ(session->QueryInterface(IID_ITdftSessionProgressive, reinterpret_cast<void**>(&progress)), S_OK);
    if (progress == nullptr) return ~0ull;
    const ULONGLONG value = total ? progress->GetTotalSize() : progress->GetTransferredSize();
    progress->Release();
    return value;
  }
  static BYTE ChannelOf(ITdftSession* session) {
    ITdftSessionContext* context = nullptr;
    EXPECT_EQ(session->QueryInterface(IID_ITdftSessionContext, reinterpret_cast<void**>(&context)), S_OK);
    if (context == nullptr) return 0xFF;
    const BYTE channel = context->GetChannel();
    context->Release();
    return channel;
  }
  std::vector<tdft_test::PairPacket> DataOf(const std::vector<tdft_test::PairPacket>& packets) {
    std::vector<tdft_test::PairPacket> data;
    for (const auto& packet : packets)
      if ((packet.header.OperationCode & (TDFT_OP_CANCEL | TDFT_OP_RESPONSE)) == 0) data.push_back(packet);
    return data;
  }

  // The channel ends with the empty last-chunk marker numbered `parameter`, then the cancel.
  static void ExpectMarkerThenCancel(const std::vector<tdft_test::PairPacket>& sent, ULONGLONG parameter) {
    ASSERT_GE(sent.size(), 2u);
    const tdft_test::PairPacket& marker = sent[sent.size() - 2];
    EXPECT_EQ(marker.header.OperationCode, TDFT_OP_COPY_TO);
    EXPECT_EQ(marker.header.RpCode, TDFT_RPCODE_LAST_CHUNK);
    EXPECT_EQ(marker.header.PayloadLength, 0u);
    EXPECT_EQ(marker.header.Parameter, parameter);
    EXPECT_NE(sent.back().header.OperationCode & TDFT_OP_CANCEL, 0);
  }
  // A cancelled copy-to: the peer's job is gone with its file, and the session raised nothing.
  void ExpectCancelledCopyLeftNothing(ITdftSession* session, const fs::path& target) {
    ASSERT_TRUE(pair.WaitUntil([&] { return pair.PeerJobs() == 0; }));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(pair.master.EventsOf(session).empty());
  }

  tdft_test::SessionTestPair pair;
};

TEST_F(TdftMasterCopySessions, FilesGoBothWaysWithTheirBytesTimesAndAttributes) {
  const struct {
    size_t size;
    ULONG chunks;
    DWORD attributes;
  } cases[] = {
      {0, 0, FILE_ATTRIBUTE_READONLY},
      {0x3FFFFF, 1, FILE_ATTRIBUTE_HIDDEN},
      {0x400000, 1, FILE_ATTRIBUTE_ARCHIVE},
      {0x400001, 2, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "f" + std::to_string(n++);
    const std::u16string local = u"C:\\" + std::u16string(name.begin(), name.end());
    const std::u16string remote = u"D:\\" + std::u16string(name.begin(), name.end());
    const std::u16string back = local + u".back";
    const std::string content = SessionPattern(c.size);
    WriteHost(C(name), content);
    SetTimes(local, 132000000000000000ull + 12345670000ull, 133000000000000000ull + 7654320000ull);
    ASSERT_TRUE(SetFileAttributesW(local.c_str(), c.attributes));
    const FileState source = StateOf(local);

    ITdftSession* to = nullptr;
    ASSERT_EQ(pair.connection->CreateCopyToSession(&to, local.c_str(), remote.c_str(), 0), S_OK);
    EXPECT_EQ(Progress(to, true), c.size);
    EXPECT_EQ(RunToEnd(to), TDFT_RPCODE_SUCCESS) << c.size;
    EXPECT_EQ(Progress(to, false), c.size);
    TDFT_COPY_TO_REQUEST request;
    std::memcpy(&request, to->GetRequestData(), sizeof(request));
    EXPECT_EQ(request.ChunkCount, c.chunks);
    const BYTE channel = ChannelOf(to);
    to->Release();
    ASSERT_TRUE(pair.slave.WaitForQuiet());
    const auto sent = DataOf(pair.master.Sent(channel));
    // The request, the chunks numbered from 0 (the last with RpCode 3), or the end marker alone.
    ASSERT_EQ(sent.size(), 1u + std::max<ULONG>(c.chunks, 1)) << c.size;
    for (size_t i = 1; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].header.Parameter, i - 1);
      EXPECT_EQ(sent[i].header.RpCode, i + 1 == sent.size() ? TDFT_RPCODE_LAST_CHUNK : TDFT_RPCODE_SUCCESS);
    }
    EXPECT_TRUE(ReadHost(D(name)) == content) << c.size;
    const FileState copied = StateOf(remote);
    EXPECT_EQ(copied.attributes, c.attributes);
    EXPECT_EQ(copied.creation, source.creation);
    EXPECT_EQ(copied.written, source.written);

    ITdftSession* from = nullptr;
    ASSERT_EQ(pair.connection->CreateCopyFromSession(&from, remote.c_str(), back.c_str(), 0), S_OK);
    EXPECT_EQ(RunToEnd(from), TDFT_RPCODE_SUCCESS) << c.size;
    EXPECT_EQ(Progress(from, true), c.size);
    EXPECT_EQ(Progress(from, false), c.size);
    from->Release();
    EXPECT_TRUE(ReadHost(C(name + ".back")) == content) << c.size;
    const FileState returned = StateOf(back);
    EXPECT_EQ(returned.attributes, c.attributes);
    EXPECT_EQ(returned.creation, source.creation);
    EXPECT_EQ(returned.written, source.written);

    // Into a stream: the largest case carries two chunks, each handed on in two pieces.
    if (c.size != 0x400001) continue;
    StreamRecord stream;
    ITdftSession* streamed = nullptr;
    ASSERT_EQ(pair.connection->CreateCopyFromSession(&streamed, remote.c_str(), nullptr, 0), S_OK);
    ITdftStreamingSession* streaming = nullptr;
    ASSERT_EQ(streamed->QueryInterface(IID_ITdftStreamingSession, reinterpret_cast<void**>(&streaming)), S_OK);
    ASSERT_EQ(streaming->SetCallback(&RecordStream, &stream), S_OK);
    EXPECT_EQ(RunToEnd(streamed), TDFT_RPCODE_SUCCESS);
    streaming->Release();
    streamed->Release();
    ASSERT_FALSE(stream.events.empty());
    EXPECT_EQ(stream.events.front(), TDFT_STREAM_FILE_INFO);
    EXPECT_EQ(stream.events.back(), TDFT_STREAM_COMPLETE);
    EXPECT_EQ(std::count(stream.events.begin(), stream.events.end(), TDFT_STREAM_COMPLETE), 1);
    EXPECT_EQ(stream.info.Size, c.size);
    EXPECT_TRUE(stream.data == content) << c.size;
  }
}

TEST_F(TdftMasterCopySessions, AnExistingLocalFileIsReplacedOnlyWhenAllowed) {
  WriteHost(D("remote"), "new bytes");
  const struct {
    ULONG flags;
    HRESULT created;
    const char* left;
  } cases[] = {{0, E_FAIL, "original"}, {TDFT_COPY_OVERWRITE | TDFT_COPY_FORCE, S_OK, "new bytes"}};
  for (const auto& c : cases) {
    WriteHost(C("local"), "original");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\local", FILE_ATTRIBUTE_READONLY));
    ITdftSession* from = nullptr;
    ASSERT_EQ(pair.connection->CreateCopyFromSession(&from, u"D:\\remote", u"C:\\local", c.flags), c.created);
    if (from != nullptr) {
      EXPECT_EQ(RunToEnd(from), TDFT_RPCODE_SUCCESS);
      from->Release();
    }
    EXPECT_EQ(ReadHost(C("local")), c.left) << c.flags;
    SetFileAttributesW(u"C:\\local", 0);
  }
}

// The peer may answer the last chunk before its send has returned on the sender's thread: the
// session that ended then has counted every byte.
TEST_F(TdftMasterCopySessions, ACopyToThatEndedCountsItsLastChunk) {
  WriteHost(C("local"), SessionPattern(0x400001));
  pair.master.GateSends([](const TDFT_PACKET_HEADER& header) { return header.RpCode == TDFT_RPCODE_LAST_CHUNK; });
  ITdftSession* to = nullptr;
  ASSERT_EQ(pair.connection->CreateCopyToSession(&to, u"C:\\local", u"D:\\remote", 0), S_OK);
  EXPECT_EQ(RunToEnd(to), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(Progress(to, false), 0x400001u);
  pair.master.OpenGate();
  to->Release();
}

// Responses held back from the master: the peer's own are queued, crafted ones handed in. The
// session released in the middle removes its file and tells the peer; a stream hears FAILED once.
TEST_F(TdftMasterCopySessions, ACopyFromReleasedMidwayRemovesItsFile) {
  WriteHost(D("remote"), "x");
  for (const bool streaming : {false, true}) {
    pair.master.Hold(true);
    StreamRecord stream;
    ITdftSession* from = nullptr;
    ASSERT_EQ(pair.connection->CreateCopyFromSession(&from, u"D:\\remote", streaming ? nullptr : u"C:\\partial", 0), S_OK);
    if (streaming) {
      ITdftStreamingSession* s = nullptr;
      ASSERT_EQ(from->QueryInterface(IID_ITdftStreamingSession, reinterpret_cast<void**>(&s)), S_OK);
      s->SetCallback(&RecordStream, &stream);
      s->Release();
    } else {
      EXPECT_TRUE(fs::exists(C("partial")));
    }
    void* progress = nullptr;
    EXPECT_EQ(from->QueryInterface(IID_ITdftSessionProgressive, &progress), E_PENDING);
    ASSERT_EQ(from->Invoke(), S_OK);
    const BYTE channel = ChannelOf(from);
    TDFT_PACKET_HEADER header = {};
    header.Magic = TDFT_PACKET_MAGIC;
    header.ConnectionIndex = tdft_test::SessionTestPair::kIndex;
    header.Channel = channel;
    header.OperationCode = TDFT_OP_COPY_FROM | TDFT_OP_RESPONSE;
    TDFT_COPY_FROM_REPLY reply = {};
    reply.ChunkCount = 3;
    reply.Info.ValidFlags = TDFT_FI_SIZE;
    reply.Info.Size = 0x900000;
    header.PayloadLength = sizeof(reply);
    pair.Inject(header, &reply, 100, reinterpret_cast<const BYTE*>(&reply) + 100, sizeof(reply) - 100);
    EXPECT_EQ(Progress(from, true), 0x900000u);
    const std::string chunk = SessionPattern(TDFT_CHUNK_SIZE);
    header.Parameter = 1;
    header.PayloadLength = TDFT_CHUNK_SIZE;
    pair.Inject(header, chunk.data(), TDFT_CHUNK_SIZE);
    EXPECT_EQ(Progress(from, false), TDFT_CHUNK_SIZE);
    EXPECT_TRUE(pair.master.EventsOf(from).empty());
    from->Release();
    EXPECT_FALSE(fs::exists(C("partial"))) << streaming;
    EXPECT_EQ(pair.master.CancelsOn(channel), 1u);
    if (streaming) {
      EXPECT_EQ(stream.events, (std::vector<ULONG>{TDFT_STREAM_FILE_INFO, TDFT_STREAM_DATA, TDFT_STREAM_FAILED}));
      EXPECT_EQ(stream.data, chunk);
    }
    pair.master.Hold(false);
    ASSERT_TRUE(pair.WaitUntil([&] { return pair.PeerJobs() == 0; }));
  }
}

// The master's transmitter is held when the sender starts, so the sender stops with at most its
// first chunk out: the end marker follows it, then the cancel packet, and the peer removes its file.
TEST_F(TdftMasterCopySessions, ACopyToCancelledMidwayEndsWithTheMarkerAndTheCancel) {
  WriteHost(C("big"), SessionPattern(0x900000));
  ITdftSession* to = nullptr;
  ASSERT_EQ(pair.connection->CreateCopyToSession(&to, u"C:\\big", u"D:\\big", 0), S_OK);
  // The first answer waits at this end until the transmitter is held: the sender cannot start
  // before.
  pair.master.Hold(true);
  HRESULT invoked = E_FAIL;
  std::thread invoker([&] { invoked = to->Invoke(); });
  ASSERT_TRUE(pair.WaitUntil([&] { return !pair.master.Sent().empty(); }));
  pair.master.Lock();
  pair.master.Hold(false);
  invoker.join();
  ASSERT_EQ(invoked, S_OK);
  EXPECT_EQ(to->Cancel(), S_OK);
  pair.master.Unlock();
  const BYTE channel = ChannelOf(to);
  ASSERT_TRUE(pair.WaitUntil([&] { return pair.master.CancelsOn(channel) == 1; }));
  const auto sent = pair.master.Sent(channel);
  ASSERT_GE(sent.size(), 3u);
  ASSERT_LE(sent.size(), 4u);  // the request, at most one chunk, the end marker, the cancel
  ExpectMarkerThenCancel(sent, sent.size() - 3);
  ASSERT_TRUE(pair.slave.WaitForQuiet());
  ExpectCancelledCopyLeftNothing(to, D("big"));
  to->Release();
}

// Cancelled while the peer has not answered yet, then accepted: the cancel goes at once, and the
// sender, let go by the acceptance, sends no chunk, only its end marker after the cancel.
TEST_F(TdftMasterCopySessions, ACopyToCancelledBeforeItsAnswerSendsTheCancelThenTheMarker) {
  WriteHost(C("file"), SessionPattern(5000));
  pair.slave.Hold(true);
  ITdftSession* to = nullptr;
  ASSERT_EQ(pair.connection->CreateCopyToSession(&to, u"C:\\file", u"D:\\file", 0), S_OK);
  HRESULT invoked = E_FAIL;
  std::thread invoker([&] { invoked = to->Invoke(); });
  ASSERT_TRUE(pair.WaitUntil([&] { return !pair.master.Sent().empty(); }));
  const BYTE channel = pair.master.Sent()[0].header.Channel;
  EXPECT_EQ(to->Cancel(), S_OK);
  pair.slave.Hold(false);
  invoker.join();
  EXPECT_EQ(invoked, S_OK);
  ASSERT_TRUE(pair.WaitUntil([&] { return pair.master.Sent(channel).size() >= 3; }));
  ASSERT_TRUE(pair.slave.WaitForQuiet());
  ASSERT_TRUE(pair.master.WaitForQuiet());
  const auto sent = pair.master.Sent(channel);
  ASSERT_EQ(sent.size(), 3u);  // the request, the cancel, the end marker
  EXPECT_NE(sent[1].header.OperationCode & TDFT_OP_CANCEL, 0);
  EXPECT_EQ(sent[2].header.OperationCode, TDFT_OP_COPY_TO);
  EXPECT_EQ(sent[2].header.RpCode, TDFT_RPCODE_LAST_CHUNK);
  EXPECT_EQ(sent[2].header.PayloadLength, 0u);
  ExpectCancelledCopyLeftNothing(to, D("file"));
  to->Release();
}

// A refused copy-to sends nothing but its request and the cancel, and its sender is gone when
// Invoke returns: the session can go at once.
TEST_F(TdftMasterCopySessions, ARefusedCopyToSendsOnlyItsRequestAndTheCancel) {
  WriteHost(C("file"), SessionPattern(5000));
  WriteHost(D("file"), "there");
  ITdftSession* to = nullptr;
  ASSERT_EQ(pair.connection->CreateCopyToSession(&to, u"C:\\file", u"D:\\file", 0), S_OK);
  EXPECT_EQ(to->Invoke(), RPC_E_CALL_REJECTED);
  const BYTE channel = pair.master.Sent()[0].header.Channel;
  EXPECT_EQ(pair.master.CancelsOn(channel), 1u);
  to->Release();
  ASSERT_TRUE(pair.master.WaitForQuiet());
  const auto sent = pair.master.Sent(channel);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].header.OperationCode & TDFT_OP_CANCEL, 0);
  EXPECT_EQ(ReadHost(D("file")), "there");
}

// The local file shrinks below its second chunk after the session opened it, before any chunk is
// read: the first chunk goes whole and the second as the failure code without data, the session
// ends, and the peer removes its partial file and answers with that code.
TEST_F(TdftMasterCopySessions, ACopyToWhoseFileShrinksSendsTheFailureAndLeavesNoFile) {
  WriteHost(C("local"), SessionPattern(0xA00000));
  ITdftSession* to = nullptr;
  ASSERT_EQ(pair.connection->CreateCopyToSession(&to, u"C:\\local", u"D:\\remote", 0), S_OK);
  fs::resize_file(C("local"), 0x500000);
  ASSERT_EQ(to->Invoke(), S_OK);
  const BYTE channel = ChannelOf(to);
  ASSERT_TRUE(pair.master.WaitForEvents(to, 1));
  ASSERT_TRUE(pair.WaitUntil([&] { return pair.slave.Sent(channel).size() == 2; }));  // accepted, failed
  EXPECT_EQ(pair.slave.Sent(channel).back().header.RpCode, TDFT_RPCODE_FAIL);
  const auto data = DataOf(pair.master.Sent(channel));
  ASSERT_EQ(data.size(), 3u);  // the request, the first chunk, the failure
  const std::string first = SessionPattern(TDFT_CHUNK_SIZE);
  EXPECT_EQ(data[1].payload, Bytes(first.begin(), first.end()));
  EXPECT_EQ(data[2].header.RpCode, TDFT_RPCODE_FAIL);
  EXPECT_EQ(data[2].header.Parameter, 1u);
  EXPECT_EQ(data[2].header.PayloadLength, 0u);
  EXPECT_FALSE(fs::exists(D("remote")));
  to->Release();
}

// The link stops sending while the sender's first chunk is on its way and the next one is being
// read ahead: nothing more goes out, not even the end marker, and the session, released, has let
// go of its local file.
TEST_F(TdftMasterCopySessions, ACopyToWhoseLinkStopsSendingSendsNothingMore) {
  WriteHost(C("local"), SessionPattern(0xA00000));
  pair.master.GateSends([](const TDFT_PACKET_HEADER& header) { return header.PayloadLength == TDFT_CHUNK_SIZE; });
  ITdftSession* to = nullptr;
  ASSERT_EQ(pair.connection->CreateCopyToSession(&to, u"C:\\local", u"D:\\remote", 0), S_OK);
  ASSERT_EQ(to->Invoke(), S_OK);
  const BYTE channel = ChannelOf(to);
  ASSERT_TRUE(pair.WaitUntil([&] { return DataOf(pair.master.Sent(channel)).size() == 2; }));
  pair.master.FailSends(E_FAIL);
  pair.master.OpenGate();
  to->Release();
  EXPECT_EQ(DataOf(pair.master.Sent(channel)).size(), 2u);  // the request and the first chunk
  HANDLE file = CreateFileW(u"C:\\local", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  pair.master.FailSends(S_OK);
}

// The peer's dispatcher holds every packet: the first answer never comes. The system's 10 s pass
// at a raised time scale.
TEST_F(TdftMasterCopySessions, APeerThatNeverAnswersTimesTheCopyToOut) {
  WriteHost(C("file"), "x");
  pair.slave.Hold(true);
  platform::PlatformClock::SetTimeScale(1000.0);
  ITdftSession* to = nullptr;
  ASSERT_EQ(pair.connection->CreateCopyToSession(&to, u"C:\\file", u"D:\\file", 0), S_OK);
  EXPECT_EQ(to->Invoke(), RPC_E_TIMEOUT);
  platform::PlatformClock::SetTimeScale(1.0);
  const BYTE channel = pair.master.Sent()[0].header.Channel;
  pair.slave.Hold(false);
  ASSERT_TRUE(pair.slave.WaitForQuiet());
  ASSERT_TRUE(pair.master.WaitForQuiet());
  // The late acceptance changes nothing: no event, and the peer was told to let go.
  EXPECT_TRUE(pair.master.EventsOf(to).empty());
  EXPECT_EQ(pair.master.CancelsOn(channel), 1u);
  EXPECT_EQ(pair.PeerJobs(), 0u);
  EXPECT_FALSE(fs::exists(D("file")));
  to->Release();
}

}  // namespace
