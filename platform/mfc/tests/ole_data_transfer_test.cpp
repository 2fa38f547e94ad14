// The class library's OLE data transfer: a COleDataSource whose file contents are rendered only
// when a reader asks, dropped on a COleDropTarget by the scripted user and put on the clipboard;
// and COleDataObject reading what it offers.
#include <afxdisp.h>
#include <afxole.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/ole32/tests/drag_test_support.h"
#include "platform/win32/shell32/shell_data_formats.h"
#include "platform/win32/shell32/shell_format_ids.h"
#include "testkit/scripted_user.h"

namespace {

using ole_test::OleWindowThread;
using ole_test::Running;
using tdlink::testing::ScriptedUser;

constexpr POINT kNowhere{1910, 1070};
constexpr POINT kInSource{200, 200};
constexpr POINT kInTarget{610, 220};
constexpr RECT kSourceRect{100, 100, 300, 300};
constexpr RECT kTargetRect{500, 100, 700, 300};

CLIPFORMAT FileContents() { return platform::win32::shell32::FileContentsFormat(); }
CLIPFORMAT FileDescriptors() { return platform::win32::shell32::FileDescriptorFormat(); }

FORMATETC ContentsOf(LONG index) { return FORMATETC{FileContents(), nullptr, DVASPECT_CONTENT, index, TYMED_ISTREAM}; }

// Offers two virtual files: their descriptors cached, their contents rendered on request.
class VirtualFiles : public COleDataSource {
 public:
  explicit VirtualFiles(std::atomic<bool>* destroyed = nullptr) : destroyed_(destroyed) {
    SIZE_T size = FileGroupDescriptorSize(2);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* group = static_cast<FILEGROUPDESCRIPTORW*>(GlobalLock(block));
    group->cItems = 2;
    GlobalUnlock(block);
    CacheGlobalData(FileDescriptors(), block);
    FORMATETC contents = ContentsOf(-1);
    DelayRenderFileData(FileContents(), &contents);
  }
  ~VirtualFiles() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  std::vector<LONG> rendered;  // the index of each rendering asked for

 protected:
  BOOL OnRenderFileData(LPFORMATETC format, CFile* file) override {
    if (format->cfFormat != FileContents()) return FALSE;
    rendered.push_back(format->lindex);
    std::string text = "contents of item " + std::to_string(format->lindex);
    file->Write(text.data(), static_cast<UINT>(text.size()));
    return TRUE;
  }

 private:
  std::atomic<bool>* destroyed_;
};

std::string ReadAll(CFile* file) {
  std::string text(static_cast<size_t>(file->GetLength()), '\0');
  UINT read = text.empty() ? 0 : file->Read(text.data(), static_cast<UINT>(text.size()));
  text.resize(read);
  return text;
}

// A target that would move what offers file contents and, at the drop, reads item 1 and the
// descriptors' count.
class FileDropTarget : public COleDropTarget {
 public:
  std::vector<std::string> calls;
  std::string droppedText;
  UINT droppedCount = 0;
  DROPEFFECT droppedEffect = 0xFFFF;

  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override {
    calls.push_back("enter " + std::to_string(point.x) + "," + std::to_string(point.y));
    return OnDragOver(wnd, data, keys, point);
  }
  DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) override {
    return data->IsDataAvailable(FileContents()) ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
  }
  void OnDragLeave(CWnd*) override { calls.push_back("leave"); }
  BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) override {
    calls.push_back("drop " + std::to_string(point.x) + "," + std::to_string(point.y));
    droppedEffect = effect;
    FORMATETC second = ContentsOf(1);
    std::unique_ptr<CFile> file(data->GetFileData(FileContents(), &second));
    if (file != nullptr) droppedText = ReadAll(file.get());
    HGLOBAL block = data->GetGlobalData(FileDescriptors());
    if (block != nullptr) {
      droppedCount = static_cast<FILEGROUPDESCRIPTORW*>(GlobalLock(block))->cItems;
      GlobalUnlock(block);
      GlobalFree(block);
    }
    return TRUE;
  }
};

