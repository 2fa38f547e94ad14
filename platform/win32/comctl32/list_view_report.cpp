#include "list_view_report.h"

#include <string>
#include <vector>

#include "../user32/window_geometry.h"
#include "../user32/window_messages.h"

namespace platform::win32::comctl32 {

namespace {

constexpr int kTextChars = 1024;

void AddField(std::u16string& report, const std::u16string& field) {
  report += field;
  report += kListViewFieldEnd;
}

std::u16string Number(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

int ColumnCount(HWND list) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  return header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
}

void AddHeadings(HWND list, int columns, std::u16string& report) {
  for (int column = 0; column < columns; ++column) {
    WCHAR text[kTextChars] = {};
    LVCOLUMNW heading{};
    heading.mask = LVCF_TEXT;
    heading.pszText = text;
    heading.cchTextMax = kTextChars;
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&heading));
    AddField(report, text);
  }
  report += kListViewRecordEnd;
}

void AddRow(HWND list, int row, int columns, std::u16string& report) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE | LVIF_STATE;
  item.iItem = row;
  item.stateMask = static_cast<UINT>(-1);
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  AddField(report, Number(item.iImage));
  AddField(report, Number(item.state));
  RECT bounds{};
  bounds.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&bounds), 2);
  AddField(report, Number(bounds.left) + u"," + Number(bounds.top) + u"," + Number(bounds.right) + u"," +
                       Number(bounds.bottom));
  for (int column = 0; column < columns; ++column) {
    WCHAR text[kTextChars] = {};
    LVITEMW cell{};
    cell.iSubItem = column;
    cell.pszText = text;
    cell.cchTextMax = kTextChars;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    AddField(report, text);
  }
  report += kListViewRecordEnd;
}

}  // namespace

UINT ListViewReportMessage() {
  static const UINT message = RegisterWindowMessageW(kListViewReportMessageName);
  return message;
}

LRESULT SendListViewReport(HWND list, HWND to) {
  const int columns = ColumnCount(list);
  std::u16string report;
  AddHeadings(list, columns, report);
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) AddRow(list, row, columns, report);
  COPYDATASTRUCT data{};
  data.dwData = kListViewReportData;
  data.cbData = static_cast<DWORD>(report.size() * sizeof(WCHAR));
  data.lpData = report.data();
  return SendMessageW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(list), reinterpret_cast<LPARAM>(&data));
}

}  // namespace platform::win32::comctl32
