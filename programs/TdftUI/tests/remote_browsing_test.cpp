// The main window's browsing rules that stand apart from any window: the history behind Prev and
// Next, the parent-path rule, and reading the peer's answers, hostile ones included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "programs/TdftUI/path_history.h"
#include "programs/TdftUI/remote_entries.h"
#include "programs/TdftUI/remote_tree_listing.h"
#include "programs/TdftUI/tests/listing_builder.h"
#include "programs/TdftUI/tests/scripted_master_connection.h"
#include "tdft_enum_list.h"
#include "tdft_packet.h"
#include "testkit/condition_poll.h"

namespace {

std::u16string Text(const CString& text) { return std::u16string(static_cast<LPCWSTR>(text)); }

CString Folder(int i) { return CString((u"C:\\f" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\\").c_str()); }

TEST(PathHistoryTest, EleventhFolderDropsTheOldestAndTheIndexPointsAtTheNewest) {
  CPathHistory history;
  for (int i = 0; i < 11; ++i) history.Add(Folder(i), FALSE);
  EXPECT_EQ(history.GetCount(), 10);
  EXPECT_EQ(history.GetIndex(), 9);
  EXPECT_EQ(Text(history.GetAt(0)), Text(Folder(1)));
  EXPECT_EQ(Text(history.GetAt(9)), Text(Folder(10)));
}

TEST(PathHistoryTest, BackTwiceThenAppendKeepsTheRestAndATruncatingAddCutsAfterTheCurrent) {
  CPathHistory history;
  for (int i = 0; i < 4; ++i) history.Add(Folder(i), FALSE);
  EXPECT_EQ(Text(history.Prev()), Text(Folder(2)));
  EXPECT_EQ(Text(history.Prev()), Text(Folder(1)));
  // A double-click appends: nothing is cut, the index moves on by one.
  EXPECT_EQ(history.Add(Folder(7), FALSE), 5);
  EXPECT_EQ(history.GetIndex(), 2);
  EXPECT_EQ(Text(history.GetAt(4)), Text(Folder(7)));
  // The desktop and drive-list commands cut the entries after the current one first.
  history.Prev();
  EXPECT_EQ(history.Add(u"", TRUE), 3);
  EXPECT_EQ(history.GetIndex(), 2);
  EXPECT_EQ(Text(history.GetAt(0)), Text(Folder(0)));
  EXPECT_EQ(Text(history.GetAt(1)), Text(Folder(1)));
  EXPECT_EQ(Text(history.GetAt(2)), u"");
}

TEST(PathHistoryTest, PrevAtTheOldestAndNextAtTheNewestReReadTheSameEntry) {
  CPathHistory empty;
  EXPECT_EQ(Text(empty.Prev()), u"");  // the drive list
  EXPECT_EQ(Text(empty.Next()), u"");
  CPathHistory history;
  history.Add(Folder(0), FALSE);
  history.Add(Folder(1), FALSE);
  EXPECT_EQ(Text(history.Next()), Text(Folder(1)));
  EXPECT_EQ(history.GetIndex(), 1);
  history.Prev();
  EXPECT_EQ(Text(history.Prev()), Text(Folder(0)));
  EXPECT_EQ(history.GetIndex(), 0);
}

TEST(PathHistoryTest, RemoveIgnoresCaseAndRemoveLastLeavesTheIndexPastTheEnd) {
  CPathHistory history;
  for (int i = 0; i < 3; ++i) history.Add(Folder(i), FALSE);
  EXPECT_FALSE(history.Remove(u"C:\\nowhere\\"));
  EXPECT_EQ(history.GetIndex(), 2);
  EXPECT_TRUE(history.Remove(u"c:\\FB\\"));
  EXPECT_EQ(history.GetCount(), 2);
  EXPECT_EQ(history.GetIndex(), 0);
  EXPECT_EQ(history.RemoveLast(), 1);
  EXPECT_EQ(history.GetIndex(), 1);
  EXPECT_EQ(Text(history.GetAt(history.GetIndex())), Text(Folder(0)));  // reads clamp
  EXPECT_EQ(history.RemoveLast(), 0);
  EXPECT_EQ(history.RemoveLast(), 0);  // an empty history stays empty
  EXPECT_EQ(Text(history.GetAt(0)), u"");
}

TEST(PathHistoryTest, ParentPathAndTrailingBackslashes) {
  struct Case {
    const char16_t* path;
    int backslashes;
    const char16_t* parent;
  };
  const Case cases[] = {
      {u"C:\\a\\b\\", 2, u"C:\\a\\"},
      {u"C:\\a\\", 2, u"C:\\"},
      // A drive root (a failed listing of it) leaves the drive list, not a one-character path.
      {u"C:\\", 1, u""},
      {u"\\", 0, u""},
      {u"", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    EXPECT_EQ(CountTrailingBackslashes(c.path), c.backslashes);
    EXPECT_EQ(Text(GetParentPath(c.path)), c.parent);
  }
}

TEST(RemoteEntriesTest, OnlyPlainNamesAndDriveRootsPass) {
  const std::u16string longest(259, u'n'), tooLong(260, u'n');
  struct Case {
    std::u16string name;
    bool plain;
    bool driveRoot;
  };
  const Case cases[] = {
      {u"report.txt", true, false}, {longest, true, false}, {u"C:\\", false, true}, {u"z:\\", false, true},
      {u"", false, false},          {u".", false, false},    {u"..", false, false},  {u"a\\b", false, false},
      {u"a/b", false, false},       {u"x|3;", false, false}, {u"C:y", false, false}, {tooLong, false, false},
      {u"a\tb", false, false},      {u"a?b", false, false},  {u"C:\\x", false, false}, {u"1:\\", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(IsPlainRemoteName(c.name.c_str(), c.name.size()), c.plain);
    EXPECT_EQ(IsDriveRootName(c.name.c_str(), c.name.size()), c.driveRoot);
  }
}

using tdftui_testing::ListingBuilder;

std::vector<std::u16string> NamesRead(const std::vector<BYTE>& list) {
  std::vector<std::u16string> names;
  // The library's block holds exactly the list; a copy of that size lets the sanitizer see any
  // read past it.
  auto block = std::make_unique<BYTE[]>(list.size());
  std::memcpy(block.get(), list.data(), list.size());
  const size_t taken = ReadEnumList(block.get(), [&](const tVQFT_Entity2& entity) {
    names.push_back(entity.name);
    EXPECT_EQ(entity.name[entity.nameBytes / 2 - 1], 0);
  });
  EXPECT_EQ(taken, names.size());
  return names;
}

TEST(RemoteEntriesTest, AListingIsReadEntryByEntryWithItsRecords) {
  std::vector<tVQFT_Entity2> read;
  const auto list = ListingBuilder().Entry(u"docs", FILE_ATTRIBUTE_DIRECTORY).Entry(u"a.txt", 0x20, 1234).Build();
  EXPECT_EQ(ReadEnumList(list.data(), [&](const tVQFT_Entity2& entity) { read.push_back(entity); }), 2u);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(std::u16string(read[0].name), u"docs");
  EXPECT_EQ(read[0].info.Attributes, static_cast<ULONG>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(std::u16string(read[1].name), u"a.txt");
  EXPECT_EQ(read[1].info.Size, 1234u);
  EXPECT_EQ(read[1].nameBytes, 16);
}

TEST(RemoteEntriesTest, AMalformedEntryEndsTheWalkAndKeepsTheRowsBeforeIt) {
  const std::vector<BYTE> unterminated(520, 'a');
  const std::vector<BYTE> eight(8, 'b');
  struct Case {
    const char* what;
    std::vector<BYTE> list;
  };
  const Case cases[] = {
      {"name length 0", ListingBuilder().Entry(u"kept").Raw(eight, 0).Entry(u"after").Build()},
      {"odd name length", ListingBuilder().Entry(u"kept").Raw(eight, 7).Entry(u"after").Build()},
      {"name length 0xFFFF", ListingBuilder().Entry(u"kept").Raw(eight, 0xFFFF).Entry(u"after").Build()},
      {"name past the list", ListingBuilder().Entry(u"kept").Raw(eight, 16).Build()},
      {"name of 522 bytes", ListingBuilder().Entry(u"kept").Raw(std::vector<BYTE>(522, 0), 522).Entry(u"after").Build()},
      {"name of 300 characters", ListingBuilder().Entry(u"kept").Entry(std::u16string(300, u'l')).Entry(u"after").Build()},
      {"no terminator inside", ListingBuilder().Entry(u"kept").Raw(unterminated, 520).Entry(u"after").Build()},
      {"more entries claimed than sent", ListingBuilder().Entry(u"kept").ClaimEntries(5).Build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NamesRead(c.list), std::vector<std::u16string>{u"kept"});
  }
}

TEST(RemoteEntriesTest, NamesThatAreNoPlainNameAreLeftOutAndTheWalkGoesOn) {
  const auto list = ListingBuilder()
                        .Entry(u"..")
                        .Entry(u"a\\b")
                        .Entry(u"x|3;")
                        .Entry(u"C:y")
                        .Entry(u".")
                        .Entry(u"C:\\", FILE_ATTRIBUTE_NORMAL)
                        .Entry(u"D:\\", FILE_ATTRIBUTE_DEVICE)
                        .Entry(u"E:data", FILE_ATTRIBUTE_DEVICE)
                        .Entry(u"good")
                        .Build();
  EXPECT_EQ(NamesRead(list), (std::vector<std::u16string>{u"D:\\", u"good"}));
}

// An information answer behind its response header, as GetResponseData hands it out.
std::vector<BYTE> InfoAnswer(USHORT statedBytes, const std::u16string& text, ULONG payloadLength) {
  std::vector<BYTE> block(TDFT_HEADER_SIZE + payloadLength, 0);
  TDFT_PACKET_HEADER header{};
  header.PayloadLength = payloadLength;
  std::memcpy(block.data(), &header, sizeof(header));
  std::memcpy(block.data() + TDFT_HEADER_SIZE, &statedBytes, sizeof(statedBytes));
  const size_t fits = std::min<size_t>(text.size() * 2, payloadLength > 8 ? payloadLength - 8 : 0);
  std::memcpy(block.data() + TDFT_HEADER_SIZE + 8, text.data(), fits);
  return block;
}

TEST(RemoteEntriesTest, AnInformationTextIsReadWithinItsPayloadAndItsStatedLength) {
  struct Case {
    const char* what;
    std::vector<BYTE> block;
    std::u16string text;
  };
  const Case cases[] = {
      {"terminated", InfoAnswer(12, std::u16string(u"PEER\0\0", 6), 20), u"PEER"},
      {"no terminator, stated length", InfoAnswer(8, u"DESKTOPX", 24), u"DESK"},
      {"stated past the payload", InfoAnswer(0xFFFF, u"ABCDEF", 14), u"ABC"},
      {"payload shorter than its head", InfoAnswer(8, u"", 4), u""},
      {"empty", InfoAnswer(0, u"", 8), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto copy = std::make_unique<BYTE[]>(c.block.size());
    std::memcpy(copy.get(), c.block.data(), c.block.size());
    EXPECT_EQ(Text(ReadCountedText(copy.get() + TDFT_HEADER_SIZE)), c.text);
  }
  WCHAR label[64];
  std::fill(std::begin(label), std::end(label), u'L');
  EXPECT_EQ(Text(BoundedText(label, 64)), std::u16string(64, u'L'));  // an unterminated volume label
}

TEST(RemoteEntriesTest, SpeedValuesAndRelativePathsThatFit) {
  const std::pair<const char16_t*, double> speeds[] = {
      {u"3.0", 3.0}, {u"2.0", 2.0}, {u"1.1", 1.1}, {u"1000", 100.0}, {u"UNK 7", 0.0}, {u"", 0.0}};
  for (const auto& [text, value] : speeds) EXPECT_DOUBLE_EQ(SpeedValue(text), value);

  CString joined;
  const CString relative((std::u16string(200, u'r') + u"\\").c_str());
  EXPECT_TRUE(JoinRelativePath(relative, CString(std::u16string(57, u'n').c_str()), true, &joined));
  EXPECT_EQ(joined.GetLength(), 259);
  EXPECT_FALSE(JoinRelativePath(relative, CString(std::u16string(58, u'n').c_str()), true, &joined));
  EXPECT_EQ(joined.GetLength(), 259);  // untouched
  EXPECT_TRUE(JoinRelativePath(u"", u"f.txt", false, &joined));
  EXPECT_EQ(Text(joined), u"f.txt");
}

using tdftui_testing::FolderAnswer;
using tdftui_testing::ScriptedMasterConnection;

FolderAnswer ListOf(const ListingBuilder& builder) { return {FolderAnswer::kList, builder.Build(), 0}; }

// The answered event and the interrupt of one tree listing, closed at the end.
struct TreeWait {
  TreeWait() : answered(CreateEventW(nullptr, FALSE, FALSE, nullptr)), interrupt(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~TreeWait() {
    CloseHandle(answered);
    CloseHandle(interrupt);
  }
  HANDLE answered;
  HANDLE interrupt;
};

constexpr DWORD kGenerousMs = 600000;

std::vector<std::u16string> RelativePaths(const std::vector<tVQFT_FileObject>& objects) {
  std::vector<std::u16string> paths;
  for (const tVQFT_FileObject& object : objects) paths.emplace_back(object.relativePath);
  return paths;
}

TEST(RemoteTreeListingTest, CollectsFoldersBeforeWhatTheyHoldAndLeavesOutDevicesAndHostileNames) {
  ScriptedMasterConnection master;
  master.Answer(u"C:\\top", ListOf(ListingBuilder()
                                       .Entry(u"sub", FILE_ATTRIBUTE_DIRECTORY)
                                       .Entry(u"..", FILE_ATTRIBUTE_DIRECTORY)
                                       .Entry(u"a\\b", FILE_ATTRIBUTE_DIRECTORY)
                                       .Entry(u"D:\\", FILE_ATTRIBUTE_DEVICE)
                                       .Entry(u"a.txt", FILE_ATTRIBUTE_ARCHIVE, 7)));
  master.Answer(u"C:\\top\\sub", ListOf(ListingBuilder().Entry(u"b.txt", FILE_ATTRIBUTE_ARCHIVE, 9)));
  TreeWait wait;
  CRemoteTreeListing listing(&master, &wait.answered, wait.interrupt, kGenerousMs);
  std::vector<tVQFT_FileObject> objects;
  EXPECT_EQ(listing.Collect(&objects, u"top\\", u"C:\\"), TreeListingResult::kDone);
  EXPECT_EQ(RelativePaths(objects), (std::vector<std::u16string>{u"top\\sub\\", u"top\\sub\\b.txt", u"top\\a.txt"}));
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(std::u16string(objects[1].baseFolder), u"C:\\");
  EXPECT_EQ(objects[1].size, 9u);
  EXPECT_EQ(objects[1].topLevel, 0u);
  EXPECT_EQ(master.Requested(), (std::vector<std::u16string>{u"C:\\top", u"C:\\top\\sub"}));
  EXPECT_EQ(master.LiveSessions(), 0);
}

TEST(RemoteTreeListingTest, EveryWaitEndsAndEverySessionIsReleasedOnce) {
  struct Case {
    const char* what;
    FolderAnswer answer;
    bool interrupt;
    DWORD timeoutMs;
    TreeListingResult result;
    BYTE rpCode;
  };
  const Case cases[] = {
      {"an error without data", {FolderAnswer::kError, {}, 138}, false, kGenerousMs, TreeListingResult::kFolderFailed, 138},
      {"a listing that never ends, link lost", {FolderAnswer::kNever, {}, 0}, true, kGenerousMs,
       TreeListingResult::kInterrupted, 0},
      {"a listing that never ends", {FolderAnswer::kNever, {}, 0}, false, 0, TreeListingResult::kTimedOut, 0},
      {"a wake without an answer", {FolderAnswer::kWakeOnly, {}, 0}, false, 0, TreeListingResult::kTimedOut, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMasterConnection master;
    master.AnswerOthers(c.answer);
    TreeWait wait;
    if (c.interrupt) SetEvent(wait.interrupt);
    CRemoteTreeListing listing(&master, &wait.answered, wait.interrupt, c.timeoutMs);
    std::vector<tVQFT_FileObject> objects;
    EXPECT_EQ(listing.Collect(&objects, u"f\\", u"C:\\"), c.result);
    EXPECT_EQ(listing.RpCode(), c.rpCode);
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(master.LiveSessions(), 0);
  }
}

TEST(RemoteTreeListingTest, AFolderLoopOnThePeerEndsWhenThePathWouldNoLongerFit) {
  ScriptedMasterConnection master;
  // Every folder holds itself again, as a junction loop does.
  master.AnswerOthers(ListOf(ListingBuilder().Entry(u"loop", FILE_ATTRIBUTE_DIRECTORY)));
  TreeWait wait;
  CRemoteTreeListing listing(&master, &wait.answered, wait.interrupt, kGenerousMs);
  std::vector<tVQFT_FileObject> objects;
  EXPECT_EQ(listing.Collect(&objects, u"loop\\", u"C:\\"), TreeListingResult::kFolderFailed);
  EXPECT_EQ(listing.RpCode(), 142);
  ASSERT_FALSE(objects.empty());
  for (const tVQFT_FileObject& object : objects) EXPECT_LE(std::u16string(object.relativePath).size(), 259u);
  EXPECT_EQ(master.LiveSessions(), 0);
}

// A window of the listing's thread that notes which thread ran its WM_USER.
std::atomic<DWORD> g_servedOn{0};
LRESULT CALLBACK NotingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    g_servedOn = GetCurrentThreadId();
    return 5;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
HWND MakeNotingWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = NotingProc;
  wc.lpszClassName = u"TreeListingNotingWindow";
  RegisterClassW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

TEST(RemoteTreeListingTest, AMessageSentWhileTheListingWaitsIsServedAndPostedOnesWait) {
  ScriptedMasterConnection master;
  master.Answer(u"C:\\slow", {FolderAnswer::kHeld, ListingBuilder().Entry(u"a.txt", FILE_ATTRIBUTE_ARCHIVE, 3).Build(), 0});
  HWND window = MakeNotingWindow();
  ASSERT_NE(window, nullptr);
  g_servedOn = 0;
  ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
  // The link's event thread: it sends to the window while the peer has not answered yet, and
  // hands on the answer only once its send is back.
  std::atomic<LRESULT> sent{0};
  std::atomic<bool> finished{false};
  std::thread eventThread([&] {
    if (tdlink::testing::PollUntil([&] { return master.HoldsSession(); }, std::chrono::seconds(60))) {
      sent = SendMessageW(window, WM_USER, 0, 0);
      master.AnswerHeld();
    }
    finished = true;
  });
  TreeWait wait;
  CRemoteTreeListing listing(&master, &wait.answered, wait.interrupt, 20000);
  std::vector<tVQFT_FileObject> objects;
  const TreeListingResult result = listing.Collect(&objects, u"slow\\", u"C:\\");
  const LRESULT sentBeforeTheEnd = sent;
  // Without serving during the wait, the send is still stuck here: served now, so the thread ends.
  MSG message;
  tdlink::testing::PollUntil(
      [&] {
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        return finished.load();
      },
      std::chrono::seconds(60));
  eventThread.join();
  EXPECT_EQ(result, TreeListingResult::kDone);
  EXPECT_EQ(sentBeforeTheEnd, 5) << "the send completed only after the listing had ended";
  EXPECT_EQ(RelativePaths(objects), (std::vector<std::u16string>{u"slow\\a.txt"}));
  EXPECT_EQ(g_servedOn, GetCurrentThreadId());
  ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE)) << "the posted message waits for the message loop";
  EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 1));
  DestroyWindow(window);
}

TEST(RemoteTreeListingTest, NoConnectionOrNoEventListsNothing) {
  ScriptedMasterConnection master;
  TreeWait wait;
  HANDLE none = nullptr;
  std::vector<tVQFT_FileObject> objects;
  EXPECT_EQ(CRemoteTreeListing(nullptr, &wait.answered, wait.interrupt, 0).Collect(&objects, u"f\\", u"C:\\"),
            TreeListingResult::kNoConnection);
  EXPECT_EQ(CRemoteTreeListing(&master, &none, wait.interrupt, 0).Collect(&objects, u"f\\", u"C:\\"),
            TreeListingResult::kNoEvent);
  EXPECT_TRUE(master.Requested().empty());
}

}  // namespace
