#include "processes_control.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "../../base/winerror.h"
#include "../../kernel/process_syscalls.h"
#include "../../kernel/sync_syscalls.h"
#include "command_line.h"
#include "current_directory.h"
#include "file_attributes.h"
#include "kernel_object_handle.h"
#include "last_error.h"
#include "status_mapping.h"
#include "synchronization.h"
#include "threads.h"
#include "win32_path.h"

using platform::win32::KernelObjectHandle;
using platform::win32::SucceededOrSetLastError;

namespace platform::win32 {
namespace {

struct StartState {
  std::mutex lock;
  std::u16string commandLine;
  DWORD showWindow = 1;  // SW_SHOWNORMAL
};

StartState& Start() {
  static StartState* state = new StartState();
  return *state;
}

UNICODE_STRING StringOf(const std::u16string& text) {
  UNICODE_STRING string{};
  string.Buffer = const_cast<PWSTR>(text.c_str());
  string.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  string.MaximumLength = string.Length;
  return string;
}

HANDLE KernelProcessHandle(HANDLE process) {
  return process == GetCurrentProcess() ? NtCurrentProcess() : KernelObjectHandle::KernelHandleOf(process);
}

bool QueryProcess(HANDLE process, PROCESS_BASIC_INFORMATION* info) {
  HANDLE kernelHandle = KernelProcessHandle(process);
  if (kernelHandle == nullptr) return false;
  return SucceededOrSetLastError(
      NtQueryInformationProcess(kernelHandle, ProcessBasicInformation, info, sizeof *info, nullptr));
}

// The program a CreateProcessW names: lpApplicationName, or the command line's first part; empty
// when the command line names no file.
std::u16string ProgramOf(LPCWSTR applicationName, const std::u16string& commandLine) {
  if (applicationName != nullptr) return std::u16string(applicationName);
  std::vector<std::u16string> argv;
  if (!ResolveCommandLine(commandLine, &argv)) return {};
  return std::move(argv.front());
}

// The new program's working folder, whole: the one asked for when it is an existing folder, else
// the caller's current folder; false when the one asked for is none.
bool WorkingFolderOf(LPCWSTR asked, std::u16string* folder) {
  if (asked == nullptr) {
    *folder = CurrentDirectory();
    return true;
  }
  WindowsPath path;
  if (ParseWindowsPath(asked, path) != ERROR_SUCCESS) return false;
  const DWORD attributes = GetFileAttributesW(path.Text().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  *folder = path.Text();
  return true;
}

constexpr DWORD kOfferedCreationFlags =
    DETACHED_PROCESS | CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;

// CreateProcessW and CreateProcessAsUserW: `token` is the kernel handle of the program's token,
// null for the caller's.
BOOL StartProcess(HANDLE token, LPCWSTR lpApplicationName, LPWSTR lpCommandLine, BOOL bInheritHandles,
                  DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                  LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  if ((lpApplicationName == nullptr && lpCommandLine == nullptr) || lpStartupInfo == nullptr ||
      lpProcessInformation == nullptr || bInheritHandles || lpEnvironment != nullptr ||
      (dwCreationFlags & ~kOfferedCreationFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string commandLine = lpCommandLine != nullptr ? std::u16string(lpCommandLine) : std::u16string();
  std::u16string program = ProgramOf(lpApplicationName, commandLine);
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (commandLine.empty()) commandLine = u"\"" + program + u"\"";
  std::u16string directory;
  if (!WorkingFolderOf(lpCurrentDirectory, &directory)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  PROCESS_START_PARAMETERS parameters{};
  parameters.ImagePathName = StringOf(program);
  parameters.CommandLine = StringOf(commandLine);
  parameters.CurrentDirectory = StringOf(directory);
  parameters.ShowWindow = (lpStartupInfo->dwFlags & STARTF_USESHOWWINDOW) != 0 ? lpStartupInfo->wShowWindow : 1;
  parameters.Token = token;
  HANDLE process = nullptr, thread = nullptr;
  if (!SucceededOrSetLastError(NtCreateUserProcess(&process, &thread, &parameters))) return FALSE;
  PROCESS_BASIC_INFORMATION processInfo{};
  THREAD_BASIC_INFORMATION threadInfo{};
  NtQueryInformationProcess(process, ProcessBasicInformation, &processInfo, sizeof processInfo, nullptr);
  NtQueryInformationThread(thread, ThreadBasicInformation, &threadInfo, sizeof threadInfo, nullptr);
  lpProcessInformation->hProcess = KernelObjectHandle::Insert(process, "Process");
  lpProcessInformation->hThread = KernelObjectHandle::Insert(thread, "Thread");
  lpProcessInformation->dwProcessId = static_cast<DWORD>(processInfo.UniqueProcessId);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(threadInfo.ClientId.UniqueThread));
  return TRUE;
}

}  // namespace

void SetProgramStart(const std::u16string& commandLine, DWORD showWindow) {
  std::lock_guard<std::mutex> guard(Start().lock);
  Start().commandLine = commandLine;
  Start().showWindow = showWindow;
}

namespace {
struct ExitObservers {
  std::mutex lock;
  std::vector<void (*)()> observers;
};
ExitObservers& Observers() {
  static ExitObservers* observers = new ExitObservers;  // never destroyed: used at exit
  return *observers;
}

void NotifyProcessExit() {
  std::vector<void (*)()> observers;
  {
    std::lock_guard<std::mutex> guard(Observers().lock);
    observers = Observers().observers;
  }
  for (void (*observer)() : observers) observer();
}
}  // namespace

void AddProcessExitObserver(void (*observer)()) {
  std::lock_guard<std::mutex> guard(Observers().lock);
  Observers().observers.push_back(observer);
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  return StartProcess(nullptr, lpApplicationName, lpCommandLine, bInheritHandles, dwCreationFlags, lpEnvironment,
                      lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
}

BOOL WINAPI CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                          LPSECURITY_ATTRIBUTES, BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                          LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                          LPPROCESS_INFORMATION lpProcessInformation) {
  HANDLE token = KernelObjectHandle::KernelHandleOf(hToken);
  if (token == nullptr) return FALSE;
  return StartProcess(token, lpApplicationName, lpCommandLine, bInheritHandles, dwCreationFlags, lpEnvironment,
                      lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
}

LPWSTR WINAPI GetCommandLineW() {
  // The text lives as long as the process: callers keep the pointer.
  static std::u16string* text = [] {
    std::lock_guard<std::mutex> guard(Start().lock);
    return new std::u16string(Start().commandLine);
  }();
  return text->data();
}

VOID WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo) {
  if (lpStartupInfo == nullptr) return;
  std::memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
  lpStartupInfo->cb = sizeof *lpStartupInfo;
  std::lock_guard<std::mutex> guard(Start().lock);
  lpStartupInfo->dwFlags = STARTF_USESHOWWINDOW;
  lpStartupInfo->wShowWindow = static_cast<WORD>(Start().showWindow);
}

VOID WINAPI ExitProcess(UINT uExitCode) {
  platform::win32::NotifyProcessExit();
  NtTerminateProcess(NtCurrentProcess(), static_cast<NTSTATUS>(uExitCode));
  _exit(static_cast<int>(uExitCode & 0xFF));
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  HANDLE kernelHandle = KernelProcessHandle(hProcess);
  if (kernelHandle == nullptr) return FALSE;
  if (hProcess == GetCurrentProcess()) ExitProcess(uExitCode);
  return SucceededOrSetLastError(NtTerminateProcess(kernelHandle, static_cast<NTSTATUS>(uExitCode))) ? TRUE : FALSE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  PROCESS_BASIC_INFORMATION info{};
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!QueryProcess(hProcess, &info)) return FALSE;
  *lpExitCode = info.ExitStatus == STATUS_PENDING ? STILL_ACTIVE : static_cast<DWORD>(info.ExitStatus);
  return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
  CLIENT_ID client{};
  client.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(dwProcessId));
  HANDLE process = nullptr;
  if (!SucceededOrSetLastError(NtOpenProcess(&process, dwDesiredAccess, nullptr, &client))) return nullptr;
  return KernelObjectHandle::Insert(process, "Process");
}

DWORD WINAPI GetProcessId(HANDLE Process) {
  PROCESS_BASIC_INFORMATION info{};
  if (!QueryProcess(Process, &info)) return 0;
  return static_cast<DWORD>(info.UniqueProcessId);
}

}  // extern "C"
