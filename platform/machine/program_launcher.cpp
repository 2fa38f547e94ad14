#include "program_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../base/debug_log.h"
#include "../base/utf16_text.h"
#include "../kernel/syscall_server.h"
#include "../kernel/syscall_wire.h"
#include "../win32/kernel32/program_environment.h"
#include "build_tree_path.h"

extern char** environ;

namespace platform::machine {
namespace {

// A program's allocator puts its large blocks on huge pages: the kernel copies a program's
// requests of megabytes in and out of its memory, and a copy that pins 2 MiB pages instead of
// 4 KiB ones takes a third of the time.
constexpr const char* kHugePageTunable = "glibc.malloc.hugetlb=1";

std::string WithHugePages(const char* tunables) {
  std::string value = tunables;
  if (value.find("glibc.malloc.hugetlb=") != std::string::npos) return "GLIBC_TUNABLES=" + value;
  return "GLIBC_TUNABLES=" + (value.empty() ? std::string() : value + ":") + kHugePageTunable;
}

// The computer's own environment without any program start it was given itself, its allocator
// tuned for huge pages.
std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> entries;
  const char* tunables = "";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "GLIBC_TUNABLES=", 15) == 0) {
      tunables = *entry + 15;
    } else if (std::strncmp(*entry, "TDLINK_PROGRAM_", 15) != 0) {
      entries.emplace_back(*entry);
    }
  }
  entries.push_back(WithHugePages(tunables));
  return entries;
}

std::string FileNameOf(const std::u16string& windowsPath) {
  size_t slash = windowsPath.find_last_of(u"\\/");
  return NarrowUtf16(slash == std::u16string::npos ? windowsPath : windowsPath.substr(slash + 1));
}

NTSTATUS LaunchProgram(const kernel::ProgramLaunch& launch, pid_t* pid) {
  win32::ProgramStart start;
  start.image = launch.image;
  start.imagePath = launch.imagePath;
  start.commandLine = launch.commandLine;
  start.currentDirectory = launch.currentDirectory;
  start.showWindow = launch.showWindow;
  std::vector<std::string> environment = InheritedEnvironment();
  for (std::string& entry : win32::ProgramEnvironment(start)) environment.push_back(std::move(entry));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string name = FileNameOf(launch.imagePath);
  char* argv[] = {name.data(), nullptr};

  // dup2 onto the descriptor it already is would keep its close-on-exec flag.
  int control = launch.controlDescriptor;
  int moved = -1;
  if (control == syscall_wire::kControlDescriptor) control = moved = fcntl(control, F_DUPFD_CLOEXEC, 10);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, control, syscall_wire::kControlDescriptor);
  posix_spawn_file_actions_addclosefrom_np(&actions, syscall_wire::kControlDescriptor + 1);
  int error = posix_spawn(pid, TDPROGRAM_FILE, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (moved >= 0) close(moved);
  return error == 0 ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

std::string StatusText(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

void LogProgramEnd(const kernel::ProgramEnd& end) {
  std::string who = "program " + NarrowUtf16(end.imagePath) + " (" + std::to_string(end.pid) + ")";
  if (end.terminated) {
    DebugLog::Write(who + " was ended by another with code " + std::to_string(static_cast<unsigned>(end.exitStatus)) +
                    "\n");
  } else if (end.signal != 0) {
    DebugLog::Write(who + " crashed: signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) +
                    "), exit status " + StatusText(end.exitStatus) + "\n");
  } else {
    DebugLog::Write(who + " exited with code " + std::to_string(static_cast<unsigned>(end.exitStatus)) + "\n");
  }
  if (end.leftOpen.empty()) return;
  std::string open;
  for (const std::string& handle : end.leftOpen) open += (open.empty() ? "" : ", ") + handle;
  DebugLog::Write(who + " left " + std::to_string(end.leftOpen.size()) + " handles open: " + open + "\n");
}

}  // namespace

void InstallProgramLauncher() {
  kernel::SetProgramLauncher(LaunchProgram);
  kernel::SetProgramEndObserver(LogProgramEnd);
}

void EndRunningPrograms() { kernel::EndAllPrograms(); }

}  // namespace platform::machine
