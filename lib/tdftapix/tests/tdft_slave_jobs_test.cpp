// The slave jobs as the peer reaches them: request packets into the slave connection, answers out
// of the link's transmitter, work done on the computer's drives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "lib/tdftapix/tdft_enum_list.h"
#include "include/tdft_miscellanea_job.h"
#include "lib/tdftapix/tdft_query_info.h"
#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tdft_slave_connection.h"
#include "lib/tdftapix/tdft_tree_delete.h"
#include "lib/tdftapix/tests/enum_list_reader.h"
#include "lib/tdftapix/tests/job_test_link.h"
#include "lib/tdftapix/tests/transport_test_support.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/volumes.h"
#include "platform/win32/user32/device_notification_types.h"
#include "testkit/library_thread.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

constexpr BYTE kSlaveIndex = 2;

// A TDFT_STRING: the byte length in an 8-byte field, then the text with its NUL, zero-padded.
Bytes PeerString(const std::u16string& text) {
  Bytes bytes(8, 0);
  if (text.empty()) return bytes;
  const USHORT length = static_cast<USHORT>(TdftNameBytes(text.size()));
  std::memcpy(bytes.data(), &length, sizeof(length));
  bytes.resize(8 + length, 0);
  std::memcpy(bytes.data() + 8, text.data(), text.size() * 2);
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes U64(ULONGLONG value) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// The request payloads as the peer's master connection builds them.
Bytes MakeFolderRequest(const std::u16string& path) {
  Bytes head(304, 0);
  const Bytes text = PeerString(path);
  std::memcpy(head.data() + 296, text.data(), 8);
  return Concat({head, Bytes(text.begin() + 8, text.end())});
}
Bytes DeleteRequest(const std::u16string& path, ULONG flags) {
  Bytes text = PeerString(path);
  std::memcpy(text.data() + 4, &flags, 4);
  return text;
}
Bytes PairRequest(size_t optionBytes, const std::u16string& source, const std::u16string& target) {
  const Bytes first = PeerString(source);
  const Bytes second = PeerString(target);
  return Concat({Bytes(optionBytes, 0), Bytes(first.begin(), first.begin() + 8), Bytes(second.begin(), second.begin() + 8),
                 Bytes(first.begin() + 8, first.end()), Bytes(second.begin() + 8, second.end())});
}

class TdftSlaveJobs : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    ASSERT_EQ(CTdftSlaveConnection::Create(&m_connection, nullptr, &m_link, kSlaveIndex), S_OK);
    ASSERT_EQ(m_connection->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&m_receiver)), S_OK);
  }
  void TearDown() override {
    for (BYTE channel : m_used) Cancel(channel);
    m_receiver->Release();
    m_connection->Release();
    TempDrives::TearDown();
  }

  void Send(BYTE opcode, BYTE channel, const Bytes& payload, ULONGLONG parameter = 0) {
    TDFT_PACKET_HEADER header = tdft_test::Header(kSlaveIndex, opcode, static_cast<ULONG>(payload.size()), parameter);
    header.Channel = channel;
    m_receiver->Receive(&header, payload.empty() ? nullptr : payload.data(), header.PayloadLength, nullptr, 0);
    m_used.push_back(channel);
  }
  void Cancel(BYTE channel) {
    TDFT_PACKET_HEADER header = tdft_test::Header(kSlaveIndex, TDFT_OP_CANCEL, 0);
    header.Channel = channel;
    m_receiver->Receive(&header, nullptr, 0, nullptr, 0);
  }

  // The one answer to a request on a fresh channel.
  tdft_test::RecordedPacket Ask(BYTE opcode, BYTE channel, const Bytes& payload, ULONGLONG parameter = 0) {
    const size_t before = m_link.Packets().size();
    Send(opcode, channel, payload, parameter);
    EXPECT_TRUE(m_link.WaitFor(before + 1));
    const auto packets = m_link.PacketsOn(channel);
    EXPECT_FALSE(packets.empty());
    return packets.empty() ? tdft_test::RecordedPacket{} : packets.back();
  }
  BYTE RpCodeOf(BYTE opcode, BYTE channel, const Bytes& payload) {
    const tdft_test::RecordedPacket answer = Ask(opcode, channel, payload);
    EXPECT_EQ(answer.header.OperationCode, opcode | TDFT_OP_RESPONSE);
    return answer.header.RpCode;
  }

  // True once `count` packets were sent on a channel, false after a generous deadline.
  bool WaitForPacketsOn(BYTE channel, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_link.PacketsOn(channel).size() < count && std::chrono::steady_clock::now() < deadline) {
      m_link.WaitFor(m_link.Packets().size() + 1);
    }
    return m_link.PacketsOn(channel).size() >= count;
  }

  // The first running job of an opcode as the program reaches it (a job snapshot), asked for
  // `iid`, with one reference; null when there is none.
  template <typename Interface>
  Interface* HeldJob(BYTE opcode, REFIID iid) {
    ITdftSlaveConnection* slave = nullptr;
    if (FAILED(m_connection->QueryInterface(IID_ITdftSlaveConnection, reinterpret_cast<void**>(&slave)))) return nullptr;
    ITdftJobEnumeration* jobs = nullptr;
    const HRESULT listed = slave->EnumerateJobs(&jobs, 1u << opcode);
    slave->Release();
    if (FAILED(listed)) return nullptr;
    ITdftJob* job = nullptr;
    const HRESULT found = jobs->GetItem(&job, 0);
    jobs->Release();
    if (FAILED(found)) return nullptr;
    Interface* wanted = nullptr;
    job->QueryInterface(iid, reinterpret_cast<void**>(&wanted));
    job->Release();
    return wanted;
  }
  ITdftMiscellaneaJob* HeldMiscellaneaJob() {
    return HeldJob<ITdftMiscellaneaJob>(TDFT_OP_MISCELLANEA, IID_ITdftMiscellaneaJob);
  }

  // Released jobs are let go of as packets arrive; cancels of an unused channel carry none. True
  // once no more library objects live than `before`.
  bool JobsGone(LONG before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (KQC_Unknown::LiveObjects() > before) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Cancel(249);
      std::this_thread::yield();
    }
    return true;
  }

  tdft_test::JobTestLink m_link;
  ITdftConnection* m_connection = nullptr;
  ITdftReceiver* m_receiver = nullptr;
  std::vector<BYTE> m_used;
};

