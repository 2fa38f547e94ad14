#include "platform/win32/kernel32/file_attributes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

using Attributes = testing::TempDrives;

TEST_F(Attributes, RoundTrip) {
  std::filesystem::create_directories(C("dir"));
  WriteHost(C("f.txt"), "x");
  struct Case {
    const char16_t* path;
    DWORD set;
    DWORD expected;
  } cases[] = {
      {u"C:\\f.txt", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
      {u"C:\\f.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      {u"C:\\f.txt", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
      {u"C:\\f.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {u"C:\\f.txt", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
      {u"C:\\f.txt", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
      {u"C:\\dir", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
      {u"C:\\dir", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
      {u"C:\\dir", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetFileAttributesW(c.path, c.set)) << std::hex << c.set;
    EXPECT_EQ(GetFileAttributesW(c.path), c.expected) << std::hex << c.set;
  }
  // A read-only folder is kept as an attribute, yet still takes new files as on Windows.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\dir", FILE_ATTRIBUTE_READONLY));
  HANDLE h = CreateFileW(u"C:\\dir\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Close(h);
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\dir"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A file named as a folder ("C:\dir\file.txt\") is no path; a folder so named is the folder.
TEST_F(Attributes, ANameEndingInASeparatorIsAFolderOnly) {
  std::filesystem::create_directories(C("dir"));
  WriteHost(C("dir/file.txt"), "x");
  std::filesystem::create_symlink(C("dir/file.txt"), C("dir/link"));
  for (const char16_t* path : {u"C:\\dir\\file.txt\\", u"C:\\dir\\link\\", u"\\\\?\\C:\\dir\\file.txt\\"}) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES) << NarrowUtf16(path);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << NarrowUtf16(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    EXPECT_FALSE(GetFileAttributesExW(path, GetFileExInfoStandard, &data)) << NarrowUtf16(path);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << NarrowUtf16(path);
    EXPECT_FALSE(SetFileAttributesW(path, FILE_ATTRIBUTE_HIDDEN)) << NarrowUtf16(path);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << NarrowUtf16(path);
  }
  EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\file.txt"), DWORD{FILE_ATTRIBUTE_NORMAL});
  ASSERT_TRUE(SetFileAttributesW(u"C:\\dir\\", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\"), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN});
  EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\missing\\"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Attributes, NewFileGetsArchiveAndRequestedAttributes) {
  HANDLE h = CreateFileW(u"C:\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr));  // the creating handle may still write
  Close(h);
  EXPECT_EQ(GetFileAttributesW(u"C:\\new.txt"),
            DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(ReadHost(C("new.txt")), "abc");
}

// A file's read-only state and its other attributes are kept in two places, so another process
// may look between the two changes: whoever sees the read-only state of a change sees the rest of
// it too (a copy that is seen to have arrived once it is read-only has all its attributes).
TEST_F(Attributes, TheReadOnlyStateOfAChangeIsSeenWithTheRestOfIt) {
  struct Change {
    DWORD from;
    DWORD to;
  } changes[] = {
      {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY},
      {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
  };
  WriteHost(C("f.txt"), "x");
  constexpr int kRounds = 300;  // each round one chance to look between the two changes
  for (const Change& change : changes) {
    const DWORD newReadOnly = change.to & FILE_ATTRIBUTE_READONLY;
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", change.from));
      std::atomic<bool> changed{false};
      std::thread changer([&] {
        SetFileAttributesW(u"C:\\f.txt", change.to);
        changed = true;
      });
      DWORD seen = INVALID_FILE_ATTRIBUTES;
      for (bool last = false; !last;) {
        last = changed;
        seen = GetFileAttributesW(u"C:\\f.txt");
        if ((seen & FILE_ATTRIBUTE_READONLY) == newReadOnly) break;
      }
      changer.join();
      ASSERT_EQ(seen, change.to) << std::hex << change.from << " -> " << change.to << " in round " << std::dec << round;
    }
  }
}

TEST_F(Attributes, TimesRoundTrip) {
  HANDLE h = CreateFileW(u"C:\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 2001-02-03 and later, with sub-second parts in 100 ns units.
  const FILETIME creation{0x12345670u, 0x01C08D5Au};
  const FILETIME access{0x22345670u, 0x01C18D5Au};
  const FILETIME write{0x32345670u, 0x01C28D5Au};
  ASSERT_TRUE(SetFileTime(h, &creation, &access, &write));
  FILETIME c{}, a{}, w{};
  ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
  auto same = [](const FILETIME& x, const FILETIME& y) {
    return x.dwLowDateTime == y.dwLowDateTime && x.dwHighDateTime == y.dwHighDateTime;
  };
  EXPECT_TRUE(same(c, creation));
  EXPECT_TRUE(same(a, access));
  EXPECT_TRUE(same(w, write));
  // A null time leaves that time as it was.
  const FILETIME later{0x42345670u, 0x01C38D5Au};
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &later));
  Close(h);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\t.txt", GetFileExInfoStandard, &data));
  EXPECT_TRUE(same(data.ftCreationTime, creation));
  EXPECT_TRUE(same(data.ftLastWriteTime, later));

  h = CreateFileW(u"C:\\t.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(SetFileTime(h, &creation, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  Close(h);
}

}  // namespace
}  // namespace platform::win32
