// What a list view holds, told to a window of another process of the computer: list views keep
// their items in their own program, where no other process's pointer reaches, so a test reads
// them this way. Sent the registered message ListViewReportMessage() with the window to tell as
// wParam, a list view sends that window one WM_COPYDATA (dwData kListViewReportData) and answers
// TRUE once it was taken. The data is UTF-16 text: records ended by kListViewRecordEnd, fields
// ended by kListViewFieldEnd. The first record holds the column headings; each later one a row:
// its image index, its LVIS_ state bits, the bounds of its label (LVIR_LABEL) on the screen as
// "left,top,right,bottom", then the text of every column.
#pragma once

#include "list_view.h"

namespace platform::win32::comctl32 {

constexpr const WCHAR* kListViewReportMessageName = u"TdListViewReport";
constexpr ULONG_PTR kListViewReportData = 0x4C565250;
constexpr WCHAR kListViewFieldEnd = u'\x1F';
constexpr WCHAR kListViewRecordEnd = u'\x1E';

// The registered message of kListViewReportMessageName.
UINT ListViewReportMessage();
// The list view `list` (of this process) tells `to` what it holds; FALSE when `to` did not take it.
LRESULT SendListViewReport(HWND list, HWND to);

}  // namespace platform::win32::comctl32
