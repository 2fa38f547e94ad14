// Copy jobs cut short while a large file is on its way, each way, over the file-transfer
// library's own two ends in one process (this computer's master connection on C:, the peer's
// slave connection on D:): the user's Cancel, the sending side's failure (its file shrank) and
// link loss. However a copy ends early, neither computer keeps a file under the copy's name or a
// temporary file beside it, the source stays, and the job lets go of its progress.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "lib/tdftapix/tdft_copy_file.h"
#include "lib/tdftapix/tdft_packet.h"
#include "lib/tdftapix/tests/session_test_pair.h"
#include "programs/TdftUI/copy_from_remote_job.h"
#include "programs/TdftUI/copy_to_remote_job.h"
#include "programs/TdftUI/tests/fake_copy_host.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using tdftui_testing::FakeCopyHost;

// The cut comes after the first chunk. A sender reads one chunk ahead of the one it sends, so
// while the second chunk is held the third may already be read: a source shrunk then fails the
// fourth.
constexpr ULONGLONG kLargeBytes = 4ull * TDFT_CHUNK_SIZE;

enum class Direction { kToPeer, kFromPeer };
enum class Cut { kCancel, kSourceShrinks, kLinkLost };

const char* NameOf(Direction direction) { return direction == Direction::kToPeer ? "to the peer" : "from the peer"; }
const char* NameOf(Cut cut) {
  switch (cut) {
    case Cut::kCancel: return "Cancel";
    case Cut::kSourceShrinks: return "the source shrank";
    case Cut::kLinkLost: return "link loss";
  }
  return "";
}

std::string NamesIn(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename().string() + ";";
  return names;
}

ULONGLONG SizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

class CopyCutShortTest : public platform::win32::testing::TempDrives,
                         public ::testing::WithParamInterface<std::tuple<Direction, Cut>> {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    for (HANDLE* event : {&context_.done, &context_.interrupt}) *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    context_.linkLost = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    fs::create_directories(C("source"));
    fs::create_directories(C("target"));
    fs::create_directories(D("peer"));
    pair_ = std::make_unique<tdft_test::SessionTestPair>();
    // The window's session-end handling: a copy with a wait context wakes its waiter.
    pair_->master.inEvent = [](ULONG event, IUnknown* object) {
      ITdftSession* session = nullptr;
      if (event != TDFT_EVENT_SESSION_DONE ||
          FAILED(object->QueryInterface(IID_ITdftSession, reinterpret_cast<void**>(&session))))
        return;
      SignalCopyWaiter(session);
      session->Release();
    };
    host_ = std::make_unique<FakeCopyHost>(pair_->connection);
    host_->onProgressEnded = [this] {
      waitEnded_ = true;
      pair_->pulse.Bump();
    };
  }
  void TearDown() override {
    host_.reset();
    pair_.reset();
    for (HANDLE event : {context_.done, context_.interrupt, context_.linkLost}) CloseHandle(event);
    TempDrives::TearDown();
  }

  // The job of `direction` for the one large file, on a thread of its own as the window runs it.
  std::thread StartJob(Direction direction) {
    if (direction == Direction::kToPeer) {
      return std::thread(
          [this] { RunCopyToRemoteJob(*host_, context_, {u"C:\\source\\large.bin"}, u"D:\\peer\\", {u".."}); });
    }
    tVQFT_FileObject item{};
    item.size = kLargeBytes;
    item.topLevel = 1;
    std::u16string base = u"D:\\peer\\", relative = u"large.bin";
    std::copy(base.begin(), base.end(), item.baseFolder);
    std::copy(relative.begin(), relative.end(), item.relativePath);
    return std::thread([this, item] { copied_ = RunCopyFromRemoteJob(*host_, context_, {item}, u"C:\\target").copiedFiles; });
  }

  // The sending end stops in its second chunk's send, once the first has reached the receiver.
  void HoldTheSecondChunk(Direction direction) {
    tdft_test::PairEnd& sender = direction == Direction::kToPeer ? pair_->master : pair_->slave;
    const BYTE opcode = direction == Direction::kToPeer ? TDFT_OP_COPY_TO : (TDFT_OP_COPY_FROM | TDFT_OP_RESPONSE);
    // Chunks to the peer are numbered from 0, the peer's data answers from 1 (after its reply).
    const ULONG second = direction == Direction::kToPeer ? 1 : 2;
    sender.GateSends([this, opcode, second](const TDFT_PACKET_HEADER& header) {
      const bool held = header.OperationCode == opcode && header.PayloadLength == TDFT_CHUNK_SIZE &&
                        (header.Parameter & 0xFFFFFFFF) == second;
      if (held) held_ = true;
      return held;
    });
  }

  void MakeTheCut(Direction direction, Cut cut) {
    tdft_test::PairEnd& sender = direction == Direction::kToPeer ? pair_->master : pair_->slave;
    switch (cut) {
      case Cut::kCancel:
        // The progress dialog's Cancel; the copy's wait ends with its session cancelled before
        // the sender goes on.
        SetEvent(context_.interrupt);
        EXPECT_TRUE(pair_->WaitUntil([&] { return waitEnded_.load(); }));
        sender.OpenGate();
        break;
      case Cut::kSourceShrinks:
        fs::resize_file(direction == Direction::kToPeer ? C("source/large.bin") : D("peer/large.bin"), TDFT_CHUNK_SIZE);
        sender.OpenGate();
        break;
      case Cut::kLinkLost:
        // Nothing more crosses; each computer's link lets go of its sessions and jobs, and the
        // window interrupts every wait.
        pair_->master.FailSends(E_FAIL);
        pair_->slave.FailSends(E_FAIL);
        sender.OpenGate();
        static_cast<CTdftConnection*>(pair_->masterReceiver)->ReleaseAllChannels();
        static_cast<CTdftSlaveConnection*>(pair_->peer)->ReleaseAllChannels();
        SetEvent(context_.interrupt);
        SetEvent(context_.linkLost);
        break;
    }
  }

  std::unique_ptr<tdft_test::SessionTestPair> pair_;
  std::unique_ptr<FakeCopyHost> host_;
  CopyWaitContext context_;
  std::atomic<bool> held_{false};
  std::atomic<bool> waitEnded_{false};
  int copied_ = -1;
};

