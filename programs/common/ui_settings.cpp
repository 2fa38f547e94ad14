#include "ui_settings.h"

#include "hex_text.h"
#include "local_files.h"
#include "private_profile.h"

namespace {

const CString* g_mainWindowBrand = nullptr;

constexpr const WCHAR* kNoName = u"NO NAME";

struct TextKey {
  const WCHAR* key;
  const WCHAR* defaultText;
};

constexpr const WCHAR* kControlNames[kUiControlCount] = {
    u"PRODUCT_NAME", u"LOGO", u"USB", u"REMOTE_TITLE_NAME", u"REMOTE_NAME", u"APPLICATION_NAME",
    u"APPLICATION_NAME_LOGO", u"MAIN_WINDOW", u"FILE_LIST_CTRL", u"PATH_CTRL", u"STATUS_BAR_CTRL", u"MINI_BTN",
    u"SWITCH_BTN", u"CLOSE_BTN", u"PREV_BTN", u"NEXT_BTN", u"MORE_BTN", u"VQLOGO_BTN"};

constexpr const WCHAR* kDialogBoxNames[kUiDialogBoxCount] = {
    u"UI_DIALOG_COPY_INFO", u"UI_DIALOG_RENAME_INFO", u"UI_DIALOG_DELETE_INFO", u"UI_DIALOG_CREATE_FOLDER_INFO",
    u"UI_DIALOG_INFO_INFO", u"UI_DIALOG_LOADING_INFO", u"UI_DIALOG_REEPLACE_INFO"};

constexpr TextKey kMoreMenuKeys[6] = {
    {u"MORE_ITEM_BIG_ICON", kNoName},     {u"MORE_ITEM_DETAILS", kNoName},      {u"MORE_ITEM_DESKTOP", kNoName},
    {u"MORE_ITEM_COMPUTER", kNoName},     {u"MORE_ITEM_CHANGE_STYLE", kNoName}, {u"MORE_ITEM_REMOTE_PATH", kNoName}};

constexpr TextKey kListMenuKeys[5] = {{u"FILE_LIST_MENU_DEL", kNoName},
                                      {u"FILE_LIST_MENU_NEW", kNoName},
                                      {u"FILE_LIST_MENU_RENAME", kNoName},
                                      {u"FILE_LIST_MENU_COPY", u"Copy"},
                                      {u"FILE_LIST_MENU_PASTE", u"Paste"}};

constexpr const WCHAR* kFailToRemote = u"Failed to copy file to remote %s";

constexpr TextKey kDialogTextKeys[kUiDialogTextCount] = {
    {u"FILE_DIALOG_TITLE_DELETE_CONFIRM", u"Delete Confirm"},
    {u"FILE_DIALOG_TITLE_COPYING", u"Copying"},
    {u"FILE_DIALOG_TITLE_CREATE_FOLDER", u"Create Folder"},
    {u"FILE_DIALOG_TITLE_RENAME", u"Rename"},
    {u"FILE_DIALOG_TITLE_INFO", u"Info"},
    {u"FILE_DIALOG_TITLE_REPLACE_CONFIRM", u"Replace Confirm"},
    {u"FILE_DIALOG_TITLE_LOADING", u"Loading"},
    {u"FILE_DIALOG_TITLE_CREATE_FOLDER_CONTENT", u"Loading"},
    {u"FILE_DIALOG_TITLE_RENAME_CONTENT", u"Name"},
    {u"FILE_DIALOG_TITLE_REPLACE_CONFIRM_CONTENT", u"Do you want to overwrite %s%s to remote?"},
    {u"FILE_DIALOG_TITLE_REPLACE_CONFIRM_CONTENT_LOCAL", u"Do you want to overwrite %s from remote?"},
    {u"FILE_DIALOG_TITLE_DELETE_CONFIRM_CONTENT_FILE", u"Delete File"},
    {u"FILE_DIALOG_TITLE_DELETE_CONFIRM_CONTENT_FOLDER", u"Delete Folder"},
    {u"FILE_DIALOG_TITLE_INFO_ANOTHER_COPY_JOB_DOING", u"Another copy job is doing please wait finish or cancel it."},
    {u"FILE_DIALOG_TITLE_INFO_COPY_FROM_REMOTE_FAIL", u"Copy Job fail and stop all."},
    {u"FILE_DIALOG_TITLE_INFO_CANCEL_BY_USER", u"Canceled the copy jobs by user."},
    {u"FILE_DIALOG_TITLE_CREATE_FOLDER_FAIL", u"Failed to create remote folder"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_COPY_TO_CREATE_SESSION", u"Failed to copy file to remote Create Session %s"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_COPY_TO_INVOKE", u"Failed to copy file to remote Invoke %s"},
    {u"FILE_DIALOG_TITLE_DELETE_FAIL_CREATE_SESSION", kFailToRemote},
    {u"FILE_DIALOG_TITLE_DELETE_FAIL_INVOKE", kFailToRemote},
    {u"FILE_DIALOG_TITLE_RENAME_FAIL_INVOKE", kFailToRemote},
    {u"FILE_DIALOG_TITLE_RENAME_FAIL_CREATE_SESSION", kFailToRemote},
    {u"FILE_DIALOG_TITLE_INFO_COPY_FROM_REMOTE_FAIL_CREATE_SESSION", u"Failed to copy file from remote Create session"},
    {u"FILE_DIALOG_TITLE_INFO_COPY_FROM_REMOTE_FAIL_INVOKE", u"Failed to copy file from remote Invoke"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_ENUM_CREATE_SESSION", u"Failed to get remote data Create session"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_ENUM_INVOKE", u"Failed to get remote data Invoke"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_CREATE_FOLDER", u"Fail Create Remote Folder [0x%x]"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_GET_FOLDER_INFO", u"Get Folder Info Fail RPCODE[0x%x]"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_GET_NAME_CREATE_SESSION", u"Fail to get remote data name create session 0x%x"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_GET_NAME_INVOKE", u"Fail to get remote data name invoke 0x%x"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_NOTIFICATION_CREATE_SESSION", u"Failed to register notification Create Session 0x%x"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_NOTIFICATION_INVOKE", u"Failed to register notification invoke 0x%x"},
    {u"FILE_DIALOG_TITLE_INFO_TITLE_CANCLE_COPY", u"Are you sure?"},
    {u"FILE_DIALOG_TITLE_INFO_CONTENT_CANCLE_COPY", u"Do you really cancel this copy job?"},
    {u"FILE_DIALOG_TITLE_INFO_FAIL_DISCONNECT", u"Disconnect"},
    {u"FILE_DIALOG_TITLE_INFO_CONTENT_CAN_NOT_PREVIEW",
     u"Unsupport file size is over 10MBs. User can copy to local and open it manually."},
};

constexpr TextKey kListColumnKeys[5] = {{u"FILE_LIST_CTRL_FILE", u"Name"},
                                        {u"FILE_LIST_CTRL_SIZE", u"Size"},
                                        {u"FILE_LIST_CTRL_MDATE", u"Modified Date"},
                                        {u"FILE_LIST_CTRL_FREE_SPACE", u"Free Sapce"},
                                        {u"FILE_LIST_CTRL_TYPE", u"Type"}};

constexpr TextKey kStatusBarKeys[4] = {{u"STATUS_BAR_NAME", kNoName},
                                       {u"STATUS_BAR_MESSAGE_WAIT_LINK", kNoName},
                                       {u"STATUS_BAR_MESSAGE_CONNECTED", kNoName},
                                       {u"STATUS_BAR_MESSAGE_LINK_ABORT", kNoName}};

constexpr const WCHAR* kBodyImageFiles[3] = {u"pbody1.png", u"pbody2.png", u"pbody3.png"};

CString ProgramFolder() {
  WCHAR folder[MAX_PATH];
  GetModuleFolder(folder);
  return CString(folder);
}

template <size_t N>
void ReadTexts(CPrivateProfile& file, LPCWSTR section, const TextKey (&keys)[N], CString (&texts)[N]) {
  for (size_t i = 0; i < N; ++i) texts[i] = file.GetString(section, keys[i].key, keys[i].defaultText);
}

// A colour written as hexadecimal text, read as the narrow text it is.
UINT ColourOf(const CString& text) {
  char narrow[64] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
  return static_cast<UINT>(HexTextToInt(narrow));
}

int IntOf(CPrivateProfile& file, LPCWSTR section, const CString& name, LPCWSTR suffix, int defaultValue) {
  return file.GetInt(section, name + suffix, defaultValue);
}

}  // namespace

