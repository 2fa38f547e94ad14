// The computer's clipboard through user32: ownership, formats made from one another, late
// rendering, the viewer chain and the format listeners. Windows of other threads stand in for
// other programs (clipboard_process_test.cpp has one in a process of its own).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/kernel32/global_memory.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/clipboard.h"
#include "platform/win32/user32/drop_files.h"
#include "platform/win32/user32/tests/message_recorder.h"
#include "platform/win32/user32/tests/window_test_support.h"

namespace {

using user32_test::Handler;
using user32_test::SeenMessage;
using user32_test::WindowThread;

constexpr UINT kRun = WM_APP + 1;

// A window on a pumping thread of its own, standing in for another program: it runs what the test
// gives it on its thread and records the clipboard messages it gets, each answered by the reaction
// the test set for it.
class PeerWindow {
 public:
  using Reaction = std::function<void(HWND, WPARAM, LPARAM)>;

  PeerWindow() {
    handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
      if (message == kRun) {
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return 0;
      }
      Reaction reaction;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (message < WM_RENDERFORMAT || message > WM_CLIPBOARDUPDATE) return std::nullopt;
        seen_.push_back(SeenMessage{message, wParam, lParam});
        auto it = reactions_.find(message);
        if (it != reactions_.end()) reaction = it->second;
      }
      if (reaction) reaction(hwnd, wParam, lParam);
      return 0;
    };
    thread_ = WindowThread::Pumping([this] { return user32_test::MakeWindow(&handler_); });
  }
  ~PeerWindow() { thread_->Quit(); }

  HWND Hwnd() const { return thread_->Hwnd(); }
  void Run(std::function<void()> work) {
    SendMessageW(Hwnd(), kRun, 0, reinterpret_cast<LPARAM>(&work));
  }
  // Serves what was posted to the window so far.
  void Drain() {
    Run([] {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    });
  }
  void React(UINT message, Reaction reaction) {
    std::lock_guard<std::mutex> guard(lock_);
    reactions_[message] = std::move(reaction);
  }
  std::vector<SeenMessage> Seen(UINT message) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<SeenMessage> of;
    for (const SeenMessage& m : seen_) {
      if (m.message == message) of.push_back(m);
    }
    return of;
  }

 private:
  Handler handler_;
  std::mutex lock_;
  std::vector<SeenMessage> seen_;
  std::map<UINT, Reaction> reactions_;
  std::unique_ptr<WindowThread> thread_;
};

HGLOBAL BlockOf(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

HGLOBAL UnicodeBlock(const std::u16string& text) { return BlockOf(text.c_str(), (text.size() + 1) * sizeof(char16_t)); }

std::vector<BYTE> BytesOf(HANDLE block) {
  if (block == nullptr) return {};
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
  std::vector<BYTE> copy(bytes, bytes + GlobalSize(block));
  GlobalUnlock(block);
  return copy;
}

std::vector<BYTE> Bytes(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

std::u16string UnicodeOf(HANDLE block) {
  std::vector<BYTE> bytes = BytesOf(block);
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text.substr(0, text.find(u'\0'));
}

// Starts each test from an empty clipboard that nobody owns and no viewer.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
  }
  void TearDown() override { EXPECT_EQ(GetOpenClipboardWindow(), nullptr); }

  // Opens, empties and puts each (format, data) on the clipboard, then closes it.
  static void Put(HWND owner, const std::vector<std::pair<UINT, HANDLE>>& formats) {
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    for (const auto& [format, data] : formats) {
      SetLastError(0);
      SetClipboardData(format, data);
      EXPECT_EQ(GetLastError(), 0u) << "format " << format;
    }
    ASSERT_TRUE(CloseClipboard());
  }

  static std::vector<UINT> ListedFormats() {
    std::vector<UINT> formats;
    EXPECT_TRUE(OpenClipboard(nullptr));
    for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) formats.push_back(f);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseClipboard());
    return formats;
  }

  static std::vector<BYTE> Read(UINT format) {
    EXPECT_TRUE(OpenClipboard(nullptr));
    std::vector<BYTE> bytes = BytesOf(GetClipboardData(format));
    EXPECT_TRUE(CloseClipboard());
    return bytes;
  }
};

