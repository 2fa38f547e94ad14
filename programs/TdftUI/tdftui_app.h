// CVqftUIApp: the file-transfer program's start-up and end. It decides whether this process may
// run (one instance per computer in link-device mode, any number over TCP), obeys the "Uninstall"
// and "Close" switches that stop a running instance, creates the hidden main window, keeps the
// link devices' arrival notifications registered for it, translates the program's accelerators,
// and releases what is left after the message loop.
#pragma once

#include <afxwin.h>
#include <dbt.h>

class CVqftUIApp : public CWinApp {
 public:
  CVqftUIApp() = default;

  BOOL InitInstance() override;
  BOOL ProcessMessageFilter(int code, LPMSG msg) override;

  // (Re)registers both link classes' interface notifications for the main window; TRUE.
  BOOL RegisterDevNotification();
  // Unregisters whichever of the two is registered.
  void UnregisterDevNotification();

  HACCEL m_hAccelerators = nullptr;
  HDEVNOTIFY m_hControllerNotification = nullptr;
  HDEVNOTIFY m_hUsbHostNotification = nullptr;

 private:
  // Start-up from OLE to the end of the message loop.
  BOOL RunProgram();
};

// Whether `commandLine` (the text after the program's name and its blanks) is one of the two
// switches that stop a running instance: "Uninstall" or "Close" in any letter case, nothing else.
bool IsStopSwitch(LPCWSTR commandLine);

extern CVqftUIApp theApp;
