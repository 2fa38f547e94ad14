// Programs of a booted computer for tests and benchmarks: a built program installed into the
// computer's image under "C:\Program Files\TD\", started in a process of its own by its command
// line, waited for, read (its debug output and exit code) and killed; windows of the computer's
// programs found by their title.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/win32/user32/user32_types.h"

namespace tdlink::testing {

// Copies `built` into the image as "C:\Program Files\TD\<exeName>"; the Windows path, or an empty
// one with `error` set when it could not be installed.
std::u16string InstallProgram(const std::filesystem::path& built, const std::string& exeName, std::string* error);

// A program started with CreateProcessW from its command line (CreateProcessAsUserW with `token`
// when there is one).
class StartedProgram {
 public:
  explicit StartedProgram(std::u16string commandLine, HANDLE token = nullptr);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool Started() const { return process_ != nullptr; }
  DWORD StartError() const { return startError_; }
  // The process, signalled once it has ended (null when it did not start).
  HANDLE Process() const { return process_; }
  // Its exit code once it has ended, or 0xFFFFFFFF when it still runs after `waitMs`.
  DWORD ExitCode(DWORD waitMs);
  bool Kill(UINT exitCode);
  DWORD ProcessId() const { return processId_; }
  // What the program has written with OutputDebugString so far, a record per call.
  std::vector<std::string> DebugOutput() const;
  // Whether some record of its debug output so far contains `text`.
  bool Said(const std::string& text) const;

 private:
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  DWORD startError_ = 0;
};

// The top-level window titled `title` of any program of the computer, once there is one; null when
// none has appeared by the deadline (real time).
HWND WaitForWindowByTitle(const std::u16string& title, std::chrono::milliseconds deadline);

}  // namespace tdlink::testing
