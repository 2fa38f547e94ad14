#include "startup_programs.h"

#include <mutex>
#include <vector>

#include "../base/utf16_text.h"
#include "../base/verifier.h"
#include "../base/winerror.h"
#include "../win32/advapi32/registry_api.h"
#include "../win32/kernel32/command_line.h"
#include "../win32/kernel32/last_error.h"
#include "../win32/kernel32/processes.h"
#include "../win32/kernel32/synchronization.h"
#include "../win32/user32/session_notification_control.h"

namespace platform::machine {
namespace {

constexpr const char16_t* kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr DWORD kEndWaitMs = 20'000;  // of the platform clock

struct StartupProgram {
  std::string name;
  HANDLE process = nullptr;
};

struct StartedPrograms {
  std::mutex lock;
  std::vector<StartupProgram> running;
};

StartedPrograms& Started() {
  static auto* started = new StartedPrograms();  // lives as long as the process
  return *started;
}

struct RunValue {
  std::u16string name;
  std::u16string commandLine;
  DWORD error = ERROR_SUCCESS;  // the value could not be read (ERROR_MORE_DATA: a command line too long)
};

// The Run key's command lines; values of other types are no command lines and are passed over.
std::vector<RunValue> RunValues() {
  std::vector<RunValue> values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD nameLength = 256;
    WCHAR data[1024];
    DWORD size = sizeof data - sizeof(WCHAR);
    DWORD type = 0;
    LSTATUS result = RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result == ERROR_MORE_DATA) {
      values.push_back({std::u16string(name, nameLength), {}, static_cast<DWORD>(result)});
      continue;
    }
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    data[size / sizeof(WCHAR)] = u'\0';  // the stored text need not end with its NUL
    values.push_back({std::u16string(name, nameLength), std::u16string(data)});
  }
  RegCloseKey(key);
  return values;
}

// Starts the program of a Run value in a process of its own; its process handle, or the error.
DWORD StartProgram(const std::u16string& commandLine, HANDLE* process) {
  std::u16string text = win32::ExpandedCommandLine(commandLine);
  std::vector<std::u16string> argv;
  if (!win32::ResolveCommandLine(text, &argv)) return ERROR_FILE_NOT_FOUND;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(argv.front().c_str(), text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return GetLastError();
  CloseHandle(started.hThread);
  *process = started.hProcess;
  return ERROR_SUCCESS;
}

}  // namespace

std::vector<std::string> StartStartupPrograms() {
  std::vector<std::string> failures;
  for (const RunValue& value : RunValues()) {
    StartupProgram program{NarrowUtf16(value.name), nullptr};
    DWORD result = value.error;
    if (result == ERROR_SUCCESS) result = StartProgram(value.commandLine, &program.process);
    if (result != ERROR_SUCCESS) {
      failures.push_back(program.name + ": error " + std::to_string(result));
      continue;
    }
    StartedPrograms& started = Started();
    std::lock_guard<std::mutex> guard(started.lock);
    started.running.push_back(std::move(program));
  }
  return failures;
}

void EndStartupPrograms() {
  if (!win32::user32::SessionControl::EndSession(0)) win32::user32::SessionControl::EndSession(ENDSESSION_CRITICAL);
  std::vector<StartupProgram> programs;
  {
    StartedPrograms& started = Started();
    std::lock_guard<std::mutex> guard(started.lock);
    programs.swap(started.running);
  }
  for (const StartupProgram& program : programs) {
    if (WaitForSingleObject(program.process, kEndWaitMs) != WAIT_OBJECT_0) {
      VerifierFail("startup program " + program.name + ": it did not end when the session ended");
      TerminateProcess(program.process, ERROR_PROCESS_ABORTED);
    }
    CloseHandle(program.process);
  }
}

}  // namespace platform::machine