TEST_F(TdftSlaveJobs, FolderAndVolumeListingsAnswerWithTheList) {
  fs::create_directories(C("docs/sub"));
  WriteHost(C("docs/a.txt"), "abc");
  WriteHost(C("docs/.hidden"), "x");
  for (const auto& [channel, folder] : {std::pair<BYTE, std::u16string>{1, u"C:\\docs"}, {2, u"C:\\docs\\"}}) {
    const tdft_test::RecordedPacket answer = Ask(TDFT_OP_ENUM, channel, PeerString(folder));
    EXPECT_EQ(answer.header.RpCode, TDFT_RPCODE_SUCCESS);
    EXPECT_EQ(answer.header.Parameter, 0u);
    const tdft_test::ReadList list = tdft_test::ReadEnumList(answer.payload.data(), answer.payload.size());
    EXPECT_EQ(list.head.PieceCount, 1u);
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].name, u".hidden");
    EXPECT_EQ(list.entries[1].name, u"a.txt");
    EXPECT_EQ(list.entries[2].name, u"sub");
  }
  const tdft_test::RecordedPacket volumes = Ask(TDFT_OP_ENUM, 3, PeerString(u""));
  const tdft_test::ReadList list = tdft_test::ReadEnumList(volumes.payload.data(), volumes.payload.size());
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].name, u"C:\\");
  EXPECT_EQ(list.entries[1].name, u"D:\\");
  const tdft_test::RecordedPacket missing = Ask(TDFT_OP_ENUM, 4, PeerString(u"C:\\missing"));
  EXPECT_EQ(missing.header.RpCode, TDFT_RPCODE_NOT_FOUND);
  EXPECT_EQ(missing.header.PayloadLength, 0u);
}

