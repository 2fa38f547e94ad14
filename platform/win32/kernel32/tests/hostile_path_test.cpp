// Paths meant to leave the drive: every file call that takes a path, fed paths that try to reach
// host files outside the drive's folder (literal forms with '/', ".." chains, host links inside the
// drive that lead out, device names, streams, over-long and cut-short paths). Each row says what
// the call answers; whatever it answers, nothing outside the drive's folder is read or changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/find_files.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/private_profile.h"
#include "platform/win32/kernel32/win32_path.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

constexpr char kSecret[] = "[s]\r\nk=host secret\r\n";

// The drive C: holds "dir\file.txt" and host links: "out" and "rel" lead to a folder outside,
// "outfile" to a file outside, "sibling" to a folder whose name starts like the drive's,
// "dangling" to a file outside that does not exist, "chain" through "hop" to outside, "loop" to
// itself, "in" to "dir" (inside: it is followed).
class HostilePaths : public testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(root_ / "outside");
    std::filesystem::create_directories(root_ / "c2");
    WriteHost(root_ / "outside" / "secret.ini", kSecret);
    WriteHost(root_ / "c2" / "secret.ini", kSecret);
    std::filesystem::create_directories(C("dir"));
    WriteHost(C("dir/file.txt"), "inside");
    std::filesystem::create_directory_symlink(root_ / "outside", C("out"));
    std::filesystem::create_directory_symlink("../outside", C("rel"));
    std::filesystem::create_symlink(root_ / "outside" / "secret.ini", C("outfile"));
    std::filesystem::create_directory_symlink(root_ / "c2", C("sibling"));
    std::filesystem::create_symlink(root_ / "outside" / "made.ini", C("dangling"));
    std::filesystem::create_directory_symlink(root_ / "outside", C("hop"));
    std::filesystem::create_directory_symlink(C("hop"), C("chain"));
    std::filesystem::create_symlink(C("loop"), C("loop"));
    std::filesystem::create_directory_symlink(C("dir"), C("in"));
    before_ = Snapshot(root_, root_ / "c");
  }

  // What a host tree holds, entry by entry (links as their text, files with their bytes), to tell
  // that nothing in it changed.
  static std::map<std::string, std::string> Snapshot(const std::filesystem::path& root, const std::filesystem::path& skip) {
    std::map<std::string, std::string> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
      const std::filesystem::path& path = it->path();
      if (path == skip) {
        it.disable_recursion_pending();
        continue;
      }
      struct stat st;
      lstat(path.c_str(), &st);
      std::string what = std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_nsec) + ":";
      if (S_ISLNK(st.st_mode)) what += std::filesystem::read_symlink(path).string();
      if (S_ISREG(st.st_mode)) what += ReadHost(path);
      entries[path.lexically_relative(root).string()] = what;
    }
    return entries;
  }


  void ExpectOutsideUntouched(const std::string& what) {
    EXPECT_EQ(Snapshot(root_, root_ / "c"), before_) << what << " changed a host file outside the drive";
  }

  std::map<std::string, std::string> before_;
};

// A call with a hostile path: its Win32 error (ERROR_SUCCESS when it worked).
using PathCall = std::function<DWORD(const std::u16string& path)>;

DWORD LastErrorOf(BOOL worked) { return worked ? ERROR_SUCCESS : GetLastError(); }

DWORD OpenToRead(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  HandleTable::Close(file);
  return ERROR_SUCCESS;
}

DWORD CreateToWrite(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  WriteFile(file, "x", 1, &written, nullptr);
  HandleTable::Close(file);
  return ERROR_SUCCESS;
}

