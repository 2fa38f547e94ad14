// A program that the surface tests start as tdsurface.exe: it makes a layered popup window at
// (30, 40), 120 x 90, paints it straight into its surface through its window DC - blue, with a
// square of the colour key 40 x 30 at (20, 10) - keys that colour out with
// SetLayeredWindowAttributes, renames the window "Surface Ready" and runs until the window closes.
#include <mutex>

#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/user32/layered_window.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_dc.h"
#include "platform/win32/user32/window_messages.h"

namespace {

namespace gdi32 = platform::win32::gdi32;

constexpr DWORD kBlue = 0xFF2468ACu;
constexpr COLORREF kKey = RGB(255, 0, 255);

bool Paint(HWND hwnd) {
  HDC dc = GetWindowDC(hwnd);
  auto object = gdi32::GdiObjectTable::OfProcess().Find<gdi32::DeviceContext>(dc, OBJ_DC);
  bool painted = false;
  if (object != nullptr) {
    std::lock_guard<std::mutex> drawing(gdi32::GdiObjectTable::OfProcess().ContentLock());
    gdi32::SurfaceView view;
    if (gdi32::SurfaceOfDC(*object, &view) && view.surface.width == 120 && view.surface.height == 90) {
      for (LONG y = 0; y < 90; ++y) {
        for (LONG x = 0; x < 120; ++x) {
          bool keyed = x >= 20 && x < 60 && y >= 10 && y < 40;
          view.surface.Write(x + view.offset.x, y + view.offset.y, keyed ? gdi32::PixelOfColor(kKey) : kBlue);
        }
      }
      painted = true;
    }
  }
  ReleaseDC(hwnd, dc);
  return painted;
}

}  // namespace

extern "C" int wmain(int, WCHAR**) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TdSurfaceClass";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED, u"TdSurfaceClass", u"Surface", WS_POPUP | WS_VISIBLE, 30, 40, 120, 90,
                              nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 2;
  if (!Paint(hwnd)) return 3;
  if (!SetLayeredWindowAttributes(hwnd, kKey, 0, LWA_COLORKEY)) return 4;
  SetWindowTextW(hwnd, u"Surface Ready");
  MSG msg;
  while (IsWindow(hwnd) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