// Every malformed request gets one answer, 137 with no payload, and frees its channel.
TEST_F(TdftSlaveJobs, MalformedRequestsAreAnswered137) {
  Bytes unterminatedLength = PeerString(u"C:\\x");
  unterminatedLength[0] = 0x40;  // past the payload
  const struct {
    const char* what;
    BYTE opcode;
    Bytes payload;
  } cases[] = {
      {"listing head short", TDFT_OP_ENUM, Bytes(4)},
      {"listing text past", TDFT_OP_ENUM, unterminatedLength},
      {"query short", TDFT_OP_QUERY_INFO, Bytes(7)},
      {"make folder short", TDFT_OP_MAKE_FOLDER, Bytes(303)},
      {"make folder no name", TDFT_OP_MAKE_FOLDER, Bytes(320)},
      {"delete name past", TDFT_OP_DELETE, unterminatedLength},
      {"move no target", TDFT_OP_MOVE, Concat({U64(8), U64(0), Bytes(8)})},
      {"copy short", TDFT_OP_COPY, Bytes(23)},
      {"watch text past", TDFT_OP_NOTIFICATION, unterminatedLength},
      {"miscellanea without parameter", TDFT_OP_MISCELLANEA, Bytes()},
  };
  BYTE channel = 10;
  for (const auto& c : cases) {
    const tdft_test::RecordedPacket answer = Ask(c.opcode, channel, c.payload);
    EXPECT_EQ(answer.header.RpCode, TDFT_RPCODE_INVALID_PARAMETER) << c.what;
    EXPECT_EQ(answer.header.PayloadLength, 0u) << c.what;
    // The channel is free again: a good request on it is answered.
    EXPECT_EQ(RpCodeOf(TDFT_OP_QUERY_INFO, channel, U64(TDFT_INFO_COMPUTER_NAME)), TDFT_RPCODE_SUCCESS) << c.what;
    Cancel(channel);
    ++channel;
  }
  const tdft_test::RecordedPacket noPayload = Ask(TDFT_OP_NOTIFICATION, 40, Bytes());
  EXPECT_EQ(noPayload.header.RpCode, TDFT_RPCODE_UNEXPECTED);
}

TEST_F(TdftSlaveJobs, QueryInfoAnswersTextOrNotImplemented) {
  const tdft_test::RecordedPacket name = Ask(TDFT_OP_QUERY_INFO, 1, U64(TDFT_INFO_COMPUTER_NAME));
  EXPECT_EQ(name.header.RpCode, TDFT_RPCODE_SUCCESS);
  ASSERT_EQ(name.payload.size(), 8u + 16u);  // "TDHOST" and its NUL, rounded to 16 bytes
  USHORT length = 0;
  std::memcpy(&length, name.payload.data(), 2);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(name.payload.data() + 8)), u"TDHOST");
  for (const ULONGLONG selector : {0ull, 9ull, 256ull, 0x100000001ull - 1}) {
    const tdft_test::RecordedPacket answer = Ask(TDFT_OP_QUERY_INFO, 2, U64(selector));
    EXPECT_EQ(answer.header.RpCode, TDFT_RPCODE_NOT_IMPLEMENTED) << selector;
    EXPECT_EQ(answer.header.PayloadLength, 0u) << selector;
    Cancel(2);
  }
}

