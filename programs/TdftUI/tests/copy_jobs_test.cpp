// The copy jobs over a scripted peer whose files live on D:: what lands where, the replace
// questions, hostile paths from the peer, paths too long to keep, and every wait ending at link
// loss with its session cancelled and released once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/TdftUI/copy_from_remote_job.h"
#include "programs/TdftUI/copy_paths.h"
#include "programs/TdftUI/copy_to_remote_job.h"
#include "programs/TdftUI/remote_file_copy.h"
#include "programs/TdftUI/tests/fake_copy_host.h"
#include "programs/TdftUI/tests/scripted_copy_peer.h"
#include "testkit/temp_drives.h"

namespace {

using tdftui_testing::CopyAnswer;
using tdftui_testing::FakeCopyHost;
using tdftui_testing::ScriptedCopyPeer;

tVQFT_FileObject Item(const std::u16string& base, const std::u16string& relative, ULONG attributes, ULONG top,
                      ULONGLONG size = 10) {
  tVQFT_FileObject item{};
  item.size = size;
  item.attributes = attributes;
  item.topLevel = top;
  std::copy(base.begin(), base.end(), item.baseFolder);
  std::copy(relative.begin(), relative.end(), item.relativePath);
  return item;
}

class CopyJobsTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    for (HANDLE* event : {&context_.done, &context_.interrupt}) *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    context_.linkLost = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::filesystem::create_directories(C("target"));
    std::filesystem::create_directories(D("peer/tree/inner"));
  }
  void TearDown() override {
    for (HANDLE event : {context_.done, context_.interrupt, context_.linkLost}) CloseHandle(event);
    EXPECT_EQ(peer_.LiveSessions(), 0);
    EXPECT_FALSE(host_.HoldsProgress());
    TempDrives::TearDown();
  }

  ScriptedCopyPeer peer_;
  FakeCopyHost host_{&peer_};
  CopyWaitContext context_;
};

TEST(CopyPathsTest, RelativePathsFromThePeerJoinOnlyWhenEveryComponentIsPlain) {
  struct Case {
    const char16_t* relative;
    bool plain;
  } cases[] = {
      {u"a.txt", true},      {u"dir\\", true},        {u"dir\\sub\\f.bin", true}, {u"", false},
      {u"..\\x", false},     {u"a\\..\\..\\x", false}, {u"\\x", false},          {u"C:\\x", false},
      {u"\\\\srv\\s", false}, {u"a\\\\b", false},      {u".\\a", false},         {u"a/b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainRelativePath(c.relative), c.plain) << std::string(c.relative, c.relative + 12);
    CString joined;
    EXPECT_EQ(JoinLocalPath(u"C:\\t", c.relative, &joined), c.plain);
  }
  CString joined;
  ASSERT_TRUE(JoinLocalPath(u"C:\\t\\", u"a", &joined));
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(joined)), u"C:\\t\\a");
  // 259 characters are kept whole; one more is refused, never cut.
  const CString base = u"C:\\t";
  EXPECT_TRUE(JoinLocalPath(base, CString(std::u16string(259 - 5, u'n').c_str()), &joined));
  EXPECT_EQ(joined.GetLength(), 259);
  EXPECT_FALSE(JoinLocalPath(base, CString(std::u16string(259 - 4, u'n').c_str()), &joined));
}

