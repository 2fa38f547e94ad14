// The copy jobs as the peer reaches them: copy-from and copy-to requests and data packets into the
// slave connection, the answers and data out of the link's transmitter, files on the drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/tdftapix/tdft_copy_file.h"
#include "lib/tdftapix/tdft_copy_request.h"
#include "lib/tdftapix/tdft_enum_list.h"
#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tdft_slave_connection.h"
#include "lib/tdftapix/tests/job_test_link.h"
#include "lib/tdftapix/tests/transport_test_support.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

constexpr BYTE kSlaveIndex = 2;

Bytes PatternBytes(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
  return bytes;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A path as the peer writes it: the TDFT_STRING byte length and the text with its NUL, padded.
void PutPath(Bytes& payload, size_t lengthAt, const std::u16string& path) {
  const USHORT length = static_cast<USHORT>(TdftNameBytes(path.size()));
  std::memcpy(payload.data() + lengthAt, &length, sizeof(length));
  const size_t text = payload.size();
  payload.resize(text + length, 0);
  std::memcpy(payload.data() + text, path.data(), path.size() * 2);
}

Bytes CopyFromRequest(const std::u16string& path, ULONGLONG limit = 0) {
  Bytes payload(16, 0);
  std::memcpy(payload.data(), &limit, sizeof(limit));
  PutPath(payload, 8, path);
  return payload;
}

Bytes CopyToRequest(const TDFT_FILE_INFO& info, ULONG option, const std::u16string& path, const Bytes& first = {}) {
  Bytes payload(sizeof(TDFT_COPY_TO_REQUEST), 0);
  TDFT_COPY_TO_REQUEST head = {};
  head.Info = info;
  head.Option = option;
  std::memcpy(payload.data(), &head, sizeof(head));
  PutPath(payload, offsetof(TDFT_COPY_TO_REQUEST, PathLength), path);
  payload.insert(payload.end(), first.begin(), first.end());
  return payload;
}

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time = {};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  return time;
}

TDFT_FILE_INFO SourceInfo(ULONGLONG size, ULONG attributes) {
  TDFT_FILE_INFO info = {};
  info.ValidFlags = TDFT_FI_ATTRIBUTES | TDFT_FI_SIZE | TDFT_FI_CREATION_TIME | TDFT_FI_WRITE_TIME;
  info.Attributes = attributes;
  info.Size = size;
  info.CreationTime = Time(2019, 2, 3, 4, 5, 6);
  info.LastWriteTime = Time(2021, 7, 8, 9, 10, 11);
  return info;
}

void ExpectSameTime(const SYSTEMTIME& a, const SYSTEMTIME& b, const char* what) {
  EXPECT_EQ(std::vector<WORD>({a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond}),
            std::vector<WORD>({b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond}))
      << what;
}

// The local times of a file, as a sender puts them into its record.
void FileTimes(const std::u16string& path, SYSTEMTIME& creation, SYSTEMTIME& written) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME c{}, w{};
  ASSERT_TRUE(GetFileTime(file, &c, nullptr, &w));
  CloseHandle(file);
  ASSERT_TRUE(TdftLocalSystemTime(c, creation));
  ASSERT_TRUE(TdftLocalSystemTime(w, written));
}

