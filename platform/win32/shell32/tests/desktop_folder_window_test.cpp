// The shell's folder window with the scripted user's mouse: virtual files (descriptors and their
// contents) dropped on it become files with their bytes, attributes and times; a drag cancelled
// with Esc writes nothing; files dragged between two folder windows are copied or moved as the
// keys say; names that would leave the folder are not written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/shell32/dropped_files.h"
#include "platform/win32/user32/clipboard.h"
#include "platform/win32/ole32/held_data_object.h"
#include "platform/win32/ole32/hglobal_stream.h"
#include "platform/win32/ole32/storage_medium.h"
#include "platform/win32/ole32/tests/drag_test_support.h"
#include "platform/win32/shell32/desktop_folder_window.h"
#include "platform/win32/shell32/file_drag_data.h"
#include "platform/win32/shell32/folder_drop_target.h"
#include "platform/win32/shell32/shell_data_formats.h"
#include "platform/win32/shell32/shell_format_ids.h"
#include "platform/win32/shell32/tests/folder_window_thread.h"
#include "testkit/scripted_user.h"
#include "testkit/temp_drives.h"

namespace {

using namespace ole_test;
using namespace shell_test;
using platform::win32::ole32::BlockOfBytes;
using platform::win32::ole32::HeldDataObject;
using platform::win32::shell32::ChooseFolderDropEffect;
using platform::win32::shell32::CreateDesktopFolderWindow;
using platform::win32::shell32::DesktopFolderEntries;
using platform::win32::shell32::DesktopFolderEntryPoint;
using platform::win32::shell32::FileContentsFormat;
using platform::win32::shell32::FileDescriptorFormat;
using tdlink::testing::ScriptedUser;

constexpr POINT kNowhere{1910, 1070};

FILETIME Time(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}
// 2024-05-01 12:00:00 and 2023-01-02 03:04:05 UTC, in 100 ns ticks since 1601.
constexpr ULONGLONG kWritten = 133590960000000000ull;
constexpr ULONGLONG kCreated = 133171046450000000ull;

FILEDESCRIPTORW Descriptor(const std::u16string& name, DWORD flags, DWORD attributes, ULONGLONG size) {
  FILEDESCRIPTORW d{};
  d.dwFlags = flags;
  d.dwFileAttributes = attributes;
  d.ftCreationTime = Time(kCreated);
  d.ftLastWriteTime = Time(kWritten);
  d.ftLastAccessTime = Time(kWritten);
  d.nFileSizeLow = static_cast<DWORD>(size);
  std::copy(name.begin(), name.end(), d.cFileName);
  return d;
}

// A program's offer of virtual files: descriptors, and contents by index (HGLOBAL for the first,
// a stream for the others).
IDataObject* VirtualFiles(const std::vector<FILEDESCRIPTORW>& descriptors, const std::vector<std::string>& contents) {
  std::vector<BYTE> group(FileGroupDescriptorSize(static_cast<UINT>(descriptors.size())));
  reinterpret_cast<FILEGROUPDESCRIPTORW*>(group.data())->cItems = static_cast<UINT>(descriptors.size());
  std::memcpy(group.data() + 4, descriptors.data(), descriptors.size() * sizeof(FILEDESCRIPTORW));
  HeldDataObject* data = HeldDataObject::Create();
  data->HoldBytes(FileDescriptorFormat(), group.data(), group.size());
  data->Offer(FORMATETC{FileContentsFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM},
              [contents](const FORMATETC& asked, STGMEDIUM* medium) -> HRESULT {
                if (asked.lindex < 0 || static_cast<size_t>(asked.lindex) >= contents.size()) return DV_E_LINDEX;
                const std::string& bytes = contents[static_cast<size_t>(asked.lindex)];
                *medium = STGMEDIUM{};
                if (asked.lindex == 0) {
                  medium->tymed = TYMED_HGLOBAL;
                  // A block larger than the file, as GlobalAlloc may give: FD_FILESIZE says how much.
                  std::string padded = bytes + std::string(16, '#');
                  medium->hGlobal = BlockOfBytes(padded.data(), padded.size());
                  return S_OK;
                }
                medium->tymed = TYMED_ISTREAM;
                CreateStreamOnHGlobal(nullptr, TRUE, &medium->pstm);
                medium->pstm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
                LARGE_INTEGER start{};
                medium->pstm->Seek(start, STREAM_SEEK_SET, nullptr);
                return S_OK;
              });
  return data;
}

class DesktopFolderWindowTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("Desktop"));
    ASSERT_TRUE(user.MoveTo(kNowhere)) << user.LastError();
  }

  ScriptedUser user;
  DragOutcome outcome;
};

