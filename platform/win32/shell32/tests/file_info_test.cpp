// What the shell shows for files and folders on a booted computer, from the file types its
// registry starts with and from types a test registers.
#include "platform/win32/shell32/file_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/gdi32/tests/memory_canvas.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/module_loader.h"
#include "platform/win32/shell32/system_image_list.h"
#include "platform/win32/user32/icons.h"
#include "testkit/booted_computer.h"

namespace {

using gdi32_test::MemoryCanvas;
using platform::NarrowUtf16;

constexpr DWORD kBackground = 0x0000FF00;  // green, in no icon
constexpr DWORD kPaper = 0x00FFFFFF;
constexpr DWORD kTextLine = 0x009A9A9A;
constexpr DWORD kFolderYellow = 0x00F0C84C;
constexpr DWORD kFolderEdge = 0x00C08C1E;

DWORD Rgb(DWORD pixel) { return pixel & 0x00FFFFFFu; }

struct IconQuery {
  DWORD_PTR result = 0;
  SHFILEINFOW info{};
};

IconQuery QueryIcon(const char16_t* path, DWORD attributes, UINT sizeFlag) {
  IconQuery query;
  query.result = SHGetFileInfoW(path, attributes, &query.info, sizeof query.info,
                                SHGFI_ICON | SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES | sizeFlag);
  return query;
}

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

// Programs show folders and drives by the shell's own numbers without asking (3 a folder, 7 a
// removable drive, 8 a fixed one, 11 a CD drive): the lists hold those icons at those numbers
// whatever was asked about first, and a folder asked about is image 3.
TEST_F(FileInfoTest, TheSystemListsHoldTheShellsIconsAtTheirOwnNumbers) {
  HIMAGELIST large = nullptr;
  HIMAGELIST small = nullptr;
  ASSERT_TRUE(Shell_GetImageLists(&large, &small));
  const IconQuery text = QueryIcon(u"notes.txt", FILE_ATTRIBUTE_NORMAL, SHGFI_LARGEICON);
  ASSERT_NE(text.info.hIcon, nullptr);
  EXPECT_TRUE(DestroyIcon(text.info.hIcon));

  struct Shown {
    int index;
    DWORD atBody;  // (16, 20), or 0 for "a drive, neither a page nor nothing"
  } shown[] = {{3, kFolderYellow}, {7, 0}, {8, 0}, {11, 0}};
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.index);
    MemoryCanvas canvas(32, -32);
    canvas.Fill(kBackground);
    ASSERT_TRUE(ImageList_Draw(large, s.index, canvas.dc, 0, 0, ILD_TRANSPARENT));
    if (s.atBody != 0) {
      EXPECT_EQ(Rgb(canvas.Pixel(16, 20)), s.atBody);
    } else {
      EXPECT_NE(Rgb(canvas.Pixel(12, 20)), kBackground);
      EXPECT_NE(Rgb(canvas.Pixel(12, 20)), kPaper) << "a drive, not the unknown file's page";
    }
  }
  const IconQuery folder = QueryIcon(u"C:\\remote\\dir", FILE_ATTRIBUTE_DIRECTORY, SHGFI_SMALLICON);
  EXPECT_EQ(folder.info.iIcon, 3);
  if (folder.info.hIcon != nullptr) DestroyIcon(folder.info.hIcon);
}