class TdftSlaveCopyJobs : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    ASSERT_EQ(CTdftSlaveConnection::Create(&m_connection, nullptr, &m_link, kSlaveIndex), S_OK);
    ASSERT_EQ(m_connection->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&m_receiver)), S_OK);
  }
  void TearDown() override {
    m_receiver->Release();
    m_connection->Release();
    TempDrives::TearDown();
  }

  void Send(BYTE opcode, BYTE channel, const Bytes& payload, ULONGLONG parameter = 0, BYTE rpCode = 0) {
    TDFT_PACKET_HEADER header = tdft_test::Header(kSlaveIndex, opcode, static_cast<ULONG>(payload.size()), parameter);
    header.Channel = channel;
    header.RpCode = rpCode;
    m_receiver->Receive(&header, payload.empty() ? nullptr : payload.data(), header.PayloadLength, nullptr, 0);
  }
  void Cancel(BYTE channel) { Send(TDFT_OP_CANCEL, channel, {}); }

  // The packets of a channel once `count` of them were sent.
  // The tests send on one channel at a time, so the others are quiet meanwhile.
  std::vector<tdft_test::RecordedPacket> WaitOn(BYTE channel, size_t count) {
    size_t others = 0;
    for (const tdft_test::RecordedPacket& packet : m_link.Packets()) others += packet.header.Channel != channel;
    m_link.WaitFor(others + count);
    return m_link.PacketsOn(channel);
  }
  BYTE LastRpCode(BYTE channel, size_t count) {
    const auto packets = WaitOn(channel, count);
    EXPECT_EQ(packets.size(), count);
    return packets.empty() ? 0xFF : packets.back().header.RpCode;
  }

  // Sends `data` as a master's copy-to does: chunks numbered from 0, the last with RpCode 3; an
  // empty file as the end marker alone.
  void SendChunks(BYTE channel, const Bytes& data) {
    const ULONG chunk = TdftChunkSizeFor(data.size());
    ULONGLONG parameter = 0;
    for (size_t at = 0; at < data.size(); at += chunk, ++parameter) {
      const Bytes piece(data.begin() + at, data.begin() + std::min(data.size(), at + chunk));
      Send(TDFT_OP_COPY_TO, channel, piece, parameter, at + chunk >= data.size() ? TDFT_RPCODE_LAST_CHUNK : 0);
    }
    if (data.empty()) Send(TDFT_OP_COPY_TO, channel, {}, 0, TDFT_RPCODE_LAST_CHUNK);
  }

  // No file is left in the folder but `expected`.
  std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  tdft_test::JobTestLink m_link;
  ITdftConnection* m_connection = nullptr;
  ITdftReceiver* m_receiver = nullptr;
};