TEST_F(DesktopFolderWindowTest, DroppedVirtualFilesArriveWithTheirContentsAndTimes) {
  FolderWindowThread desktop(u"C:\\Desktop", RECT{500, 100, 900, 500});
  constexpr DWORD kAll = FD_ATTRIBUTES | FD_CREATETIME | FD_ACCESSTIME | FD_WRITESTIME | FD_FILESIZE;
  std::vector<FILEDESCRIPTORW> described = {
      Descriptor(u"notes.txt", kAll, FILE_ATTRIBUTE_READONLY, 5),
      Descriptor(u"photos", FD_ATTRIBUTES, FILE_ATTRIBUTE_DIRECTORY, 0),
      Descriptor(u"photos\\cat.bin", FD_WRITESTIME | FD_FILESIZE, 0, 3),
      Descriptor(u"..\\outside.txt", FD_FILESIZE, 0, 1),
      Descriptor(u"C:\\rooted.txt", FD_FILESIZE, 0, 1),
  };
  std::vector<std::string> contents = {"hello", "", std::string("\0\1\2", 3), "x", "y"};
  OleWindowThread program(RECT{100, 100, 300, 300},
                          DragOnPress([&] { return VirtualFiles(described, contents); }, DROPEFFECT_COPY, &outcome));
  ASSERT_TRUE(user.Drag(POINT{200, 200}, CentreOf(desktop.Hwnd()))) << user.LastError();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, DROPEFFECT_COPY);

  EXPECT_EQ(ReadHost(C("Desktop/notes.txt")), "hello");
  EXPECT_EQ(ReadHost(C("Desktop/photos/cat.bin")), std::string("\0\1\2", 3));
  EXPECT_EQ(WriteTimeOf(u"C:\\Desktop\\notes.txt"), kWritten);
  EXPECT_EQ(WriteTimeOf(u"C:\\Desktop\\photos\\cat.bin"), kWritten);
  EXPECT_NE(GetFileAttributesW(u"C:\\Desktop\\notes.txt") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(std::filesystem::exists(C("outside.txt")));
  EXPECT_FALSE(std::filesystem::exists(C("rooted.txt")));
  EXPECT_EQ(DesktopFolderEntries(desktop.Hwnd()), (std::vector<std::u16string>{u"notes.txt", u"photos"}));
  SetFileAttributesW(u"C:\\Desktop\\notes.txt", FILE_ATTRIBUTE_NORMAL);  // for the fixture's clean-up
}

TEST_F(DesktopFolderWindowTest, ADragCancelledWithEscapeWritesNothing) {
  FolderWindowThread desktop(u"C:\\Desktop", RECT{500, 100, 900, 500});
  std::vector<FILEDESCRIPTORW> described = {Descriptor(u"never.txt", FD_FILESIZE, 0, 3)};
  OleWindowThread program(RECT{100, 100, 300, 300},
                          DragOnPress([&] { return VirtualFiles(described, {"abc"}); }, DROPEFFECT_COPY, &outcome));
  ASSERT_TRUE(user.MoveTo(POINT{200, 200})) << user.LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTDOWN));
  ASSERT_TRUE(user.MoveTo(CentreOf(desktop.Hwnd()))) << user.LastError();
  ASSERT_TRUE(user.KeyChord("Esc")) << user.LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTUP));
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, DRAGDROP_S_CANCEL);
  EXPECT_EQ(outcome.effect, DROPEFFECT_NONE);
  EXPECT_TRUE(std::filesystem::is_empty(C("Desktop")));
  EXPECT_TRUE(DesktopFolderEntries(desktop.Hwnd()).empty());
}

// A file dragged from one folder window to another: Ctrl copies it, Shift moves it (the source
// window deletes its own after the move).
TEST_F(DesktopFolderWindowTest, FilesDraggedBetweenFoldersAreCopiedOrMovedByTheKeys) {
  std::filesystem::create_directories(C("Work"));
  WriteHost(C("Work/report.txt"), "report");
  WriteHost(C("Work/plan.txt"), "plan");
  FolderWindowThread work(u"C:\\Work", RECT{100, 100, 400, 400});
  FolderWindowThread desktop(u"C:\\Desktop", RECT{500, 100, 900, 500});
  struct Case {
    std::u16string name;
    BYTE key;
    bool stays;
  } cases[] = {{u"report.txt", VK_CONTROL, true}, {u"plan.txt", VK_SHIFT, false}};
  for (const Case& k : cases) {
    POINT from{};
    ASSERT_TRUE(DesktopFolderEntryPoint(work.Hwnd(), k.name, &from));
    ASSERT_TRUE(user.MoveTo(from)) << user.LastError();
    ASSERT_TRUE(Button(MOUSEEVENTF_LEFTDOWN));
    ASSERT_TRUE(Key(k.key, false));
    ASSERT_TRUE(user.MoveTo(CentreOf(desktop.Hwnd()))) << user.LastError();
    ASSERT_TRUE(Button(MOUSEEVENTF_LEFTUP));
    ASSERT_TRUE(Key(k.key, true));
    std::string name(k.name.begin(), k.name.end());
    EXPECT_EQ(ReadHost(C("Desktop/" + name)), name.substr(0, name.size() - 4));
    EXPECT_EQ(std::filesystem::exists(C("Work/" + name)), k.stays) << name;
  }
  EXPECT_EQ(DesktopFolderEntries(work.Hwnd()), (std::vector<std::u16string>{u"report.txt"}));
  EXPECT_EQ(DesktopFolderEntries(desktop.Hwnd()), (std::vector<std::u16string>{u"plan.txt", u"report.txt"}));
}

