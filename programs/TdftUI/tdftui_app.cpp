#include "tdftui_app.h"

#include <afxdisp.h>
#include <afxole.h>
#include <gdiplus.h>

#include "debug_trace.h"
#include "tdbus_guid.h"
#include "tdbuspci_guid.h"
#include "tdftui_resources.h"
#include "vqft_ui_dlg.h"

namespace {

constexpr WORD kAcceleratorTable = 165;
constexpr const char16_t* kInstanceMutex = u"Global\\TDFT";
constexpr const char16_t* kMainWindowTitle = u"KVT-TDFT";

HDEVNOTIFY RegisterInterfaceClass(HWND recipient, const GUID& interfaceClass) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = 32;  // the header alone, no name
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = interfaceClass;
  return RegisterDeviceNotificationW(recipient, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void Unregister(HDEVNOTIFY* notification) {
  if (*notification == nullptr) return;
  UnregisterDeviceNotification(*notification);
  *notification = nullptr;
}

// Asks the running instance to end: WM_QUIT to its main window, when there is one.
void StopRunningInstance() {
  HWND running = FindWindowW(nullptr, kMainWindowTitle);
  if (running == nullptr) return;
  PostMessageW(running, WM_QUIT, 0, 0);
  OutputDebugStringW(u"Uninstall\n");
}

}  // namespace

CVqftUIApp theApp;

bool IsStopSwitch(LPCWSTR commandLine) {
  return lstrcmpiW(commandLine, u"Uninstall") == 0 || lstrcmpiW(commandLine, u"Close") == 0;
}

BOOL CVqftUIApp::InitInstance() {
  // The image buttons, the layered dialogs and the skin draw through GDI+ for the program's life.
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplusToken = 0;
  Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
  BOOL result = RunProgram();
  Gdiplus::GdiplusShutdown(gdiplusToken);
  return result;
}

BOOL CVqftUIApp::RunProgram() {
  // The main window's template holds a list view and the copy-progress dialog's a progress bar:
  // their classes must be there before the windows.
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&classes);
  AfxOleInit();
  if (COleMessageFilter* filter = AfxOleGetMessageFilter()) {
    filter->SetMessagePendingDelay(0xFFFFFFFF);
    filter->EnableBusyDialog(FALSE);
    filter->EnableNotRespondingDialog(FALSE);
  }
  CCommandLineInfo commandLineInfo;
  ParseCommandLine(commandLineInfo);
  m_hAccelerators = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAcceleratorTable));

  // The library gives the text after the program's name and the blanks that follow it.
  LPCWSTR arguments = m_lpCmdLine != nullptr ? m_lpCmdLine : u"";
  if (CVqftUIDlg::ReadUsbSetting() != 0) {
    // Kept open for the life of the process; the system closes it at exit.
    CreateMutexW(nullptr, TRUE, kInstanceMutex);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      if (IsStopSwitch(arguments)) StopRunningInstance();
      else OutputDebugStringW(u"Another proccess is running!");
      return FALSE;
    }
  } else if (IsStopSwitch(arguments)) {
    StopRunningInstance();
    return FALSE;
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto* window = new CVqftUIDlg;
  m_pMainWnd = window;
  if (window->Create(IDD_MAIN_WINDOW, nullptr)) {
    window->SetWindowText(kMainWindowTitle);
    Run();
  }
  UnregisterDevNotification();
  CoUninitialize();
  return FALSE;
}

BOOL CVqftUIApp::ProcessMessageFilter(int code, LPMSG msg) {
  if (m_pMainWnd != nullptr && m_hAccelerators != nullptr &&
      TranslateAcceleratorW(m_pMainWnd->m_hWnd, m_hAccelerators, msg) != 0)
    return TRUE;
  return CWinApp::ProcessMessageFilter(code, msg);
}

BOOL CVqftUIApp::RegisterDevNotification() {
  HWND recipient = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
  UnregisterDevNotification();
  m_hControllerNotification = RegisterInterfaceClass(recipient, GUID_DEVINTERFACE_TDBUSPCI);
  m_hUsbHostNotification = RegisterInterfaceClass(recipient, GUID_DEVINTERFACE_TDBUS);
  TraceDebug("theApp.RegisterDevNotification \n");
  return TRUE;
}

void CVqftUIApp::UnregisterDevNotification() {
  Unregister(&m_hControllerNotification);
  Unregister(&m_hUsbHostNotification);
}
