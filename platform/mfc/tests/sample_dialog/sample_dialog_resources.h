// The sample dialog program's resource ids, and its dialog template as the tests read it too.
#pragma once

#include <afxwin.h>

#include "platform/mfc/resource_table.h"

constexpr WORD IDR_MAINFRAME = 128;
constexpr WORD IDD_SAMPLE = 102;
constexpr UINT IDS_GREETING = 101;
constexpr UINT IDS_TITLE = 102;
constexpr DWORD IDC_ICON = 1000;
constexpr DWORD IDC_GREETING = 1001;
constexpr DWORD IDC_NAME = 1002;
constexpr DWORD IDC_SHARE = 1003;

inline ResourceDialog SampleDialogTemplate() {
  return ResourceDialog{
      DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
      0,
      {0, 0, 186, 92},
      u"Sample Dialog",
      8,
      u"MS Shell Dlg",
      {
          {u"Static", u"", IDC_ICON, SS_ICON, {7, 7, 21, 20}, IDR_MAINFRAME},
          {u"Static", u"", IDC_GREETING, SS_LEFT, {36, 10, 140, 8}},
          {u"Static", u"Peer name:", static_cast<DWORD>(-1), SS_LEFT, {7, 36, 44, 8}},
          {u"Edit", u"", IDC_NAME, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, {54, 34, 122, 14}},
          {u"Button", u"Share keyboard and mouse", IDC_SHARE, BS_AUTOCHECKBOX | WS_TABSTOP, {7, 54, 120, 10}},
          {u"Button", u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, {72, 71, 50, 14}},
          {u"Button", u"Cancel", IDCANCEL, WS_TABSTOP, {129, 71, 50, 14}},
      }};
}
