// The window of one viewer: a borderless topmost popup "Tandor Virtual Display" over one local
// monitor, created hidden on the thread that makes it and shown at its first placement. The
// window holds a reference on its viewer from WM_CREATE to WM_NCDESTROY, so a viewer released on
// another thread while the window's thread is busy stays alive until the window is gone. The mouse
// cursor of the windows' thread is hidden while any viewer window exists and shown again when the
// last one is gone.
#pragma once

#include <windows.h>

namespace tdap {

constexpr UINT WM_VD_CLOSE = WM_USER + 10;
constexpr UINT WM_VD_APPLY_MODE = WM_USER + 11;
constexpr UINT WM_VD_MOVE = WM_USER + 12;
constexpr UINT WM_VD_PAINT_RECT = WM_USER + 13;
constexpr UINT WM_VD_PAINT_QUEUED = WM_USER + 14;

// [vd] of the settings file, read when the window class is registered.
struct ViewerSettings {
  DWORD waitDestroyTime = 200;       // ms a release on another thread waits for the window to go
  DWORD originPositionTimeout = 10;  // ms between attempts to place the window
  DWORD serviceTimerInterval = 60;   // ms of timer 1; 0: no timer
  DWORD topmostTimerInterval = 1000; // ms between re-assertions of the topmost place; 0: never
};

// Registers the window class once per process with `module` and the [vd] settings of
// `settingsFile` (null or "": the defaults).
HRESULT RegisterViewerClass(HINSTANCE module, const WCHAR* settingsFile);
void UnregisterViewerClass();
ViewerSettings CurrentViewerSettings();

// The scale from the primary monitor's mode to its reported screen size; mode 3 when sx is a
// third of an integer but not 1.
void SetViewerScale(float sx, float sy);
float ViewerScaleX();
float ViewerScaleY();
int ViewerScaleMode();

// Viewer windows that exist in the process (created and not yet through WM_NCDESTROY).
LONG ViewerWindowCount();

// What a viewer window serves: reference counting for the window's hold and the messages it
// passes on.
class TdViewerWindowOwner {
 public:
  virtual ULONG HoldForWindow() = 0;
  virtual ULONG ReleaseFromWindow() = 0;
  virtual void OnWindowCreated(HWND window) = 0;
  virtual void OnWindowDestroyed() = 0;
  virtual LRESULT CALLBACK OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~TdViewerWindowOwner() = default;
};

// Creates the hidden window for `owner` on the calling thread; null when it cannot be made.
HWND CreateViewerWindow(TdViewerWindowOwner* owner, const WCHAR* title, const RECT& rect);

}  // namespace tdap
