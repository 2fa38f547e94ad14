// The start of every program process: it connects the main thread to the computer's kernel,
// takes over the computer's clock, identity and drives, loads the program's .exe (an ELF shared
// object with a C-linkage `int wmain(int argc, WCHAR** argv)`), tells its creator it has loaded
// and runs it. The program's return from wmain is its exit code, as ExitProcess gives it.
#include <cstdio>
#include <string>
#include <vector>

#include "../../base/debug_log.h"
#include "../../kernel/process_syscalls.h"
#include "../kernel32/command_line.h"
#include "../kernel32/current_directory.h"
#include "../kernel32/module_loader_control.h"
#include "../kernel32/processes_control.h"
#include "../kernel32/program_environment.h"
#include "shared_heap.h"
#include "syscall_client.h"

namespace {

using ProgramEntry = int (*)(int argc, WCHAR** argv);

void ForwardDebugOutput(std::string_view text) {
  NtWriteDebugOutput(text.data(), static_cast<ULONG>(text.size()));
}

// Loads the program; null when it is none.
ProgramEntry LoadProgram(const platform::win32::ProgramStart& start) {
  HMODULE module = LoadLibraryW(start.imagePath.c_str());
  if (module == nullptr) return nullptr;
  // Through void (*)(), the function type that stands for any function: FARPROC is not wmain's.
  return reinterpret_cast<ProgramEntry>(reinterpret_cast<void (*)()>(GetProcAddress(module, "wmain")));
}

std::vector<std::u16string> ArgumentsOf(const platform::win32::ProgramStart& start) {
  std::vector<std::u16string> arguments = platform::win32::SplitArguments(start.commandLine);
  if (arguments.empty()) arguments.push_back(start.imagePath);
  return arguments;
}

}  // namespace

// In a build with AddressSanitizer, a program's access violation still ends it as Windows ends
// it (with STATUS_ACCESS_VIOLATION, which its computer reports), not as the sanitizer's abort.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }

int main() {
  if (!platform::ntdll::ConnectMainThread()) {
    std::fprintf(stderr, "program: no connection to the computer's kernel\n");
    return 1;
  }
  platform::DebugLog::SetForwarder(ForwardDebugOutput);
  // Without the shared heap the program's large buffers are copied across the boundary instead.
  platform::ntdll::SharedHeap::Open();
  platform::win32::ProgramStart start;
  try {
    start = platform::win32::AdoptProgramEnvironment();
    platform::win32::SetProgramImagePath(start.imagePath);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "program: %s\n", error.what());
    platform::ntdll::ReportLoaded(STATUS_INVALID_PARAMETER);
    return 1;
  }
  platform::win32::SetProgramStart(start.commandLine, start.showWindow);
  platform::win32::AdoptCurrentDirectory(start.currentDirectory);
  ProgramEntry entry = LoadProgram(start);
  platform::ntdll::ReportLoaded(entry != nullptr ? STATUS_SUCCESS : STATUS_INVALID_IMAGE_FORMAT);
  if (entry == nullptr) return 1;
  std::vector<std::u16string> arguments = ArgumentsOf(start);
  std::vector<WCHAR*> argv;
  for (std::u16string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ExitProcess(static_cast<UINT>(entry(static_cast<int>(argv.size() - 1), argv.data())));
}
