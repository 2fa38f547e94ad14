// Resource tables as the resource loaders read them: strings across the blocks of 16, a dialog
// template's controls, and icons from .ico bytes (a malformed file gives no icon).
#include "platform/mfc/resource_table.h"

#include <gtest/gtest.h>

#include <afxwin.h>

#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/module_resources_control.h"
#include "platform/win32/user32/tests/icon_file_builder.h"

namespace {

using platform::win32::ProgramModule;
using platform::win32::RegisterModuleResources;

class ResourceTableTest : public ::testing::Test {
 protected:
  void Use(ResourceTable table) {
    table_ = std::move(table);
    RegisterModuleResources(ProgramModule(), table_.Entries());
  }
  void TearDown() override { RegisterModuleResources(ProgramModule(), nullptr); }
  ResourceTable table_;
};

TEST_F(ResourceTableTest, StringsAreFoundByIdAcrossTheirBlocks) {
  Use(ResourceTable().Strings({{0, u"zero"}, {15, u"last of the first"}, {16, u"first of the second"},
                               {40, u"forty"}, {65535, u"highest"}}));
  struct Case {
    UINT id;
    std::u16string text;
  } cases[] = {{0, u"zero"},   {15, u"last of the first"}, {16, u"first of the second"}, {17, u""},
               {40, u"forty"}, {41, u""},                  {65535, u"highest"},           {100, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CString text;
    text.LoadString(c.id);
    EXPECT_EQ(text, CString(c.text));
  }
}

TEST_F(ResourceTableTest, ADialogTemplateGivesItsControlsWithTheirClassesAndIds) {
  Use(ResourceTable().Dialog(
      7, ResourceDialog{DS_SETFONT | WS_POPUP, 0, {0, 0, 100, 50}, u"Made", 8, u"MS Shell Dlg",
                        {{u"Button", u"Go", IDOK, BS_DEFPUSHBUTTON, {4, 4, 40, 14}},
                         {u"edit", u"typed", 20, ES_AUTOHSCROLL, {4, 24, 60, 12}},
                         {u"Static", u"label", 21, SS_LEFT, {50, 4, 40, 8}}}}));
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(7), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  struct Case {
    int id;
    std::u16string className, text;
  } cases[] = {{IDOK, u"Button", u"Go"}, {20, u"Edit", u"typed"}, {21, u"Static", u"label"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HWND item = GetDlgItem(dialog, c.id);
    ASSERT_NE(item, nullptr);
    WCHAR name[32] = {}, text[32] = {};
    GetClassNameW(item, name, 32);
    GetWindowTextW(item, text, 32);
    EXPECT_EQ(std::u16string(name), c.className);
    EXPECT_EQ(std::u16string(text), c.text);
    EXPECT_TRUE((GetWindowLongPtrW(item, GWL_STYLE) & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE));
  }
  DestroyWindow(dialog);
}

TEST_F(ResourceTableTest, IconFilesBecomeIconGroups) {
  icon_test::ImageSpec small{16, 16, 32, [](LONG, LONG) { return 0xFF112233u; }};
  icon_test::ImageSpec large{32, 32, 32, [](LONG, LONG) { return 0xFF445566u; }};
  icon_test::Bytes file = icon_test::IconFile({small, large});
  icon_test::Bytes broken(file.begin(), file.begin() + 10);
  Use(ResourceTable().IconFile(1, file.data(), file.size()).IconFile(2, broken.data(), broken.size()));
  HICON icon = static_cast<HICON>(LoadImageW(ProgramModule(), MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, 32) << "the group holds both images, and the one asked for is chosen";
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  EXPECT_EQ(LoadIconW(ProgramModule(), MAKEINTRESOURCEW(2)), nullptr) << "a malformed file gives no icon";
}

}  // namespace