TEST_F(FileInfoTest, IconsOfTextAndUnknownTypesDraw) {
  HIMAGELIST large = nullptr;
  HIMAGELIST small = nullptr;
  ASSERT_TRUE(Shell_GetImageLists(&large, &small));

  IconQuery text = QueryIcon(u"notes.txt", FILE_ATTRIBUTE_NORMAL, SHGFI_LARGEICON);
  IconQuery unknown = QueryIcon(u"photo.xyz", FILE_ATTRIBUTE_NORMAL, SHGFI_LARGEICON);
  IconQuery folder = QueryIcon(u"C:\\remote\\dir", FILE_ATTRIBUTE_DIRECTORY, SHGFI_LARGEICON);
  EXPECT_EQ(NarrowUtf16(text.info.szTypeName), "Text Document");
  EXPECT_EQ(NarrowUtf16(unknown.info.szTypeName), "XYZ File");
  for (const IconQuery* query : {&text, &unknown, &folder}) {
    EXPECT_EQ(query->result, reinterpret_cast<DWORD_PTR>(large));  // SHGFI_SYSICONINDEX: the list itself
    ASSERT_NE(query->info.hIcon, nullptr);
  }
  EXPECT_NE(text.info.iIcon, unknown.info.iIcon);
  EXPECT_NE(text.info.iIcon, folder.info.iIcon);

  // 32 x 32 pictures: a page with grey lines, a blank page, a yellow folder (its top edge where the
  // text has its first line); transparent corners.
  struct Drawn {
    const IconQuery* query;
    DWORD atLine;   // (16, 10), where the text's first line is
    DWORD atBody;   // (16, 20)
  } drawn[] = {{&text, kTextLine, kPaper}, {&unknown, kPaper, kPaper}, {&folder, kFolderEdge, kFolderYellow}};
  for (const Drawn& d : drawn) {
    MemoryCanvas canvas(32, -32);
    canvas.Fill(kBackground);
    ASSERT_TRUE(DrawIconEx(canvas.dc, 0, 0, d.query->info.hIcon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(Rgb(canvas.Pixel(0, 0)), kBackground);
    EXPECT_EQ(Rgb(canvas.Pixel(16, 10)), d.atLine) << NarrowUtf16(d.query->info.szTypeName);
    EXPECT_EQ(Rgb(canvas.Pixel(16, 20)), d.atBody) << NarrowUtf16(d.query->info.szTypeName);

    // The system list draws the same picture at the same index.
    MemoryCanvas listed(32, -32);
    listed.Fill(kBackground);
    ASSERT_TRUE(ImageList_Draw(large, d.query->info.iIcon, listed.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(Rgb(listed.Pixel(16, 10)), d.atLine);
    EXPECT_TRUE(DestroyIcon(d.query->info.hIcon));
  }

  // The small list has the same kinds at the same indices; a type seen again adds no image.
  const int count = ImageList_GetImageCount(large);
  IconQuery smallText = QueryIcon(u"other.log", FILE_ATTRIBUTE_NORMAL, SHGFI_SMALLICON);
  EXPECT_EQ(smallText.result, reinterpret_cast<DWORD_PTR>(small));
  EXPECT_EQ(smallText.info.iIcon, text.info.iIcon);
  EXPECT_EQ(ImageList_GetImageCount(large), count);
  EXPECT_EQ(ImageList_GetImageCount(small), count);
  MemoryCanvas canvas(16, -16);
  canvas.Fill(kBackground);
  ASSERT_TRUE(DrawIconEx(canvas.dc, 0, 0, smallText.info.hIcon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(Rgb(canvas.Pixel(8, 5)), kTextLine);
  EXPECT_EQ(Rgb(canvas.Pixel(8, 6)), kPaper);
  EXPECT_TRUE(DestroyIcon(smallText.info.hIcon));
}

TEST_F(FileInfoTest, TheImageListExportsAreFoundByOrdinal) {
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  ASSERT_NE(shell, nullptr);
  auto ordinal = [](WORD n) { return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(n)); };
  // Through void (*)(), the function type that stands for any function.
  auto init = reinterpret_cast<BOOL (*)(BOOL)>(reinterpret_cast<void (*)()>(GetProcAddress(shell, ordinal(660))));
  auto lists = reinterpret_cast<BOOL (*)(HIMAGELIST*, HIMAGELIST*)>(
      reinterpret_cast<void (*)()>(GetProcAddress(shell, ordinal(71))));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(lists, nullptr);
  EXPECT_TRUE(init(TRUE));
  HIMAGELIST large = nullptr;
  HIMAGELIST small = nullptr;
  ASSERT_TRUE(lists(&large, &small));
  INT cx = 0;
  INT cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(small, &cx, &cy));
  EXPECT_EQ(cx, 16);
  ASSERT_TRUE(ImageList_GetIconSize(large, &cx, &cy));
  EXPECT_EQ(cx, 32);
  FreeLibrary(shell);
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
