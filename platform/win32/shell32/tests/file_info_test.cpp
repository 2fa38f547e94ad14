// What the shell shows for files and folders on a booted computer, from the file types its
// registry starts with and from types a test registers.
#include "platform/win32/shell32/file_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "testkit/booted_computer.h"

namespace {

using platform::NarrowUtf16;

class FileInfoTest : public ::testing::Test {
 protected:
  FileInfoTest() : computer_(std::vector<tdlink::testing::BuiltProgram>{}) {
    std::filesystem::create_directories(computer_.DriveC() / "data" / "sub");
    std::ofstream(computer_.DriveC() / "data" / "notes.txt") << "text";
  }

  static void SetClassesRootText(const std::u16string& key, const std::u16string& text) {
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(created, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(created);
  }

  static std::string TypeName(const char16_t* path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(path, attributes, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES) == 0)
      return "(failed)";
    return NarrowUtf16(info.szTypeName);
  }

  tdlink::testing::BootedComputer computer_;
};

TEST_F(FileInfoTest, TypeNamesComeFromTheRegistryOrAreMadeFromTheExtension) {
  SetClassesRootText(u".tdq", u"Td.Unnamed");  // a type without a name of its own
  SetClassesRootText(u".tdn", u"Td.Named");
  SetClassesRootText(u"Td.Named", u"Link Session");
  struct Case {
    const char16_t* path;
    DWORD attributes;
    const char* typeName;
  } cases[] = {
      {u"C:\\remote\\report.txt", FILE_ATTRIBUTE_NORMAL, "Text Document"},
      {u".txt", FILE_ATTRIBUTE_NORMAL, "Text Document"},
      {u"REPORT.TXT", FILE_ATTRIBUTE_NORMAL, "Text Document"},
      {u"setup.exe", FILE_ATTRIBUTE_NORMAL, "Application"},
      {u"C:\\remote\\photo.xyz", FILE_ATTRIBUTE_NORMAL, "XYZ File"},
      {u"archive.Tar", FILE_ATTRIBUTE_NORMAL, "TAR File"},
      {u"C:\\remote\\README", FILE_ATTRIBUTE_NORMAL, "File"},
      {u"C:\\remote.d\\README", FILE_ATTRIBUTE_NORMAL, "File"},  // the dot is the folder's
      {u"C:\\remote\\folder.txt", FILE_ATTRIBUTE_DIRECTORY, "File folder"},
      {u"a.tdq", FILE_ATTRIBUTE_NORMAL, "TDQ File"},
      {u"a.tdn", FILE_ATTRIBUTE_NORMAL, "Link Session"},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeName(c.path, c.attributes), c.typeName) << NarrowUtf16(c.path);
}

TEST_F(FileInfoTest, ExistingItemsAreLookedAtWithoutUseFileAttributes) {
  SHFILEINFOW info{};
  ASSERT_NE(SHGetFileInfoW(u"C:\\data\\notes.txt", 0, &info, sizeof info,
                           SHGFI_TYPENAME | SHGFI_DISPLAYNAME | SHGFI_ATTRIBUTES), 0u);
  EXPECT_EQ(NarrowUtf16(info.szTypeName), "Text Document");
  EXPECT_EQ(NarrowUtf16(info.szDisplayName), "notes.txt");
  EXPECT_EQ(info.dwAttributes & (SFGAO_FILESYSTEM | SFGAO_STREAM | SFGAO_FOLDER), SFGAO_FILESYSTEM | SFGAO_STREAM);

  ASSERT_NE(SHGetFileInfoW(u"C:\\data\\sub\\", 0, &info, sizeof info,
                           SHGFI_TYPENAME | SHGFI_DISPLAYNAME | SHGFI_ATTRIBUTES), 0u);
  EXPECT_EQ(NarrowUtf16(info.szTypeName), "File folder");
  EXPECT_EQ(NarrowUtf16(info.szDisplayName), "sub");
  EXPECT_EQ(info.dwAttributes & (SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_STREAM), SFGAO_FILESYSTEM | SFGAO_FOLDER);

  // Only the attributes asked for.
  info.dwAttributes = SFGAO_FOLDER | SFGAO_CANDELETE;
  ASSERT_NE(SHGetFileInfoW(u"C:\\data\\notes.txt", 0, &info, sizeof info, SHGFI_ATTRIBUTES | SHGFI_ATTR_SPECIFIED), 0u);
  EXPECT_EQ(info.dwAttributes, static_cast<DWORD>(SFGAO_CANDELETE));

  // A file that is not there: nothing, and nothing written.
  info.szTypeName[0] = u'!';
  EXPECT_EQ(SHGetFileInfoW(u"C:\\data\\missing.txt", 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  EXPECT_EQ(info.szTypeName[0], u'!');
  EXPECT_EQ(SHGetFileInfoW(u"C:\\data\\notes.txt", 0, nullptr, 0, SHGFI_TYPENAME), 0u);
}

TEST_F(FileInfoTest, AnItemIdListNamesTheItem) {
  PIDLIST_ABSOLUTE pidl = ILCreateFromPathW(u"C:\\data\\notes.txt");
  ASSERT_NE(pidl, nullptr);
  SHFILEINFOW info{};
  ASSERT_NE(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info,
                           SHGFI_PIDL | SHGFI_TYPENAME | SHGFI_DISPLAYNAME), 0u);
  EXPECT_EQ(NarrowUtf16(info.szTypeName), "Text Document");
  EXPECT_EQ(NarrowUtf16(info.szDisplayName), "notes.txt");
  ILFree(pidl);
}

}  // namespace