// Each text form reads back as each other, through the code pages of a US-English system; the
// block the setter gave is the clipboard's once set.
TEST_F(ClipboardTest, TextSetInOneFormReadsBackInTheOthers) {
  const std::u16string unicode = u"Gr\u00FC\u00DFe 5\u20AC \u2502";
  struct Case {
    UINT set;
    std::vector<BYTE> given;
    UINT read;
    std::vector<BYTE> expected;
  } cases[] = {
      {CF_UNICODETEXT, {}, CF_TEXT, Bytes(std::string("Gr\xFC\xDF" "e 5\x80 ?") + '\0')},
      {CF_UNICODETEXT, {}, CF_OEMTEXT, Bytes(std::string("Gr\x81\xE1" "e 5? \xB3") + '\0')},
      {CF_TEXT, Bytes(std::string("caf\xE9\0tail", 9)), CF_UNICODETEXT, {'c', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0}},
      {CF_OEMTEXT, Bytes(std::string("\x82\xB3", 2)), CF_TEXT, Bytes(std::string("\xE9?") + '\0')},
      // No NUL in the block: the text is the whole block, never read past its end.
      {CF_TEXT, Bytes("abc"), CF_UNICODETEXT, {'a', 0, 'b', 0, 'c', 0, 0, 0}},
      {CF_TEXT, Bytes("x"), CF_LOCALE, {0x09, 0x04, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("set " + std::to_string(c.set) + " read " + std::to_string(c.read));
    HGLOBAL given = c.set == CF_UNICODETEXT ? UnicodeBlock(unicode) : BlockOf(c.given.data(), c.given.size());
    Put(nullptr, {{c.set, given}});
    EXPECT_TRUE(IsClipboardFormatAvailable(c.read));
    EXPECT_EQ(Read(c.read), c.expected);
  }
  Put(nullptr, {{CF_UNICODETEXT, UnicodeBlock(unicode)}});
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(UnicodeOf(GetClipboardData(CF_UNICODETEXT)), unicode);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(ListedFormats(), (std::vector<UINT>{CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT, CF_LOCALE}));
  EXPECT_EQ(CountClipboardFormats(), 4);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

// A reader keeps getting the same block while the contents stay; a change frees it.
TEST_F(ClipboardTest, AReaderGetsOneBlockPerFormatUntilTheContentsChange) {
  Put(nullptr, {{CF_UNICODETEXT, UnicodeBlock(u"one")}});
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE first = GetClipboardData(CF_TEXT);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetClipboardData(CF_TEXT), first);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "not while closed, though the block is still there";
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  DWORD sequence = GetClipboardSequenceNumber();
  Put(nullptr, {{CF_UNICODETEXT, UnicodeBlock(u"two")}});
  EXPECT_GE(GetClipboardSequenceNumber(), sequence + 2) << "emptied and set";
  EXPECT_EQ(Read(CF_TEXT), Bytes(std::string("two") + '\0'));
}

TEST_F(ClipboardTest, CallsOutOfTurnFailWithTheirErrors) {
  SetLastError(0);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_EQ(EnumClipboardFormats(0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  HGLOBAL given = UnicodeBlock(u"x");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, given), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  GlobalFree(given);
  EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(0x7777)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(OpenClipboard(nullptr)) << "the thread that has it may open it again";
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << "late data needs an owner window to ask";
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_EQ(EnumClipboardFormats(0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseClipboard());
}

// Another program cannot open, empty or set while one has the clipboard open; a thread that ends
// with it open gives it up.
TEST_F(ClipboardTest, AnotherThreadCannotTouchTheClipboardWhileOneHasItOpen) {
  PeerWindow holder;
  holder.Run([&] {
    ASSERT_TRUE(OpenClipboard(holder.Hwnd()));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(CF_UNICODETEXT, UnicodeBlock(u"held"));
  });
  EXPECT_EQ(GetOpenClipboardWindow(), holder.Hwnd());
  EXPECT_EQ(GetClipboardOwner(), holder.Hwnd());
  EXPECT_FALSE(OpenClipboard(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(EmptyClipboard());
  HGLOBAL given = UnicodeBlock(u"intruder");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, given), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(CloseClipboard());
  holder.Run([] { EXPECT_TRUE(CloseClipboard()); });
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(UnicodeOf(GetClipboardData(CF_UNICODETEXT)), u"held");
  EXPECT_TRUE(CloseClipboard());

  {
    WindowThread leaver([] {
      EXPECT_TRUE(OpenClipboard(nullptr));
      return HWND{nullptr};
    }, [] {});
  }
  EXPECT_TRUE(OpenClipboard(nullptr)) << "the thread that had it open has ended";
  EXPECT_TRUE(CloseClipboard());
  GlobalFree(given);
}

// A format put with NULL data is rendered by its owner when first read, and a format made from it
// has it rendered first; what is rendered is no change of the contents.
TEST_F(ClipboardTest, ADelayedFormatIsRenderedByItsOwnerOnDemand) {
  const UINT custom = RegisterClipboardFormatW(u"TD Late Rendered");
  ASSERT_NE(custom, 0u);
  PeerWindow owner;
  owner.React(WM_RENDERFORMAT, [&](HWND, WPARAM format, LPARAM) {
    HGLOBAL data = format == custom ? BlockOf("late", 4) : UnicodeBlock(u"late text");
    EXPECT_EQ(SetClipboardData(static_cast<UINT>(format), data), data);
  });
  owner.Run([&] {
    ASSERT_TRUE(OpenClipboard(owner.Hwnd()));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(custom, nullptr);
    SetClipboardData(CF_UNICODETEXT, nullptr);
    ASSERT_TRUE(CloseClipboard());
  });
  EXPECT_TRUE(owner.Seen(WM_RENDERFORMAT).empty()) << "nothing is rendered before it is read";
  EXPECT_TRUE(IsClipboardFormatAvailable(custom));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  DWORD sequence = GetClipboardSequenceNumber();

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(BytesOf(GetClipboardData(custom)), Bytes("late"));
  EXPECT_EQ(BytesOf(GetClipboardData(custom)), Bytes("late"));
  EXPECT_EQ(BytesOf(GetClipboardData(CF_TEXT)), Bytes(std::string("late text") + '\0'));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(owner.Seen(WM_RENDERFORMAT),
            (std::vector<SeenMessage>{{WM_RENDERFORMAT, custom, 0}, {WM_RENDERFORMAT, CF_UNICODETEXT, 0}}));
  EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
}

// An owner that renders nothing leaves the reader without data, and is asked once per read.
TEST_F(ClipboardTest, AnOwnerThatRendersNothingLeavesTheReaderWithoutData) {
  PeerWindow owner;
  owner.Run([&] {
    ASSERT_TRUE(OpenClipboard(owner.Hwnd()));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(CF_UNICODETEXT, nullptr);
    ASSERT_TRUE(CloseClipboard());
  });
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(owner.Seen(WM_RENDERFORMAT).size(), 1u);
}

// An owner window going away renders what it owes when asked to (WM_RENDERALLFORMATS); what it
// leaves unrendered goes with it. Emptying tells the owner before it (WM_DESTROYCLIPBOARD).
TEST_F(ClipboardTest, AnOwnerGoingAwayRendersAllItOwesAndEmptyingTellsTheOwner) {
  const UINT kept = RegisterClipboardFormatW(u"TD Rendered At Exit");
  const UINT dropped = RegisterClipboardFormatW(u"TD Never Rendered");
  auto owner = std::make_unique<PeerWindow>();
  HWND ownerWindow = owner->Hwnd();
  owner->React(WM_RENDERALLFORMATS, [&](HWND hwnd, WPARAM, LPARAM) {
    ASSERT_TRUE(OpenClipboard(hwnd));
    SetClipboardData(kept, BlockOf("kept", 4));
    ASSERT_TRUE(CloseClipboard());
  });
  owner->Run([&] {
    ASSERT_TRUE(OpenClipboard(ownerWindow));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(kept, nullptr);
    SetClipboardData(dropped, nullptr);
    ASSERT_TRUE(CloseClipboard());
  });
  owner->Run([&] { EXPECT_TRUE(DestroyWindow(ownerWindow)); });
  EXPECT_EQ(owner->Seen(WM_RENDERALLFORMATS).size(), 1u);
  EXPECT_TRUE(owner->Seen(WM_RENDERFORMAT).empty());
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  EXPECT_EQ(ListedFormats(), (std::vector<UINT>{kept}));
  EXPECT_EQ(Read(kept), Bytes("kept"));
  owner.reset();

  PeerWindow first;
  first.Run([&] { Put(first.Hwnd(), {{CF_TEXT, BlockOf("a", 2)}}); });
  PeerWindow second;
  second.Run([&] { Put(second.Hwnd(), {{CF_TEXT, BlockOf("b", 2)}}); });
  EXPECT_EQ(first.Seen(WM_DESTROYCLIPBOARD).size(), 1u);
  EXPECT_TRUE(second.Seen(WM_DESTROYCLIPBOARD).empty());
  EXPECT_EQ(GetClipboardOwner(), second.Hwnd());
}

// Each viewer is told of each change and passes it on; a viewer leaving the chain is taken out by
// the one before it. Format listeners are posted WM_CLIPBOARDUPDATE.
TEST_F(ClipboardTest, TheViewerChainAndTheListenersHearOfEachChange) {
  PeerWindow older;
  PeerWindow newer;
  PeerWindow listener;
  HWND olderNext = nullptr;
  HWND newerNext = nullptr;
  auto forward = [](HWND* next) {
    return [next](HWND, WPARAM wParam, LPARAM lParam) {
      if (*next != nullptr) SendMessageW(*next, WM_DRAWCLIPBOARD, wParam, lParam);
    };
  };
  auto chainChange = [](HWND* next) {
    return [next](HWND, WPARAM removed, LPARAM after) {
      if (reinterpret_cast<HWND>(removed) == *next) *next = reinterpret_cast<HWND>(after);
      else if (*next != nullptr) SendMessageW(*next, WM_CHANGECBCHAIN, removed, after);
    };
  };
  older.React(WM_DRAWCLIPBOARD, forward(&olderNext));
  newer.React(WM_DRAWCLIPBOARD, forward(&newerNext));
  older.React(WM_CHANGECBCHAIN, chainChange(&olderNext));
  newer.React(WM_CHANGECBCHAIN, chainChange(&newerNext));
  older.Run([&] { olderNext = SetClipboardViewer(older.Hwnd()); });
  newer.Run([&] { newerNext = SetClipboardViewer(newer.Hwnd()); });
  EXPECT_EQ(olderNext, nullptr);
  EXPECT_EQ(newerNext, older.Hwnd());
  EXPECT_EQ(GetClipboardViewer(), newer.Hwnd());
  listener.Run([&] { EXPECT_TRUE(AddClipboardFormatListener(listener.Hwnd())); });
  // Joining tells the new viewer alone, before it knows where to pass it on.
  EXPECT_EQ(newer.Seen(WM_DRAWCLIPBOARD).size(), 1u);
  EXPECT_EQ(older.Seen(WM_DRAWCLIPBOARD).size(), 1u);

  Put(nullptr, {{CF_TEXT, BlockOf("1", 2)}});
  listener.Drain();
  EXPECT_EQ(newer.Seen(WM_DRAWCLIPBOARD).size(), 2u);
  EXPECT_EQ(older.Seen(WM_DRAWCLIPBOARD).size(), 2u);
  EXPECT_EQ(listener.Seen(WM_CLIPBOARDUPDATE).size(), 1u);
  // Opening and closing without a change tells nobody.
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(CloseClipboard());
  listener.Drain();
  EXPECT_EQ(newer.Seen(WM_DRAWCLIPBOARD).size(), 2u);
  EXPECT_EQ(listener.Seen(WM_CLIPBOARDUPDATE).size(), 1u);

  older.Run([&] { EXPECT_TRUE(ChangeClipboardChain(older.Hwnd(), olderNext)); });
  EXPECT_EQ(newer.Seen(WM_CHANGECBCHAIN),
            (std::vector<SeenMessage>{{WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(older.Hwnd()), 0}}));
  EXPECT_EQ(newerNext, nullptr);
  listener.Run([&] { EXPECT_TRUE(RemoveClipboardFormatListener(listener.Hwnd())); });
  Put(nullptr, {{CF_TEXT, BlockOf("2", 2)}});
  listener.Drain();
  EXPECT_EQ(newer.Seen(WM_DRAWCLIPBOARD).size(), 3u);
  EXPECT_EQ(older.Seen(WM_DRAWCLIPBOARD).size(), 2u) << "it left the chain";
  EXPECT_EQ(listener.Seen(WM_CLIPBOARDUPDATE).size(), 1u);
  // The first viewer leaving makes the next one first.
  newer.Run([&] { EXPECT_TRUE(ChangeClipboardChain(newer.Hwnd(), newerNext)); });
  EXPECT_EQ(GetClipboardViewer(), nullptr);
}

TEST_F(ClipboardTest, RegisteredFormatsAreNamedAtomsSharedWithWindowMessages) {
  UINT format = RegisterClipboardFormatW(u"TD Shared Format");
  ASSERT_GE(format, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(u"td shared FORMAT"), format);
  EXPECT_EQ(RegisterWindowMessageW(u"TD Shared Format"), format);
  WCHAR name[64] = {};
  EXPECT_EQ(GetClipboardFormatNameW(format, name, 64), 16);
  EXPECT_EQ(std::u16string(name), u"TD Shared Format");
  EXPECT_EQ(GetClipboardFormatNameW(format, name, 4), 3);
  EXPECT_EQ(std::u16string(name), u"TD ");
  EXPECT_EQ(GetClipboardFormatNameW(CF_TEXT, name, 64), 0);
  EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
}

// A bitmap crosses as a DIB and comes back as a bitmap of the reader's; the bitmap given is the
// clipboard's to delete.
TEST_F(ClipboardTest, BitmapsAndDibsAreMadeFromEachOther) {
  const DWORD pixels[2 * 2] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
  HBITMAP given = CreateBitmap(2, 2, 1, 32, pixels);
  ASSERT_NE(given, nullptr);
  Put(nullptr, {{CF_BITMAP, given}});
  EXPECT_EQ(GetObjectType(given), 0u) << "the clipboard took the bitmap";
  EXPECT_FALSE(DeleteObject(given)) << "deleting it again does no harm";
  EXPECT_EQ(ListedFormats(), (std::vector<UINT>{CF_BITMAP, CF_DIB}));
  std::vector<BYTE> dib = Read(CF_DIB);
  ASSERT_EQ(dib.size(), sizeof(BITMAPINFOHEADER) + sizeof pixels);
  BITMAPINFOHEADER header{};
  std::memcpy(&header, dib.data(), sizeof header);
  EXPECT_EQ(header.biWidth, 2);
  EXPECT_EQ(header.biHeight, 2);
  EXPECT_EQ(header.biBitCount, 32);
  DWORD bottomLeft = 0;
  std::memcpy(&bottomLeft, dib.data() + sizeof header, sizeof bottomLeft);
  EXPECT_EQ(bottomLeft & 0xFFFFFF, 0x00778899u) << "bottom-up rows";

  // A 24 bpp DIB, bottom-up: read as a bitmap of 32 bpp rows, top row first.
  BITMAPINFOHEADER small{sizeof(BITMAPINFOHEADER), 1, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<BYTE> packed(sizeof small + 8, 0);
  std::memcpy(packed.data(), &small, sizeof small);
  const BYTE rows[8] = {0x01, 0x02, 0x03, 0, 0x04, 0x05, 0x06, 0};
  std::memcpy(packed.data() + sizeof small, rows, sizeof rows);
  Put(nullptr, {{CF_DIB, BlockOf(packed.data(), packed.size())}});
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(GetObjectType(bitmap), OBJ_BITMAP);
  DWORD read[2] = {};
  EXPECT_EQ(GetBitmapBits(bitmap, sizeof read, read), static_cast<LONG>(sizeof read));
  EXPECT_EQ(read[0] & 0xFFFFFF, 0x00060504u);
  EXPECT_EQ(read[1] & 0xFFFFFF, 0x00030201u);
  EXPECT_TRUE(CloseClipboard());

  // A DIB whose header promises more than its block holds makes no bitmap.
  small.biHeight = 100;
  std::memcpy(packed.data(), &small, sizeof small);
  Put(nullptr, {{CF_DIB, BlockOf(packed.data(), packed.size())}});
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_TRUE(CloseClipboard());
}

// A file list crosses as the DROPFILES block it was given; a private format as the value.
TEST_F(ClipboardTest, FileListsAndPrivateValuesCrossAsGiven) {
  const std::u16string files = std::u16string(u"C:\\a.txt") + u'\0' + u"C:\\b c.txt" + u'\0' + u'\0';
  std::vector<BYTE> block(sizeof(DROPFILES) + files.size() * sizeof(char16_t));
  DROPFILES header{sizeof(DROPFILES), {3, 4}, FALSE, TRUE};
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + sizeof header, files.data(), files.size() * sizeof(char16_t));
  HANDLE marker = reinterpret_cast<HANDLE>(0x1234);
  Put(nullptr, {{CF_HDROP, BlockOf(block.data(), block.size())}, {CF_PRIVATEFIRST + 5, marker}});
  EXPECT_EQ(Read(CF_HDROP), block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(GetClipboardData(CF_PRIVATEFIRST + 5), marker);
  EXPECT_TRUE(CloseClipboard());
}

}  // namespace
