#include "testkit/list_view_reader.h"

#include <windows.h>

#include <mutex>

#include "platform/base/utf16_text.h"
#include "platform/win32/comctl32/list_view_report.h"

namespace tdlink::testing {

namespace {

using platform::win32::comctl32::kListViewFieldEnd;
using platform::win32::comctl32::kListViewRecordEnd;

constexpr const WCHAR* kReaderClass = u"TdListViewReader";

LRESULT ReaderProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProcW(hwnd, message, wParam, lParam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  auto* report = reinterpret_cast<std::u16string*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (data == nullptr || report == nullptr || data->dwData != platform::win32::comctl32::kListViewReportData)
    return FALSE;
  report->assign(static_cast<const WCHAR*>(data->lpData), data->cbData / sizeof(WCHAR));
  return TRUE;
}

void RegisterReaderClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ReaderProcedure;
    wc.lpszClassName = kReaderClass;
    RegisterClassW(&wc);
  });
}

std::vector<std::vector<std::u16string>> Records(const std::u16string& report) {
  std::vector<std::vector<std::u16string>> records;
  std::vector<std::u16string> fields;
  std::u16string field;
  for (char16_t c : report) {
    if (c == kListViewFieldEnd) {
      fields.push_back(field);
      field.clear();
    } else if (c == kListViewRecordEnd) {
      records.push_back(fields);
      fields.clear();
    } else {
      field += c;
    }
  }
  return records;
}

long Number(const std::u16string& text) { return std::stol(std::string(text.begin(), text.end())); }

ListViewRow RowOf(const std::vector<std::u16string>& fields) {
  ListViewRow row;
  row.image = static_cast<int>(Number(fields[0]));
  row.state = static_cast<UINT>(Number(fields[1]));
  std::string bounds(fields[2].begin(), fields[2].end());
  long edges[4] = {};
  for (long& edge : edges) {
    size_t used = 0;
    edge = std::stol(bounds, &used);
    bounds = bounds.substr(used < bounds.size() ? used + 1 : used);
  }
  row.screen = RECT{static_cast<LONG>(edges[0]), static_cast<LONG>(edges[1]), static_cast<LONG>(edges[2]),
                    static_cast<LONG>(edges[3])};
  row.texts.assign(fields.begin() + 3, fields.end());
  return row;
}

}  // namespace

std::optional<ListViewContents> ReadListView(HWND list) {
  RegisterReaderClass();
  HWND reader = CreateWindowExW(0, kReaderClass, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (reader == nullptr) return std::nullopt;
  std::u16string report;
  SetWindowLongPtrW(reader, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&report));
  const LRESULT told = SendMessageW(list, RegisterWindowMessageW(platform::win32::comctl32::kListViewReportMessageName),
                                    reinterpret_cast<WPARAM>(reader), 0);
  DestroyWindow(reader);
  std::vector<std::vector<std::u16string>> records = Records(report);
  if (told == 0 || records.empty()) return std::nullopt;
  ListViewContents contents;
  contents.headings = records.front();
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i].size() >= 3) contents.rows.push_back(RowOf(records[i]));
  }
  return contents;
}

std::string FirstColumnNames(const ListViewContents& contents) {
  std::string names;
  for (const ListViewRow& row : contents.rows) {
    std::string name;
    if (!row.texts.empty()) platform::Utf16ToUtf8(row.texts[0], name);
    names += name + ";";
  }
  return names;
}

std::optional<ListViewRow> FindRowNamed(const ListViewContents& contents, const std::u16string& name) {
  for (const ListViewRow& row : contents.rows) {
    if (!row.texts.empty() && row.texts[0] == name) return row;
  }
  return std::nullopt;
}

}  // namespace tdlink::testing
