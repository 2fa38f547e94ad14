// Item identifier lists of file-system paths on a booted computer: made from paths, turned back
// into paths, combined, cut and copied; lists that name no file-system item give no path.
#include "platform/win32/shell32/item_id_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/system_information.h"
#include "testkit/booted_computer.h"

namespace {

using platform::NarrowUtf16;

class ItemIdListTest : public ::testing::Test {
 protected:
  ItemIdListTest() : computer_(std::vector<tdlink::testing::BuiltProgram>{}) {
    std::filesystem::create_directories(computer_.DriveC() / "Drop Here" / "inner");
    std::ofstream(computer_.DriveC() / "Drop Here" / "inner" / "file.bin") << "x";
  }

  static std::string PathOf(PCIDLIST_ABSOLUTE pidl) {
    WCHAR path[MAX_PATH] = {u'!'};
    if (!SHGetPathFromIDListW(pidl, path)) return path[0] == u'\0' ? "(no path)" : "(buffer not emptied)";
    return NarrowUtf16(path);
  }

  tdlink::testing::BootedComputer computer_;
};

TEST_F(ItemIdListTest, PathsComeBackNormalised) {
  struct Case {
    const char16_t* given;
    const char* path;
  } cases[] = {
      {u"C:\\Drop Here", "C:\\Drop Here"},
      {u"C:\\Drop Here\\", "C:\\Drop Here"},
      {u"c:/Drop Here/inner/../inner/file.bin", "C:\\Drop Here\\inner\\file.bin"},
      {u"C:\\", "C:\\"},
  };
  for (const auto& c : cases) {
    PIDLIST_ABSOLUTE pidl = ILCreateFromPathW(c.given);
    ASSERT_NE(pidl, nullptr) << NarrowUtf16(c.given);
    EXPECT_EQ(PathOf(pidl), c.path);
    PIDLIST_ABSOLUTE copy = ILClone(pidl);
    ASSERT_EQ(ILGetSize(copy), ILGetSize(pidl));
    EXPECT_EQ(std::memcmp(copy, pidl, ILGetSize(pidl)), 0);
    ILFree(copy);
    ILFree(pidl);
  }
}

TEST_F(ItemIdListTest, ParseDisplayNameGivesTheListAndTheAttributesAskedFor) {
  PIDLIST_ABSOLUTE pidl = nullptr;
  SFGAOF attributes = 0;
  ASSERT_EQ(SHParseDisplayName(u"C:\\Drop Here", nullptr, &pidl, SFGAO_FOLDER | SFGAO_STREAM, &attributes), S_OK);
  EXPECT_EQ(attributes, static_cast<SFGAOF>(SFGAO_FOLDER));
  EXPECT_EQ(PathOf(pidl), "C:\\Drop Here");
  ILFree(pidl);

  pidl = reinterpret_cast<PIDLIST_ABSOLUTE>(1);
  EXPECT_EQ(SHParseDisplayName(u"C:\\Drop Here\\missing", nullptr, &pidl, 0, nullptr),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(pidl, nullptr);
  EXPECT_EQ(SHParseDisplayName(u"C:\\a|b", nullptr, &pidl, 0, nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_EQ(SHParseDisplayName(nullptr, nullptr, &pidl, 0, nullptr), E_INVALIDARG);

  SetLastError(0);
  EXPECT_EQ(ILCreateFromPathW(u"C:\\Drop Here\\inner\\file.bin\\"), nullptr);  // a file is no folder
  EXPECT_NE(GetLastError(), 0u);
}

TEST_F(ItemIdListTest, ListsCombineAndLoseTheirLastItem) {
  PIDLIST_ABSOLUTE folder = ILCreateFromPathW(u"C:\\Drop Here");
  PIDLIST_ABSOLUTE file = ILCreateFromPathW(u"C:\\Drop Here\\inner\\file.bin");
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(file, nullptr);

  // The file's last two items below the folder give the file again.
  PIDLIST_ABSOLUTE parent = ILClone(file);
  ASSERT_TRUE(ILRemoveLastID(parent));
  EXPECT_EQ(PathOf(parent), "C:\\Drop Here\\inner");
  PIDLIST_ABSOLUTE combined = ILCombine(parent, ILFindLastID(file));
  EXPECT_EQ(PathOf(combined), "C:\\Drop Here\\inner\\file.bin");
  EXPECT_EQ(ILGetSize(combined), ILGetSize(file));

  // Down to the drive, then to the empty list (the desktop), which has no last item to remove.
  ASSERT_TRUE(ILRemoveLastID(parent));
  ASSERT_TRUE(ILRemoveLastID(parent));
  EXPECT_EQ(PathOf(parent), "C:\\");
  ASSERT_TRUE(ILRemoveLastID(parent));
  EXPECT_EQ(ILGetSize(parent), 2u);
  EXPECT_FALSE(ILRemoveLastID(parent));
  WCHAR desktop[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, TRUE);
  EXPECT_EQ(PathOf(parent), NarrowUtf16(desktop));

  EXPECT_EQ(ILCombine(nullptr, nullptr), nullptr);
  ILFree(combined);
  ILFree(parent);
  ILFree(file);
  ILFree(folder);
  ILFree(nullptr);
}

TEST_F(ItemIdListTest, ListsWithoutAFileSystemPathGiveNone) {
  // Built by hand: cb, kind, name with its terminator; ended by a zero cb.
  auto item = [](BYTE kind, const std::u16string& name, std::vector<BYTE>* list) {
    const USHORT cb = static_cast<USHORT>(3 + (name.size() + 1) * 2);
    const size_t at = list->size();
    list->resize(at + cb, 0);
    std::memcpy(&(*list)[at], &cb, 2);
    (*list)[at + 2] = kind;
    std::memcpy(&(*list)[at + 3], name.c_str(), name.size() * 2);
  };
  auto ended = [](std::vector<BYTE> list) {
    list.resize(list.size() + 2, 0);
    return list;
  };
  using namespace platform::win32::shell32;
  std::vector<BYTE> good;
  item(kDriveItem, u"C:\\", &good);
  item(kFolderItem, u"Drop Here", &good);
  EXPECT_EQ(PathOf(reinterpret_cast<PCIDLIST_ABSOLUTE>(ended(good).data())), "C:\\Drop Here");

  std::vector<BYTE> virtualFolder;
  item(0x1F, u"Computer", &virtualFolder);
  std::vector<BYTE> folderFirst;
  item(kFolderItem, u"Drop Here", &folderFirst);
  std::vector<BYTE> fileInTheMiddle;
  item(kDriveItem, u"C:\\", &fileInTheMiddle);
  item(kFileItem, u"file.bin", &fileInTheMiddle);
  item(kFolderItem, u"inner", &fileInTheMiddle);
  std::vector<BYTE> nameWithSeparator;
  item(kDriveItem, u"C:\\", &nameWithSeparator);
  item(kFolderItem, u"a\\..\\..", &nameWithSeparator);
  std::vector<BYTE> oddName = good;  // a name cut in the middle of a character
  oddName[0] = static_cast<BYTE>(oddName[0] - 1);
  oddName.erase(oddName.begin() + oddName[0]);
  for (const std::vector<BYTE>* list : {&virtualFolder, &folderFirst, &fileInTheMiddle, &nameWithSeparator, &oddName})
    EXPECT_EQ(PathOf(reinterpret_cast<PCIDLIST_ABSOLUTE>(ended(*list).data())), "(no path)");
  EXPECT_FALSE(SHGetPathFromIDListW(nullptr, nullptr));
}

}  // namespace