TEST_P(CopyCutShortTest, LeavesNoFileUnderTheCopysNameAndNoPartFileOnEitherSide) {
  const auto [direction, cut] = GetParam();
  const fs::path source = direction == Direction::kToPeer ? C("source/large.bin") : D("peer/large.bin");
  const fs::path arriving = direction == Direction::kToPeer ? D("peer/large.bin") : C("target/large.bin");
  WriteHost(source, std::string(kLargeBytes, 'L'));
  HoldTheSecondChunk(direction);
  std::thread job = StartJob(direction);
  ASSERT_TRUE(pair_->WaitUntil([&] { return held_.load() && SizeOf(arriving) >= TDFT_CHUNK_SIZE; }))
      << "the first chunk never arrived";
  MakeTheCut(direction, cut);
  job.join();
  ASSERT_TRUE(pair_->WaitUntil([&] { return pair_->PeerJobs() == 0; }));
  pair_->slave.WaitForQuiet();
  pair_->master.WaitForQuiet();
  EXPECT_EQ(NamesIn(arriving.parent_path()), "") << "no file under the copy's name, no part file beside it";
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(host_->progressDialogs, 0);
  EXPECT_FALSE(host_->HoldsProgress());
  if (direction == Direction::kFromPeer) {
    EXPECT_EQ(copied_, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EachWayEachEnd, CopyCutShortTest,
                         ::testing::Combine(::testing::Values(Direction::kToPeer, Direction::kFromPeer),
                                            ::testing::Values(Cut::kCancel, Cut::kSourceShrinks, Cut::kLinkLost)),
                         [](const ::testing::TestParamInfo<std::tuple<Direction, Cut>>& info) {
                           std::string name = std::string(NameOf(std::get<0>(info.param))) + "_" +
                                              NameOf(std::get<1>(info.param));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
