#include "control_notifications.h"

#include "../user32/window.h"
#include "../user32/window_messages.h"

namespace platform::win32::comctl32 {

LRESULT SendNotification(HWND control, UINT code, NMHDR* header) {
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(control, GWLP_ID));
  header->code = code;
  HWND parent = GetParent(control);
  if (parent == nullptr) return 0;
  return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

}  // namespace platform::win32::comctl32
