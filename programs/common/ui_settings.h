// CUISettings: the skin of the file-transfer program and every text, placement, font and colour
// its windows take from it. "UxS.dat" beside the program maps a brand number to a skin folder under
// "UI\" and names the language; "tduis.dat" in the skin folder holds the values, one section per
// language. Every value has a default, so the program runs with no files at all (English texts,
// 1 x 1 placements at (1, 1), zero dialog rectangles). Used on the main window's thread; Load
// replaces the members in place.
#pragma once

#include <afxwin.h>

struct UI_CONTROL_SETTING {
  CString Name;
  CString Text;
  int SmallX, SmallY, SmallWidth, SmallHeight;
  int LargeX, LargeY, LargeWidth, LargeHeight;
};

struct UI_DIALOG_BOX_SETTING {
  CString Name;
  int X, Y, Width, Height;
};

// The controls the skin places, in the order of CUISettings::Controls.
enum UiControl {
  kUiProductName, kUiLogo, kUiUsb, kUiRemoteTitleName, kUiRemoteName, kUiApplicationName,
  kUiApplicationNameLogo, kUiMainWindow, kUiFileListCtrl, kUiPathCtrl, kUiStatusBarCtrl, kUiMiniButton,
  kUiSwitchButton, kUiCloseButton, kUiPrevButton, kUiNextButton, kUiMoreButton, kUiVqlogoButton,
  kUiControlCount
};

// The secondary dialogs' rectangles, in the order of CUISettings::DialogBoxes.
enum UiDialogBox {
  kUiCopyDialog, kUiRenameDialog, kUiDeleteDialog, kUiCreateFolderDialog, kUiInfoDialog, kUiLoadingDialog,
  kUiReplaceDialog, kUiDialogBoxCount
};

// The dialog and message texts, in the order of CUISettings::DialogTexts.
enum UiDialogText {
  kTitleDeleteConfirm, kTitleCopying, kTitleCreateFolder, kTitleRename, kTitleInfo, kTitleReplaceConfirm,
  kTitleLoading, kCreateFolderContent, kRenameContent, kReplaceConfirmContent, kReplaceConfirmContentLocal,
  kDeleteConfirmContentFile, kDeleteConfirmContentFolder, kInfoAnotherCopyJobDoing, kInfoCopyFromRemoteFail,
  kInfoCancelByUser, kCreateFolderFail, kInfoFailCopyToCreateSession, kInfoFailCopyToInvoke,
  kDeleteFailCreateSession, kDeleteFailInvoke, kRenameFailInvoke, kRenameFailCreateSession,
  kInfoCopyFromRemoteFailCreateSession, kInfoCopyFromRemoteFailInvoke, kInfoFailEnumCreateSession,
  kInfoFailEnumInvoke, kInfoFailCreateFolder, kInfoFailGetFolderInfo, kInfoFailGetNameCreateSession,
  kInfoFailGetNameInvoke, kInfoFailNotificationCreateSession, kInfoFailNotificationInvoke, kInfoTitleCancelCopy,
  kInfoContentCancelCopy, kInfoFailDisconnect, kInfoContentCanNotPreview, kUiDialogTextCount
};

class CUISettings {
 public:
  CUISettings() = default;
  CUISettings(const CUISettings&) = delete;
  CUISettings& operator=(const CUISettings&) = delete;

  // The brand number the skin is chosen by: the main window's brand text once it has finished its
  // initialisation (it names it with SetMainWindowBrand), "1001" before.
  CString GetDeviceId();
  // Reads both files into the members; 1.
  int Load(LPCWSTR deviceId);

  // The main window's brand-number text, or NULL when no main window is up.
  static void SetMainWindowBrand(const CString* brandNumberText);

  CString SkinName;
  CString Language;
  CString SkinPath;
  CString DeviceId;
  UI_CONTROL_SETTING Controls[kUiControlCount] = {};
  UI_DIALOG_BOX_SETTING DialogBoxes[kUiDialogBoxCount] = {};
  CString FontName;
  UINT ProductNameSize = 0, RemoteNameSize = 0, ApplicationNameSize = 0;
  UINT ProductNameColor = 0, RemoteNameColorBlue = 0, RemoteNameColorGreen = 0, ApplicationNameColor = 0;
  CString TextBackground;
  CString MoreMenuTexts[6];
  CString ListMenuTexts[5];
  CString StatusBarTexts[4];
  CString DialogTexts[kUiDialogTextCount];
  CString ListColumnTexts[5];
  UINT PreviewMax = 0;
  CString BodyImages[3];  // relative to the program's folder
  // Never given a font by the loader: a control handed one draws with the system font.
  CFont TitleFont;
  CFont TextFont;
};
