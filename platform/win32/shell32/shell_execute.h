// Starting things the way the shell does: ShellExecuteW and ShellExecuteExW.
//
// A program (a file ending in ".exe") is started with CreateProcessW: its quoted path and then the
// parameters as its command line, the folder as its working folder and the show command as its
// STARTUPINFOW's. A document is opened through its type's registered verb: the extension's key
// under HKEY_CLASSES_ROOT names the type ("\.txt" = "txtfile"), whose "shell\<verb>\command" is the
// command line to run, "%1" standing for the document's path and "%*" for the parameters. A folder
// is a document of the type "Directory". No verb means "open". The verb is matched without regard
// to case.
//
// ShellExecuteW's result is a value above 32 on success, else one of the SE_ERR_ codes (the last
// error tells the same): SE_ERR_FNF when there is no such file, SE_ERR_NOASSOC when its type has no
// command for the verb (also for a verb other than "open" on a program), ERROR_BAD_FORMAT when a
// program file is none, SE_ERR_ACCESSDENIED when the program may not be started by this user.
// A relative file name is taken in the folder given, when one is.
//
// The verb "runas" asks for the program to run elevated: a program, or a document whose type has a
// "runas" command, is started as "open" would start it (the computer's user consent is taken as
// given) and the start is recorded for tests to assert (ElevatedStarts, in the calling process).
#pragma once

#include <string>
#include <vector>

#include "../../base/windows_types.h"
#include "../advapi32/registry_api.h"
#include "../user32/user32_types.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_NOASSOC 31

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIconOrMonitor;
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

#ifdef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOW) == 112 && offsetof(SHELLEXECUTEINFOW, hInstApp) == 56 &&
              offsetof(SHELLEXECUTEINFOW, hProcess) == 104);
#else
static_assert(sizeof(SHELLEXECUTEINFOW) == 60 && offsetof(SHELLEXECUTEINFOW, hInstApp) == 32 &&
              offsetof(SHELLEXECUTEINFOW, hProcess) == 56);
#endif

namespace platform::win32::shell32 {

struct ElevatedStart {
  std::u16string file;        // the program or document, its path as taken
  std::u16string parameters;
  std::u16string commandLine;  // what was started
};

// The "runas" starts of this process, oldest first.
std::vector<ElevatedStart> ElevatedStarts();
void ClearElevatedStarts();

}  // namespace platform::win32::shell32

extern "C" {
// hwnd is the window any message would belong to; the shell shows none here.
HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd);
// FALSE with the last error set on failure; hInstApp holds ShellExecuteW's result either way. With
// SEE_MASK_NOCLOSEPROCESS, hProcess is the started program's process handle (the caller closes it).
// ERROR_INVALID_PARAMETER for a wrong cbSize or no file.
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
}
