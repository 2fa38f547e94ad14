// Known folders on a booted computer: the same folders as their CSIDL twins, in task memory,
// created only when asked.
#include "platform/win32/shell32/known_folders.h"

#include <gtest/gtest.h>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/system_information.h"
#include "platform/win32/ole32/task_memory.h"
#include "testkit/booted_computer.h"

namespace {

using platform::NarrowUtf16;

class KnownFoldersTest : public ::testing::Test {
 protected:
  KnownFoldersTest() : computer_(std::vector<tdlink::testing::BuiltProgram>{}) {}
  tdlink::testing::BootedComputer computer_;
};

TEST_F(KnownFoldersTest, MatchTheirCsidlFoldersAndAreCreatedOnlyWhenAsked) {
  struct Case {
    const GUID* id;
    int csidl;
  } cases[] = {
      {&FOLDERID_RoamingAppData, CSIDL_APPDATA}, {&FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
      {&FOLDERID_Documents, CSIDL_PERSONAL},     {&FOLDERID_Desktop, CSIDL_DESKTOPDIRECTORY},
      {&FOLDERID_System, CSIDL_SYSTEM},
  };
  for (const Case& c : cases) {
    PWSTR path = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(*c.id, KF_FLAG_CREATE, nullptr, &path), S_OK) << c.csidl;
    WCHAR expected[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, expected), S_OK);
    EXPECT_EQ(NarrowUtf16(path), NarrowUtf16(expected));
    CoTaskMemFree(path);
  }

  PWSTR path = reinterpret_cast<PWSTR>(1);
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Favorites, 0, nullptr, &path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(path, nullptr);
  WCHAR favorites[MAX_PATH] = {};
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, favorites, CSIDL_FAVORITES, FALSE));  // still not made

  constexpr GUID kNotAFolder = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(SHGetKnownFolderPath(kNotAFolder, 0, nullptr, &path), E_INVALIDARG);
  EXPECT_EQ(path, nullptr);
}

}  // namespace
