#include "static_control.h"

#include "control_classes.h"
#include "dialog.h"
#include "input_types.h"
#include "window.h"

namespace platform::win32::user32 {

LRESULT StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  if (HandleControlFont(hwnd, message, wParam, &answer)) return answer;
  bool notifies = (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & SS_NOTIFY) != 0;
  switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST:
      if (!notifies) return HTTRANSPARENT;
      break;
    case WM_LBUTTONDOWN:
      if (notifies) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (notifies) NotifyParent(hwnd, STN_DBLCLK);
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace platform::win32::user32
