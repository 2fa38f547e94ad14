#include "tdap_viewer_window.h"

#include <cmath>
#include <mutex>

namespace tdap {
namespace {

constexpr const WCHAR* kViewerClass = u"Tandor Virtual Display";

struct ViewerClassState {
  std::mutex lock;
  HINSTANCE module = nullptr;
  bool registered = false;
  ViewerSettings settings;
  float sx = 1.0f, sy = 1.0f;
  int scaleMode = 1;
};

ViewerClassState& ClassState() {
  static ViewerClassState state;
  return state;
}

volatile LONG g_viewerWindows = 0;

DWORD ReadSetting(const WCHAR* key, DWORD fallback, const WCHAR* file) {
  return file == nullptr || file[0] == 0 ? fallback : GetPrivateProfileIntW(u"vd", key, fallback, file);
}

void HideCursorOfThisThread() {
  while (ShowCursor(FALSE) > -2) {
  }
}

void ShowCursorOfThisThread() {
  while (ShowCursor(TRUE) < 1) {
  }
}

TdViewerWindowOwner* OwnerOf(HWND window) {
  return reinterpret_cast<TdViewerWindowOwner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* owner = static_cast<TdViewerWindowOwner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    owner->HoldForWindow();
    InterlockedIncrement(&g_viewerWindows);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    owner->OnWindowCreated(window);
    HideCursorOfThisThread();
    return DefWindowProcW(window, message, wParam, lParam);
  }
  TdViewerWindowOwner* owner = OwnerOf(window);
  if (owner == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      owner->OnWindowDestroyed();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (InterlockedDecrement(&g_viewerWindows) == 0) ShowCursorOfThisThread();
      owner->ReleaseFromWindow();
      return DefWindowProcW(window, message, wParam, lParam);
    default:
      return owner->OnWindowMessage(window, message, wParam, lParam);
  }
}

}  // namespace

HRESULT RegisterViewerClass(HINSTANCE module, const WCHAR* settingsFile) {
  ViewerClassState& s = ClassState();
  std::lock_guard guard(s.lock);
  if (s.registered) return S_OK;
  s.settings.waitDestroyTime = ReadSetting(u"WaitDestroyTime", 200, settingsFile);
  s.settings.originPositionTimeout = ReadSetting(u"OriginPositionTimeout", 10, settingsFile);
  s.settings.serviceTimerInterval = ReadSetting(u"ServiceTimerInterval", 60, settingsFile);
  s.settings.topmostTimerInterval = ReadSetting(u"TopmostTimerInterval", 1000, settingsFile);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ViewerWindowProc;
  wc.hInstance = module;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kViewerClass;
  if (RegisterClassExW(&wc) == 0) return HRESULT_FROM_WIN32(GetLastError());
  s.module = module;
  s.registered = true;
  return S_OK;
}

void UnregisterViewerClass() {
  ViewerClassState& s = ClassState();
  std::lock_guard guard(s.lock);
  if (!s.registered) return;
  UnregisterClassW(kViewerClass, s.module);
  s.registered = false;
}

ViewerSettings CurrentViewerSettings() {
  ViewerClassState& s = ClassState();
  std::lock_guard guard(s.lock);
  return s.settings;
}

void SetViewerScale(float sx, float sy) {
  ViewerClassState& s = ClassState();
  std::lock_guard guard(s.lock);
  s.sx = sx;
  s.sy = sy;
  const float thirds = 3.0f * sx;
  s.scaleMode = sx != 1.0f && std::fabs(thirds - std::round(thirds)) <= 0.001f ? 3 : 1;
}

float ViewerScaleX() {
  std::lock_guard guard(ClassState().lock);
  return ClassState().sx;
}

float ViewerScaleY() {
  std::lock_guard guard(ClassState().lock);
  return ClassState().sy;
}

int ViewerScaleMode() {
  std::lock_guard guard(ClassState().lock);
  return ClassState().scaleMode;
}

LONG ViewerWindowCount() { return InterlockedCompareExchange(&g_viewerWindows, 0, 0); }

HWND CreateViewerWindow(TdViewerWindowOwner* owner, const WCHAR* title, const RECT& rect) {
  HINSTANCE module = nullptr;
  {
    std::lock_guard guard(ClassState().lock);
    if (!ClassState().registered) return nullptr;
    module = ClassState().module;
  }
  HWND window = CreateWindowExW(WS_EX_TOPMOST, kViewerClass, title, WS_POPUP, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, module, owner);
  if (window == nullptr) return nullptr;
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);
  return window;
}

}  // namespace tdap
