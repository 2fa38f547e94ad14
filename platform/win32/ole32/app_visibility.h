// The shell's app-visibility service (Windows 8 on): whether the Start screen (the launcher) or an
// immersive app is visible on each monitor, asked directly or told to a sink after Advise.
//
// The class (CLSID_AppVisibility) is one of the platform's built-in system classes: in-process,
// no library, one visibility state per program, which tests set through app_visibility_control.h.
// Its objects may be called from any apartment. The sinks are called from the service's own
// thread: a sink advised from a single-threaded apartment only when that apartment's thread
// serves its messages, one advised from the multithreaded apartment (or agile) directly.
#pragma once

#include "com_base.h"

struct HMONITOR__;
typedef HMONITOR__* HMONITOR;

typedef enum MONITOR_APP_VISIBILITY {
  MAV_UNKNOWN = 0,
  MAV_NO_APP_VISIBLE = 1,
  MAV_APP_VISIBLE = 2,
} MONITOR_APP_VISIBILITY;

// {7E5FE3D9-985F-4908-91F9-EE19F9FD1514}
DEFINE_GUID(CLSID_AppVisibility, 0x7E5FE3D9, 0x985F, 0x4908, 0x91, 0xF9, 0xEE, 0x19, 0xF9, 0xFD, 0x15, 0x14);
// {2246EA2D-CAEA-4444-A3C4-6DE827E44313}
DEFINE_GUID(IID_IAppVisibility, 0x2246EA2D, 0xCAEA, 0x4444, 0xA3, 0xC4, 0x6D, 0xE8, 0x27, 0xE4, 0x43, 0x13);
// {6584CE6B-7D82-49C2-89C9-C6BC02BA8C38}
DEFINE_GUID(IID_IAppVisibilityEvents, 0x6584CE6B, 0x7D82, 0x49C2, 0x89, 0xC9, 0xC6, 0xBC, 0x02, 0xBA, 0x8C, 0x38);

struct IAppVisibilityEvents : IUnknown {
  // The return values are ignored by the service.
  virtual HRESULT STDMETHODCALLTYPE AppVisibilityOnMonitorChanged(HMONITOR hMonitor, MONITOR_APP_VISIBILITY previousMode,
                                                                  MONITOR_APP_VISIBILITY currentMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE LauncherVisibilityChange(BOOL currentVisibleState) = 0;

 protected:
  ~IAppVisibilityEvents() = default;
};

struct IAppVisibility : IUnknown {
  // A monitor the service has no news of shows no app. E_INVALIDARG for a null monitor, E_POINTER
  // for a null result.
  virtual HRESULT STDMETHODCALLTYPE GetAppVisibilityOnMonitor(HMONITOR hMonitor, MONITOR_APP_VISIBILITY* pMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsLauncherVisible(BOOL* pfVisible) = 0;
  // E_INVALIDARG for a null sink, E_POINTER for a null cookie pointer; the sink's marshalling
  // failure (a sink whose apartment has no way to be called back).
  virtual HRESULT STDMETHODCALLTYPE Advise(IAppVisibilityEvents* pCallback, DWORD* pdwCookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie this object did not hand out (or took back already).
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) = 0;

 protected:
  ~IAppVisibility() = default;
};
