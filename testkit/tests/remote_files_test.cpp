// The file client against a live peer: two links over TCP on loopback in this process, the
// client's link asking and the listener's serving, both on this computer's drives. Each request
// comes back with the peer's RpCode and its results, and the drives show what the peer did.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>

#include "lib/tdftapix/tdft_copy_file.h"
#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tdft_tree_delete.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "testkit/library_thread.h"
#include "testkit/live_objects.h"
#include "testkit/loopback_port.h"
#include "testkit/remote_files.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using tdft_test::CopyOutcome;
using tdft_test::LinkEventWaiter;
using tdft_test::RemoteEntry;
using tdft_test::RemoteFiles;
using tdft_test::RemoteOutcome;
using tdft_test::RemoteVolume;

// The client link's events: recorded for the file client. Armed, the callback holds the link's
// dispatcher in the next session end, after recording it, until the test lets it go on.
class ClientEvents {
 public:
  static void Callback(ULONGLONG user, ULONG event, IUnknown* object) {
    auto* self = reinterpret_cast<ClientEvents*>(user);
    LinkEventWaiter::Callback(reinterpret_cast<ULONGLONG>(&self->waiter), event, object);
    if (event == TDFT_EVENT_SESSION_DONE && self->armed.exchange(false)) self->goOn.get_future().wait();
  }
  TDFT_LINK_PARAMS TcpParams(USHORT port) {
    TDFT_LINK_PARAMS params = waiter.TcpParams(0, port);
    params.NotifyTarget = reinterpret_cast<ULONGLONG>(&ClientEvents::Callback);
    params.NotifyValue = reinterpret_cast<ULONGLONG>(this);
    return params;
  }

  LinkEventWaiter waiter;
  std::atomic<bool> armed{false};
  std::promise<void> goOn;
};

class TdftRemoteFiles : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    const USHORT port = kq_test::FreePort();
    const TDFT_LINK_PARAMS listenerParams = m_listenerEvents.TcpParams(1, port);
    const TDFT_LINK_PARAMS clientParams = m_clientEvents.TcpParams(port);
    ASSERT_EQ(CreateTdftLinkV2(&m_listener, nullptr, &listenerParams), S_OK);
    ASSERT_EQ(m_listener->Start(), S_OK);
    ASSERT_EQ(CreateTdftLinkV2(&m_client, nullptr, &clientParams), S_OK);
    ASSERT_TRUE(kq_test::UntilListening([&] { return m_client->Start() == S_OK; }));
    ASSERT_TRUE(m_clientEvents.waiter.WaitFor(TDFT_EVENT_LINK_UP));
    ASSERT_TRUE(m_listenerEvents.WaitFor(TDFT_EVENT_LINK_UP));
    m_files = std::make_unique<RemoteFiles>(m_client, m_clientEvents.waiter);
    ASSERT_TRUE(m_files->Connected());
  }
  void TearDown() override {
    m_files.reset();
    if (m_client != nullptr) m_client->Release();
    if (m_listener != nullptr) m_listener->Release();
    EXPECT_TRUE(kq_test::UntilLiveObjectsAtMost(1));  // the library's window
    TempDrives::TearDown();
  }

  static std::vector<std::u16string> Names(const std::vector<RemoteEntry>& entries) {
    std::vector<std::u16string> names;
    for (const RemoteEntry& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  tdft_test::LibraryThread m_library;
  LinkEventWaiter m_listenerEvents;
  ClientEvents m_clientEvents;
  ITdftLink* m_listener = nullptr;
  ITdftLink* m_client = nullptr;
  std::unique_ptr<RemoteFiles> m_files;
};

TEST_F(TdftRemoteFiles, ListsAFolderWithEachEntrysRecordAndThePeersDrives) {
  fs::create_directories(C("top/inner"));
  WriteHost(C("top/five"), "12345");
  WriteHost(C("top/.hidden"), "54321");
  std::vector<RemoteEntry> entries;
  ASSERT_TRUE(m_files->ListFolder(u"C:\\top", entries).Succeeded());
  ASSERT_EQ(Names(entries), (std::vector<std::u16string>{u".hidden", u"five", u"inner"}));
  for (const RemoteEntry& entry : entries) {
    const bool folder = entry.name == u"inner";
    EXPECT_EQ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, folder);
    if (!folder) { EXPECT_EQ(entry.size, 5u); }
    EXPECT_NE(entry.lastWriteTime.wYear, 0);
  }
  const RemoteOutcome missing = m_files->ListFolder(u"C:\\absent", entries);
  EXPECT_EQ(missing.hr, S_OK);
  EXPECT_EQ(missing.rpCode, TDFT_RPCODE_NOT_FOUND);
  EXPECT_TRUE(entries.empty());
  std::vector<RemoteVolume> volumes;
  ASSERT_TRUE(m_files->ListVolumes(volumes).Succeeded());
  std::vector<std::u16string> roots;
  for (const RemoteVolume& volume : volumes) roots.push_back(volume.root);
  EXPECT_EQ(roots, (std::vector<std::u16string>{u"C:\\", u"D:\\"}));
  EXPECT_EQ(volumes[0].info.Attributes, FILE_ATTRIBUTE_DEVICE);
}