TEST_F(CopyJobsTest, ATreeFromThePeerLandsInTheTargetAndHostilePathsWriteNothingOutsideIt) {
  WriteHost(D("peer/tree/a.txt"), "alpha");
  WriteHost(D("peer/tree/inner/b.bin"), std::string(5000, 'b'));
  WriteHost(D("peer/x"), "outside");
  const std::vector<tVQFT_FileObject> items = {
      Item(u"D:\\peer\\", u"tree\\", FILE_ATTRIBUTE_DIRECTORY, 1),
      Item(u"D:\\peer\\", u"tree\\a.txt", 0, 0),
      Item(u"D:\\peer\\", u"tree\\inner\\", FILE_ATTRIBUTE_DIRECTORY, 0),
      Item(u"D:\\peer\\", u"tree\\inner\\b.bin", 0, 0, 5000),
      Item(u"D:\\peer\\tree\\", u"..\\x", 0, 1),
      Item(u"D:\\peer\\", u"C:\\x", 0, 1),
      Item(u"D:\\peer\\", u"tree\\..\\..\\x", 0, 0),
  };
  const CopyFromRemoteOutcome outcome = RunCopyFromRemoteJob(host_, context_, items, u"C:\\target");
  EXPECT_EQ(outcome.copiedFiles, 2);
  EXPECT_EQ(outcome.skippedPaths, 3);
  EXPECT_EQ(ReadHost(C("target/tree/a.txt")), "alpha");
  EXPECT_EQ(ReadHost(C("target/tree/inner/b.bin")), std::string(5000, 'b'));
  EXPECT_FALSE(std::filesystem::exists(C("x")));
  EXPECT_FALSE(std::filesystem::exists(root_ / "x"));
  EXPECT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.progressDialogs, 0);
}

TEST_F(CopyJobsTest, AnEmptyTargetCopiesAndDeletesNothing) {
  WriteHost(C("~[ ].tmp"), "keep");
  const std::vector<tVQFT_FileObject> items = {Item(u"D:\\peer\\", u"a", 0, 1)};
  EXPECT_EQ(RunCopyFromRemoteJob(host_, context_, items, u"").copiedFiles, 0);
  EXPECT_TRUE(peer_.Requested().empty());
  EXPECT_TRUE(std::filesystem::exists(C("~[ ].tmp")));
}

TEST_F(CopyJobsTest, ReplaceQuestionsFromThePeerAskPerTopLevelItem) {
  for (const char* name : {"one", "two", "three"}) WriteHost(D(std::string("peer/") + name), name);
  WriteHost(C("target/one"), "old");
  WriteHost(C("target/two"), "old");
  WriteHost(C("target/three"), "old");
  const std::vector<tVQFT_FileObject> items = {Item(u"D:\\peer\\", u"one", 0, 1), Item(u"D:\\peer\\", u"two", 0, 1),
                                               Item(u"D:\\peer\\", u"three", 0, 1)};
  host_.choices = {kReplaceNo, kReplaceAll};
  RunCopyFromRemoteJob(host_, context_, items, u"C:\\target");
  EXPECT_EQ(host_.questions.size(), 2u);  // Replace All stops asking
  EXPECT_EQ(ReadHost(C("target/one")), "old");
  EXPECT_EQ(ReadHost(C("target/two")), "two");
  EXPECT_EQ(ReadHost(C("target/three")), "three");
}

TEST_F(CopyJobsTest, DroppedFilesAndFoldersReachTheRemoteFolderAndAListedNameIsAsked) {
  std::filesystem::create_directories(C("drop/folder/empty"));
  std::filesystem::create_directories(C("drop/folder/deep"));
  WriteHost(C("drop/folder/deep/f.txt"), "deep");
  WriteHost(C("drop/file.txt"), "file");
  WriteHost(C("drop/listed.txt"), "new");
  WriteHost(D("peer/listed.txt"), "old");
  host_.choices = {kReplaceNo};
  RunCopyToRemoteJob(host_, context_, {u"C:\\drop\\folder", u"C:\\drop\\listed.txt", u"C:\\drop\\file.txt"},
                     u"D:\\peer\\", {u"..", u"listed.txt"});
  EXPECT_EQ(ReadHost(D("peer/folder/deep/f.txt")), "deep");
  EXPECT_TRUE(std::filesystem::is_directory(D("peer/folder/empty")));
  EXPECT_EQ(ReadHost(D("peer/file.txt")), "file");
  EXPECT_EQ(ReadHost(D("peer/listed.txt")), "old");
  ASSERT_EQ(host_.questions.size(), 1u);
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(host_.questions[0])), u"overwrite D:\\peer\\listed.txt?");

  // Cancel ends the job: nothing after it is copied.
  host_.choices = {kReplaceCancel};
  RunCopyToRemoteJob(host_, context_, {u"C:\\drop\\listed.txt", u"C:\\drop\\file.txt"}, u"D:\\peer\\",
                     {u"listed.txt"});
  EXPECT_EQ(peer_.Requested().back(), u"D:\\peer\\file.txt");  // from the first job only
  EXPECT_EQ(host_.progressDialogs, 0);
}