// A window on a thread of its own whose left press drags `data` with `allowed`; the drag's
// result goes to `outcome`.
std::unique_ptr<OleWindowThread> DraggingWindow(COleDataSource* data, DWORD allowed, std::atomic<DROPEFFECT>* outcome) {
  return std::make_unique<OleWindowThread>(
      kSourceRect, Running([=](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_LBUTTONDOWN) return std::nullopt;
        *outcome = data->DoDragDrop(allowed);
        return 0;
      }));
}

class OleDataTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(user.MoveTo(kNowhere)) << user.LastError(); }
  ScriptedUser user;
};

TEST_F(OleDataTransferTest, DelayedFileContentsAreRenderedWhenTheDropTargetReadsThem) {
  VirtualFiles files;
  std::atomic<DROPEFFECT> outcome{0xFFFF};
  // The source offers only a copy: the target's move becomes one.
  auto source = DraggingWindow(&files, DROPEFFECT_COPY, &outcome);
  OleWindowThread targetWindow(kTargetRect, Running(nullptr));
  FileDropTarget target;
  BOOL registered = FALSE;
  targetWindow.Run([&] { registered = target.Register(CWnd::FromHandle(targetWindow.Hwnd())); });
  ASSERT_TRUE(registered);
  EXPECT_TRUE(files.rendered.empty()) << "nothing is rendered before it is asked for";

  ASSERT_TRUE(user.Drag(kInSource, kInTarget)) << user.LastError();

  EXPECT_EQ(outcome, DROPEFFECT_COPY);
  EXPECT_EQ(target.droppedEffect, DROPEFFECT_COPY);
  EXPECT_EQ(target.droppedText, "contents of item 1");
  EXPECT_EQ(target.droppedCount, 2u);
  EXPECT_EQ(files.rendered, (std::vector<LONG>{1})) << "rendered for the index the reader asked";
  ASSERT_FALSE(target.calls.empty());
  EXPECT_EQ(target.calls.front(), "enter 110,120") << "points are in the target's client coordinates";
  EXPECT_EQ(target.calls.back(), "drop 110,120");

  targetWindow.Run([&] { target.Revoke(); });
  EXPECT_EQ(RevokeDragDrop(targetWindow.Hwnd()), DRAGDROP_E_NOTREGISTERED);
}

TEST_F(OleDataTransferTest, ATargetThatRefusesIsLeftAndTheDragDropsNothing) {
  VirtualFiles files;
  std::atomic<DROPEFFECT> outcome{0xFFFF};
  auto source = DraggingWindow(&files, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &outcome);
  OleWindowThread targetWindow(kTargetRect, Running(nullptr));
  COleDropTarget refusing;  // the library's own answers: no effect, no drop
  BOOL registered = FALSE;
  targetWindow.Run([&] { registered = refusing.Register(CWnd::FromHandle(targetWindow.Hwnd())); });
  ASSERT_TRUE(registered);
  ASSERT_TRUE(user.Drag(kInSource, kInTarget)) << user.LastError();
  EXPECT_EQ(outcome, DROPEFFECT_NONE);
  EXPECT_TRUE(files.rendered.empty());
  targetWindow.Run([&] { refusing.Revoke(); });
}

// A window of the library that accepts files and registered no target: a drag offering CF_HDROP
// reaches it as WM_DROPFILES, through its message map's ON_WM_DROPFILES entry.
class FileAcceptingWnd : public CWnd {
 public:
  std::vector<std::u16string> dropped;

 protected:
  afx_msg void OnDropFiles(HDROP drop) {
    UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      WCHAR name[MAX_PATH] = {};
      DragQueryFileW(drop, i, name, MAX_PATH);
      dropped.emplace_back(name);
    }
    DragFinish(drop);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FileAcceptingWnd, CWnd)
ON_WM_DROPFILES()
END_MESSAGE_MAP()