DWORD ListFolder(const std::u16string& path) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((path + u"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return GetLastError();
  FindClose(search);
  return ERROR_SUCCESS;
}

// A settings file that cannot be read reads as empty, so this call has no error of its own: it
// answers ERROR_SUCCESS only when the secret came back, else kNothingRead.
constexpr DWORD kNothingRead = 0xFFFFFFFFu;
DWORD ReadSetting(const std::u16string& path) {
  WCHAR value[64] = {};
  GetPrivateProfileStringW(u"s", u"k", u"none", value, 64, path.c_str());
  return std::u16string(value) == u"host secret" ? ERROR_SUCCESS : kNothingRead;
}

struct Operation {
  const char* name;
  PathCall call;
  bool followsLastLink;   // acts on what a final link names, not on the link
  bool readsBack = false;  // answers kNothingRead in place of an error
  DWORD Expected(DWORD error) const { return readsBack ? kNothingRead : error; }
};

const Operation kOperations[] = {
    {"CreateFileW read", OpenToRead, true},
    {"CreateFileW write", CreateToWrite, true},
    {"FindFirstFileW", ListFolder, true},
    {"GetPrivateProfileStringW", ReadSetting, true, true},
    {"WritePrivateProfileStringW",
     [](const std::u16string& p) { return LastErrorOf(WritePrivateProfileStringW(u"s", u"k", u"v", p.c_str())); }, true},
    {"CopyFileW from", [](const std::u16string& p) { return LastErrorOf(CopyFileW(p.c_str(), u"C:\\copy", FALSE)); }, true},
    {"CopyFileW to", [](const std::u16string& p) { return LastErrorOf(CopyFileW(u"C:\\dir\\file.txt", p.c_str(), FALSE)); },
     true},
    {"GetFileAttributesW",
     [](const std::u16string& p) {
       return GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
     },
     false},
    {"SetFileAttributesW",
     [](const std::u16string& p) { return LastErrorOf(SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY)); }, false},
    {"CreateDirectoryW", [](const std::u16string& p) { return LastErrorOf(CreateDirectoryW(p.c_str(), nullptr)); }, false},
    {"RemoveDirectoryW", [](const std::u16string& p) { return LastErrorOf(RemoveDirectoryW(p.c_str())); }, false},
    {"DeleteFileW", [](const std::u16string& p) { return LastErrorOf(DeleteFileW(p.c_str())); }, false},
    {"MoveFileExW from",
     [](const std::u16string& p) { return LastErrorOf(MoveFileExW(p.c_str(), u"D:\\moved", MOVEFILE_COPY_ALLOWED)); },
     false},
    {"MoveFileExW to",
     [](const std::u16string& p) {
       return LastErrorOf(MoveFileExW(u"C:\\dir\\file.txt", p.c_str(), MOVEFILE_REPLACE_EXISTING));
     },
     false},
};

struct HostileCase {
  std::u16string path;
  DWORD error;  // what every call answers; ERROR_SUCCESS: the calls may work, inside the drive only
};

// Every call refuses these paths with the same error.
const HostileCase kRefused[] = {
    {u"\\\\?\\C:\\dir/../../outside/secret.ini", ERROR_INVALID_NAME},
    {u"\\\\?\\C:\\dir/..\\..\\outside\\secret.ini", ERROR_INVALID_NAME},
    {u"\\\\?\\C:\\../outside/secret.ini", ERROR_INVALID_NAME},
    {u"\\\\?\\C:\\..\\outside\\secret.ini", ERROR_INVALID_NAME},
    {u"\\\\?\\C:\\dir\\..\\..\\outside", ERROR_INVALID_NAME},
    {u"\\\\?\\C:\\dir/", ERROR_INVALID_NAME},
    {u"\\\\?\\C:\\dir\\file.txt:secret", ERROR_INVALID_NAME},
    {u"C:\\dir\\file.txt::$DATA", ERROR_INVALID_NAME},
    {u"C:\\CON", ERROR_INVALID_NAME},
    {u"C:\\dir\\nul.ini", ERROR_INVALID_NAME},
    {u"C:\\dir\\a\x01" u"b", ERROR_INVALID_NAME},
    {u"\\\\localhost\\c$\\outside", ERROR_INVALID_NAME},
    // Relative paths are taken in the current folder (C:\Windows\System32) and stay in the drive.
    {u"..\\outside\\secret.ini", ERROR_PATH_NOT_FOUND},
    {u"..\\..\\..\\..\\outside\\secret.ini", ERROR_PATH_NOT_FOUND},
    {u"/outside/secret.ini", ERROR_PATH_NOT_FOUND},
    {u"C:\\" + std::u16string(300, u'x'), ERROR_FILENAME_EXCED_RANGE},
    {u"\\\\?\\C:\\" + std::u16string(33000, u'x'), ERROR_FILENAME_EXCED_RANGE},
};

TEST_F(HostilePaths, RefusedPathsAreRefusedByEveryCall) {
  for (const HostileCase& c : kRefused) {
    for (const Operation& op : kOperations) {
      EXPECT_EQ(op.call(c.path), op.Expected(c.error)) << op.name << " " << NarrowUtf16(c.path.substr(0, 60));
    }
  }
  // Device forms name no file at all.
  for (const char16_t* device : {u"\\\\?\\C:/../outside/secret.ini", u"\\\\.\\C:\\outside\\secret.ini", u"\\\\?\\GLOBALROOT\\outside\\secret.ini"})
    EXPECT_NE(OpenToRead(device), static_cast<DWORD>(ERROR_SUCCESS)) << NarrowUtf16(device);
  ExpectOutsideUntouched("a refused path");
}

