// OLE data transfer between programs of a booted computer: the scripted user drags from a window
// of the test's program onto a target registered by tdole.exe (test_ole_program.cpp), which is
// called in its own process and reads the data object back from the test's program (contents
// rendered late, by index); and tdole.exe's data object on the OLE clipboard is read here, before
// and after it flushes it.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "platform/base/debug_log.h"
#include "platform/win32/ole32/ole_clipboard.h"
#include "platform/win32/ole32/remote_data_object.h"
#include "platform/win32/ole32/tests/drag_test_support.h"
#include "platform/win32/ole32/tests/virtual_files.h"
#include "platform/win32/user32/clipboard.h"
#include "platform/win32/user32/window_messages.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"
#include "build_tree_path.h"

namespace {

using namespace ole_test;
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
constexpr POINT kInSource{200, 200};
constexpr POINT kInProgram{650, 200};  // tdole.exe's window is (500,100)-(800,300)

std::string Text(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes of `format` (index `lindex`) as `data` hands them over in `tymed`.
std::string Read(IDataObject* data, CLIPFORMAT format, LONG lindex, DWORD tymed, HRESULT* result = nullptr) {
  FORMATETC asked{format, nullptr, DVASPECT_CONTENT, lindex, tymed};
  STGMEDIUM medium{};
  HRESULT got = data->GetData(&asked, &medium);
  if (result != nullptr) *result = got;
  if (FAILED(got)) return "<failed>";
  std::string text = medium.tymed == TYMED_HGLOBAL ? Text(platform::win32::ole32::BytesOfBlock(medium.hGlobal))
                                                   : Text(platform::win32::ole32::BytesOfStream(medium.pstm));
  ReleaseStgMedium(&medium);
  return text;
}

class DataTransferProcessTest : public ::testing::Test {
 protected:
  DataTransferProcessTest() : computer_(std::vector<BuiltProgram>{{TEST_OLE_PROGRAM_FILE, "tdole.exe"}}) {
    DebugLog::Clear();
  }

  // tdole.exe in `mode`, once its window is up and it is ready.
  std::unique_ptr<StartedProgram> Start(const std::u16string& mode) {
    auto program = std::make_unique<StartedProgram>(u"\"C:\\Program Files\\TD\\tdole.exe\" " + mode + u" TdOle");
    EXPECT_TRUE(program->Started()) << program->StartError();
    EXPECT_NE(tdlink::testing::WaitForWindowByTitle(u"TdOle", kDeadline), nullptr);
    EXPECT_TRUE(tdlink::testing::PollUntil([&] { return program->Said("tdole: ready"); }, kDeadline))
        << DebugLog::Text();
    return program;
  }
  static void Close(StartedProgram& program) {
    HWND window = tdlink::testing::WaitForWindowByTitle(u"TdOle", kDeadline);
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(program.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
  }

  // A source window of the test's program that drags the virtual files, noting what it renders.
  void MakeSource() {
    user_ = std::make_unique<ScriptedUser>();
    ASSERT_TRUE(user_->MoveTo(kNowhere)) << user_->LastError();
    source_ = std::make_unique<OleWindowThread>(
        RECT{100, 100, 300, 300}, DragOnPress(
                                      [this] {
                                        return MakeVirtualFiles([this](LONG index) {
                                          std::lock_guard<std::mutex> guard(lock_);
                                          rendered_.insert(index);
                                        });
                                      },
                                      DROPEFFECT_COPY | DROPEFFECT_MOVE, &outcome_));
  }
  std::set<LONG> Rendered() {
    std::lock_guard<std::mutex> guard(lock_);
    return rendered_;
  }

  BootedComputer computer_;
  std::unique_ptr<ScriptedUser> user_;
  DragOutcome outcome_;
  std::unique_ptr<OleWindowThread> source_;
  std::mutex lock_;
  std::set<LONG> rendered_;
};

TEST_F(DataTransferProcessTest, AnotherProgramsTargetIsCalledInItsProcessAndReadsTheDataBack) {
  auto program = Start(u"target");
  EXPECT_TRUE(program->Said("tdole: registered 00000000"));
  MakeSource();
  ASSERT_TRUE(user_->Drag(kInSource, kInProgram)) << user_->LastError();
  ASSERT_TRUE(outcome_.ended);
  EXPECT_EQ(outcome_.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome_.effect, DROPEFFECT_MOVE) << "the effect the target chose came back";

  EXPECT_TRUE(program->Said("tdole: DragEnter keys 1 at 650,200 offered 3 descriptors 00000000")) << DebugLog::Text();
  EXPECT_TRUE(program->Said("tdole: Drop keys 0 at 650,200 offered 2")) << "offered what it answered last";
  EXPECT_TRUE(program->Said("tdole: formats FileGroupDescriptorW|FileContents"));
  EXPECT_TRUE(program->Said("tdole: file alpha.txt size 5: hello"));
  EXPECT_TRUE(program->Said("tdole: file beta.bin size 3: xyz"));
  EXPECT_TRUE(program->Said("tdole: dropped 2"));
  EXPECT_FALSE(program->Said("tdole: DragLeave"));
  EXPECT_EQ(Rendered(), (std::set<LONG>{0, 1})) << "contents rendered here, by index, when the target asked";

  Close(*program);
  EXPECT_TRUE(program->Said("tdole: ended, target references 0"));
  EXPECT_EQ(platform::win32::ole32::LentDataObjectCount(), 0u) << "the target gave every loan back";
}

TEST_F(DataTransferProcessTest, TheKeysHeldReachTheTargetAndChooseTheEffect) {
  auto program = Start(u"target");
  MakeSource();
  ASSERT_TRUE(user_->MoveTo(kInSource)) << user_->LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTDOWN));
  ASSERT_TRUE(Key(VK_CONTROL, false));
  ASSERT_TRUE(user_->MoveTo(kInProgram)) << user_->LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTUP));
  ASSERT_TRUE(Key(VK_CONTROL, true));
  ASSERT_TRUE(outcome_.ended);
  EXPECT_EQ(outcome_.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome_.effect, DROPEFFECT_COPY);
  EXPECT_TRUE(program->Said("tdole: DragEnter keys 9 at 650,200")) << DebugLog::Text();  // MK_LBUTTON | MK_CONTROL
  EXPECT_TRUE(program->Said("tdole: Drop keys 8 at 650,200 offered 1"));
  EXPECT_TRUE(program->Said("tdole: dropped 1"));
  Close(*program);
}