TEST_F(TdftSlaveJobs, FolderRequestsAnswerTheirRpCodes) {
  WriteHost(C("file"), "source");
  WriteHost(C("taken"), "taken");
  fs::create_directories(C("tree/inner"));
  WriteHost(C("tree/inner/locked"), "x");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\tree\\inner\\locked", FILE_ATTRIBUTE_READONLY));
  const struct {
    const char* what;
    BYTE opcode;
    Bytes payload;
    BYTE rpCode;
  } cases[] = {
      {"make", TDFT_OP_MAKE_FOLDER, MakeFolderRequest(u"C:\\made"), TDFT_RPCODE_SUCCESS},
      {"make existing", TDFT_OP_MAKE_FOLDER, MakeFolderRequest(u"C:\\made"), TDFT_RPCODE_ALREADY_EXISTS},
      {"move onto existing", TDFT_OP_MOVE, PairRequest(0, u"C:\\file", u"C:\\taken"), TDFT_RPCODE_TARGET_EXISTS},
      {"copy", TDFT_OP_COPY, PairRequest(8, u"C:\\file", u"D:\\copy"), TDFT_RPCODE_SUCCESS},
      {"move", TDFT_OP_MOVE, PairRequest(0, u"C:\\file", u"C:\\made\\moved"), TDFT_RPCODE_SUCCESS},
      {"delete tree", TDFT_OP_DELETE, DeleteRequest(u"C:\\tree", TDFT_DELETE_FOLDER), TDFT_RPCODE_SUCCESS},
      {"delete missing", TDFT_OP_DELETE, DeleteRequest(u"C:\\gone", 0), TDFT_RPCODE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RpCodeOf(c.opcode, 5, c.payload), c.rpCode) << c.what;
    Cancel(5);
  }
  EXPECT_EQ(ReadHost(C("taken")), "taken");
  EXPECT_EQ(ReadHost(D("copy")), "source");
  EXPECT_EQ(ReadHost(C("made/moved")), "source");
  EXPECT_FALSE(fs::exists(C("tree")));
}

TEST_F(TdftSlaveJobs, MiscellaneaJobRepliesAsOftenAsTheProgramAsks) {
  const tdft_test::RecordedPacket ack = Ask(TDFT_OP_MISCELLANEA, 7, U64(1));
  EXPECT_EQ(ack.header.RpCode, TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(ack.header.PayloadLength, 0u);
  ITdftMiscellaneaJob* misc = HeldMiscellaneaJob();
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(misc->LockRequest(), 1);

  const Bytes big(TDFT_MISC_REPLY_MAX_DATA, 0x5A);  // the most that arrives whole at any peer
  const struct {
    const void* data;
    ULONG size;
  } replies[] = {{nullptr, 0}, {"hello", 5}, {big.data(), static_cast<ULONG>(big.size())}, {"ab", 2}, {"x", 0}};
  for (const auto& r : replies) {
    const size_t before = m_link.Packets().size();
    ASSERT_EQ(misc->Reply(r.data, r.size), S_OK);
    ASSERT_TRUE(m_link.WaitFor(before + 1));
    const tdft_test::RecordedPacket sent = m_link.LastOn(7);
    EXPECT_EQ(sent.header.RpCode, TDFT_RPCODE_MORE);
    EXPECT_EQ(sent.header.Parameter, 0u);
    ASSERT_EQ(sent.payload.size(), r.size + 7u);
    ULONG length = ~0u;
    std::memcpy(&length, sent.payload.data(), 4);
    EXPECT_EQ(length, r.size);
    EXPECT_EQ(sent.payload[4] | sent.payload[5] | sent.payload[6], 0);
    if (r.size != 0) { EXPECT_EQ(std::memcmp(sent.payload.data() + 7, r.data, r.size), 0); }
    const ULONG payload = static_cast<ULONG>(sent.payload.size());
    EXPECT_LE(TDFT_HEADER_SIZE + payload + TdftPadLength(payload), TDFT_SMALLEST_RECEIVE_BUFFER);
  }
  // Data that the peer's receive buffer could not take whole is refused, not reported as sent.
  const size_t sent = m_link.PacketsOn(7).size();
  const Bytes tooBig(TDFT_MISC_REPLY_MAX_DATA + 1, 0x5A);
  EXPECT_EQ(misc->Reply(tooBig.data(), static_cast<ULONG>(tooBig.size())), E_INVALIDARG);
  EXPECT_EQ(misc->Reply("x", ~0u - 6), E_INVALIDARG);
  EXPECT_EQ(m_link.PacketsOn(7).size(), sent);
  misc->Release();
}

// A miscellanea job that the program still holds sends nothing once let go of: not after the
// peer's cancel, not into the peer's next exchange on the same channel, not after the link's
// connections went. The next exchange's own job replies.
TEST_F(TdftSlaveJobs, AMiscellaneaJobLetGoOfSendsNothing) {
  Ask(TDFT_OP_MISCELLANEA, 7, U64(1));
  ITdftMiscellaneaJob* cancelled = HeldMiscellaneaJob();
  ASSERT_NE(cancelled, nullptr);
  Cancel(7);
  EXPECT_EQ(cancelled->Reply("late", 4), E_FAIL);
  EXPECT_EQ(m_link.PacketsOn(7).size(), 1u);
  Ask(TDFT_OP_MISCELLANEA, 7, U64(2));
  EXPECT_EQ(cancelled->Reply("stale", 5), E_FAIL);
  EXPECT_EQ(m_link.PacketsOn(7).size(), 2u);

  ITdftMiscellaneaJob* current = HeldMiscellaneaJob();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->LockRequest(), 2);
  EXPECT_EQ(current->Reply("new", 3), S_OK);
  ASSERT_EQ(m_link.PacketsOn(7).size(), 3u);
  EXPECT_EQ(m_link.LastOn(7).payload.size(), 3u + TDFT_MISC_REPLY_HEAD);
  ITdftSlaveConnection* slave = nullptr;
  ASSERT_EQ(m_connection->QueryInterface(IID_ITdftSlaveConnection, reinterpret_cast<void**>(&slave)), S_OK);
  static_cast<CTdftSlaveConnection*>(slave)->ReleaseAllChannels();  // as the link does when it goes
  slave->Release();
  EXPECT_EQ(current->Reply("gone", 4), E_FAIL);
  EXPECT_EQ(m_link.PacketsOn(7).size(), 3u);
  current->Release();
  cancelled->Release();
}