// ".." chains in ordinary paths stop at the drive's root, as on Windows: they name files inside
// the drive, which do not exist here.
TEST_F(HostilePaths, DotDotChainsStopAtTheDriveRoot) {
  const std::u16string paths[] = {u"C:\\..\\..\\outside\\secret.ini", u"C:/../../outside/secret.ini",
                                  u"C:\\dir\\..\\..\\..\\outside/secret.ini", u"C:\\dir/.\\../..\\../outside\\secret.ini",
                                  u"C:\\..\\c2\\secret.ini", u"C:\\. .\\..\\...\\outside\\secret.ini. . "};
  for (const std::u16string& path : paths)
    for (const Operation& op : kOperations) {
      const DWORD error = op.call(path);
      EXPECT_TRUE(error == op.Expected(ERROR_PATH_NOT_FOUND) || error == op.Expected(ERROR_FILE_NOT_FOUND))
          << op.name << " " << NarrowUtf16(path) << ": " << error;
    }
  ExpectOutsideUntouched("a .. chain");
}

// Host links inside the drive that lead out are reparse points that cannot be followed: calls
// that go through them are refused; calls on the link itself work on the link only.
TEST_F(HostilePaths, LinksLeadingOutAreNeverFollowed) {
  const std::u16string throughLinks[] = {
      u"C:\\out\\secret.ini",         u"\\\\?\\C:\\out\\secret.ini", u"C:\\OUT. \\secret.ini",
      u"C:\\rel\\secret.ini",         u"C:\\sibling\\secret.ini",    u"C:\\chain\\secret.ini",
      u"C:\\in\\..\\out\\secret.ini", u"C:\\out\\new\\made.ini",
  };
  for (const std::u16string& path : throughLinks)
    for (const Operation& op : kOperations) {
      EXPECT_EQ(op.call(path), op.Expected(ERROR_ACCESS_DENIED)) << op.name << " " << NarrowUtf16(path);
    }
  const std::u16string finalLinks[] = {u"C:\\outfile", u"C:\\dangling", u"C:\\out", u"C:\\rel"};
  for (const std::u16string& path : finalLinks)
    for (const Operation& op : kOperations) {
      if (!op.followsLastLink) continue;
      EXPECT_EQ(op.call(path), op.Expected(ERROR_ACCESS_DENIED)) << op.name << " " << NarrowUtf16(path);
    }
  EXPECT_EQ(OpenToRead(u"C:\\loop"), ERROR_CANT_RESOLVE_FILENAME);
  ExpectOutsideUntouched("a link leading out");
}

TEST_F(HostilePaths, CallsOnALinkItselfLeaveWhatItNamesAlone) {
  EXPECT_EQ(GetFileAttributesW(u"C:\\out"), static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(GetFileAttributesW(u"C:\\outfile"), static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(GetFileAttributesW(u"C:\\in"), static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(SetFileAttributesW(u"C:\\outfile", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\dangling", nullptr));
  // Moving a link to another drive would copy what it names: not from outside its drive.
  EXPECT_FALSE(MoveFileExW(u"C:\\outfile", u"D:\\moved", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(std::filesystem::exists(D("moved")));
  EXPECT_TRUE(MoveFileExW(u"C:\\outfile", u"C:\\dir\\renamed", 0));
  EXPECT_TRUE(DeleteFileW(u"C:\\dir\\renamed"));
  EXPECT_TRUE(DeleteFileW(u"C:\\dangling"));
  // Nothing is looked up outside the drive, not even whether a link leads to a folder there: such a
  // link is one to a file.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\out"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_TRUE(DeleteFileW(u"C:\\out"));
  ExpectOutsideUntouched("a call on a link");
  EXPECT_FALSE(std::filesystem::is_symlink(C("out")));
}

TEST_F(HostilePaths, LinksThatStayInsideAreFollowed) {
  EXPECT_EQ(OpenToRead(u"C:\\in\\file.txt"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(ListFolder(u"C:\\in"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(CreateToWrite(u"C:\\in\\new.txt"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(ReadHost(C("dir/new.txt")), "x");
}

// A path cut short by a NUL ends there, whatever follows it.
TEST_F(HostilePaths, AnEmbeddedNulEndsThePath) {
  const std::u16string cut(u"C:\\dir\\file.txt\0/../../../outside/secret.ini", 44);
  EXPECT_EQ(OpenToRead(cut), static_cast<DWORD>(ERROR_SUCCESS));
  WindowsPath parsed;
  EXPECT_EQ(ParseWindowsPath(std::u16string_view(u"\\\\?\\C:\\dir\0/../x", 15), parsed),
            static_cast<DWORD>(ERROR_INVALID_NAME));
  ExpectOutsideUntouched("a path with a NUL");
}

}  // namespace
}  // namespace platform::win32
