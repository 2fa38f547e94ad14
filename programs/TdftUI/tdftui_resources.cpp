#include "tdftui_resources.h"

#include <afxcmn.h>

namespace {

constexpr DWORD kSkinnedDialogStyle = WS_POPUP | WS_SYSMENU | DS_SETFONT;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefaultPush = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr WORD kMainAccelerators = 165;

ResourceControl SkinText(UINT id, const char16_t* text, RECT units) {
  return ResourceControl{u"Static", text, id, SS_LEFT, units, 0, WS_EX_TRANSPARENT};
}

ResourceDialog Skinned(std::vector<ResourceControl> controls) {
  return ResourceDialog{kSkinnedDialogStyle, 0, {0, 0, 329, 89}, u"", 10, u"Microsoft Sans Serif", std::move(controls)};
}

// Borderless; the skin gives the window its look and size once the link is up.
ResourceDialog MainWindowTemplate() {
  return ResourceDialog{WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT,
                        0,
                        {0, 0, 400, 250},
                        u"KVT-TDFT",
                        9,
                        u"Segoe UI",
                        {
                            SkinText(IDC_MAIN_PEER_NAME, u"Remote Computer Name", {10, 10, 120, 10}),
                            {u"Button", u"Mini", IDC_MAIN_MINI, kPush, {360, 2, 14, 12}},
                            {u"Button", u"Close", IDC_MAIN_CLOSE, kPush, {380, 2, 14, 12}},
                            {u"Button", u"VQLogo", IDC_MAIN_SIDE_LOGO, kPush, {300, 2, 14, 12}},
                            {u"Button", u"USB logo", IDC_MAIN_USB_LOGO, kPush, {320, 2, 14, 12}},
                            {u"Button", u"Big", IDC_MAIN_SWITCH, kPush, {340, 2, 14, 12}},
                            SkinText(IDC_MAIN_PRODUCT_NAME, u"labelProductName", {10, 30, 100, 10}),
                            SkinText(IDC_MAIN_APPLICATION_NAME, u"labelApplicationName", {10, 45, 100, 10}),
                            SkinText(IDC_MAIN_REMOTE_TITLE, u"labelRemoteComputer", {10, 60, 100, 10}),
                            {u"Button", u"Prev", IDC_MAIN_PREV, kPush, {10, 75, 20, 12}},
                            {u"Button", u"Next", IDC_MAIN_NEXT, kPush, {32, 75, 20, 12}},
                            {u"Edit", u"", IDC_MAIN_PATH, WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, {56, 75, 300, 12}},
                            {u"Button", u"CS", IDC_MAIN_MORE, kPush, {360, 75, 20, 12}},
                            {u"SysListView32", u"", IDC_MAIN_FILE_LIST,
                             WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, {10, 90, 380, 140}},
                        }};
}

// The link-notification thread's hidden window.
ResourceDialog SessionResTemplate() { return ResourceDialog{WS_POPUP, 0, {0, 0, 20, 10}, u"SessionRes", 8, u"", {}}; }

ResourceDialog ReplaceTemplate() {
  return Skinned({
      {u"Button", u"Yes", IDOK, kDefaultPush, {60, 68, 50, 14}},
      {u"Button", u"Cancel", IDCANCEL, kPush, {240, 68, 50, 14}},
      {u"Button", u"Replace All", IDC_REPLACE_ALL, kPush, {120, 68, 50, 14}},
      {u"Button", u"No", IDC_REPLACE_NO, kPush, {180, 68, 50, 14}},
      SkinText(IDC_REPLACE_MESSAGE, u"Static", {10, 30, 300, 30}),
      SkinText(IDC_REPLACE_TITLE, u"Are you sure?", {30, 10, 100, 10}),
      {u"Button", u"Close", IDC_DIALOG_CLOSE, kDefaultPush, {300, 10, 12, 12}},
  });
}

ResourceDialog DeleteTemplate() {
  return Skinned({
      {u"Button", u"Yes", IDOK, kDefaultPush, {60, 68, 50, 14}},
      {u"Button", u"Cancel", IDCANCEL, kPush, {240, 68, 50, 14}},
      {u"Button", u"No", IDC_DELETE_NO, kPush, {180, 68, 50, 14}},
      {u"Button", u"Delete All", IDC_DELETE_ALL, kPush, {120, 68, 50, 14}},
      SkinText(IDC_DELETE_MESSAGE, u"Static", {10, 30, 300, 30}),
      SkinText(IDC_DELETE_TITLE, u"Delete", {30, 10, 100, 10}),
      {u"Button", u"Close", IDC_DIALOG_CLOSE, kPush, {300, 10, 12, 12}},
  });
}

ResourceDialog InfoTemplate() {
  return Skinned({
      {u"Button", u"OK", IDOK, kDefaultPush, {120, 68, 50, 14}},
      {u"Button", u"Cancel", IDCANCEL, BS_PUSHBUTTON, {180, 68, 50, 14}},
      {u"Button", u"Retry", IDC_INFO_RETRY, kPush, {60, 68, 50, 14}},
      {u"Button", u"Close", IDC_INFO_CLOSE, kPush, {300, 10, 12, 12}},
      SkinText(IDC_INFO_TITLE, u"Info", {30, 10, 100, 10}),
      SkinText(IDC_INFO_MESSAGE, u"Static", {10, 30, 300, 30}),
  });
}

ResourceDialog CopyingTemplate() {
  return Skinned({
      {u"msctls_progress32", u"", IDC_COPYING_PROGRESS, 0, {40, 50, 200, 8}},
      SkinText(IDC_COPYING_FILE, u"", {10, 30, 300, 10}),
      SkinText(IDC_COPYING_ELAPSED, u"Elapsed time: 0.0 second", {40, 70, 150, 10}),
      SkinText(IDC_COPYING_TITLE, u"Copying", {30, 10, 100, 10}),
      {u"Button", u"Cancel", IDCANCEL, kPush, {240, 68, 50, 14}},
  });
}

ResourceDialog LoadingTemplate() {
  return Skinned({
      SkinText(IDC_LOADING_TEXT, u"Loading..................", {40, 40, 150, 10}),
      SkinText(IDC_LOADING_TITLE, u"Loading", {30, 10, 100, 10}),
  });
}

ResourceDialog CreateFolderTemplate() {
  return Skinned({
      {u"Edit", u"", IDC_CREATE_FOLDER_NAME, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, {70, 45, 150, 12}},
      SkinText(IDC_CREATE_FOLDER_LABEL, u"Name", {10, 30, 200, 10}),
      SkinText(IDC_CREATE_FOLDER_TITLE, u"Create Folder", {30, 10, 100, 10}),
      {u"Button", u"OK", IDOK, kDefaultPush, {160, 68, 50, 14}},
      {u"Button", u"Cancel", IDCANCEL, kPush, {100, 68, 50, 14}},
      {u"Button", u"Close", IDC_DIALOG_CLOSE, kPush, {300, 10, 12, 12}},
  });
}

}  // namespace