// The progress dialog's Cancel sets the interrupt at once; its cancel flag comes later, by a posted
// message. Wherever in a dropped tree the interrupt breaks a file, nothing after it is copied, in
// its folder or around it.
TEST_F(CopyJobsTest, ACancelInsideADroppedTreeStopsTheWholeTreeBeforeItsFlagIsSeen) {
  std::filesystem::create_directories(C("drop/tree/inner"));
  const std::vector<std::string> files = {"tree/a.txt", "tree/inner/b.txt", "tree/inner/c.txt", "tree/z.txt"};
  for (const std::string& file : files) WriteHost(C("drop/" + file), file);
  WriteHost(C("drop/after.txt"), "after");
  CopyAnswer interrupted;
  interrupted.kind = CopyAnswer::kNever;
  interrupted.onInvoke = [this] { SetEvent(context_.interrupt); };
  for (const char16_t* remote : {u"D:\\peer\\tree\\a.txt", u"D:\\peer\\tree\\inner\\b.txt",
                                 u"D:\\peer\\tree\\inner\\c.txt", u"D:\\peer\\tree\\z.txt"})
    peer_.Answer(remote, interrupted);
  RunCopyToRemoteJob(host_, context_, {u"C:\\drop\\tree", u"C:\\drop\\after.txt"}, u"D:\\peer\\", {u".."});
  int fileCopies = 0;
  for (const std::u16string& requested : peer_.Requested()) fileCopies += requested.find(u".txt") != std::u16string::npos;
  EXPECT_EQ(fileCopies, 1) << "the interrupted file only";
  EXPECT_EQ(peer_.Cancels(), 1);
  EXPECT_EQ(host_.progressDialogs, 0);
}

// The Cancel's flag comes by a posted message: one the window handles after its job has ended
// does not cancel the next job.
TEST_F(CopyJobsTest, AnEarlierJobsCancelHandledLateLeavesTheNextJobWhole) {
  WriteHost(C("drop.txt"), "to the peer");
  WriteHost(D("peer/from.txt"), "from the peer");
  host_.cancelled = true;
  RunCopyToRemoteJob(host_, context_, {u"C:\\drop.txt"}, u"D:\\peer\\", {u".."});
  EXPECT_EQ(ReadHost(D("peer/drop.txt")), "to the peer");
  host_.cancelled = true;
  EXPECT_EQ(RunCopyFromRemoteJob(host_, context_, {Item(u"D:\\peer\\", u"from.txt", 0, 1)}, u"C:\\target").copiedFiles, 1);
  EXPECT_EQ(ReadHost(C("target/from.txt")), "from the peer");
}

TEST_F(CopyJobsTest, PathsLongerThan259AreRefusedWithoutASession) {
  WriteHost(C("drop.txt"), "x");
  const CString remote = CString(u"D:\\") + CString(std::u16string(257, u'r').c_str());
  EXPECT_EQ(remote.GetLength(), 260);
  EXPECT_FALSE(CopyToRemote(host_, context_, u"C:\\drop.txt", remote));
  EXPECT_FALSE(CopyFromRemote(host_, remote, u"C:\\drop.txt", context_, false));
  EXPECT_TRUE(peer_.Requested().empty());
}

