// A COleDataSource of the test's program whose file contents are rendered only when asked,
// dragged by the scripted user onto a drop target registered by another program of the computer:
// tdole.exe of the OLE tests, and the sample dialog program's COleDropTarget. The target, in its
// own process, reads the descriptors and each file's contents by index, and the source renders
// each when it is read.
#include <afxole.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "platform/base/debug_log.h"
#include "platform/win32/ole32/tests/drag_test_support.h"
#include "platform/win32/ole32/tests/virtual_files.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using platform::win32::shell32::FileContentsFormat;
using platform::win32::shell32::FileDescriptorFormat;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::ScriptedUser;
using tdlink::testing::StartedProgram;

constexpr std::chrono::seconds kDeadline{60};  // a deadline, never a pace
constexpr DWORD kGenerousMilliseconds = 60000;
constexpr POINT kNowhere{1910, 1070};
constexpr RECT kSourceRect{1200, 400, 1400, 600};  // clear of the other programs' windows
constexpr POINT kInSource{1300, 500};
constexpr POINT kInProgram{650, 200};  // tdole.exe's window is (500,100)-(800,300)

// The OLE tests' two virtual files: their descriptors cached, their contents rendered late.
class VirtualFileSource : public COleDataSource {
 public:
  VirtualFileSource() {
    COleDataObject described;
    described.Attach(ole_test::MakeVirtualFiles(nullptr));
    CacheGlobalData(FileDescriptorFormat(), described.GetGlobalData(FileDescriptorFormat()));
    FORMATETC contents{FileContentsFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    DelayRenderFileData(FileContentsFormat(), &contents);
  }
  std::set<LONG> Rendered() {
    std::lock_guard<std::mutex> guard(lock_);
    return rendered_;
  }

 protected:
  BOOL OnRenderFileData(LPFORMATETC format, CFile* file) override {
    const std::vector<std::string>& contents = ole_test::VirtualFileContents();
    if (format->lindex < 0 || static_cast<size_t>(format->lindex) >= contents.size()) return FALSE;
    const std::string& bytes = contents[static_cast<size_t>(format->lindex)];
    file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
    std::lock_guard<std::mutex> guard(lock_);
    rendered_.insert(format->lindex);
    return TRUE;
  }

 private:
  std::mutex lock_;
  std::set<LONG> rendered_;
};

// The source's window, dragging `files` on a left press, and the user who drags.
class DragSource {
 public:
  explicit DragSource(COleDataSource* files)
      : window_(kSourceRect,
                ole_test::Running([this, files](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                  if (message != WM_LBUTTONDOWN) return std::nullopt;
                  outcome_ = files->DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
                  return 0;
                })) {}
  // Drags from the source's window to `to`; the drop's effect, or 0xFFFF when the drag failed.
  DROPEFFECT DragTo(POINT to) {
    if (!user_.MoveTo(kNowhere) || !user_.Drag(kInSource, to)) {
      ADD_FAILURE() << user_.LastError();
      return 0xFFFF;
    }
    return outcome_;
  }
  ScriptedUser& User() { return user_; }

 private:
  std::atomic<DROPEFFECT> outcome_{0xFFFF};
  ScriptedUser user_;
  ole_test::OleWindowThread window_;
};

TEST(OleDataSourceProcess, DelayedFileContentsAreRenderedForATargetInAnotherProgram) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_OLE_PROGRAM_FILE, "tdole.exe"}});
  StartedProgram program(u"\"C:\\Program Files\\TD\\tdole.exe\" target TdOle");
  ASSERT_TRUE(program.Started()) << program.StartError();
  HWND targetWindow = tdlink::testing::WaitForWindowByTitle(u"TdOle", kDeadline);
  ASSERT_NE(targetWindow, nullptr);
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return program.Said("tdole: ready"); }, kDeadline)) << DebugLog::Text();

  VirtualFileSource files;
  DragSource source(&files);
  EXPECT_EQ(source.DragTo(kInProgram), DROPEFFECT_MOVE) << "the effect the other program's target chose";
  EXPECT_TRUE(program.Said("tdole: formats FileGroupDescriptorW|FileContents")) << DebugLog::Text();
  EXPECT_TRUE(program.Said("tdole: file alpha.txt size 5: hello"));
  EXPECT_TRUE(program.Said("tdole: file beta.bin size 3: xyz"));
  EXPECT_TRUE(program.Said("tdole: dropped 2"));
  EXPECT_EQ(files.Rendered(), (std::set<LONG>{0, 1})) << "each rendered here when the target read it";

  ASSERT_TRUE(PostMessageW(targetWindow, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
}

TEST(OleDataSourceProcess, TheClassLibrarysTargetInAnotherProgramReadsTheDelayedFiles) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{SAMPLE_DIALOG_PROGRAM_FILE, "tdsample.exe"}});
  StartedProgram program(u"\"C:\\Program Files\\TD\\tdsample.exe\"");
  ASSERT_TRUE(program.Started()) << program.StartError();
  VirtualFileSource files;
  DragSource source(&files);
  HWND dialog = source.User().WaitForWindow(u"Sample Dialog");
  ASSERT_NE(dialog, nullptr) << source.User().LastError() << DebugLog::Text();
  RECT r{};
  GetWindowRect(dialog, &r);
  // Below the icon, left of the edit box: the dialog itself, whose target takes the drop.
  POINT inDialog{r.left + 12, r.bottom - 12};

  EXPECT_EQ(source.DragTo(inDialog), DROPEFFECT_COPY) << DebugLog::Text();
  EXPECT_TRUE(program.Said("tdsample: dropped alpha.txt: hello")) << DebugLog::Text();
  EXPECT_TRUE(program.Said("tdsample: dropped beta.bin: xyz"));
  EXPECT_EQ(files.Rendered(), (std::set<LONG>{0, 1}));

  ASSERT_TRUE(source.User().Click(u"Sample Dialog", IDCANCEL)) << source.User().LastError();
  EXPECT_EQ(program.ExitCode(kGenerousMilliseconds), static_cast<DWORD>(IDCANCEL)) << DebugLog::Text();
}

}  // namespace