// A job let go of while its thread waits for the transmitter sends nothing once it has it: not a
// listing's answer, not a copy-from's next chunk after its reply.
TEST_F(TdftSlaveJobs, AJobLetGoOfWhileWaitingToSendSendsNothing) {
  fs::create_directories(C("docs"));
  WriteHost(C("docs/a.txt"), "abc");
  const struct {
    const char* what;
    BYTE opcode;
    BYTE channel;
    Bytes payload;
    size_t sentFirst;  // the job's packets before its thread's first send
  } cases[] = {
      {"listing", TDFT_OP_ENUM, 20, PeerString(u"C:\\docs"), 0},
      {"copy-from", TDFT_OP_COPY_FROM, 21, Concat({U64(0), PeerString(u"C:\\docs\\a.txt")}), 1},
  };
  for (const auto& c : cases) {
    const LONG before = KQC_Unknown::LiveObjects();
    m_link.HoldSendsAfter(m_link.Packets().size() + c.sentFirst);
    Send(c.opcode, c.channel, c.payload);
    EXPECT_TRUE(m_link.WaitForHeldSender()) << c.what;
    Cancel(c.channel);
    m_link.OpenSends();
    EXPECT_TRUE(JobsGone(before)) << c.what;
    EXPECT_EQ(m_link.PacketsOn(c.channel).size(), c.sentFirst) << c.what;
  }
}

TEST_F(TdftSlaveJobs, WatchedFolderReportsCreateAndRenameAndStopsWhenReleased) {
  fs::create_directories(C("watched"));
  const LONG before = KQC_Unknown::LiveObjects();
  Send(TDFT_OP_NOTIFICATION, 8, PeerString(u"C:\\watched"));
  EXPECT_TRUE(m_link.PacketsOn(8).empty());  // accepted silently
  WriteHost(C("watched/new"), "x");
  ASSERT_TRUE(WaitForPacketsOn(8, 1));
  const size_t afterCreate = m_link.PacketsOn(8).size();
  fs::rename(C("watched/new"), C("watched/renamed"));
  ASSERT_TRUE(WaitForPacketsOn(8, afterCreate + 1));
  const auto packets = m_link.PacketsOn(8);
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].header.RpCode, TDFT_RPCODE_MORE);
    EXPECT_EQ(packets[i].header.PayloadLength, 0u);
    EXPECT_EQ(packets[i].header.Parameter, i);
  }
  Cancel(8);
  ASSERT_TRUE(JobsGone(before));
  const size_t final = m_link.PacketsOn(8).size();
  WriteHost(C("watched/after"), "x");
  EXPECT_EQ(RpCodeOf(TDFT_OP_QUERY_INFO, 9, U64(TDFT_INFO_COMPUTER_NAME)), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(m_link.PacketsOn(8).size(), final);

  EXPECT_EQ(RpCodeOf(TDFT_OP_NOTIFICATION, 10, PeerString(u"C:\\missing")), TDFT_RPCODE_NOT_FOUND);
}