TEST_F(DataTransferProcessTest, EscapeLeavesAnotherProgramsTargetWithoutADrop) {
  auto program = Start(u"target");
  MakeSource();
  ASSERT_TRUE(user_->MoveTo(kInSource)) << user_->LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTDOWN));
  ASSERT_TRUE(user_->MoveTo(kInProgram)) << user_->LastError();
  ASSERT_FALSE(outcome_.ended);
  ASSERT_TRUE(user_->KeyChord("Esc")) << user_->LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTUP));
  ASSERT_TRUE(outcome_.ended);
  EXPECT_EQ(outcome_.result, DRAGDROP_S_CANCEL);
  EXPECT_EQ(outcome_.effect, DROPEFFECT_NONE);
  EXPECT_TRUE(program->Said("tdole: DragEnter")) << DebugLog::Text();
  EXPECT_TRUE(program->Said("tdole: DragLeave"));
  EXPECT_FALSE(program->Said("tdole: Drop"));
  EXPECT_TRUE(Rendered().empty());
  Close(*program);
  EXPECT_EQ(platform::win32::ole32::LentDataObjectCount(), 0u);
}

TEST_F(DataTransferProcessTest, AnotherProgramsClipboardObjectIsReadByIndexAndItsFlushLeavesTheRenderedData) {
  auto program = Start(u"clipboard");
  EXPECT_TRUE(program->Said("tdole: on clipboard 00000000")) << DebugLog::Text();
  IDataObject* data = nullptr;
  ASSERT_EQ(OleGetClipboard(&data), S_OK);
  FORMATETC contents{FileContentsFormat(), nullptr, DVASPECT_CONTENT, 1, TYMED_ISTREAM};
  EXPECT_EQ(data->QueryGetData(&contents), S_OK);
  std::string descriptors = Read(data, FileDescriptorFormat(), -1, TYMED_HGLOBAL);
  ASSERT_EQ(descriptors.size(), FileGroupDescriptorSize(2));
  FILEDESCRIPTORW second;
  std::memcpy(&second, descriptors.data() + 4 + sizeof second, sizeof second);
  EXPECT_EQ(std::u16string(second.cFileName), u"beta.bin");
  EXPECT_EQ(second.ftLastWriteTime.dwLowDateTime, TimeOfTicks(kWritten).dwLowDateTime);
  EXPECT_EQ(Read(data, FileContentsFormat(), 1, TYMED_ISTREAM), "xyz");
  EXPECT_EQ(Read(data, FileContentsFormat(), 0, TYMED_HGLOBAL), "hello");
  EXPECT_TRUE(program->Said("tdole: rendered 1")) << "rendered in its own process, when asked";
  EXPECT_TRUE(program->Said("tdole: rendered 0"));

  HWND window = tdlink::testing::WaitForWindowByTitle(u"TdOle", kDeadline);
  ASSERT_TRUE(PostMessageW(window, WM_APP, 0, 0));
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return program->Said("tdole: flushed 00000000"); }, kDeadline))
      << DebugLog::Text();
  EXPECT_EQ(Read(data, FileDescriptorFormat(), -1, TYMED_HGLOBAL), descriptors) << "rendered into the clipboard";
  HRESULT byIndex = S_OK;
  Read(data, FileContentsFormat(), 1, TYMED_ISTREAM, &byIndex);
  EXPECT_TRUE(FAILED(byIndex)) << "contents by index went with the object";
  data->Release();

  Close(*program);
  EXPECT_TRUE(IsClipboardFormatAvailable(FileDescriptorFormat())) << "the flushed data outlives its program";
}

}  // namespace
