// CUISettings: the English defaults with no files, and a fixture skin chosen by brand number.
#include "programs/common/ui_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/kernel32/module_loader_control.h"
#include "testkit/temp_drives.h"

namespace {

class SkinSettings : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD/UI/Default"));
    std::filesystem::create_directories(C("TD/UI/Other"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdftUI.exe");
  }
  void TearDown() override {
    CUISettings::SetMainWindowBrand(nullptr);
    TempDrives::TearDown();
  }
  void WriteFixtureSkin() {
    WriteHost(C("TD/UxS.dat"),
              "[Common]\r\nUI_LANG=ENU\r\nDEVICE_ID=5316\r\n"
              "[1001]\r\nUI_NAME=Default\r\nUI_TDFT_PATH=TDFT\r\n"
              "[5316]\r\nUI_NAME=Other\r\nUI_TDFT_PATH=FT2\r\n");
    WriteHost(C("TD/UI/Default/tduis.dat"),
              "[ENU]\r\nPRODUCT_NAME=Default Link\r\nPRODUCT_NAME_SX=12\r\nPRODUCT_NAME_LH=40\r\n"
              "PRODUCT_NAME_COLOR=ff8000\r\nUI_FONT_NAME=Tahoma\r\nUI_DIALOG_COPY_INFO_W=300\r\n"
              "STATUS_BAR_MESSAGE_WAIT_LINK=Waiting\r\n");
    WriteHost(C("TD/UI/Other/tduis.dat"), "[ENU]\r\nPRODUCT_NAME=Other Link\r\n");
  }
};

TEST_F(SkinSettings, WithNoFilesEveryValueIsItsDefault) {
  CUISettings settings;
  EXPECT_EQ(settings.Load(settings.GetDeviceId()), 1);
  EXPECT_EQ(settings.DeviceId, CString(u"1001"));
  EXPECT_EQ(settings.SkinName, CString(u""));
  for (const UI_CONTROL_SETTING& control : settings.Controls) {
    EXPECT_EQ(control.Text, CString(u"NO NAME")) << std::u16string(control.Name.View()).size();
    EXPECT_EQ(control.SmallX, 1);
    EXPECT_EQ(control.SmallHeight, 1);
    EXPECT_EQ(control.LargeWidth, 1);
  }
  EXPECT_EQ(settings.Controls[kUiVqlogoButton].Name, CString(u"VQLOGO_BTN"));
  for (const UI_DIALOG_BOX_SETTING& box : settings.DialogBoxes) EXPECT_EQ(box.X + box.Y + box.Width + box.Height, 0);
  EXPECT_EQ(settings.DialogBoxes[kUiReplaceDialog].Name, CString(u"UI_DIALOG_REEPLACE_INFO"));
  EXPECT_EQ(settings.FontName, CString(u"Segoe UI"));
  EXPECT_EQ(settings.ProductNameSize, 18u);
  EXPECT_EQ(settings.ApplicationNameColor, 0xBDBDBDu);
  EXPECT_EQ(settings.TextBackground, CString(u"BLACK"));
  EXPECT_EQ(settings.PreviewMax, 20000000u);
  EXPECT_EQ(settings.DialogTexts[kCreateFolderContent], CString(u"Loading"));
  EXPECT_EQ(settings.DialogTexts[kInfoContentCanNotPreview],
            CString(u"Unsupport file size is over 10MBs. User can copy to local and open it manually."));
  EXPECT_EQ(settings.ListMenuTexts[4], CString(u"Paste"));
  EXPECT_EQ(settings.ListColumnTexts[3], CString(u"Free Sapce"));
  EXPECT_EQ(settings.StatusBarTexts[2], CString(u"NO NAME"));
  EXPECT_EQ(settings.BodyImages[0], CString(u"UI\\\\\\pbody1.png"));
  EXPECT_EQ(settings.TitleFont.GetSafeHandle(), nullptr);
}

TEST_F(SkinSettings, TheBrandNumberChoosesTheSkinFolder) {
  WriteFixtureSkin();
  CUISettings settings;
  settings.Load(settings.GetDeviceId());  // before the main window is up: brand 1001
  EXPECT_EQ(settings.SkinName, CString(u"Default"));
  EXPECT_EQ(settings.SkinPath, CString(u"TDFT"));
  EXPECT_EQ(settings.Controls[kUiProductName].Text, CString(u"Default Link"));
  EXPECT_EQ(settings.Controls[kUiProductName].SmallX, 12);
  EXPECT_EQ(settings.Controls[kUiProductName].LargeHeight, 40);
  EXPECT_EQ(settings.Controls[kUiProductName].SmallY, 1);
  EXPECT_EQ(settings.ProductNameColor, 0xFF8000u);
  EXPECT_EQ(settings.FontName, CString(u"Tahoma"));
  EXPECT_EQ(settings.DialogBoxes[kUiCopyDialog].Width, 300);
  EXPECT_EQ(settings.StatusBarTexts[1], CString(u"Waiting"));
  EXPECT_EQ(settings.StatusBarTexts[2], CString(u"NO NAME"));  // a key the section lacks
  EXPECT_EQ(settings.BodyImages[2], CString(u"UI\\Default\\TDFT\\pbody3.png"));

  // The peer reported brand 5316 at link-up; the file's DEVICE_ID changes nothing.
  CString brand(u"5316");
  CUISettings::SetMainWindowBrand(&brand);
  settings.Load(settings.GetDeviceId());
  EXPECT_EQ(settings.SkinName, CString(u"Other"));
  EXPECT_EQ(settings.SkinPath, CString(u"FT2"));
  EXPECT_EQ(settings.Controls[kUiProductName].Text, CString(u"Other Link"));
  EXPECT_EQ(settings.ProductNameColor, 0xBDBDBDu);
}

}  // namespace