TEST_F(TdftSlaveCopyJobs, CopyFromSendsTheReplyAndTheDataNumberedFromOne) {
  const struct {
    ULONGLONG fileSize;
    ULONGLONG limit;
    ULONGLONG sent;
    ULONG chunks;
  } cases[] = {
      {0, 0, 0, 0},
      {0x3FFFFF, 0, 0x3FFFFF, 1},
      {0x400000, 0, 0x400000, 1},
      {0x400001, 0, 0x400001, 2},
      {0x400001, 5, 5, 1},           // a limit below the size
      {10, 0x400001, 10, 1},         // a limit above it
  };
  BYTE channel = 1;
  for (const auto& c : cases) {
    const Bytes content = PatternBytes(c.fileSize);
    WriteHost(C("source"), Text(content));
    ASSERT_TRUE(SetFileAttributesW(u"C:\\source", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    SYSTEMTIME creation{}, written{};
    FileTimes(u"C:\\source", creation, written);

    Send(TDFT_OP_COPY_FROM, channel, CopyFromRequest(u"C:\\source", c.limit));
    const auto packets = WaitOn(channel, 1 + c.chunks);
    ASSERT_EQ(packets.size(), 1u + c.chunks) << c.fileSize;
    const tdft_test::RecordedPacket& reply = packets[0];
    EXPECT_EQ(reply.header.OperationCode, TDFT_OP_COPY_FROM | TDFT_OP_RESPONSE);
    EXPECT_EQ(reply.header.RpCode, TDFT_RPCODE_SUCCESS);
    EXPECT_EQ(reply.header.Parameter, 0u);
    ASSERT_EQ(reply.payload.size(), sizeof(TDFT_COPY_FROM_REPLY));
    TDFT_COPY_FROM_REPLY record;
    std::memcpy(&record, reply.payload.data(), sizeof(record));
    EXPECT_EQ(record.ChunkCount, c.chunks) << c.fileSize;
    EXPECT_EQ(record.Info.Size, c.sent) << c.fileSize;
    EXPECT_EQ(record.Info.ValidFlags, TDFT_FI_ATTRIBUTES | TDFT_FI_SIZE | TDFT_FI_CREATION_TIME | TDFT_FI_WRITE_TIME);
    EXPECT_EQ(record.Info.Attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ExpectSameTime(record.Info.CreationTime, creation, "creation");
    ExpectSameTime(record.Info.LastWriteTime, written, "last write");

    Bytes received;
    for (size_t i = 1; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].header.Parameter, i);
      EXPECT_EQ(packets[i].header.RpCode, TDFT_RPCODE_SUCCESS);
      received.insert(received.end(), packets[i].payload.begin(), packets[i].payload.end());
    }
    EXPECT_TRUE(received == Bytes(content.begin(), content.begin() + c.sent)) << c.fileSize;
    Cancel(channel);
    ++channel;
  }
}

TEST_F(TdftSlaveCopyJobs, CopyFromRefusesWhatItCannotSend) {
  fs::create_directories(C("folder"));
  Bytes pastPayload = CopyFromRequest(u"C:\\x");
  pastPayload[8] = 0x40;
  const struct {
    const char* what;
    Bytes payload;
    BYTE rpCode;
  } cases[] = {
      {"missing", CopyFromRequest(u"C:\\missing"), TDFT_RPCODE_NOT_FOUND},
      {"short", Bytes(15), TDFT_RPCODE_INVALID_PARAMETER},
      {"no path", Bytes(16), TDFT_RPCODE_INVALID_PARAMETER},
      {"path past the payload", pastPayload, TDFT_RPCODE_INVALID_PARAMETER},
  };
  BYTE channel = 20;
  for (const auto& c : cases) {
    Send(TDFT_OP_COPY_FROM, channel, c.payload);
    EXPECT_EQ(LastRpCode(channel, 1), c.rpCode) << c.what;
    ++channel;
  }
}

TEST_F(TdftSlaveCopyJobs, CopyToWritesTheFileWithTimesAndAttributes) {
  const struct {
    ULONGLONG size;
    size_t inRequest;  // bytes carried by the request itself
    ULONG attributes;
  } cases[] = {
      {0, 0, FILE_ATTRIBUTE_READONLY}, {0x3FFFFF, 0, FILE_ATTRIBUTE_HIDDEN},  {0x400000, 0, FILE_ATTRIBUTE_ARCHIVE},
      {0x400001, 0, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM}, {12, 12, FILE_ATTRIBUTE_ARCHIVE},
  };
  BYTE channel = 30;
  for (const auto& c : cases) {
    const std::string name = "target" + std::to_string(channel);
    const std::u16string path = u"D:\\" + std::u16string(name.begin(), name.end());
    const Bytes content = PatternBytes(c.size);
    const TDFT_FILE_INFO info = SourceInfo(c.size, c.attributes);
    Send(TDFT_OP_COPY_TO, channel, CopyToRequest(info, 0, path, Bytes(content.begin(), content.begin() + c.inRequest)));
    ASSERT_EQ(LastRpCode(channel, 1), TDFT_RPCODE_SUCCESS) << c.size;
    if (c.inRequest == 0) {
      SendChunks(channel, content);
    } else {
      Send(TDFT_OP_COPY_TO, channel, {}, 0, TDFT_RPCODE_LAST_CHUNK);
    }
    const auto packets = WaitOn(channel, 2);
    ASSERT_EQ(packets.size(), 2u) << c.size;
    EXPECT_EQ(packets[1].header.RpCode, TDFT_RPCODE_SUCCESS) << c.size;
    EXPECT_EQ(packets[1].header.Parameter, c.size > TDFT_CHUNK_SIZE ? 1u : 0u) << c.size;
    EXPECT_EQ(packets[1].header.PayloadLength, 0u);
    Cancel(channel);

    EXPECT_TRUE(ReadHost(D(name)) == Text(content)) << c.size;
    EXPECT_EQ(GetFileAttributesW(path.c_str()), c.attributes) << c.size;
    SYSTEMTIME creation{}, written{};
    FileTimes(path, creation, written);
    ExpectSameTime(creation, info.CreationTime, "creation");
    ExpectSameTime(written, info.LastWriteTime, "last write");
    ++channel;
  }
  EXPECT_EQ(Entries(D("")).size(), std::size(cases));
}

TEST_F(TdftSlaveCopyJobs, CopyToOntoAnExistingFileReplacesItOnlyWhenAllowed) {
  const struct {
    const char* what;
    ULONG option;
    ULONG existingAttributes;
    BYTE rpCode;
  } cases[] = {
      {"no option", 0, FILE_ATTRIBUTE_READONLY, TDFT_RPCODE_FAIL},
      {"force alone", TDFT_COPY_FORCE, FILE_ATTRIBUTE_HIDDEN, TDFT_RPCODE_FAIL},
      {"overwrite", TDFT_COPY_OVERWRITE, FILE_ATTRIBUTE_HIDDEN, TDFT_RPCODE_SUCCESS},
      {"overwrite and force, read-only", TDFT_COPY_OVERWRITE | TDFT_COPY_FORCE, FILE_ATTRIBUTE_READONLY,
       TDFT_RPCODE_SUCCESS},
  };
  BYTE channel = 40;
  const Bytes content = PatternBytes(100);
  for (const auto& c : cases) {
    WriteHost(D("taken"), "original");
    ASSERT_TRUE(SetFileAttributesW(u"D:\\taken", c.existingAttributes));
    Send(TDFT_OP_COPY_TO, channel, CopyToRequest(SourceInfo(content.size(), FILE_ATTRIBUTE_ARCHIVE), c.option, u"D:\\taken"));
    ASSERT_EQ(LastRpCode(channel, 1), c.rpCode) << c.what;
    if (c.rpCode == TDFT_RPCODE_SUCCESS) {
      SendChunks(channel, content);
      EXPECT_EQ(LastRpCode(channel, 2), TDFT_RPCODE_SUCCESS) << c.what;
      Cancel(channel);
    }
    const bool replaced = c.rpCode == TDFT_RPCODE_SUCCESS;
    EXPECT_EQ(ReadHost(D("taken")), replaced ? Text(content) : "original") << c.what;
    EXPECT_EQ(GetFileAttributesW(u"D:\\taken"), replaced ? FILE_ATTRIBUTE_ARCHIVE : c.existingAttributes) << c.what;
    EXPECT_EQ(Entries(D("")), std::vector<std::string>{"taken"}) << c.what;
    SetFileAttributesW(u"D:\\taken", 0);
    ++channel;
  }

  // An existing file that another handle holds is a sharing violation, answered at once.
  HANDLE held = CreateFileW(u"D:\\taken", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Send(TDFT_OP_COPY_TO, channel, CopyToRequest(SourceInfo(1, 0), TDFT_COPY_OVERWRITE | TDFT_COPY_FORCE, u"D:\\taken"));
  EXPECT_EQ(LastRpCode(channel, 1), TDFT_RPCODE_SHARING_VIOLATION);
  CloseHandle(held);
  EXPECT_EQ(Entries(D("")), std::vector<std::string>{"taken"});
}

// Each way a copy-to can go wrong after its start, onto a new file and onto one it would replace:
// the new file is gone, the replaced one is as it was, no temporary file is left behind, and the
// channel's later packets are ignored.
TEST_F(TdftSlaveCopyJobs, AFailedOrCancelledCopyToLeavesNothingButTheOriginal) {
  const Bytes content = PatternBytes(0x400001);
  const Bytes firstChunk(content.begin(), content.begin() + TDFT_CHUNK_SIZE);
  const struct {
    const char* what;
    std::vector<std::pair<Bytes, BYTE>> packets;  // data, RpCode
    BYTE answer;                                  // 0: none, the channel cancelled
  } cases[] = {
      {"cancel midway", {{firstChunk, 0}}, 0},
      {"beyond the size", {{firstChunk, 0}, {Bytes(2, 1), 0}}, TDFT_RPCODE_BUFFER_OVERFLOW},
      {"beyond the size in the last", {{firstChunk, 0}, {Bytes(2, 1), TDFT_RPCODE_LAST_CHUNK}},
       TDFT_RPCODE_BUFFER_OVERFLOW},
      {"the sender failed", {{firstChunk, 0}, {{}, TDFT_RPCODE_FAIL}}, TDFT_RPCODE_FAIL},
      {"ended early", {{firstChunk, 0}, {{}, TDFT_RPCODE_LAST_CHUNK}}, TDFT_RPCODE_ABORT},
  };
  const std::string longFolder = std::string(120, 'f') + "/" + std::string(120, 'g');
  fs::create_directories(D(longFolder));
  fs::create_directories(D("short"));
  const std::u16string longPath = u"D:\\" + std::u16string(120, u'f') + u"\\" + std::u16string(120, u'g') + u"\\new";
  BYTE channel = 50;
  for (const bool existing : {false, true}) {
    for (const bool deep : {false, true}) {
      for (const auto& c : cases) {
        const std::string where = std::string(c.what) + (existing ? ", existing" : ", new") + (deep ? ", long path" : "");
        const fs::path host = deep ? D(longFolder + "/new") : D("short/file");
        if (existing) WriteHost(host, "original");
        Send(TDFT_OP_COPY_TO, channel,
             CopyToRequest(SourceInfo(content.size(), 0), TDFT_COPY_OVERWRITE, deep ? longPath : u"D:\\short\\file"));
        ASSERT_EQ(LastRpCode(channel, 1), TDFT_RPCODE_SUCCESS) << where;
        ULONGLONG parameter = 0;
        for (const auto& [data, rpCode] : c.packets) Send(TDFT_OP_COPY_TO, channel, data, parameter++, rpCode);
        if (c.answer != 0) {
          EXPECT_EQ(LastRpCode(channel, 2), c.answer) << where;
          Send(TDFT_OP_COPY_TO, channel, Bytes(1, 1), parameter++, TDFT_RPCODE_LAST_CHUNK);  // ignored
        }
        Cancel(channel);
        EXPECT_EQ(m_link.PacketsOn(channel).size(), c.answer != 0 ? 2u : 1u) << where;
        const std::vector<std::string> left = Entries(host.parent_path());
        if (existing) {
          EXPECT_EQ(ReadHost(host), "original") << where;
          EXPECT_EQ(left, std::vector<std::string>{host.filename().string()}) << where;
          fs::remove(host);
        } else {
          EXPECT_TRUE(left.empty()) << where;
        }
        ++channel;
      }
    }
  }
}

TEST_F(TdftSlaveCopyJobs, MalformedCopyToRequestsAreRefusedWithoutAFile) {
  Bytes pathPastPayload = CopyToRequest(SourceInfo(0, 0), 0, u"D:\\x");
  pathPastPayload[offsetof(TDFT_COPY_TO_REQUEST, PathLength)] = 0x40;
  Bytes unterminated(sizeof(TDFT_COPY_TO_REQUEST), 0);
  const std::u16string name = u"D:\\ab";  // its 10 bytes fill the field and the payload, no NUL
  unterminated[offsetof(TDFT_COPY_TO_REQUEST, PathLength)] = 10;
  unterminated.resize(unterminated.size() + 10);
  std::memcpy(unterminated.data() + sizeof(TDFT_COPY_TO_REQUEST), name.data(), 10);
  const struct {
    const char* what;
    Bytes payload;
    BYTE rpCode;
  } cases[] = {
      {"short", Bytes(311), TDFT_RPCODE_INVALID_PARAMETER},
      {"no path", Bytes(312), TDFT_RPCODE_INVALID_PARAMETER},
      {"path past the payload", pathPastPayload, TDFT_RPCODE_INVALID_PARAMETER},
      {"more first data than announced", CopyToRequest(SourceInfo(1, 0), 0, u"D:\\y", Bytes(2)),
       TDFT_RPCODE_BUFFER_OVERFLOW},
  };
  BYTE channel = 80;
  for (const auto& c : cases) {
    Send(TDFT_OP_COPY_TO, channel, c.payload);
    EXPECT_EQ(LastRpCode(channel, 1), c.rpCode) << c.what;
    Cancel(channel);
    ++channel;
  }
  EXPECT_TRUE(Entries(D("")).empty());

  // A path that fills its field without a NUL names exactly the characters in the field.
  Send(TDFT_OP_COPY_TO, channel, unterminated);
  ASSERT_EQ(LastRpCode(channel, 1), TDFT_RPCODE_SUCCESS);
  Send(TDFT_OP_COPY_TO, channel, {}, 0, TDFT_RPCODE_LAST_CHUNK);
  EXPECT_EQ(LastRpCode(channel, 2), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(Entries(D("")), std::vector<std::string>{"ab"});
}

}  // namespace
