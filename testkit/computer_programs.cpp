#include "testkit/computer_programs.h"

#include <optional>

#include "platform/kernel/object_manager.h"
#include "platform/kernel/user_process.h"
#include "platform/kernel/user_process_control.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/kernel_object_handle.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/user32/window.h"
#include "testkit/condition_poll.h"

namespace tdlink::testing {

std::u16string InstallProgram(const std::filesystem::path& built, const std::string& exeName, std::string* error) {
  std::optional<platform::win32::MappedDrive> drive = platform::win32::DriveMap::Find(u'C');
  if (!drive) {
    *error = "the computer has no drive C:";
    return {};
  }
  std::filesystem::path folder = drive->folder / "Program Files" / "TD";
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  std::filesystem::copy_file(built, folder / exeName, std::filesystem::copy_options::overwrite_existing, failed);
  if (failed) {
    *error = exeName + " could not be installed: " + failed.message();
    return {};
  }
  return u"C:\\Program Files\\TD\\" + std::u16string(exeName.begin(), exeName.end());
}

StartedProgram::StartedProgram(std::u16string commandLine, HANDLE token) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION program{};
  BOOL created = token != nullptr ? CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                                         0, nullptr, nullptr, &startup, &program)
                                  : CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                                   nullptr, &startup, &program);
  if (!created) {
    startError_ = GetLastError();
    return;
  }
  CloseHandle(program.hThread);
  process_ = program.hProcess;
  processId_ = program.dwProcessId;
}

StartedProgram::~StartedProgram() {
  if (process_ != nullptr) CloseHandle(process_);
}

DWORD StartedProgram::ExitCode(DWORD waitMs) {
  DWORD code = 0xFFFFFFFFu;
  if (process_ != nullptr && WaitForSingleObject(process_, waitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &code);
  return code;
}

bool StartedProgram::Kill(UINT exitCode) { return process_ != nullptr && TerminateProcess(process_, exitCode); }

std::vector<std::string> StartedProgram::DebugOutput() const {
  PVOID process = nullptr;
  // The process handle is kernel32's; the kernel knows the process by the handle behind it.
  HANDLE kernelHandle = process_ != nullptr ? platform::win32::KernelObjectHandle::KernelHandleOf(process_) : nullptr;
  if (kernelHandle == nullptr ||
      !NT_SUCCESS(ObReferenceObjectByHandle(kernelHandle, 0, *PsProcessType, KernelMode, &process, nullptr))) {
    return {};
  }
  std::vector<std::string> output = platform::kernel::DebugOutputOf(static_cast<PEPROCESS>(process));
  ObDereferenceObject(process);
  return output;
}

bool StartedProgram::Said(const std::string& text) const {
  for (const std::string& record : DebugOutput())
    if (record.find(text) != std::string::npos) return true;
  return false;
}

HWND WaitForWindowByTitle(const std::u16string& title, std::chrono::milliseconds deadline) {
  HWND found = nullptr;
  PollUntil([&] { return (found = FindWindowW(nullptr, title.c_str())) != nullptr; }, deadline);
  return found;
}

}  // namespace tdlink::testing
