#include "win_app.h"

#include <vector>

#include "../base/utf16_text.h"
#include "../base/winerror.h"
#include "../win32/kernel32/command_line.h"
#include "../win32/kernel32/processes.h"
#include "ole_init.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {

CWinApp* theApplication = nullptr;

CWinThread*& ThisThreadsObject() {
  thread_local CWinThread* thread = nullptr;
  return thread;
}

}  // namespace

CWinApp* AfxGetApp() { return theApplication; }

CWinThread* AfxGetThread() {
  CWinThread* thread = ThisThreadsObject();
  return thread != nullptr ? thread : theApplication;
}

CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread != nullptr ? thread->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle() { return theApplication != nullptr ? theApplication->m_hInstance : GetModuleHandleW(nullptr); }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }
LPCWSTR AfxGetAppName() { return theApplication != nullptr ? theApplication->m_pszAppName : nullptr; }

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  return MessageBoxW(main != nullptr ? main->m_hWnd : nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
  CString text;
  text.LoadString(textId);
  return AfxMessageBox(text, type, helpId);
}

// ---- CWinThread ----

CWinThread::~CWinThread() {
  if (m_hThread != nullptr) CloseHandle(m_hThread);
  if (ThisThreadsObject() == this) ThisThreadsObject() = nullptr;
}

CWnd* CWinThread::GetMainWnd() { return m_pMainWnd; }

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  if (AfxPreTranslateMessage(msg)) return TRUE;
  // A window outside the main window's tree (a modeless dialog) gets the main window's keys last.
  CWnd* main = GetMainWnd();
  if (main == nullptr || main->m_hWnd == nullptr || msg->hwnd == nullptr) return FALSE;
  HWND top = msg->hwnd;
  while ((GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) != 0 && GetParent(top) != nullptr) top = GetParent(top);
  return top != main->m_hWnd ? main->PreTranslateMessage(msg) : FALSE;
}

BOOL CWinThread::PumpMessage() {
  if (GetMessageW(&m_msgCur, nullptr, 0, 0) <= 0) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    TranslateMessage(&m_msgCur);
    DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  // Messages that come round by themselves do not count as work done, or idle time never ends.
  return msg->message != WM_PAINT && msg->message != WM_TIMER && msg->message != WM_NULL ? TRUE : FALSE;
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count <= 0) {
    CWnd* main = GetMainWnd();
    if (main != nullptr && main->m_hWnd != nullptr && main->IsWindowVisible()) {
      main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
    }
  } else {
    CWnd::DeleteTempMap();
  }
  return count < 0 ? TRUE : FALSE;
}

int CWinThread::Run() {
  bool idle = true;
  LONG idleCount = 0;
  for (;;) {
    MSG peeked;
    while (idle && !PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        idleCount = 0;
      }
    } while (PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE));
  }
}

DWORD WINAPI CWinThread::ThreadStart(LPVOID parameter) {
  auto* thread = static_cast<CWinThread*>(parameter);
  // The creator writes the handle and id into the object after the thread exists: wait for that,
  // so a thread that ends at once does not delete the object under its creator.
  WaitForSingleObject(thread->created_, INFINITE);
  CloseHandle(thread->created_);
  thread->created_ = nullptr;
  ThisThreadsObject() = thread;
  DWORD exitCode = 0;
  if (thread->m_pfnThreadProc != nullptr) {
    exitCode = thread->m_pfnThreadProc(thread->m_pThreadParams);
  } else {
    exitCode = static_cast<DWORD>(thread->InitInstance() ? thread->Run() : thread->ExitInstance());
  }
  ThisThreadsObject() = nullptr;
  if (thread->m_bAutoDelete) delete thread;
  return exitCode;
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
  created_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (created_ == nullptr) return FALSE;
  DWORD id = 0;
  HANDLE handle = ::CreateThread(security, stackSize, &CWinThread::ThreadStart, this, flags, &id);
  if (handle == nullptr) {
    CloseHandle(created_);
    created_ = nullptr;
    return FALSE;
  }
  m_hThread = handle;
  m_nThreadID = id;
  if (priority_ != THREAD_PRIORITY_NORMAL) SetThreadPriority(handle, priority_);
  SetEvent(created_);  // after this the object may be gone
  return TRUE;
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
}