const TdModuleResource* TdftUiResources() {
  static ResourceTable table = ResourceTable()
                                   .Dialog(IDD_MAIN_WINDOW, MainWindowTemplate())
                                   .Accelerators(kMainAccelerators, {{FVIRTKEY | FCONTROL, 'C', ID_COPY_REMOTE_ITEMS},
                                                                     {FVIRTKEY | FCONTROL, 'V', ID_PASTE_LOCAL_FILES}})
                                   .Menu(IDR_LIST_MENU, {ResourceMenuItem(u"NodeMenu",
                                                                          {ResourceMenuItem(u"Delete", ID_LIST_DELETE),
                                                                           ResourceMenuItem(u"New Folder", ID_LIST_NEW_FOLDER),
                                                                           ResourceMenuItem(u"Rename", ID_LIST_RENAME),
                                                                           ResourceMenuItem(u"Copy", ID_LIST_COPY),
                                                                           ResourceMenuItem(u"Paste", ID_LIST_PASTE)})})
                                   .Dialog(IDD_SESSION_RES, SessionResTemplate())
                                   .Strings({{101, u"&About VqftUI..."}, {102, u"Name"}, {103, u"Status"}})
                                   .Dialog(IDD_REPLACE, ReplaceTemplate())
                                   .Dialog(IDD_DELETE, DeleteTemplate())
                                   .Dialog(IDD_INFO, InfoTemplate())
                                   .Dialog(IDD_COPYING, CopyingTemplate())
                                   .Dialog(IDD_LOADING, LoadingTemplate())
                                   .Dialog(IDD_CREATE_FOLDER, CreateFolderTemplate());
  return table.Entries();
}
