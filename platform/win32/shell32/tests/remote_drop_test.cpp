// Files dropped by the scripted user on another program's window: the program's own thread gets
// WM_DROPFILES with an HDROP in its memory holding the files and the point, whether the shell
// drops them or an OLE drag of this program does.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/debug_log.h"
#include "platform/win32/ole32/held_data_object.h"
#include "platform/win32/ole32/storage_medium.h"
#include "platform/win32/ole32/tests/drag_test_support.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/shell32/dropped_files.h"
#include "platform/win32/shell32/shell_execute.h"
#include "platform/win32/user32/clipboard.h"
#include "platform/win32/user32/window_geometry.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;

class RemoteDrop : public ::testing::Test {
 protected:
  RemoteDrop() : computer_(std::vector<tdlink::testing::BuiltProgram>{{TEST_DROP_PROGRAM_FILE, "tddrop.exe"}}) {}
  ~RemoteDrop() override {
    if (process_ != nullptr) CloseHandle(process_);
  }

  // tddrop.exe's window once it is ready; it ends after its first drop.
  HWND StartTarget() {
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS;
    start.lpFile = u"C:\\Program Files\\TD\\tddrop.exe";
    start.nShow = 1;
    if (!ShellExecuteExW(&start)) return nullptr;
    process_ = start.hProcess;
    HWND target = tdlink::testing::WaitForWindowByTitle(u"TdDrop Target", std::chrono::minutes(1));
    bool ready = tdlink::testing::PollUntil([] { return DebugLog::Contains("tddrop: ready"); }, std::chrono::minutes(1));
    return ready ? target : nullptr;
  }
  bool TargetEnded() { return WaitForSingleObject(process_, 60000) == WAIT_OBJECT_0; }

  tdlink::testing::BootedComputer computer_;
  HANDLE process_ = nullptr;
};

TEST_F(RemoteDrop, AnotherProgramsWindowGetsTheFilesInItsOwnMemory) {
  HWND target = StartTarget();
  ASSERT_NE(target, nullptr) << DebugLog::Text();
  POINT point{40, 30};
  ClientToScreen(target, &point);
  ASSERT_TRUE(platform::win32::shell32::DropFilesAt(point, {u"C:\\docs\\a.txt", u"C:\\docs\\b dir"}));
  ASSERT_TRUE(TargetEnded());
  EXPECT_TRUE(DebugLog::Contains("tddrop: dropped 2: C:\\docs\\a.txt|C:\\docs\\b dir at 40,30 client"))
      << DebugLog::Text();
}

// An OLE drag of CF_HDROP from this program onto the window, which registered no drop target.
TEST_F(RemoteDrop, AnOleDragOfFilesReachesAnotherProgramsWindowThatAcceptsFiles) {
  HWND target = StartTarget();
  ASSERT_NE(target, nullptr) << DebugLog::Text();
  tdlink::testing::ScriptedUser user;
  ole_test::DragOutcome outcome;
  auto files = [] {
    HDROP drop = platform::win32::shell32::MakeDropFiles({u"C:\\docs\\a.txt"}, POINT{}, false);
    std::vector<BYTE> bytes = platform::win32::ole32::BytesOfBlock(reinterpret_cast<HGLOBAL>(drop));
    DragFinish(drop);
    auto* data = platform::win32::ole32::HeldDataObject::Create();
    data->HoldBytes(static_cast<CLIPFORMAT>(CF_HDROP), bytes.data(), bytes.size());
    return static_cast<IDataObject*>(data);
  };
  ole_test::OleWindowThread source(RECT{600, 500, 800, 700}, ole_test::DragOnPress(files, DROPEFFECT_COPY, &outcome));
  POINT point{40, 30};
  ClientToScreen(target, &point);
  ASSERT_TRUE(user.Drag(POINT{700, 600}, point)) << user.LastError();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, DROPEFFECT_COPY);
  ASSERT_TRUE(TargetEnded());
  EXPECT_TRUE(DebugLog::Contains("tddrop: dropped 1: C:\\docs\\a.txt at 40,30 client")) << DebugLog::Text();
}

}  // namespace