CWinThread* StartThread(CWinThread* thread, int priority, UINT stackSize, DWORD flags,
                        LPSECURITY_ATTRIBUTES security) {
  thread->priority_ = priority;
  if (!thread->CreateThread(flags, stackSize, security)) {
    delete thread;
    return nullptr;
  }
  return thread;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security) {
  if (proc == nullptr) return nullptr;
  return StartThread(new CWinThread(proc, param), priority, stackSize, flags, security);
}

CWinThread* AfxBeginThread(const CRuntimeClass* threadClass, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security) {
  if (threadClass == nullptr || !threadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
  auto* thread = static_cast<CWinThread*>(threadClass->CreateObject());
  if (thread == nullptr) return nullptr;
  return StartThread(thread, priority, stackSize, flags, security);
}

// ---- CCommandLineInfo ----

void CCommandLineInfo::ParseParam(LPCWSTR param, BOOL flag, BOOL) {
  CString text(param);
  if (flag) {
    if (text.CompareNoCase(u"Embedding") == 0) {
      m_bRunEmbedded = TRUE;
      m_bShowSplash = FALSE;
    } else if (text.CompareNoCase(u"Automation") == 0) {
      m_bRunAutomated = TRUE;
      m_bShowSplash = FALSE;
    } else if (text.CompareNoCase(u"p") == 0) {
      m_nShellCommand = FilePrint;
    } else if (text.CompareNoCase(u"Register") == 0 || text.CompareNoCase(u"Regserver") == 0) {
      m_nShellCommand = AppRegister;
    } else if (text.CompareNoCase(u"Unregister") == 0 || text.CompareNoCase(u"Unregserver") == 0) {
      m_nShellCommand = AppUnregister;
    }
    return;
  }
  if (m_strFileName.IsEmpty()) {
    m_strFileName = text;
    if (m_nShellCommand == FileNew) m_nShellCommand = FileOpen;
  }
}

// ---- CWinApp ----

CWinApp::CWinApp(LPCWSTR appName) {
  if (appName != nullptr) {
    appName_ = appName;
    m_pszAppName = appName_;
  }
  theApplication = this;
}

CWinApp::~CWinApp() {
  if (theApplication == this) theApplication = nullptr;
}

void CWinApp::SetNames() {
  m_hInstance = GetModuleHandleW(nullptr);
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(m_hInstance, path, MAX_PATH);
  CString file(path);
  exeName_ = file.Mid(file.ReverseFind(u'\\') + 1);
  int dot = exeName_.ReverseFind(u'.');
  if (dot > 0) exeName_ = exeName_.Left(dot);
  if (appName_.IsEmpty()) appName_ = exeName_;
  profileName_ = exeName_ + u".INI";
  m_pszAppName = appName_;
  m_pszExeName = exeName_;
  m_pszProfileName = profileName_;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  std::vector<std::u16string> arguments = platform::win32::SplitArguments(GetCommandLineW());
  for (size_t i = 1; i < arguments.size(); ++i) {
    CString argument(arguments[i]);
    BOOL flag = !argument.IsEmpty() && (argument[0] == u'/' || argument[0] == u'-');
    if (flag) argument = argument.Mid(1);
    info.ParseParam(argument, flag, i + 1 == arguments.size());
  }
}

BOOL CWinApp::ProcessMessageFilter(int, LPMSG) { return FALSE; }

BOOL CWinApp::OnIdle(LONG count) {
  if (count <= 0) {
    CWinThread::OnIdle(count);
    return TRUE;  // one more call frees the temporary objects
  }
  if (count == 1) return CWinThread::OnIdle(count);
  return FALSE;
}

int CWinApp::Run() {
  // With no main window nothing would ever end the loop: the program ends.
  if (m_pMainWnd == nullptr) PostQuitMessage(0);
  return CWinThread::Run();
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
  registryKey_ = key != nullptr ? key : u"";
  m_pszRegistryKey = registryKey_.IsEmpty() ? nullptr : static_cast<LPCWSTR>(registryKey_);
  m_pszProfileName = m_pszAppName;
}

HKEY CWinApp::GetAppRegistryKey() {
  if (m_pszRegistryKey == nullptr) return nullptr;
  CString path = CString(u"Software\\") + m_pszRegistryKey + u"\\" + (m_pszProfileName != nullptr ? m_pszProfileName : u"");
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

HKEY CWinApp::GetSectionKey(LPCWSTR section) {
  HKEY app = GetAppRegistryKey();
  if (app == nullptr) return nullptr;
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(app, section, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  RegCloseKey(app);
  return status == ERROR_SUCCESS ? key : nullptr;
}

namespace {

CString IniFile(LPCWSTR profileName) {
  CString name(profileName != nullptr ? profileName : u"");
  return name;
}

}  // namespace

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) {
  if (m_pszRegistryKey == nullptr) return GetPrivateProfileIntW(section, entry, defaultValue, IniFile(m_pszProfileName));
  HKEY key = GetSectionKey(section);
  if (key == nullptr) return static_cast<UINT>(defaultValue);
  DWORD type = 0, value = 0, size = sizeof(value);
  LSTATUS status = RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) ? value : static_cast<UINT>(defaultValue);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
  if (m_pszRegistryKey == nullptr) {
    CString text;
    text.Format(u"%d", value);
    return WritePrivateProfileStringW(section, entry, text, IniFile(m_pszProfileName));
  }
  HKEY key = GetSectionKey(section);
  if (key == nullptr) return FALSE;
  DWORD data = static_cast<DWORD>(value);
  LSTATUS status = RegSetValueExW(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? TRUE : FALSE;
}

CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) {
  CString fallback(defaultValue != nullptr ? defaultValue : u"");
  if (m_pszRegistryKey == nullptr) {
    WCHAR text[4096] = {};
    GetPrivateProfileStringW(section, entry, fallback, text, 4096, IniFile(m_pszProfileName));
    return CString(text);
  }
  HKEY key = GetSectionKey(section);
  if (key == nullptr) return fallback;
  DWORD type = 0, size = 0;
  CString value = fallback;
  if (RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, 0);
    if (RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS) {
      value = CString(text.data(), static_cast<int>(platform::TextLength(text.data(), text.size())));
    }
  }
  RegCloseKey(key);
  return value;
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
  if (m_pszRegistryKey == nullptr) return WritePrivateProfileStringW(section, entry, value, IniFile(m_pszProfileName));
  if (entry == nullptr) {
    // No entry: the whole section goes.
    HKEY app = GetAppRegistryKey();
    if (app == nullptr) return FALSE;
    LSTATUS status = RegDeleteKeyW(app, section);
    RegCloseKey(app);
    return status == ERROR_SUCCESS ? TRUE : FALSE;
  }
  HKEY key = GetSectionKey(section);
  if (key == nullptr) return FALSE;
  LSTATUS status = value == nullptr
                       ? RegDeleteValueW(key, entry)
                       : RegSetValueExW(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                        static_cast<DWORD>((platform::TextLength(value, SIZE_MAX) + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes) {
  *data = nullptr;
  *bytes = 0;
  if (m_pszRegistryKey == nullptr) return FALSE;
  HKEY key = GetSectionKey(section);
  if (key == nullptr) return FALSE;
  DWORD type = 0, size = 0;
  BOOL found = FALSE;
  if (RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY) {
    auto* block = new BYTE[size > 0 ? size : 1];
    if (RegQueryValueExW(key, entry, nullptr, &type, block, &size) == ERROR_SUCCESS) {
      *data = block;
      *bytes = size;
      found = TRUE;
    } else {
      delete[] block;
    }
  }
  RegCloseKey(key);
  return found;
}

// ---- the start ----

int AfxWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int show) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  app->SetNames();
  app->m_lpCmdLine = commandLine;
  app->m_nCmdShow = show;
  int exitCode = 0;
  if (!app->InitInstance()) {
    // A program that did its work in InitInstance (a dialog-based one) ends here.
    if (app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    exitCode = app->ExitInstance();
  } else {
    exitCode = app->Run();
  }
  AfxOleTerm();
  return exitCode;
}
