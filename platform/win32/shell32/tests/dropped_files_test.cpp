// Files dropped on windows of this process: the window under the point or its nearest accepting
// ancestor gets WM_DROPFILES, and the block reads back as the shell writes it; blocks written by
// others (ANSI lists, lists cut short) read safely.
#include "platform/win32/shell32/dropped_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/global_memory.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_geometry.h"

namespace {

using platform::NarrowUtf16;
using namespace platform::win32::shell32;

std::vector<std::string> FilesOf(HDROP drop) {
  std::vector<std::string> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    WCHAR name[MAX_PATH] = {};
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    EXPECT_EQ(DragQueryFileW(drop, i, name, MAX_PATH), length);
    files.push_back(NarrowUtf16(name));
  }
  return files;
}

// The HDROP of the WM_DROPFILES waiting for `window`, if one is.
std::optional<HDROP> TakeDrop(HWND window) {
  MSG msg{};
  if (!PeekMessageW(&msg, window, WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) return std::nullopt;
  EXPECT_EQ(msg.lParam, 0);
  return reinterpret_cast<HDROP>(msg.wParam);
}

class DroppedFilesTest : public ::testing::Test {
 protected:
  DroppedFilesTest() {
    user32_test::EnsureClass();
    frame_ = CreateWindowExW(0, user32_test::kClass, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                             nullptr, nullptr, nullptr, &handler_);
    pane_ = CreateWindowExW(0, user32_test::kClass, u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, frame_, nullptr,
                            nullptr, &handler_);
  }
  ~DroppedFilesTest() override { DestroyWindow(frame_); }

  POINT ScreenPoint(HWND window, POINT client) {
    ClientToScreen(window, &client);
    return client;
  }

  user32_test::Handler handler_;
  HWND frame_ = nullptr;
  HWND pane_ = nullptr;
};

TEST_F(DroppedFilesTest, OnlyWindowsThatAcceptFilesGetTheDrop) {
  const std::vector<std::u16string> files{u"C:\\docs\\a.txt", u"C:\\docs\\sub folder"};
  EXPECT_FALSE(DropFilesAt(ScreenPoint(pane_, {5, 5}), files));
  EXPECT_FALSE(TakeDrop(frame_));

  DragAcceptFiles(frame_, TRUE);
  EXPECT_NE(GetWindowLongPtrW(frame_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  ASSERT_TRUE(DropFilesAt(ScreenPoint(pane_, {5, 5}), files));  // on the child: its parent takes it
  EXPECT_FALSE(TakeDrop(pane_));
  std::optional<HDROP> drop = TakeDrop(frame_);
  ASSERT_TRUE(drop);
  EXPECT_EQ(FilesOf(*drop), (std::vector<std::string>{"C:\\docs\\a.txt", "C:\\docs\\sub folder"}));
  POINT point{};
  EXPECT_TRUE(DragQueryPoint(*drop, &point));
  EXPECT_EQ(point.x, 15);  // in the frame's client coordinates
  EXPECT_EQ(point.y, 15);
  DragFinish(*drop);

  // In the title bar: outside the client area, so the point is the screen's.
  RECT frame{};
  GetWindowRect(frame_, &frame);
  ASSERT_TRUE(DropFilesAt({frame.left + 60, frame.top + 8}, files));
  drop = TakeDrop(frame_);
  ASSERT_TRUE(drop);
  EXPECT_FALSE(DragQueryPoint(*drop, &point));
  EXPECT_EQ(point.x, frame.left + 60);  // in screen coordinates
  EXPECT_EQ(point.y, frame.top + 8);
  DragFinish(*drop);

  DragAcceptFiles(frame_, FALSE);
  EXPECT_FALSE(DropFilesAt(ScreenPoint(frame_, {200, 200}), files));
}

TEST_F(DroppedFilesTest, QueriesCountMeasureAndCutNames) {
  HDROP drop = MakeDropFiles({u"C:\\one.txt", u"C:\\two\\three.bin"}, {3, 4}, false);
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 16u);
  WCHAR shortBuffer[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(DragQueryFileW(drop, 1, shortBuffer, 6), 5u);
  EXPECT_EQ(NarrowUtf16(shortBuffer), "C:\\tw");
  EXPECT_EQ(DragQueryFileW(drop, 1, shortBuffer, 0), 0u);
  EXPECT_EQ(DragQueryFileW(drop, 2, shortBuffer, 6), 0u);
  DragFinish(drop);

  HDROP empty = MakeDropFiles({}, {0, 0}, false);
  EXPECT_EQ(DragQueryFileW(empty, 0xFFFFFFFFu, nullptr, 0), 0u);
  DragFinish(empty);
}

TEST_F(DroppedFilesTest, BlocksFromOtherWritersReadWithinTheirSize) {
  auto block = [](bool wide, const std::vector<BYTE>& list, DWORD offset = sizeof(DROPFILES)) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
    auto* bytes = static_cast<BYTE*>(GlobalLock(memory));
    DROPFILES head{offset, {7, 8}, FALSE, wide ? TRUE : FALSE};
    std::memcpy(bytes, &head, sizeof head);
    if (!list.empty()) std::memcpy(bytes + sizeof head, list.data(), list.size());
    GlobalUnlock(memory);
    return reinterpret_cast<HDROP>(memory);
  };
  const char ansi[] = "C:\\caf\xe9.txt\0D:\\b\0";  // Windows-1252, ended by the literal's NUL
  HDROP ansiDrop = block(false, std::vector<BYTE>(ansi, ansi + sizeof ansi));
  EXPECT_EQ(FilesOf(ansiDrop), (std::vector<std::string>{"C:\\caf\xc3\xa9.txt", "D:\\b"}));
  DragFinish(ansiDrop);

  // The list's final NUL and the last name's own are missing: the block's end ends them.
  const std::u16string cut = u"C:\\a";
  HDROP cutDrop = block(true, std::vector<BYTE>(reinterpret_cast<const BYTE*>(cut.data()),
                                                reinterpret_cast<const BYTE*>(cut.data()) + cut.size() * 2));
  EXPECT_EQ(FilesOf(cutDrop), (std::vector<std::string>{"C:\\a"}));
  DragFinish(cutDrop);

  // A list offset past the block holds no files.
  HDROP pastTheEnd = block(true, {0, 0}, 4096);
  EXPECT_EQ(DragQueryFileW(pastTheEnd, 0xFFFFFFFFu, nullptr, 0), 0u);
  DragFinish(pastTheEnd);
}

}  // namespace
