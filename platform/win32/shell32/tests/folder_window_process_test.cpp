// The folder window and a program in a process of its own (tdole.exe, see
// ole32/tests/test_ole_program.cpp), driven by the scripted user: the program's virtual files
// dropped on the folder window become files with their contents and times, a drag cancelled with
// Esc writes nothing, and a file dragged out of the folder window reaches the program's target
// as CF_HDROP and as contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/debug_log.h"
#include "platform/win32/ole32/tests/drag_test_support.h"
#include "platform/win32/ole32/tests/virtual_files.h"
#include "platform/win32/shell32/desktop_folder_window.h"
#include "platform/win32/shell32/tests/folder_window_thread.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"
#include "build_tree_path.h"

namespace {

using namespace ole_test;
using namespace shell_test;
using platform::DebugLog;
using platform::win32::shell32::DesktopFolderEntries;
using platform::win32::shell32::DesktopFolderEntryPoint;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::ScriptedUser;
using tdlink::testing::StartedProgram;

constexpr std::chrono::seconds kDeadline{60};  // a deadline, never a pace
constexpr DWORD kGenerousMilliseconds = 60000;
constexpr POINT kNowhere{1910, 1070};
constexpr POINT kInProgram{650, 200};  // tdole.exe's window is (500,100)-(800,300)
constexpr RECT kFolderRect{100, 100, 400, 400};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class FolderWindowProcessTest : public ::testing::Test {
 protected:
  FolderWindowProcessTest() : computer_(std::vector<BuiltProgram>{{TEST_OLE_PROGRAM_FILE, "tdole.exe"}}) {
    DebugLog::Clear();
    std::filesystem::create_directories(Desktop());
  }
  std::filesystem::path Desktop() const { return computer_.DriveC() / "Desktop"; }

  void Start(const std::u16string& mode) {
    program_ = std::make_unique<StartedProgram>(u"\"C:\\Program Files\\TD\\tdole.exe\" " + mode + u" TdOle");
    ASSERT_TRUE(program_->Started()) << program_->StartError();
    ASSERT_NE(tdlink::testing::WaitForWindowByTitle(u"TdOle", kDeadline), nullptr);
    ASSERT_TRUE(tdlink::testing::PollUntil([&] { return program_->Said("tdole: ready"); }, kDeadline))
        << DebugLog::Text();
    ASSERT_TRUE(user_.MoveTo(kNowhere)) << user_.LastError();
  }
  bool ProgramSays(const std::string& text) {
    return tdlink::testing::PollUntil([&] { return program_->Said(text); }, kDeadline);
  }
  void TearDown() override {
    if (!program_) return;
    HWND window = tdlink::testing::WaitForWindowByTitle(u"TdOle", kDeadline);
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(program_->ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
  }

  BootedComputer computer_;
  ScriptedUser user_;
  std::unique_ptr<StartedProgram> program_;
};

TEST_F(FolderWindowProcessTest, AProgramsVirtualFilesDroppedOnItArriveWithTheirContentsAndTimes) {
  FolderWindowThread desktop(u"C:\\Desktop", kFolderRect);
  Start(u"source");
  ASSERT_TRUE(user_.Drag(kInProgram, CentreOf(desktop.Hwnd()))) << user_.LastError();
  ASSERT_TRUE(ProgramSays("tdole: drag ended")) << DebugLog::Text();
  EXPECT_TRUE(program_->Said("tdole: drag ended 00040100 effect 1")) << DebugLog::Text();
  EXPECT_TRUE(program_->Said("tdole: rendered 0"));
  EXPECT_TRUE(program_->Said("tdole: rendered 1"));

  EXPECT_EQ(ReadFile(Desktop() / "alpha.txt"), "hello");
  EXPECT_EQ(ReadFile(Desktop() / "beta.bin"), "xyz");
  EXPECT_EQ(WriteTimeOf(u"C:\\Desktop\\alpha.txt"), kWritten);
  EXPECT_EQ(WriteTimeOf(u"C:\\Desktop\\beta.bin"), kWritten);
  EXPECT_EQ(DesktopFolderEntries(desktop.Hwnd()), (std::vector<std::u16string>{u"alpha.txt", u"beta.bin"}));
}

TEST_F(FolderWindowProcessTest, AProgramsDragCancelledWithEscapeWritesNothing) {
  FolderWindowThread desktop(u"C:\\Desktop", kFolderRect);
  Start(u"source");
  ASSERT_TRUE(user_.MoveTo(kInProgram)) << user_.LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTDOWN));
  ASSERT_TRUE(user_.MoveTo(CentreOf(desktop.Hwnd()))) << user_.LastError();
  ASSERT_TRUE(user_.KeyChord("Esc")) << user_.LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTUP));
  ASSERT_TRUE(ProgramSays("tdole: drag ended")) << DebugLog::Text();
  EXPECT_TRUE(program_->Said("tdole: drag ended 00040101 effect 0")) << DebugLog::Text();
  EXPECT_FALSE(program_->Said("tdole: rendered"));
  EXPECT_TRUE(std::filesystem::is_empty(Desktop()));
  EXPECT_TRUE(DesktopFolderEntries(desktop.Hwnd()).empty());
}

// The program's target answers a move: the folder window deletes its file afterwards.
TEST_F(FolderWindowProcessTest, AFileDraggedOutReachesAProgramsTargetAsPathAndContents) {
  std::ofstream(Desktop() / "report.txt") << "report";
  FolderWindowThread desktop(u"C:\\Desktop", kFolderRect);
  Start(u"target");
  POINT from{};
  ASSERT_TRUE(DesktopFolderEntryPoint(desktop.Hwnd(), u"report.txt", &from));
  ASSERT_TRUE(user_.Drag(from, kInProgram)) << user_.LastError();
  ASSERT_TRUE(ProgramSays("tdole: dropped")) << DebugLog::Text();
  EXPECT_TRUE(program_->Said("tdole: hdrop C:\\Desktop\\report.txt")) << DebugLog::Text();
  EXPECT_TRUE(program_->Said("tdole: file report.txt size 6: report"));
  EXPECT_TRUE(program_->Said("tdole: dropped 2"));
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return DesktopFolderEntries(desktop.Hwnd()).empty(); }, kDeadline));
  EXPECT_FALSE(std::filesystem::exists(Desktop() / "report.txt"));
}

}  // namespace