// Requests in order on one tree; each answers the peer's RpCode and leaves the drive as it says:
// what the step made is there, what it took away is gone.
TEST_F(TdftRemoteFiles, ChangesThePeersFoldersAndAnswersItsRpCodes) {
  WriteHost(C("file"), "content");
  const struct {
    const char* what;
    std::function<RemoteOutcome(RemoteFiles&)> request;
    BYTE rpCode;
    const char* present;
    const char* absent;
  } steps[] = {
      {"make", [](RemoteFiles& f) { return f.MakeFolder(u"C:\\made"); }, TDFT_RPCODE_SUCCESS, "made", nullptr},
      {"make again", [](RemoteFiles& f) { return f.MakeFolder(u"C:\\made"); }, TDFT_RPCODE_ALREADY_EXISTS, "made",
       nullptr},
      {"make inside", [](RemoteFiles& f) { return f.MakeFolder(u"C:\\made\\inner"); }, TDFT_RPCODE_SUCCESS,
       "made/inner", nullptr},
      {"copy a file in", [](RemoteFiles& f) { return f.Copy(u"C:\\file", u"C:\\made\\inner\\copy"); },
       TDFT_RPCODE_SUCCESS, "made/inner/copy", nullptr},
      {"move the folder", [](RemoteFiles& f) { return f.Move(u"C:\\made", u"C:\\moved"); }, TDFT_RPCODE_SUCCESS,
       "moved/inner/copy", "made"},
      {"move a missing one", [](RemoteFiles& f) { return f.Move(u"C:\\made", u"C:\\again"); },
       TDFT_RPCODE_NOT_FOUND, "moved", "again"},
      {"delete the tree", [](RemoteFiles& f) { return f.Delete(u"C:\\moved", TDFT_DELETE_FOLDER); },
       TDFT_RPCODE_SUCCESS, "file", "moved"},
      {"delete it again", [](RemoteFiles& f) { return f.Delete(u"C:\\moved", TDFT_DELETE_FOLDER); },
       TDFT_RPCODE_FAIL, "file", "moved"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const RemoteOutcome outcome = step.request(*m_files);
    EXPECT_EQ(outcome.hr, S_OK);
    EXPECT_EQ(outcome.rpCode, step.rpCode);
    EXPECT_TRUE(fs::exists(C(step.present)));
    if (step.absent != nullptr) { EXPECT_FALSE(fs::exists(C(step.absent))); }
  }
  EXPECT_EQ(ReadHost(C("file")), "content");
}

// Sizes around the 4 MiB chunk, to the peer and back: every byte arrives and the byte count is
// the file's.
TEST_F(TdftRemoteFiles, CopiesFilesToThePeerAndBackCountingTheirBytes) {
  for (const size_t size : {size_t{0}, size_t{TDFT_CHUNK_SIZE} + 1}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
    WriteHost(C("source"), bytes);
    const CopyOutcome to = m_files->CopyTo(u"C:\\source", u"D:\\sent", TDFT_COPY_OVERWRITE);
    EXPECT_TRUE(to.Succeeded()) << std::hex << to.hr << " " << int{to.rpCode};
    EXPECT_EQ(to.bytes, size);
    const CopyOutcome from = m_files->CopyFrom(u"D:\\sent", u"C:\\back", TDFT_COPY_OVERWRITE);
    EXPECT_TRUE(from.Succeeded()) << std::hex << from.hr << " " << int{from.rpCode};
    EXPECT_EQ(from.bytes, size);
    EXPECT_TRUE(ReadHost(C("back")) == bytes);
  }
  const CopyOutcome missing = m_files->CopyFrom(u"D:\\absent", u"C:\\nothing", 0);
  EXPECT_EQ(missing.rpCode, TDFT_RPCODE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(C("nothing")));
}

// A program that lets go of its link as soon as it hears its request end, while the link's
// dispatcher is still in that event under the master connection's lock: the link ends after the
// connection has left its lock, never under it (the connection would be destroyed mid-call), and
// everything of it is gone by the end of the test.
TEST_F(TdftRemoteFiles, ALinkLetGoOfWhileItTellsOfARequestsEndEndsAfterTheConnectionLeftItsLock) {
  m_clientEvents.armed = true;
  EXPECT_TRUE(m_files->MakeFolder(u"C:\\made").Succeeded());
  m_files.reset();
  m_client->Release();
  m_client = nullptr;
  m_clientEvents.goOn.set_value();
}

}  // namespace
