// TdftUI.exe listening over TCP on a booted computer, against a raw peer that brings the link up
// itself and answers the program's requests with crafted answers: information texts without a
// terminator, listings whose entries are malformed or carry names that are no plain name, an
// unterminated volume label, an error without data to a waiting tree listing and a tree listing
// that never ends. The view keeps only what it may show, every wait ends, and the program lists
// a well-formed folder afterwards and ends cleanly (under the sanitizers, silently).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/tdftapix/tests/raw_test_peer.h"
#include "platform/base/utf16_text.h"
#include "programs/TdftUI/tests/listing_builder.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "programs/TdftUI/tests/tdftui_window_probe.h"
#include "lib/tdftapix/tdft_query_info.h"
#include "lib/tdftapix/tdft_rp_code.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/list_view_reader.h"
#include "testkit/scripted_user.h"
#include "build_tree_path.h"

namespace {

using tdft_test::RawPacket;
using tdft_test::RawRead;
using tdft_test::RawTestPeer;
using tdftui_link_test::kDeadline;
using tdftui_testing::ListingBuilder;
using tdlink::testing::PollUntil;
using tdlink::testing::StartedProgram;
using Bytes = std::vector<BYTE>;

using tdftui_test::kTcpPort;
using tdftui_link_test::kFileList;
using tdftui_link_test::Utf8;
constexpr UINT kPathBar = 1009;
constexpr UINT kListCopyCommand = 32795;
constexpr DWORD kServeSliceMs = 200;
constexpr const char* kTreeListingEnded = "EnumFolder after WiatForSingleObject";
// The file list and the path bar on the body, right of the colour key, with room for six rows.
constexpr const char* kPlaces =
    "PATH_CTRL_SX=65\r\nPATH_CTRL_SY=40\r\nPATH_CTRL_SW=190\r\nPATH_CTRL_SH=16\r\n"
    "FILE_LIST_CTRL_SX=65\r\nFILE_LIST_CTRL_SY=85\r\nFILE_LIST_CTRL_SW=230\r\nFILE_LIST_CTRL_SH=112\r\n";

// An information answer: the text's stated byte count, padding to 8 bytes and the text's
// characters, with no terminator.
Bytes InfoText(const std::u16string& text, USHORT statedBytes) {
  Bytes payload(8 + text.size() * sizeof(char16_t), 0);
  std::memcpy(payload.data(), &statedBytes, sizeof(statedBytes));
  std::memcpy(payload.data() + 8, text.data(), text.size() * sizeof(char16_t));
  return payload;
}

Bytes TerminatedInfoText(const std::u16string& text) {
  return InfoText(text + u'\0', static_cast<USHORT>((text.size() + 1) * sizeof(char16_t)));
}

// The folder a listing or watch request names.
std::u16string RequestedFolder(const RawPacket& request) {
  if (request.payload.size() < 8) return std::u16string();
  USHORT bytes = 0;
  std::memcpy(&bytes, request.payload.data(), sizeof(bytes));
  std::u16string text(std::min<size_t>(bytes, request.payload.size() - 8) / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), request.payload.data() + 8, text.size() * sizeof(char16_t));
  return text.substr(0, text.find(u'\0'));
}

// The program's peer: the raw peer's connection served on a thread of its own. Information
// requests are answered from a table; each listing request takes the next answer queued (a
// well-formed listing when none is); the newest watch request is kept, so that the test can say
// the shown folder changed. Everything else is left unanswered.
class ProgramPeer {
 public:
  // An answer to one listing request: its RpCode and payload, or none at all.
  struct ListingAnswer {
    std::optional<BYTE> rpCode;
    Bytes payload;
  };

  ProgramPeer(USHORT port, std::map<ULONGLONG, Bytes> infoAnswers, Bytes usualListing)
      : m_raw(port), m_infoAnswers(std::move(infoAnswers)), m_usualListing(std::move(usualListing)) {
    m_up = m_raw.Connected() && m_raw.Handshake();
    m_raw.SetReadTimeout(kServeSliceMs);
    if (m_up) m_thread = std::thread([this] { Serve(); });
  }
  ~ProgramPeer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

