#include "platform/win32/kernel32/file_api.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/find_files.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Files : public testing::TempDrives {
 protected:
  static HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  }
  // Opens, and closes again at once when it opened: true when it did.
  static bool Opens(const char16_t* path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    HANDLE h = Open(path, access, kShareAll, disposition, flags);
    if (h == INVALID_HANDLE_VALUE) return false;
    HandleTable::Close(h);
    return true;
  }
  // A call that is expected to fail, and how.
  struct Refusal {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  };
  static void ExpectRefused(const std::vector<Refusal>& refusals) {
    for (const Refusal& r : refusals) {
      SetLastError(0);
      EXPECT_FALSE(r.call()) << r.what;
      EXPECT_EQ(GetLastError(), r.error) << r.what;
    }
  }
  std::vector<std::string> HostNames(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(C(folder))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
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
    if (std::filesystem::exists(C("f.txt"))) { EXPECT_EQ(ReadHost(C("f.txt")), c.contentAfter); }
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

// A name that ends in a separator names a folder: to the calls that take a file it names nothing,
// whatever it leads to, and nothing is opened, made, moved, copied or deleted.
TEST_F(Files, ANameEndingInASeparatorIsNoFile) {
  std::filesystem::create_directories(C("dir"));
  WriteHost(C("dir/file.txt"), "x");
  ExpectRefused({
      {"open", [] { return Opens(u"C:\\dir\\file.txt\\", GENERIC_READ, OPEN_EXISTING); }, ERROR_INVALID_NAME},
      {"open for backup", [] { return Opens(u"C:\\dir\\file.txt\\", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS); },
       ERROR_INVALID_NAME},
      {"literal open", [] { return Opens(u"\\\\?\\C:\\dir\\file.txt\\", GENERIC_READ, OPEN_EXISTING); }, ERROR_INVALID_NAME},
      {"open a folder as a file", [] { return Opens(u"C:\\dir\\", GENERIC_READ, OPEN_EXISTING); }, ERROR_INVALID_NAME},
      {"truncate", [] { return Opens(u"C:\\dir\\file.txt\\", GENERIC_WRITE, CREATE_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS); },
       ERROR_INVALID_NAME},
      {"create", [] { return Opens(u"C:\\dir\\new.txt\\", GENERIC_WRITE, CREATE_NEW); }, ERROR_INVALID_NAME},
      {"create for backup", [] { return Opens(u"C:\\dir\\new.txt\\", GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS); },
       ERROR_INVALID_NAME},
      {"create in a missing folder",
       [] { return Opens(u"C:\\none\\new.txt\\", GENERIC_WRITE, CREATE_NEW, FILE_FLAG_BACKUP_SEMANTICS); }, ERROR_PATH_NOT_FOUND},
      {"open a missing one", [] { return Opens(u"C:\\dir\\new.txt\\", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS); },
       ERROR_FILE_NOT_FOUND},
      {"delete", [] { return DeleteFileW(u"C:\\dir\\file.txt\\"); }, ERROR_INVALID_NAME},
      {"delete a folder", [] { return DeleteFileW(u"C:\\dir\\"); }, ERROR_INVALID_NAME},
      {"move from", [] { return MoveFileW(u"C:\\dir\\file.txt\\", u"C:\\dir\\moved.txt"); }, ERROR_INVALID_NAME},
      {"move to", [] { return MoveFileW(u"C:\\dir\\file.txt", u"C:\\dir\\moved.txt\\"); }, ERROR_INVALID_NAME},
      {"move to another drive", [] { return MoveFileW(u"C:\\dir\\file.txt\\", u"D:\\moved.txt"); }, ERROR_INVALID_NAME},
      {"copy from", [] { return CopyFileW(u"C:\\dir\\file.txt\\", u"C:\\dir\\copy.txt", TRUE); }, ERROR_INVALID_NAME},
      {"copy to", [] { return CopyFileW(u"C:\\dir\\file.txt", u"C:\\dir\\copy.txt\\", TRUE); }, ERROR_INVALID_NAME},
  });
  EXPECT_EQ(HostNames("dir"), std::vector<std::string>{"file.txt"});
  EXPECT_EQ(ReadHost(C("dir/file.txt")), "x");
  EXPECT_TRUE(std::filesystem::is_empty(D("")));
}

// The folder calls take a folder's name with a separator at the end as they take it without.
TEST_F(Files, AFolderNamedWithATrailingSeparatorStaysValid) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\made\\", nullptr));
  EXPECT_TRUE(Opens(u"C:\\made\\", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  EXPECT_TRUE(Opens(u"C:\\made\\", GENERIC_READ, OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS));
  ASSERT_TRUE(MoveFileW(u"C:\\made\\", u"C:\\moved\\"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\moved\\"));
  EXPECT_TRUE(std::filesystem::is_empty(C("")));
}

// A file deleted while handles hold it open (each sharing delete) keeps its name, listed but
// refused to every call that would open, delete, move or copy it, until the last handle closes.
TEST_F(Files, DeleteOfAnOpenFileWaitsForItsLastHandle) {
  WriteHost(C("p.txt"), "data");
  WriteHost(C("other.txt"), "other");
  HANDLE reader = Open(u"C:\\p.txt", GENERIC_READ, kShareAll, OPEN_EXISTING);
  HANDLE attributesOnly = Open(u"C:\\p.txt", FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(attributesOnly, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DeleteFileW(u"C:\\P.TXT"));
  EXPECT_TRUE(std::filesystem::exists(C("p.txt")));
  ExpectRefused({
      {"open", [] { return Opens(u"C:\\p.txt", GENERIC_READ, OPEN_EXISTING); }, ERROR_ACCESS_DENIED},
      {"open for attributes", [] { return Opens(u"C:\\p.txt", FILE_READ_ATTRIBUTES, OPEN_EXISTING); }, ERROR_ACCESS_DENIED},
      {"create new", [] { return Opens(u"C:\\p.txt", GENERIC_WRITE, CREATE_NEW); }, ERROR_ACCESS_DENIED},
      {"replace", [] { return Opens(u"C:\\p.txt", GENERIC_WRITE, CREATE_ALWAYS); }, ERROR_ACCESS_DENIED},
      {"delete again", [] { return DeleteFileW(u"C:\\p.txt"); }, ERROR_ACCESS_DENIED},
      {"move from", [] { return MoveFileW(u"C:\\p.txt", u"C:\\moved.txt"); }, ERROR_ACCESS_DENIED},
      {"move from to another drive", [] { return MoveFileW(u"C:\\p.txt", u"D:\\moved.txt"); }, ERROR_ACCESS_DENIED},
      {"move onto", [] { return MoveFileExW(u"C:\\other.txt", u"C:\\p.txt", MOVEFILE_REPLACE_EXISTING); }, ERROR_ACCESS_DENIED},
      {"move onto without replacing", [] { return MoveFileExW(u"C:\\other.txt", u"C:\\p.txt", 0); }, ERROR_ALREADY_EXISTS},
      {"copy from", [] { return CopyFileW(u"C:\\p.txt", u"C:\\copy.txt", TRUE); }, ERROR_ACCESS_DENIED},
      {"copy onto", [] { return CopyFileW(u"C:\\other.txt", u"C:\\p.txt", FALSE); }, ERROR_ACCESS_DENIED},
      {"read attributes", [] { return GetFileAttributesW(u"C:\\p.txt") != INVALID_FILE_ATTRIBUTES; }, ERROR_ACCESS_DENIED},
      {"set attributes", [] { return SetFileAttributesW(u"C:\\p.txt", FILE_ATTRIBUTE_HIDDEN); }, ERROR_ACCESS_DENIED},
  });
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(u"C:\\p.txt", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(found.cFileName), u"p.txt");
  EXPECT_EQ(found.nFileSizeLow, 4u);
  FindClose(search);
  char buffer[8];
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &done, nullptr));  // what is open works on
  EXPECT_EQ(std::string(buffer, done), "data");

  Close(reader);
  EXPECT_TRUE(std::filesystem::exists(C("p.txt")));
  Close(attributesOnly);
  EXPECT_EQ(HostNames(""), std::vector<std::string>{"other.txt"});
  EXPECT_EQ(ReadHost(C("other.txt")), "other");
  EXPECT_TRUE(std::filesystem::is_empty(D("")));
  EXPECT_TRUE(Opens(u"C:\\p.txt", GENERIC_WRITE, CREATE_NEW));  // the name is free again
}

// The last close removes the name on whichever thread it happens, also when the file's folder
// was moved meanwhile.
TEST_F(Files, PendingDeleteIsDoneByTheLastCloseAnywhere) {
  std::filesystem::create_directories(C("dir"));
  WriteHost(C("dir/p.txt"), "data");
  HANDLE h = Open(u"C:\\dir\\p.txt", GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DeleteFileW(u"C:\\dir\\p.txt"));
  ASSERT_TRUE(MoveFileW(u"C:\\dir", u"C:\\moved"));
  EXPECT_TRUE(std::filesystem::exists(C("moved/p.txt")));
  bool closed = false;
  std::thread([&] { closed = HandleTable::Close(h); }).join();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(std::filesystem::is_empty(C("moved")));
}

TEST_F(Files, PendingDeleteIsDoneWhenTheProcessExits) {
  WriteHost(C("p.txt"), "data");
  EXPECT_EXIT(
      {
        HANDLE h = Open(u"C:\\p.txt", GENERIC_READ, kShareAll, OPEN_EXISTING);
        const bool pending = h != INVALID_HANDLE_VALUE && DeleteFileW(u"C:\\p.txt") && std::filesystem::exists(C("p.txt"));
        std::exit(pending ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(C("p.txt")));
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
    BOOL(WINAPI* call)(LPCWSTR);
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