// Volume broadcasts reach the library's window on its own thread; the job's thread reports them.
TEST_F(TdftSlaveJobs, VolumeWatchReportsEachDriveChangeUntilReleased) {
  tdft_test::LibraryThread library;
  const LONG before = KQC_Unknown::LiveObjects();
  Send(TDFT_OP_NOTIFICATION, 11, PeerString(u""));
  fs::create_directories(root_ / "stick");
  platform::win32::DriveMap::Mount(u'E', root_ / "stick", DRIVE_REMOVABLE);
  EXPECT_TRUE(WaitForPacketsOn(11, 1));
  platform::win32::DriveMap::Unmount(u'E');
  ASSERT_TRUE(WaitForPacketsOn(11, 2));
  const auto packets = m_link.PacketsOn(11);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].header.Parameter, 0u);
  EXPECT_EQ(packets[1].header.Parameter, 1u);
  EXPECT_EQ(packets[1].header.RpCode, TDFT_RPCODE_MORE);
  Cancel(11);
  ASSERT_TRUE(JobsGone(before));
  platform::win32::DriveMap::Mount(u'E', root_ / "stick", DRIVE_REMOVABLE);
  EXPECT_EQ(m_link.PacketsOn(11).size(), 2u);
}

// A released volume watcher that the program still holds (the job-begin event's object, or a
// snapshot) reports nothing more on its old channel, while a watcher still open reports the change.
TEST_F(TdftSlaveJobs, AReleasedVolumeWatcherStillHeldReportsNothing) {
  tdft_test::LibraryThread library;
  Send(TDFT_OP_NOTIFICATION, 11, PeerString(u""));
  ITdftJob* released = HeldJob<ITdftJob>(TDFT_OP_NOTIFICATION, IID_ITdftJob);
  ASSERT_NE(released, nullptr);
  Send(TDFT_OP_NOTIFICATION, 12, PeerString(u""));
  Cancel(11);
  fs::create_directories(root_ / "stick");
  platform::win32::DriveMap::Mount(u'E', root_ / "stick", DRIVE_REMOVABLE);
  EXPECT_TRUE(WaitForPacketsOn(12, 1));
  platform::win32::DriveMap::Unmount(u'E');
  EXPECT_TRUE(WaitForPacketsOn(12, 2));
  EXPECT_TRUE(m_link.PacketsOn(11).empty());
  released->Release();
  Cancel(12);  // the library's unload waits for the watcher's thread
}

// The window calls back under its callback lock: a volume change returns at once while another
// job holds the transmitter (a listing of several pieces, a send held up by the peer), and is
// reported once the transmitter is free.
TEST_F(TdftSlaveJobs, AVolumeChangeNeverHoldsUpTheLibraryWindow) {
  tdft_test::LibraryThread library;
  Send(TDFT_OP_NOTIFICATION, 11, PeerString(u""));
  IKQ_WindowCallback* watcher = HeldJob<IKQ_WindowCallback>(TDFT_OP_NOTIFICATION, IID_IKQ_WindowCallback);
  ASSERT_NE(watcher, nullptr);
  DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
  m_link.Lock();
  std::promise<void> answered;
  std::thread window([&] {
    watcher->OnMessage(nullptr, nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    answered.set_value();
  });
  const bool returned = answered.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  m_link.Unlock();
  window.join();
  EXPECT_TRUE(returned) << "the window's callback waited for the transmitter";
  EXPECT_TRUE(WaitForPacketsOn(11, 1));
  watcher->Release();
  Cancel(11);  // the library's unload waits for the watcher's thread
}

}  // namespace
