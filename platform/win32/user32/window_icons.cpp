#include "window_icons.h"

#include <map>
#include <mutex>

namespace platform::win32::user32 {
namespace {

struct Icons {
  HICON big = nullptr;
  HICON small = nullptr;
};

struct IconTable {
  std::mutex lock;
  std::map<HWND, Icons> windows;
};

IconTable& TheIcons() {
  static IconTable table;
  return table;
}

}  // namespace

HICON SetWindowIcon(HWND hwnd, WPARAM which, HICON icon) {
  IconTable& table = TheIcons();
  std::lock_guard<std::mutex> hold(table.lock);
  HICON& slot = which == ICON_BIG ? table.windows[hwnd].big : table.windows[hwnd].small;
  HICON previous = slot;
  slot = icon;
  return previous;
}

HICON WindowIcon(HWND hwnd, WPARAM which) {
  IconTable& table = TheIcons();
  std::lock_guard<std::mutex> hold(table.lock);
  auto found = table.windows.find(hwnd);
  if (found == table.windows.end()) return nullptr;
  if (which == ICON_BIG) return found->second.big;
  if (which == ICON_SMALL) return found->second.small;
  return found->second.small != nullptr ? found->second.small : found->second.big;
}

void ForgetWindowIcons(HWND hwnd) {
  IconTable& table = TheIcons();
  std::lock_guard<std::mutex> hold(table.lock);
  table.windows.erase(hwnd);
}

}  // namespace platform::win32::user32
