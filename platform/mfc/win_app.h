// CWinThread and CWinApp: a program's threads and the program itself, with its message loop and
// idle processing, its settings (the profile functions) and its start-up.
//
// The program defines one CWinApp object (`theApp`); it is constructed when the program's module
// loads, before anything else runs, and AfxWinMain (the program's entry) then calls InitInstance,
// runs the message loop (Run) when InitInstance answers TRUE and ends with ExitInstance's answer as
// the exit code. The object is destroyed when the program ends.
//
// Run takes each message through PreTranslateMessage (the windows from the message's own up to
// the main window, then the main window's) before dispatching it; when the queue is empty it calls
// OnIdle with a rising count until OnIdle answers FALSE: count 0 updates the main window's
// commands (WM_IDLEUPDATECMDUI), count 1 deletes the thread's temporary window and DC objects.
//
// Settings: after SetRegistryKey(key) they are kept in the key <section> under
// HKCU\Software\<key>\<application>; before it, in the program's .INI file (its name with .INI,
// in the Windows folder).
#pragma once

#include "cmd_target.h"
#include "cstring.h"
#include "wnd.h"

typedef UINT (*AFX_THREADPROC)(LPVOID param);

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)

 public:
  CWinThread() = default;
  CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}
  ~CWinThread() override;

  CWnd* m_pMainWnd = nullptr;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;  // deleted when its thread ends
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;
  MSG m_msgCur{};

  BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const;
  virtual CWnd* GetMainWnd();

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL PumpMessage();
  virtual BOOL OnIdle(LONG count);
  virtual BOOL IsIdleMessage(MSG* msg);

 private:
  static DWORD WINAPI ThreadStart(LPVOID thread);
  friend CWinThread* StartThread(CWinThread* thread, int priority, UINT stackSize, DWORD flags,
                                 LPSECURITY_ATTRIBUTES security);
  HANDLE created_ = nullptr;  // set once CreateThread has filled in the handle and id
  int priority_ = THREAD_PRIORITY_NORMAL;
};

class CCommandLineInfo : public CObject {
 public:
  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
  CCommandLineInfo() = default;
  // Each argument after the program's name; `flag` when it began with '/' or '-' (which is left off).
  virtual void ParseParam(LPCWSTR param, BOOL flag, BOOL last);

  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  int m_nShellCommand = FileNew;
  CString m_strFileName;
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)

 public:
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  LPCWSTR m_pszAppName = nullptr;
  LPCWSTR m_pszExeName = nullptr;
  LPCWSTR m_pszRegistryKey = nullptr;
  LPCWSTR m_pszProfileName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;

  BOOL OnIdle(LONG count) override;
  int Run() override;
  virtual BOOL ProcessMessageFilter(int code, LPMSG msg);
  void ParseCommandLine(CCommandLineInfo& info);

  void SetRegistryKey(LPCWSTR key);
  UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue);
  BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);
  CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr);
  BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
  // A byte block of the registry profile, in a new[] block the caller deletes; FALSE, with
  // nothing given, when it is missing, is no binary value, or the profile is an INI file (which
  // holds no byte blocks here).
  BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes);
  // HKCU\Software\<key>\<application> (and a section under it), created when missing; the caller
  // closes it. Null before SetRegistryKey.
  HKEY GetAppRegistryKey();
  HKEY GetSectionKey(LPCWSTR section);

 private:
  friend int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
  void SetNames();
  CString appName_, exeName_, registryKey_, profileName_;
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCWSTR AfxGetAppName();
// A message box owned by the main window and titled with the application's name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
// An auto-deleting thread (m_bAutoDelete) may end and be deleted before AfxBeginThread returns,
// so its pointer is only for a thread that does not end by itself, or with m_bAutoDelete cleared in
// its own code.
// A worker thread running `proc`, or a user-interface thread of `threadClass` (a CWinThread
// made by its DYNCREATE); null when it cannot start (a suspended start, CREATE_SUSPENDED, is not
// offered: threads here start running).
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
CWinThread* AfxBeginThread(const CRuntimeClass* threadClass, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
// The program's start: InitInstance, Run, ExitInstance of the application object.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);

// Sent to the main window and its descendants at idle time to update their commands.
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;
