// A program that the display process tests start as tddisplay.exe <name> [switch]: it keeps a
// window titled "TD Display <name>" and writes to the debug log ("tddisplay <name>: ...") what the
// display functions tell it at the start and every WM_DISPLAYCHANGE it gets. With "switch" it
// then duplicates the monitors, extends them again and asks for a mode the second monitor lacks.
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/user32/display_config.h"
#include "platform/win32/user32/display_devices.h"
#include "platform/win32/user32/monitors.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace {

std::string name;

void Log(const std::string& text) { OutputDebugStringA(("tddisplay " + name + ": " + text + "\n").c_str()); }

BOOL CALLBACK CountMonitor(HMONITOR, HDC, LPRECT, LPARAM data) {
  ++*reinterpret_cast<int*>(data);
  return TRUE;
}

int MonitorCount() {
  int count = 0;
  EnumDisplayMonitors(nullptr, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&count));
  return count;
}

void LogWhatTheFunctionsSay() {
  UINT32 paths = 0, modes = 0;
  GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes);
  Log("paths " + std::to_string(paths) + " modes " + std::to_string(modes) + " monitors " +
      std::to_string(MonitorCount()));
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
    Log("device " + platform::NarrowUtf16(device.DeviceName) + " flags " + std::to_string(device.StateFlags) + " at " +
        std::to_string(mode.dmPosition.x) + " " + std::to_string(mode.dmPelsWidth) + "x" +
        std::to_string(mode.dmPelsHeight));
  }
}

void Switch() {
  Log("clone " + std::to_string(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_CLONE | SDC_APPLY)));
  Log("extend " + std::to_string(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_EXTEND | SDC_APPLY)));
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = 1920;
  mode.dmPelsHeight = 1080;
  Log("missing mode " + std::to_string(ChangeDisplaySettingsExW(u"\\\\.\\DISPLAY2", &mode, nullptr, 0, nullptr)));
  LogWhatTheFunctionsSay();
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DISPLAYCHANGE) {
    Log("display change " + std::to_string(wParam) + " " + std::to_string(LOWORD(lParam)) + "x" +
        std::to_string(HIWORD(lParam)));
    return 0;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  if (argc < 2) return 1;
  name = platform::NarrowUtf16(argv[1]);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdDisplayClass";
  RegisterClassW(&wc);
  const std::u16string title = u"TD Display " + std::u16string(argv[1]);
  HWND hwnd = CreateWindowExW(0, u"TdDisplayClass", title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 2;
  LogWhatTheFunctionsSay();
  Log("ready");
  if (argc > 2 && std::u16string(argv[2]) == u"switch") Switch();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return static_cast<int>(msg.wParam);
}