void CUISettings::SetMainWindowBrand(const CString* brandNumberText) { g_mainWindowBrand = brandNumberText; }

CString CUISettings::GetDeviceId() {
  CPrivateProfile skins(ProgramFolder() + u"UxS.dat");
  skins.GetString(u"Common", u"DEVICE_ID", u"");  // present in the file; its value chooses nothing
  DeviceId = g_mainWindowBrand != nullptr ? *g_mainWindowBrand : CString(u"1001");
  return DeviceId;
}

int CUISettings::Load(LPCWSTR deviceId) {
  CString folder = ProgramFolder();
  CPrivateProfile skins(folder + u"UxS.dat");
  SkinName = skins.GetString(deviceId, u"UI_NAME", u"");
  Language = skins.GetString(u"Common", u"UI_LANG", u"");
  SkinPath = skins.GetString(DeviceId, u"UI_TDFT_PATH", u"");

  CPrivateProfile file(folder + u"UI\\" + SkinName + u"\\" + u"tduis.dat");
  LPCWSTR section = Language;
  for (int i = 0; i < kUiControlCount; ++i) Controls[i].Name = kControlNames[i];
  for (int i = 0; i < kUiDialogBoxCount; ++i) DialogBoxes[i].Name = kDialogBoxNames[i];

  FontName = file.GetString(section, u"UI_FONT_NAME", u"Segoe UI");
  ProductNameSize = static_cast<UINT>(file.GetInt(section, u"PRODUCT_NAME_SIZE", 18));
  RemoteNameSize = static_cast<UINT>(file.GetInt(section, u"REMOTE_NAME_SIZE", 18));
  ApplicationNameSize = static_cast<UINT>(file.GetInt(section, u"APPLICATION_NAME_SIZE", 18));
  CString productColour = file.GetString(section, u"PRODUCT_NAME_COLOR", u"bdbdbd");
  CString blueColour = file.GetString(section, u"REMOTE_NAME_COLOR_BLUE", u"bdbdbd");
  CString greenColour = file.GetString(section, u"REMOTE_NAME_COLOR_GREEN", u"bdbdbd");
  CString applicationColour = file.GetString(section, u"APPLICATION_NAME_COLOR", u"bdbdbd");
  TextBackground = file.GetString(section, u"FTUI_TEXT_BG", u"BLACK");
  ReadTexts(file, section, kMoreMenuKeys, MoreMenuTexts);
  ReadTexts(file, section, kListMenuKeys, ListMenuTexts);
  ReadTexts(file, section, kDialogTextKeys, DialogTexts);
  PreviewMax = static_cast<UINT>(file.GetInt(section, u"FILE_DIALOG_TITLE_INFO_CONTENT_CAN_NOT_PREVIEW_MAX", 20000000));
  ReadTexts(file, section, kListColumnKeys, ListColumnTexts);
  ReadTexts(file, section, kStatusBarKeys, StatusBarTexts);

  ProductNameColor = ColourOf(productColour);
  RemoteNameColorBlue = ColourOf(blueColour);
  RemoteNameColorGreen = ColourOf(greenColour);
  ApplicationNameColor = ColourOf(applicationColour);

  for (UI_DIALOG_BOX_SETTING& box : DialogBoxes) {
    box.X = IntOf(file, section, box.Name, u"_X", 0);
    box.Y = IntOf(file, section, box.Name, u"_Y", 0);
    box.Width = IntOf(file, section, box.Name, u"_W", 0);
    box.Height = IntOf(file, section, box.Name, u"_H", 0);
  }
  for (int i = 0; i < 3; ++i) BodyImages[i].Format(u"UI\\%s\\%s\\%s", SkinName.GetString(), SkinPath.GetString(), kBodyImageFiles[i]);
  for (UI_CONTROL_SETTING& control : Controls) {
    control.Text = file.GetString(section, control.Name, kNoName);
    control.SmallX = IntOf(file, section, control.Name, u"_SX", 1);
    control.SmallY = IntOf(file, section, control.Name, u"_SY", 1);
    control.SmallWidth = IntOf(file, section, control.Name, u"_SW", 1);
    control.SmallHeight = IntOf(file, section, control.Name, u"_SH", 1);
    control.LargeX = IntOf(file, section, control.Name, u"_LX", 1);
    control.LargeY = IntOf(file, section, control.Name, u"_LY", 1);
    control.LargeWidth = IntOf(file, section, control.Name, u"_LW", 1);
    control.LargeHeight = IntOf(file, section, control.Name, u"_LH", 1);
  }
  return 1;
}
