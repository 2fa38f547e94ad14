// The current folder: set to folders only, read back whole, and where relative file names are
// opened.
#include "platform/win32/kernel32/current_directory.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

class CurrentDirectoryTest : public testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    before_ = CurrentDirectory();
    std::filesystem::create_directories(C("work/sub"));
    WriteHost(C("work/file.txt"), "in work");
  }
  void TearDown() override {
    AdoptCurrentDirectory(before_);
    TempDrives::TearDown();
  }

  static std::u16string Current() {
    WCHAR folder[260] = {};
    DWORD length = GetCurrentDirectoryW(260, folder);
    return std::u16string(folder, length);
  }

  std::u16string before_;
};

TEST_F(CurrentDirectoryTest, TakesFoldersOnly) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:/work\\"));
  EXPECT_EQ(Current(), u"C:\\work");
  ASSERT_TRUE(SetCurrentDirectoryW(u"sub"));
  EXPECT_EQ(Current(), u"C:\\work\\sub");
  ASSERT_TRUE(SetCurrentDirectoryW(u"\\"));
  EXPECT_EQ(Current(), u"C:\\");

  struct Refused {
    const char16_t* path;
    DWORD error;
  } refused[] = {{u"C:\\work\\file.txt", ERROR_DIRECTORY},
                 {u"C:\\missing", ERROR_FILE_NOT_FOUND},
                 {u"C:\\missing\\deeper", ERROR_PATH_NOT_FOUND},
                 {u"", ERROR_PATH_NOT_FOUND}};
  for (const Refused& r : refused) {
    EXPECT_FALSE(SetCurrentDirectoryW(r.path));
    EXPECT_EQ(GetLastError(), r.error) << static_cast<int>(r.error);
    EXPECT_EQ(Current(), u"C:\\");
  }
}

TEST_F(CurrentDirectoryTest, ATooSmallBufferIsToldTheLengthNeeded) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\work"));
  WCHAR buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(GetCurrentDirectoryW(7, buffer), 8u);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(GetCurrentDirectoryW(8, buffer), 7u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\work");
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 8u);
}

TEST_F(CurrentDirectoryTest, RelativeNamesAreOpenedInIt) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\work\\sub"));
  HANDLE file = CreateFileW(u"..\\file.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  char bytes[16] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, bytes, sizeof bytes, &read, nullptr));
  EXPECT_EQ(std::string(bytes, read), "in work");
  CloseHandle(file);
}

}  // namespace
}  // namespace platform::win32