TEST_F(OleDataTransferTest, DroppedFilesReachAWindowThatAcceptsThemAsWmDropFiles) {
  COleDataSource files;
  files.CacheGlobalData(CF_HDROP, reinterpret_cast<HGLOBAL>(platform::win32::shell32::MakeDropFiles({u"C:\\a.txt", u"C:\\b.txt"}, POINT{0, 0}, false)));
  std::atomic<DROPEFFECT> outcome{0xFFFF};
  auto source = DraggingWindow(&files, DROPEFFECT_COPY, &outcome);
  OleWindowThread targetWindow(kTargetRect, Running(nullptr));
  FileAcceptingWnd accepting;
  targetWindow.Run([&] {
    accepting.SubclassWindow(targetWindow.Hwnd());
    DragAcceptFiles(targetWindow.Hwnd(), TRUE);
  });
  ASSERT_TRUE(user.Drag(kInSource, kInTarget)) << user.LastError();
  EXPECT_EQ(outcome, DROPEFFECT_COPY);
  std::vector<std::u16string> dropped;
  targetWindow.Run([&] {  // the posted WM_DROPFILES comes before this sent request is answered
    MSG pending;
    while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
    dropped = accepting.dropped;
    accepting.UnsubclassWindow();
  });
  EXPECT_EQ(dropped, (std::vector<std::u16string>{u"C:\\a.txt", u"C:\\b.txt"}));
}

// A source that renders format kByGlobal through OnRenderGlobalData and kByFile through
// OnRenderFileData, each as "<format> <index>".
constexpr CLIPFORMAT kByGlobal = 0xC201;
constexpr CLIPFORMAT kByFile = 0xC202;

class RenderingSource : public COleDataSource {
 protected:
  static std::string TextFor(LPFORMATETC format) {
    return std::to_string(format->cfFormat) + " " + std::to_string(format->lindex);
  }
  BOOL OnRenderGlobalData(LPFORMATETC format, HGLOBAL* global) override {
    if (format->cfFormat != kByGlobal) return FALSE;
    std::string text = TextFor(format);
    *global = GlobalAlloc(GMEM_MOVEABLE, text.size());
    std::memcpy(GlobalLock(*global), text.data(), text.size());
    GlobalUnlock(*global);
    return TRUE;
  }
  BOOL OnRenderFileData(LPFORMATETC format, CFile* file) override {
    if (format->cfFormat != kByFile) return FALSE;
    std::string text = TextFor(format);
    file->Write(text.data(), static_cast<UINT>(text.size()));
    return TRUE;
  }
};

std::string MediumText(STGMEDIUM* medium) {
  std::string text;
  if (medium->tymed == TYMED_HGLOBAL) {
    text.assign(static_cast<const char*>(GlobalLock(medium->hGlobal)), GlobalSize(medium->hGlobal));
    GlobalUnlock(medium->hGlobal);
  } else if (medium->tymed == TYMED_ISTREAM) {
    char buffer[64];
    ULONG read = 0;
    medium->pstm->Read(buffer, sizeof buffer, &read);
    text.assign(buffer, read);
  }
  ReleaseStgMedium(medium);
  return text;
}

TEST(OleDataSource, DelayedFormatsAreRenderedInTheMediumAskedFor) {
  RenderingSource source;
  FORMATETC global{kByGlobal, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  FORMATETC file{kByFile, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};
  source.DelayRenderData(kByGlobal, &global);
  source.DelayRenderFileData(kByFile, &file);
  struct Case {
    CLIPFORMAT format;
    LONG index;
    DWORD tymed;
    HRESULT result;
    DWORD medium;
    std::string text;
  } cases[] = {
      {kByGlobal, -1, TYMED_HGLOBAL, S_OK, TYMED_HGLOBAL, std::to_string(kByGlobal) + " -1"},
      {kByGlobal, 3, TYMED_HGLOBAL, S_OK, TYMED_HGLOBAL, std::to_string(kByGlobal) + " 3"},
      {kByGlobal, -1, TYMED_ISTREAM, DV_E_TYMED, TYMED_NULL, ""},
      {kByFile, 2, TYMED_ISTREAM, S_OK, TYMED_ISTREAM, std::to_string(kByFile) + " 2"},
      // A block asked of a file rendering holds what was written into the file.
      {kByFile, 0, TYMED_HGLOBAL, S_OK, TYMED_HGLOBAL, std::to_string(kByFile) + " 0"},
      {0xC203, -1, TYMED_HGLOBAL, DV_E_FORMATETC, TYMED_NULL, ""},
  };
  IDataObject* data = source.GetDataObject();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.index) + " " + std::to_string(c.tymed));
    FORMATETC asked{c.format, nullptr, DVASPECT_CONTENT, c.index, c.tymed};
    STGMEDIUM medium{};
    EXPECT_EQ(data->GetData(&asked, &medium), c.result);
    EXPECT_EQ(medium.tymed, c.medium);
    EXPECT_EQ(MediumText(&medium), c.text);
  }
  source.Empty();
  FORMATETC asked{kByGlobal, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(data->QueryGetData(&asked), DV_E_FORMATETC) << "emptied";
}

