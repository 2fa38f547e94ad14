#include "platform/win32/kernel32/change_notification.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/tests/temp_drives.h"

namespace platform::win32 {
namespace {

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace

using ChangeNotifications = testing::TempDrives;

TEST_F(ChangeNotifications, SignalledByACreateAndByARename) {
  std::filesystem::create_directories(C("watched"));
  HANDLE h = FindFirstChangeNotificationW(u"C:\\watched", FALSE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto notification = HandleTable::Get<ChangeNotification>(h);
  ASSERT_NE(notification, nullptr);
  EXPECT_FALSE(notification->IsSignalled());

  HANDLE file = CreateFileW(u"C:\\watched\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Close(file);
  EXPECT_TRUE(notification->Wait(kGenerousMilliseconds));
  ASSERT_TRUE(FindNextChangeNotification(h));

  ASSERT_TRUE(MoveFileW(u"C:\\watched\\new.txt", u"C:\\watched\\renamed.txt"));
  EXPECT_TRUE(notification->Wait(kGenerousMilliseconds));
  ASSERT_TRUE(FindNextChangeNotification(h));
  notification.reset();
  EXPECT_TRUE(FindCloseChangeNotification(h));
  EXPECT_FALSE(FindNextChangeNotification(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ChangeNotifications, AChangeBeforeRearmingIsNotLost) {
  std::filesystem::create_directories(C("watched"));
  HANDLE h = FindFirstChangeNotificationW(u"C:\\watched", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  auto notification = HandleTable::Get<ChangeNotification>(h);
  WriteHost(C("watched/one.txt"), "1");
  ASSERT_TRUE(notification->Wait(kGenerousMilliseconds));
  // A second change before FindNextChangeNotification: the object must be signalled again after it.
  std::promise<void> seen;
  std::once_flag once;
  notification->AddSignalListener([&] { std::call_once(once, [&] { seen.set_value(); }); });
  WriteHost(C("watched/two.txt"), "2");
  ASSERT_EQ(seen.get_future().wait_for(std::chrono::milliseconds(kGenerousMilliseconds)), std::future_status::ready);
  ASSERT_TRUE(FindNextChangeNotification(h));
  EXPECT_TRUE(notification->IsSignalled());
  notification.reset();
  EXPECT_TRUE(FindCloseChangeNotification(h));
}

TEST_F(ChangeNotifications, DeletedFolderEndsTheWatch) {
  std::filesystem::create_directories(C("watched"));
  HANDLE h = FindFirstChangeNotificationW(u"C:\\watched", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  auto notification = HandleTable::Get<ChangeNotification>(h);
  ASSERT_TRUE(RemoveDirectoryW(u"C:\\watched"));
  ASSERT_TRUE(notification->Wait(kGenerousMilliseconds));
  EXPECT_FALSE(FindNextChangeNotification(h));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  notification.reset();
  EXPECT_TRUE(FindCloseChangeNotification(h));
}

TEST_F(ChangeNotifications, Refusals) {
  WriteHost(C("file.txt"), "x");
  struct Case {
    const char16_t* path;
    BOOL subtree;
    DWORD filter;
    DWORD error;
  } cases[] = {
      {u"C:\\missing", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_FILE_NOT_FOUND},
      {u"C:\\no\\missing", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_PATH_NOT_FOUND},
      {u"C:\\file.txt", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_DIRECTORY},
      {u"C:\\", FALSE, 0, ERROR_INVALID_PARAMETER},
      {u"C:\\", TRUE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_NOT_SUPPORTED},
      {u"C:\\a|b", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFirstChangeNotificationW(c.path, c.subtree, c.filter), INVALID_HANDLE_VALUE) << NarrowUtf16(c.path);
    EXPECT_EQ(GetLastError(), c.error) << NarrowUtf16(c.path);
  }
}

}  // namespace
}  // namespace platform::win32
