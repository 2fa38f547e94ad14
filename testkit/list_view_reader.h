// A test's reading of a list view that a program of the computer shows: its column headings and
// its rows (image, state bits, its label's bounds on the screen, the text of every column), as the list view
// itself tells them (platform/win32/comctl32/list_view_report.h). Runs on a thread that may make
// windows; the list view's thread must be serving its messages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/user32/user32_types.h"

namespace tdlink::testing {

struct ListViewRow {
  int image = 0;
  UINT state = 0;
  RECT screen{};
  std::vector<std::u16string> texts;
  POINT Centre() const { return POINT{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2}; }
};

struct ListViewContents {
  std::vector<std::u16string> headings;
  std::vector<ListViewRow> rows;
};

// Nothing when `list` is no list view or did not answer.
std::optional<ListViewContents> ReadListView(HWND list);

// The rows' first column in their order, each followed by ';' ("..;a;b.txt;").
std::string FirstColumnNames(const ListViewContents& contents);
// The row whose first column is `name`; nothing when there is none.
std::optional<ListViewRow> FindRowNamed(const ListViewContents& contents, const std::u16string& name);

}  // namespace tdlink::testing