TEST_F(CopyJobsTest, EveryWaitEndsAtLinkLossWithItsSessionCancelledAndReleased) {
  WriteHost(C("drop/f.txt"), "x");
  std::filesystem::create_directories(C("drop/dir"));
  WriteHost(D("peer/big"), std::string(4096, 'g'));
  auto loseLink = [this] { SetEvent(context_.linkLost); };
  struct Case {
    const char* what;
    std::u16string remote;
    bool progressPending;
    std::function<BOOL()> copy;
  } cases[] = {
      {"copy to", u"D:\\peer\\f.txt", false, [&] { return CopyToRemote(host_, context_, u"C:\\drop\\f.txt", u"D:\\peer\\f.txt"); }},
      {"make folder", u"D:\\peer\\dir", false,
       [&] { return CopyFolderToRemote(host_, context_, u"dir", u"D:\\peer\\", u"C:\\drop\\dir\\"); }},
      {"copy from", u"D:\\peer\\big", false, [&] { return CopyFromRemote(host_, u"D:\\peer\\big", u"C:\\big", context_, false); }},
      {"progress", u"D:\\peer\\big", true, [&] { return CopyFromRemote(host_, u"D:\\peer\\big", u"C:\\big", context_, true); }},
  };
  int cancels = 0;
  for (const Case& c : cases) {
    ResetEvent(context_.linkLost);
    CopyAnswer never;
    never.kind = CopyAnswer::kNever;
    never.progressPending = c.progressPending;
    never.onInvoke = loseLink;
    peer_.Answer(c.remote, never);
    EXPECT_FALSE(c.copy()) << c.what;
    EXPECT_EQ(peer_.Cancels(), ++cancels) << c.what;
    EXPECT_EQ(peer_.LiveSessions(), 0) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(C("big")));
}

// The window interrupts every wait when the link goes, so a wait may find both events set: that
// is the link's loss, not the user's Cancel.
TEST_F(CopyJobsTest, AWaitBrokenByTheLinksLossSaysSoThoughTheInterruptCameWithIt) {
  ITdftSession* session = nullptr;
  ASSERT_EQ(peer_.CreateCopyToSession(&session, u"C:\\f", u"D:\\peer\\f", 3), S_OK);
  struct Case {
    bool interrupt, linkLost;
    CopyWaitResult expected;
  } cases[] = {{true, true, CopyWaitResult::kLinkLost},
               {false, true, CopyWaitResult::kLinkLost},
               {true, false, CopyWaitResult::kInterrupted}};
  for (const Case& c : cases) {
    ResetEvent(context_.linkLost);
    if (c.interrupt) SetEvent(context_.interrupt);
    if (c.linkLost) SetEvent(context_.linkLost);
    EXPECT_EQ(WaitForCopySession(session, context_, 1000), c.expected) << c.interrupt << c.linkLost;
  }
  session->Release();
}

TEST_F(CopyJobsTest, AFetchDuringACopyFromJobHasItsOwnEventsAndBothFilesArrive) {
  WriteHost(D("peer/job.bin"), std::string(3000, 'j'));
  WriteHost(D("peer/open.txt"), "opened");
  CopyWaitContext fetch;
  fetch.kind = kCopyContextOpenAfterCopy;
  fetch.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  fetch.interrupt = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  fetch.linkLost = context_.linkLost;
  BOOL fetched = FALSE;
  CopyAnswer duringJob;
  duringJob.onInvoke = [&] { fetched = CopyFromRemote(host_, u"D:\\peer\\open.txt", u"C:\\open.txt", fetch, false); };
  peer_.Answer(u"D:\\peer\\job.bin", duringJob);
  const std::vector<tVQFT_FileObject> items = {Item(u"D:\\peer\\", u"job.bin", 0, 1, 3000)};
  EXPECT_EQ(RunCopyFromRemoteJob(host_, context_, items, u"C:\\target").copiedFiles, 1);
  EXPECT_TRUE(fetched);
  EXPECT_EQ(ReadHost(C("target/job.bin")), std::string(3000, 'j'));
  EXPECT_EQ(ReadHost(C("open.txt")), "opened");
  CloseHandle(fetch.done);
  CloseHandle(fetch.interrupt);
}

TEST_F(CopyJobsTest, AnErrorAnswerWakesTheWaiterAndLeavesTheBusyFlagWithItsClaimer) {
  CCopyBusyFlag busy;
  ASSERT_TRUE(busy.TryClaim());
  CopyAnswer refused;
  refused.kind = CopyAnswer::kError;
  refused.rpCode = 133;
  peer_.Answer(u"D:\\peer\\gone", refused);
  EXPECT_FALSE(CopyFromRemote(host_, u"D:\\peer\\gone", u"C:\\gone", context_, false));
  EXPECT_EQ(peer_.Cancels(), 0);
  // A second job still finds the first one's claim.
  EXPECT_FALSE(busy.TryClaim());
  busy.Release();
  EXPECT_TRUE(busy.TryClaim());
}

}  // namespace
