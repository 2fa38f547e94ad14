// The file-transfer program's dialog templates and their control ids. TdftUiResources gives the
// table the program's module answers for its resources.
#pragma once

#include <afxwin.h>

#include <resource_table.h>

constexpr WORD IDD_MAIN_WINDOW = 102;
constexpr WORD IDD_LOADING = 130;
constexpr WORD IDD_COPYING = 136;
constexpr WORD IDD_REPLACE = 137;
constexpr WORD IDD_DELETE = 138;
constexpr WORD IDD_INFO = 155;
constexpr WORD IDD_CREATE_FOLDER = 166;
constexpr WORD IDD_SESSION_RES = 147;

// Main window.
constexpr UINT IDC_MAIN_PEER_NAME = 1037;
constexpr UINT IDC_MAIN_MINI = 1042;
constexpr UINT IDC_MAIN_CLOSE = 1043;
constexpr UINT IDC_MAIN_USB_LOGO = 1047;
constexpr UINT IDC_MAIN_SIDE_LOGO = 1051;
constexpr UINT IDC_MAIN_PRODUCT_NAME = 1052;
constexpr UINT IDC_MAIN_APPLICATION_NAME = 1053;
constexpr UINT IDC_MAIN_REMOTE_TITLE = 1054;
constexpr UINT IDC_MAIN_SWITCH = 1055;
constexpr UINT IDC_MAIN_MORE = 1005;
constexpr UINT IDC_MAIN_FILE_LIST = 1007;
constexpr UINT IDC_MAIN_PATH = 1009;
constexpr UINT IDC_MAIN_PREV = 1049;
constexpr UINT IDC_MAIN_NEXT = 1050;
constexpr WORD IDR_LIST_MENU = 129;
constexpr UINT ID_LIST_DELETE = 32773;
constexpr UINT ID_LIST_NEW_FOLDER = 32779;
constexpr UINT ID_LIST_RENAME = 32783;
constexpr UINT ID_VIEW_ICONS = 32788;
constexpr UINT ID_VIEW_DETAILS = 32789;
constexpr UINT ID_GO_DESKTOP = 32790;
constexpr UINT ID_GO_COMPUTER = 32791;
constexpr UINT ID_MORE_CHANGE_STYLE = 32793;
constexpr UINT ID_MORE_REMOTE_PATH = 32794;
constexpr UINT ID_LIST_COPY = 32795;
constexpr UINT ID_LIST_PASTE = 32797;
constexpr UINT ID_COPY_REMOTE_ITEMS = 32780;
constexpr UINT ID_PASTE_LOCAL_FILES = 32781;
// Replace dialog.
constexpr UINT IDC_REPLACE_ALL = 1004;
constexpr UINT IDC_REPLACE_NO = 1020;
constexpr UINT IDC_REPLACE_MESSAGE = 1021;
constexpr UINT IDC_REPLACE_TITLE = 1057;
constexpr UINT IDC_DIALOG_CLOSE = 8;
// Delete dialog.
constexpr UINT IDC_DELETE_NO = 1004;
constexpr UINT IDC_DELETE_ALL = 1022;
constexpr UINT IDC_DELETE_MESSAGE = 1024;
constexpr UINT IDC_DELETE_TITLE = 1025;
// Information dialog.
constexpr UINT IDC_INFO_RETRY = 1004;
constexpr UINT IDC_INFO_CLOSE = 3;
constexpr UINT IDC_INFO_MESSAGE = 1042;
constexpr UINT IDC_INFO_TITLE = 1043;
// Create-folder dialog.
constexpr UINT IDC_CREATE_FOLDER_NAME = 1045;
constexpr UINT IDC_CREATE_FOLDER_LABEL = 1056;
constexpr UINT IDC_CREATE_FOLDER_TITLE = 1057;
// Loading dialog.
constexpr UINT IDC_LOADING_TEXT = 1005;
constexpr UINT IDC_LOADING_TITLE = 1057;
// Copying dialog.
constexpr UINT IDC_COPYING_PROGRESS = 1017;
constexpr UINT IDC_COPYING_FILE = 1018;
constexpr UINT IDC_COPYING_ELAPSED = 1019;
constexpr UINT IDC_COPYING_TITLE = 1020;

// The templates, laid out as the program's module carries them.
const TdModuleResource* TdftUiResources();