  bool Up() const { return m_up; }
  void QueueListing(ListingAnswer answer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_listings.push_back(std::move(answer));
  }
  // The shown folder changed: the newest watch is answered "more", which makes the program list
  // its folder again.
  bool SayFolderChanged() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_watch.has_value() && SendLocked(Response(*m_watch, 1), {});
  }
  std::vector<std::u16string> FoldersListed() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_foldersListed;
  }

 private:
  static TDFT_PACKET_HEADER Response(const TDFT_PACKET_HEADER& request, BYTE rpCode, ULONG payloadLength = 0) {
    TDFT_PACKET_HEADER header = request;
    header.OperationCode = static_cast<BYTE>(request.OperationCode | TDFT_OP_RESPONSE);
    header.RpCode = rpCode;
    header.SenderLinkId = RawTestPeer::kLinkId;
    header.PayloadLength = payloadLength;
    header.PadLength = TdftPadLength(payloadLength);
    return header;
  }
  bool SendLocked(const TDFT_PACKET_HEADER& header, const Bytes& payload) { return m_raw.Send(header, payload); }

  void Serve() {
    while (!m_stop) {
      RawPacket request;
      const RawRead read = m_raw.Next(request);
      if (read == RawRead::kClosed) return;
      if (read == RawRead::kPacket) Answer(request);
    }
  }

  void Answer(const RawPacket& request) {
    const TDFT_PACKET_HEADER& header = request.header;
    if (header.ConnectionIndex != tdft_test::kListenerMasterIndex ||
        (header.OperationCode & (TDFT_OP_RESPONSE | TDFT_OP_CANCEL)) != 0)
      return;
    std::lock_guard<std::mutex> hold(m_lock);
    switch (header.OperationCode & TDFT_OPCODE_MASK) {
      case TDFT_OP_QUERY_INFO: {
        ULONGLONG selector = 0;
        if (request.payload.size() >= sizeof(selector)) std::memcpy(&selector, request.payload.data(), sizeof(selector));
        auto known = m_infoAnswers.find(selector);
        const Bytes text = known != m_infoAnswers.end() ? known->second : TerminatedInfoText(u"x");
        SendLocked(Response(header, TDFT_RPCODE_SUCCESS, static_cast<ULONG>(text.size())), text);
        break;
      }
      case TDFT_OP_NOTIFICATION:
        m_watch = header;
        break;
      case TDFT_OP_ENUM: {
        m_foldersListed.push_back(RequestedFolder(request));
        ListingAnswer answer{TDFT_RPCODE_SUCCESS, m_usualListing};
        if (!m_listings.empty()) {
          answer = std::move(m_listings.front());
          m_listings.pop_front();
        }
        if (answer.rpCode) {
          SendLocked(Response(header, *answer.rpCode, static_cast<ULONG>(answer.payload.size())), answer.payload);
        }
        break;
      }
      default:
        break;  // the clipboard channel and anything else wait for ever
    }
  }

  RawTestPeer m_raw;
  const std::map<ULONGLONG, Bytes> m_infoAnswers;
  const Bytes m_usualListing;
  bool m_up = false;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;  // the answers queued, the watch, and every send
  std::deque<ListingAnswer> m_listings;
  std::optional<TDFT_PACKET_HEADER> m_watch;
  std::vector<std::u16string> m_foldersListed;
  std::thread m_thread;
};

// The list's names ("..;a.txt;") once they are `names`, else the last seen.
std::string NamesWhenShown(HWND window, const std::string& names) {
  std::string seen = "no list";
  PollUntil(
      [&] {
        std::optional<tdlink::testing::ListViewContents> contents =
            tdlink::testing::ReadListView(GetDlgItem(window, static_cast<int>(kFileList)));
        if (contents) seen = tdlink::testing::FirstColumnNames(*contents);
        return seen == names;
      },
      kDeadline);
  return seen;
}

// The program listening over TCP on a booted computer whose clock runs `timeScale` times as fast.
class ListeningProgram : public ::testing::Test {
 protected:
  explicit ListeningProgram(double timeScale)
      : computer_(std::vector<tdlink::testing::BuiltProgram>{{TDFTUI_PROGRAM_FILE, "TdftUI.exe"},
                                                             {TDFTAPIX_LIBRARY_FILE, "tdftapix.dll"}},
                  timeScale) {}

  void SetUp() override {
    std::ofstream(computer_.DriveC() / "Program Files" / "TD" / "tdft.dat") << "[Common]\r\nUSB=0\r\nSERVER=1\r\n";
    ASSERT_TRUE(tdftui_link_test::WriteSkin(kPlaces));
    // The program's port is fixed: a listener of another run on this machine would take the peer.
    ASSERT_TRUE(PollUntil([] { return !tdftui_test::SomeoneListensOn(kTcpPort); }, kDeadline)) << "the port is held";
    program_ = std::make_unique<StartedProgram>(u"\"C:\\Program Files\\TD\\TdftUI.exe\"");
    window_ = tdlink::testing::WaitForWindowByTitle(u"KVT-TDFT", kDeadline);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(PollUntil([] { return tdftui_test::SomeoneListensOn(kTcpPort); }, kDeadline))
        << "nobody listens; the program said: " << tdftui_test::AllSaid(*program_);
  }