// What the folder window offers for a drag: the path as CF_HDROP, and the file as a descriptor
// with its size and write time and its bytes by index, as a stream or a block.
TEST_F(DesktopFolderWindowTest, DraggedFilesAreOfferedAsPathsDescriptorsAndContents) {
  WriteHost(C("Desktop/offer.txt"), "offered bytes");
  HANDLE file = CreateFileW(u"C:\\Desktop\\offer.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written = Time(kWritten);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
  IDataObject* data = platform::win32::shell32::CreateFileDragData({u"C:\\Desktop\\offer.txt"});
  ASSERT_NE(data, nullptr);
  FORMATETC paths{static_cast<CLIPFORMAT>(CF_HDROP), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&paths, &medium), S_OK);
  WCHAR path[MAX_PATH] = {};
  EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(medium.hGlobal), 0xFFFFFFFF, nullptr, 0), 1u);
  DragQueryFileW(static_cast<HDROP>(medium.hGlobal), 0, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path), u"C:\\Desktop\\offer.txt");
  ReleaseStgMedium(&medium);

  FORMATETC group{FileDescriptorFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  ASSERT_EQ(data->GetData(&group, &medium), S_OK);
  ASSERT_EQ(GlobalSize(medium.hGlobal), FileGroupDescriptorSize(1));
  FILEGROUPDESCRIPTORW described{};
  std::memcpy(&described, GlobalLock(medium.hGlobal), sizeof(described));
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  ASSERT_EQ(described.cItems, 1u);
  EXPECT_EQ(std::u16string(described.fgd[0].cFileName), u"offer.txt");
  EXPECT_EQ(described.fgd[0].nFileSizeLow, 13u);
  EXPECT_NE(described.fgd[0].dwFlags & FD_WRITESTIME, 0u);
  EXPECT_EQ(described.fgd[0].ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
  EXPECT_EQ(described.fgd[0].ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);

  for (DWORD tymed : {static_cast<DWORD>(TYMED_ISTREAM), static_cast<DWORD>(TYMED_HGLOBAL)}) {
    FORMATETC contents{FileContentsFormat(), nullptr, DVASPECT_CONTENT, 0, tymed};
    ASSERT_EQ(data->GetData(&contents, &medium), S_OK);
    ASSERT_EQ(medium.tymed, tymed);
    std::string bytes;
    if (tymed == TYMED_ISTREAM) {
      char piece[64];
      ULONG read = 0;
      medium.pstm->Read(piece, sizeof(piece), &read);
      bytes.assign(piece, read);
    } else {
      bytes.assign(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal));
      GlobalUnlock(medium.hGlobal);
    }
    EXPECT_EQ(bytes, "offered bytes");
    ReleaseStgMedium(&medium);
  }
  FORMATETC past{FileContentsFormat(), nullptr, DVASPECT_CONTENT, 1, TYMED_ISTREAM};
  EXPECT_EQ(data->GetData(&past, &medium), DV_E_LINDEX);
  data->Release();
}

TEST(FolderDropEffect, FollowsTheKeysWithinWhatTheSourceAllows) {
  constexpr DWORD kCopyMove = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  struct Case {
    DWORD keys, allowed, preferred, effect;
  } cases[] = {
      {0, kCopyMove, DROPEFFECT_NONE, DROPEFFECT_COPY},
      {0, kCopyMove, DROPEFFECT_MOVE, DROPEFFECT_MOVE},       // a cut prefers a move
      {0, DROPEFFECT_MOVE, DROPEFFECT_NONE, DROPEFFECT_MOVE},  // what the source allows
      {MK_CONTROL, kCopyMove, DROPEFFECT_MOVE, DROPEFFECT_COPY},
      {MK_SHIFT, kCopyMove, DROPEFFECT_NONE, DROPEFFECT_MOVE},
      {MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_NONE},
      {MK_CONTROL | MK_SHIFT, kCopyMove | DROPEFFECT_LINK, DROPEFFECT_NONE, DROPEFFECT_NONE},  // no links made
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ChooseFolderDropEffect(k.keys, k.allowed, k.preferred), k.effect)
        << "keys " << k.keys << " allowed " << k.allowed << " preferred " << k.preferred;
  }
}

}  // namespace
