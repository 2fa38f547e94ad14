#include "platform/win32/kernel32/file_api.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/tests/temp_drives.h"

namespace platform::win32 {
namespace {

class Files : public testing::TempDrives {
 protected:
  HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  }
};

TEST_F(Files, Dispositions) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD lastError;
    std::string contentAfter;
  } cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},           {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""}, {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},          {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""}, {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "disposition " << c.disposition << (c.exists ? " existing" : " new"));
    std::filesystem::remove(C("f.txt"));
    if (c.exists) WriteHost(C("f.txt"), "old");
    SetLastError(12345);
    HANDLE h = Open(u"C:\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(GetLastError(), c.lastError);
    ASSERT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) Close(h);
    EXPECT_EQ(std::filesystem::exists(C("f.txt")), c.opens || c.exists);
    if (std::filesystem::exists(C("f.txt"))) EXPECT_EQ(ReadHost(C("f.txt")), c.contentAfter);
  }
}

TEST_F(Files, OpenRefusals) {
  std::filesystem::create_directories(C("dir"));
  WriteHost(C("ro.txt"), "x");
  chmod(C("ro.txt").c_str(), 0444);
  struct Case {
    const char16_t* path;
    DWORD access;
    DWORD disposition;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {u"C:\\missing\\f.txt", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\missing\\f.txt", GENERIC_WRITE, CREATE_NEW, 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\dir", GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {u"C:\\ro.txt", GENERIC_WRITE, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {u"C:\\ro.txt", GENERIC_READ, CREATE_ALWAYS, 0, ERROR_ACCESS_DENIED},
      {u"C:\\ro.txt", GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER},
      {u"C:\\f.txt", GENERIC_READ, 0, 0, ERROR_INVALID_PARAMETER},
      {u"C:\\a|b", GENERIC_READ, OPEN_ALWAYS, 0, ERROR_INVALID_NAME},
      {u"\\\\.\\TDBUS0", GENERIC_READ, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
      {u"Q:\\f.txt", GENERIC_READ, OPEN_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Open(c.path, c.access, 0, c.disposition, c.flags), INVALID_HANDLE_VALUE) << NarrowUtf16(c.path);
    EXPECT_EQ(GetLastError(), c.error) << NarrowUtf16(c.path);
  }
  EXPECT_EQ(ReadHost(C("ro.txt")), "x");
  HANDLE dir = Open(u"C:\\dir", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(dir, INVALID_HANDLE_VALUE);
  Close(dir);
}

TEST_F(Files, HiddenOrSystemFileIsNotReplacedByAPlainCreateAlways) {
  WriteHost(C("h.txt"), "keep");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\h.txt", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(Open(u"C:\\h.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE h = Open(u"C:\\h.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Close(h);
  EXPECT_EQ(GetFileAttributesW(u"C:\\h.txt"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
}

TEST_F(Files, ShareModes) {
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
      {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
      {FILE_READ_ATTRIBUTES, 0, GENERIC_READ | GENERIC_WRITE, 0, true},
      {GENERIC_READ, 0, FILE_READ_ATTRIBUTES, 0, true},
      {DELETE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
  };
  WriteHost(C("s.txt"), "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess
                                      << "/" << c.secondShare);
    HANDLE first = Open(u"C:\\s.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(u"C:\\S.TXT", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    else
      Close(second);
    Close(first);
  }
  EXPECT_EQ(ReadHost(C("s.txt")), "data");  // a refused CREATE_ALWAYS-like open never truncates
}

TEST_F(Files, RefusedOpenNeverTruncates) {
  WriteHost(C("t.txt"), "data");
  HANDLE first = Open(u"C:\\t.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(u"C:\\t.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  Close(first);
  EXPECT_EQ(ReadHost(C("t.txt")), "data");
}

TEST_F(Files, DeleteAndMoveRespectOpenHandles) {
  WriteHost(C("open.txt"), "x");
  HANDLE h = Open(u"C:\\open.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(u"C:\\open.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileW(u"C:\\open.txt", u"C:\\moved.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  Close(h);
  h = Open(u"C:\\open.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  EXPECT_TRUE(DeleteFileW(u"C:\\open.txt"));
  Close(h);
  EXPECT_FALSE(std::filesystem::exists(C("open.txt")));
}

TEST_F(Files, ReadWriteAndFilePointer) {
  HANDLE h = Open(u"C:\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "world");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));  // end of file: success, 0 bytes
  EXPECT_EQ(done, 0u);
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  LARGE_INTEGER distance, position;
  distance.QuadPart = -12;
  EXPECT_FALSE(SetFilePointerEx(h, distance, &position, FILE_END));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  distance.QuadPart = -6;
  ASSERT_TRUE(SetFilePointerEx(h, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 5);
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 5);
  OVERLAPPED at{};
  at.Offset = 1;
  ASSERT_TRUE(ReadFile(h, buffer, 3, &done, &at));
  EXPECT_EQ(std::string(buffer, done), "ell");
  EXPECT_TRUE(FlushFileBuffers(h));
  Close(h);

  h = Open(u"C:\\rw.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(h));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  Close(h);
  EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x4444), buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, ReadWithoutCountOrOverlappedIsAVerifierFailure) {
  WriteHost(C("v.txt"), "x");
  HANDLE h = Open(u"C:\\v.txt", GENERIC_READ, 0, OPEN_EXISTING);
  ScopedVerifierCapture capture;
  char buffer[1];
  EXPECT_FALSE(ReadFile(h, buffer, 1, nullptr, nullptr));
  EXPECT_TRUE(capture.Saw("ReadFile"));
  Close(h);
}

TEST_F(Files, ReadOnlyFileIsNotDeletedEvenByRoot) {
  WriteHost(C("ro.txt"), "x");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteFileW(u"C:\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(std::filesystem::exists(C("ro.txt")));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(u"C:\\ro.txt"));
  EXPECT_FALSE(std::filesystem::exists(C("ro.txt")));
}

TEST_F(Files, DeleteAndDirectoryErrors) {
  std::filesystem::create_directories(C("full/sub"));
  WriteHost(C("file.txt"), "x");
  struct Case {
    BOOL (*call)(LPCWSTR);
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {DeleteFileW, u"C:\\missing.txt", ERROR_FILE_NOT_FOUND},  {DeleteFileW, u"C:\\no\\missing.txt", ERROR_PATH_NOT_FOUND},
      {DeleteFileW, u"C:\\full", ERROR_ACCESS_DENIED},          {RemoveDirectoryW, u"C:\\full", ERROR_DIR_NOT_EMPTY},
      {RemoveDirectoryW, u"C:\\file.txt", ERROR_DIRECTORY},     {RemoveDirectoryW, u"C:\\", ERROR_ACCESS_DENIED},
      {RemoveDirectoryW, u"C:\\missing", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call(c.path)) << NarrowUtf16(c.path);
    EXPECT_EQ(GetLastError(), c.error) << NarrowUtf16(c.path);
  }
  EXPECT_FALSE(CreateDirectoryW(u"C:\\full", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\no\\new", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(CreateDirectoryW(u"C:\\full\\new", nullptr));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\FULL\\NEW"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\full\\sub"));
}

TEST_F(Files, MoveNeverReplacesUnlessAsked) {
  WriteHost(C("a.txt"), "a");
  WriteHost(C("b.txt"), "b");
  EXPECT_FALSE(MoveFileW(u"C:\\a.txt", u"C:\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileExW(u"C:\\a.txt", u"C:\\B.TXT", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadHost(C("b.txt")), "b");
  ASSERT_TRUE(MoveFileExW(u"C:\\a.txt", u"C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadHost(C("b.txt")), "a");
  EXPECT_FALSE(std::filesystem::exists(C("a.txt")));

  ASSERT_TRUE(MoveFileW(u"C:\\b.txt", u"C:\\B.txt"));  // a change of case only
  EXPECT_TRUE(std::filesystem::exists(C("B.txt")));
  EXPECT_FALSE(std::filesystem::exists(C("b.txt")));

  EXPECT_FALSE(MoveFileW(u"C:\\missing", u"C:\\x"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, MoveAcrossDrivesCopiesOnlyWhenAllowed) {
  WriteHost(C("m.txt"), "moved");
  std::filesystem::create_directories(C("folder"));
  EXPECT_FALSE(MoveFileExW(u"C:\\m.txt", u"D:\\m.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_FALSE(MoveFileW(u"C:\\folder", u"D:\\folder"));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  ASSERT_TRUE(MoveFileW(u"C:\\m.txt", u"D:\\m.txt"));
  EXPECT_EQ(ReadHost(D("m.txt")), "moved");
  EXPECT_FALSE(std::filesystem::exists(C("m.txt")));
}

TEST_F(Files, CopyTakesDataAttributesAndWriteTime) {
  WriteHost(C("src.txt"), "payload");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\src.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
  utimensat(AT_FDCWD, C("src.txt").c_str(), times, 0);
  ASSERT_TRUE(CopyFileW(u"C:\\src.txt", u"D:\\dst.txt", TRUE));
  EXPECT_EQ(ReadHost(D("dst.txt")), "payload");
  EXPECT_EQ(GetFileAttributesW(u"D:\\dst.txt"),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
  struct stat st;
  stat(D("dst.txt").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

  EXPECT_FALSE(CopyFileW(u"C:\\src.txt", u"D:\\dst.txt", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(CopyFileW(u"C:\\src.txt", u"D:\\dst.txt", FALSE));  // the copy is read-only now
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileW(u"C:\\missing.txt", u"D:\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(D("x.txt")));
}

TEST_F(Files, SymbolicLinksAreNeverFollowedByDeletes) {
  std::filesystem::create_directories(C("target"));
  WriteHost(C("target/inside.txt"), "x");
  WriteHost(C("file.txt"), "y");
  std::filesystem::create_directory_symlink(C("target"), C("dirlink"));
  std::filesystem::create_symlink(C("file.txt"), C("filelink"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\dirlink"), DWORD{FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(GetFileAttributesW(u"C:\\filelink"), DWORD{FILE_ATTRIBUTE_REPARSE_POINT});
  EXPECT_FALSE(DeleteFileW(u"C:\\dirlink"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\dirlink"));
  EXPECT_TRUE(DeleteFileW(u"C:\\filelink"));
  EXPECT_TRUE(std::filesystem::exists(C("target/inside.txt")));
  EXPECT_TRUE(std::filesystem::exists(C("file.txt")));
}

}  // namespace
}  // namespace platform::win32
