#include "platform/win32/user32/resource_loaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_template_builder.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/module_resources_control.h"
#include "platform/win32/user32/dialog_items.h"
#include "platform/win32/user32/window.h"

namespace {

using platform::win32::ProgramModule;
using platform::win32::RegisterModuleResources;
using user32_test::DialogTemplateBuilder;

constexpr WORD kButtonOrdinal = 0x0080;
constexpr WORD kOpen = 40001;

std::vector<BYTE> StringBlock(const std::vector<std::u16string>& strings) {
  std::vector<BYTE> block;
  for (const std::u16string& text : strings) {
    block.push_back(static_cast<BYTE>(text.size()));
    block.push_back(static_cast<BYTE>(text.size() >> 8));
    for (char16_t c : text) {
      block.push_back(static_cast<BYTE>(c));
      block.push_back(static_cast<BYTE>(c >> 8));
    }
  }
  return block;
}

std::vector<BYTE> Words(std::initializer_list<WORD> words) {
  std::vector<BYTE> bytes;
  for (WORD w : words) {
    bytes.push_back(static_cast<BYTE>(w));
    bytes.push_back(static_cast<BYTE>(w >> 8));
  }
  return bytes;
}

// A program module with one resource of each kind the loaders read.
class ResourceLoadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_.Add({kButtonOrdinal, {}, u"OK", WS_VISIBLE | WS_TABSTOP, {4, 4, 40, 14}, IDOK, {}});
    // Strings 16..31 are block 2: 16 "Ready", 17 empty, 18 "Copying files".
    strings_ = StringBlock({u"Ready", u"", u"Copying files"});
    // A standard menu template: header, then one item "&Open" that ends the menu.
    menu_ = Words({0, 0, MF_END, kOpen, u'&', u'O', u'p', u'e', u'n', 0});
    // Two accelerators: Ctrl+O (virtual key) and F5, the last marked 0x80.
    accelerators_ = Words({FVIRTKEY | FCONTROL, 'O', kOpen, 0, FVIRTKEY | 0x80, 0x74, 40002, 0});
    table_ = {
        // The dialog loader reads a template by its own layout; its size is not needed here.
        {RT_DIALOG, MAKEINTRESOURCEW(100), 0, dialog_.Bytes(), 0},
        {RT_STRING, MAKEINTRESOURCEW(2), 0, strings_.data(), static_cast<DWORD>(strings_.size())},
        {RT_MENU, u"MainMenu", 0, menu_.data(), static_cast<DWORD>(menu_.size())},
        {RT_ACCELERATOR, MAKEINTRESOURCEW(1), 0, accelerators_.data(), static_cast<DWORD>(accelerators_.size())},
        {nullptr, nullptr, 0, nullptr, 0},
    };
    RegisterModuleResources(ProgramModule(), table_.data());
  }
  void TearDown() override { RegisterModuleResources(ProgramModule(), nullptr); }

  DialogTemplateBuilder dialog_{DS_SETFONT | WS_POPUP, RECT{0, 0, 100, 40}, u"From resources"};
  std::vector<BYTE> strings_;
  std::vector<BYTE> menu_;
  std::vector<BYTE> accelerators_;
  std::vector<TdModuleResource> table_;
};

TEST_F(ResourceLoadersTest, DialogsAndMenusComeFromTheModule) {
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(GetDlgItem(dialog, IDOK), nullptr);
  DestroyWindow(dialog);

  SetLastError(0);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(101), nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  HMENU menu = LoadMenuW(nullptr, u"mainmenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemID(menu, 0), kOpen);
  DestroyMenu(menu);
}

TEST_F(ResourceLoadersTest, AnAcceleratorTableLoadsOnceWithItsEntries) {
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(1));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(LoadAcceleratorsW(ProgramModule(), u"#1"), table);
  ACCEL entries[4] = {};
  ASSERT_EQ(CopyAcceleratorTableW(table, entries, 4), 2);
  EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(entries[0].key, 'O');
  EXPECT_EQ(entries[1].fVirt, FVIRTKEY) << "the end mark is not a key flag";
  EXPECT_EQ(entries[1].cmd, 40002);
}

TEST_F(ResourceLoadersTest, StringsAreCopiedTruncatedOrPointedAt) {
  WCHAR buffer[8];
  struct Case {
    UINT id;
    INT room;
    std::u16string text;
  } cases[] = {{16, 8, u"Ready"}, {18, 8, u"Copying"}, {18, 1, u""}, {17, 8, u""}, {19, 8, u""}, {40, 8, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    INT length = LoadStringW(nullptr, c.id, buffer, c.room);
    EXPECT_EQ(length, static_cast<INT>(c.text.size()));
    EXPECT_EQ(std::u16string(buffer), c.text);
  }
  const WCHAR* inPlace = nullptr;
  ASSERT_EQ(LoadStringW(nullptr, 18, reinterpret_cast<LPWSTR>(&inPlace), 0), 13);
  EXPECT_EQ(std::u16string(inPlace, 13), u"Copying files");
}

}  // namespace
