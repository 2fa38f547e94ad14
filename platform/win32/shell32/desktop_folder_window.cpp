#include "desktop_folder_window.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "../../base/winerror.h"
#include "../kernel32/file_api.h"
#include "../kernel32/file_attributes.h"
#include "../kernel32/find_files.h"
#include "../ole32/drag_drop.h"
#include "../ole32/standard_drop_source.h"
#include "../user32/draw_text.h"
#include "../user32/painting.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_geometry.h"
#include "../user32/window_messages.h"
#include "file_drag_data.h"
#include "folder_drop_target.h"

namespace platform::win32::shell32 {
namespace {

constexpr const WCHAR* kClass = u"DesktopFolderWindow";
constexpr LONG kRowHeight = 20;

struct FolderView {
  std::u16string folder;
  std::mutex lock;
  std::vector<std::u16string> entries;
  std::atomic<bool> dragging{false};
  IDropTarget* target = nullptr;
};

FolderView* ViewOf(HWND hwnd) { return reinterpret_cast<FolderView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

std::vector<std::u16string> ReadFolder(const std::u16string& folder) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW found{};
  std::u16string pattern = folder + u"\\*";
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::u16string name(found.cFileName);
    if (name != u"." && name != u"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

void Relist(HWND hwnd, FolderView* view) {
  std::vector<std::u16string> names = ReadFolder(view->folder);
  {
    std::lock_guard<std::mutex> guard(view->lock);
    view->entries = std::move(names);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

void Paint(HWND hwnd, FolderView* view) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  std::lock_guard<std::mutex> guard(view->lock);
  RECT client{};
  GetClientRect(hwnd, &client);
  for (size_t i = 0; i < view->entries.size(); ++i) {
    RECT row{client.left + 4, static_cast<LONG>(i) * kRowHeight, client.right, static_cast<LONG>(i + 1) * kRowHeight};
    DrawTextW(dc, view->entries[i].c_str(), -1, &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  EndPaint(hwnd, &ps);
}

// Drags the entry under the press out of the folder.
void DragEntry(HWND hwnd, FolderView* view, LONG y) {
  std::u16string path;
  {
    std::lock_guard<std::mutex> guard(view->lock);
    size_t row = static_cast<size_t>(y / kRowHeight);
    if (y < 0 || row >= view->entries.size()) return;
    path = view->folder + u"\\" + view->entries[row];
  }
  IDataObject* data = CreateFileDragData({path});
  if (data == nullptr) return;
  IDropSource* source = platform::win32::ole32::CreateStandardDropSource();
  DWORD effect = DROPEFFECT_NONE;
  view->dragging = true;
  HRESULT result = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
  view->dragging = false;
  source->Release();
  data->Release();
  if (result == DRAGDROP_S_DROP && effect == DROPEFFECT_MOVE && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    DeleteFileW(path.c_str());
  }
  Relist(hwnd, view);
}

LRESULT CALLBACK FolderWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  FolderView* view = ViewOf(hwnd);
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      break;
    }
    case WM_CREATE:
      // The list is read again as soon as a drop has written, whichever thread dragged.
      view->target = CreateFolderDropTarget(view->folder, &view->dragging, [hwnd, view] { Relist(hwnd, view); });
      if (FAILED(RegisterDragDrop(hwnd, view->target))) return -1;
      Relist(hwnd, view);
      return 0;
    case WM_PAINT:
      Paint(hwnd, view);
      return 0;
    case WM_LBUTTONDOWN:
      DragEntry(hwnd, view, static_cast<SHORT>(HIWORD(lParam)));
      return 0;
    case WM_DESTROY:
      RevokeDragDrop(hwnd);
      return 0;
    case WM_NCDESTROY:
      if (view != nullptr) {
        if (view->target != nullptr) view->target->Release();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete view;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

HWND CreateDesktopFolderWindow(const std::u16string& folder, const RECT& where) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = FolderWindowProc;
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);  // 0 once it exists
  auto* view = new FolderView();
  view->folder = folder;
  while (!view->folder.empty() && view->folder.back() == u'\\') view->folder.pop_back();
  HWND hwnd = CreateWindowExW(0, kClass, view->folder.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, where.left, where.top,
                              where.right - where.left, where.bottom - where.top, nullptr, nullptr, nullptr, view);
  // A window that failed to be made was destroyed, and its view with it, when it had one.
  return hwnd;
}

std::vector<std::u16string> DesktopFolderEntries(HWND window) {
  FolderView* view = IsWindow(window) ? ViewOf(window) : nullptr;
  if (view == nullptr) return {};
  std::lock_guard<std::mutex> guard(view->lock);
  return view->entries;
}

bool DesktopFolderEntryPoint(HWND window, const std::u16string& name, POINT* screen) {
  FolderView* view = IsWindow(window) ? ViewOf(window) : nullptr;
  if (view == nullptr || screen == nullptr) return false;
  std::lock_guard<std::mutex> guard(view->lock);
  auto found = std::find(view->entries.begin(), view->entries.end(), name);
  if (found == view->entries.end()) return false;
  *screen = POINT{40, static_cast<LONG>(found - view->entries.begin()) * kRowHeight + kRowHeight / 2};
  return ClientToScreen(window, screen) != FALSE;
}

}  // namespace platform::win32::shell32