  // Ends the program with a second instance's "Close"; its exit code (0xFFFFFFFF when it did not end).
  DWORD EndWithClose() {
    // Deadlines in the computer's time, generous at any of these tests' clocks.
    constexpr DWORD kLongestMs = 0xFFFFFFF0;
    StartedProgram closer(u"\"C:\\Program Files\\TD\\TdftUI.exe\" Close");
    closer.ExitCode(kLongestMs);
    return program_->ExitCode(kLongestMs);
  }

  tdlink::testing::BootedComputer computer_;
  std::unique_ptr<StartedProgram> program_;
  HWND window_ = nullptr;
};

// The program gives a tree listing that never ends ten minutes of its clock: at 200 times real
// time that wait takes 3 s (at the usual twentyfold clock it took 30 s, nearly all of the test).
class TdftUiHostilePeer : public ListeningProgram {
 protected:
  TdftUiHostilePeer() : ListeningProgram(200) {}
};

// The information a well-behaved peer gives.
std::map<ULONGLONG, Bytes> PlainInformation(const std::u16string& desktop) {
  return {
      {TDFT_INFO_COMPUTER_NAME, TerminatedInfoText(u"RAWPEER")},
      {TDFT_INFO_DESKTOP, TerminatedInfoText(desktop)},
      {TDFT_INFO_PEER_SPEED, TerminatedInfoText(u"3.0")},
      {TDFT_INFO_LOCAL_SPEED, TerminatedInfoText(u"3.0")},
  };
}

struct HostileListing {
  const char* what;
  ListingBuilder list;
  std::string shown;  // the rows' names the view shows of it
};

// Each listing holds a first and a last entry of names of its own, so that each view differs from
// the one before.
std::vector<HostileListing> HostileListings() {
  const Bytes eight(8, 'b');
  auto first = [](int i) { return u"k" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"1.txt"; };
  auto last = [](int i) { return u"k" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"9.txt"; };
  auto kept = [&](int i) { return "..;" + Utf8(first(i)) + ";"; };
  auto both = [&](int i) { return kept(i) + Utf8(last(i)) + ";"; };
  std::vector<HostileListing> listings = {
      {"name length 0", ListingBuilder().Entry(first(0)).Raw(eight, 0).Entry(last(0)), kept(0)},
      {"odd name length", ListingBuilder().Entry(first(1)).Raw(eight, 7).Entry(last(1)), kept(1)},
      {"name length 0xFFFF", ListingBuilder().Entry(first(2)).Raw(eight, 0xFFFF).Entry(last(2)), kept(2)},
      {"name past the list", ListingBuilder().Entry(first(3)).Raw(eight, 16), kept(3)},
      {"name of 300 characters",
       ListingBuilder().Entry(first(4)).Entry(std::u16string(300, u'l')).Entry(last(4)), kept(4)},
      {"entry count above the entries", ListingBuilder().Entry(first(5)).Entry(last(5)).ClaimEntries(7), both(5)},
      {"names that are no plain name",
       ListingBuilder().Entry(first(6)).Entry(u"..").Entry(u"a\\b").Entry(u"x|3;").Entry(u"C:y").Entry(last(6)),
       both(6)},
      {"unterminated volume label",
       ListingBuilder().Volume(u"C:\\", std::u16string(64, u'L'), std::u16string(64, u'F')),
       "..;C:\\ [" + std::string(64, 'L') + "];"},
  };
  return listings;
}