TEST(OleDataSource, ACachedFormatOfferedAgainReplacesTheFirst) {
  COleDataSource source;
  source.CacheGlobalData(kByGlobal, platform::win32::ole32::BlockOfBytes("first", 5));
  source.CacheGlobalData(kByGlobal, platform::win32::ole32::BlockOfBytes("second", 6));
  COleDataObject reader;
  reader.Attach(source.GetDataObject(), FALSE);
  HGLOBAL block = reader.GetGlobalData(kByGlobal);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(block)), GlobalSize(block)), "second");
  GlobalUnlock(block);
  GlobalFree(block);
  std::vector<CLIPFORMAT> formats;
  reader.BeginEnumFormats();
  for (FORMATETC format{}; reader.GetNextFormat(&format);) formats.push_back(format.cfFormat);
  EXPECT_EQ(formats, (std::vector<CLIPFORMAT>{kByGlobal}));
}

// Without OLE the clipboard takes nothing: the caller is told and keeps its object.
TEST(OleDataSource, AClipboardThatCannotTakeTheSourceLeavesItTheCallers) {
  COleDataSource source;
  HRESULT thrown = S_OK;
  try {
    source.SetClipboard();
  } catch (COleException* e) {
    thrown = e->m_sc;
    e->Delete();
  }
  EXPECT_EQ(thrown, CO_E_NOTINITIALIZED);
  EXPECT_EQ(source.InternalAddRef(), 2u) << "still its owner's reference";
  source.InternalRelease();
}

// The clipboard takes over a source made with new and deletes it when it lets it go; while it is
// there, readers of this program reach its renderer through COleDataObject.
TEST_F(OleDataTransferTest, TheClipboardOwnsTheSourceItWasGiven) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  std::atomic<bool> destroyed{false};
  auto* files = new VirtualFiles(&destroyed);
  files->SetClipboard();

  COleDataObject clipboard;
  ASSERT_TRUE(clipboard.AttachClipboard());
  EXPECT_TRUE(clipboard.IsDataAvailable(FileDescriptors()));
  EXPECT_FALSE(clipboard.IsDataAvailable(CF_UNICODETEXT));
  FORMATETC first = ContentsOf(0);
  std::unique_ptr<CFile> file(clipboard.GetFileData(FileContents(), &first));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file.get()), "contents of item 0");
  FORMATETC asHandle{FileContents(), nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
  EXPECT_EQ(clipboard.GetGlobalData(FileContents(), &asHandle), nullptr) << "offered as a stream only";

  std::vector<CLIPFORMAT> formats;
  clipboard.BeginEnumFormats();
  for (FORMATETC format{}; clipboard.GetNextFormat(&format);) formats.push_back(format.cfFormat);
  EXPECT_EQ(formats, (std::vector<CLIPFORMAT>{FileDescriptors(), FileContents()}));
  clipboard.Release();
  file.reset();

  EXPECT_FALSE(destroyed);
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_TRUE(destroyed) << "the clipboard's release was the last";
  OleUninitialize();
}

TEST(OleStart, AfxOleInitGivesTheThreadOleAndTheProgramItsMessageFilterUntilAfxOleTerm) {
  using platform::win32::ole32::OleInitializedOnThisThread;
  EXPECT_EQ(AfxOleGetMessageFilter(), nullptr);
  ASSERT_TRUE(AfxOleInit());
  ASSERT_NE(AfxOleGetMessageFilter(), nullptr);
  EXPECT_TRUE(AfxOleGetMessageFilter()->IsRegistered());
  EXPECT_TRUE(OleInitializedOnThisThread());
  AfxOleTerm();
  EXPECT_EQ(AfxOleGetMessageFilter(), nullptr);
  EXPECT_FALSE(OleInitializedOnThisThread()) << "uninitialised as often as it was initialised";
}

}  // namespace