TEST_F(TdftUiHostilePeer, EachHostileAnswerIsRefusedOrEndedAndTheProgramListsAWellFormedFolderAfterwards) {
  const std::u16string desktop = u"C:\\Users\\Raw\\Desktop";
  const Bytes usual = ListingBuilder().Entry(u"deep", FILE_ATTRIBUTE_DIRECTORY).Entry(u"plain.txt", 0x20, 5).Build();
  ProgramPeer peer(kTcpPort,
                   {
                       // The name's stated length runs past its payload, which has no terminator.
                       {TDFT_INFO_COMPUTER_NAME, InfoText(u"HOSTILE", 0xFFFF)},
                       {TDFT_INFO_DESKTOP, InfoText(desktop, static_cast<USHORT>(desktop.size() * 2))},
                       {TDFT_INFO_PEER_SPEED, TerminatedInfoText(u"3.0")},
                       {TDFT_INFO_LOCAL_SPEED, TerminatedInfoText(u"3.0")},
                   },
                   usual);
  ASSERT_TRUE(peer.Up());
  const std::vector<HostileListing> listings = HostileListings();
  for (const HostileListing& listing : listings) peer.QueueListing({TDFT_RPCODE_SUCCESS, listing.list.Build()});
  ASSERT_TRUE(tdftui_link_test::LinkUpHandled(*program_)) << tdftui_test::AllSaid(*program_);
  PostMessageW(window_, tdftui_link_test::kUiShow, 1, 0);
  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(window_); }, kDeadline));
  EXPECT_EQ(tdftui_test::PeerNameOf(window_), "HOSTILE") << "the name within its payload";

  for (size_t i = 0; i < listings.size(); ++i) {
    SCOPED_TRACE(listings[i].what);
    if (i > 0) {
      ASSERT_TRUE(peer.SayFolderChanged());
    }
    EXPECT_EQ(NamesWhenShown(window_, listings[i].shown), listings[i].shown);
    EXPECT_EQ(tdftui_link_test::TextOf(window_, kPathBar), Utf8(desktop) + "\\");
  }
  std::optional<tdlink::testing::ListViewContents> volumeView =
      tdlink::testing::ReadListView(GetDlgItem(window_, static_cast<int>(kFileList)));
  ASSERT_TRUE(volumeView && volumeView->rows.size() == 2 && volumeView->rows[1].texts.size() > 3);
  EXPECT_EQ(Utf8(volumeView->rows[1].texts[3]), std::string(64, 'F')) << "the file system within its field";

  // The well-formed listing; then a tree listing of its folder "deep" (the list menu's Copy) that
  // the peer answers with an error and no data, and one it never answers: each wait ends, the
  // first with the folder's failure told.
  ASSERT_TRUE(peer.SayFolderChanged());
  ASSERT_EQ(NamesWhenShown(window_, "..;deep;plain.txt;"), "..;deep;plain.txt;");
  std::optional<tdlink::testing::ListViewContents> view =
      tdlink::testing::ReadListView(GetDlgItem(window_, static_cast<int>(kFileList)));
  ASSERT_TRUE(view && view->rows.size() == 3);
  tdlink::testing::ScriptedUser user;
  ASSERT_TRUE(user.Click(view->rows[1].Centre())) << user.LastError();
  struct TreeCase {
    const char* what;
    ProgramPeer::ListingAnswer answer;
    bool told;  // the folder's failure is told in a box
  } treeCases[] = {
      {"an error without data", {TDFT_RPCODE_ACCESS_DENIED, {}}, true},
      {"a listing that never ends", {std::nullopt, {}}, false},
  };
  size_t ended = 0;
  for (const TreeCase& c : treeCases) {
    SCOPED_TRACE(c.what);
    peer.QueueListing(c.answer);
    PostMessageW(window_, WM_COMMAND, kListCopyCommand, 0);
    ++ended;
    EXPECT_TRUE(PollUntil([&] { return tdftui_test::CountSaid(*program_, kTreeListingEnded) == ended; }, kDeadline))
        << tdftui_test::AllSaid(*program_);
    if (c.told) {
      EXPECT_NE(tdftui_link_test::AnswerInfoBox(program_->ProcessId(), window_), "no box");
    }
    EXPECT_EQ(peer.FoldersListed().back(), desktop + u"\\deep");
  }

  // And the program lists on.
  peer.QueueListing({TDFT_RPCODE_SUCCESS, ListingBuilder().Entry(u"served.txt").Build()});
  ASSERT_TRUE(peer.SayFolderChanged());
  EXPECT_EQ(NamesWhenShown(window_, "..;served.txt;"), "..;served.txt;");
  EXPECT_EQ(EndWithClose(), 0u);
}

// On a clock a hundred times as fast as the tests' usual one, the program's start is over long
// before its link-notification thread has made its window: the link, made only once that window
// is there, still hands the program its first link-up, and the program asks for the peer's
// information and lists its desktop.
class TdftUiTcpStartOnAFastClock : public ListeningProgram {
 protected:
  TdftUiTcpStartOnAFastClock() : ListeningProgram(2000) {}
};

TEST_F(TdftUiTcpStartOnAFastClock, TheFirstLinkUpIsHandledHoweverLateTheEventWindowComes) {
  ProgramPeer peer(kTcpPort, PlainInformation(u"C:\\Users\\Raw\\Desktop"), ListingBuilder().Entry(u"first.txt").Build());
  ASSERT_TRUE(peer.Up());
  EXPECT_TRUE(tdftui_link_test::LinkUpHandled(*program_)) << tdftui_test::AllSaid(*program_);
  EXPECT_EQ(NamesWhenShown(window_, "..;first.txt;"), "..;first.txt;");
  EXPECT_EQ(EndWithClose(), 0u);
}

}  // namespace
