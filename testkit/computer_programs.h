// Programs of a booted computer for tests and benchmarks: a built program installed into the
// computer's image under "C:\Program Files\TD\", started in a process of its own, waited for.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/windows_types.h"

namespace tdlink::testing {

// Copies `built` into the image as "C:\Program Files\TD\<exeName>"; the Windows path, or an empty
// one with `error` set when it could not be installed.
std::u16string InstallProgram(const std::filesystem::path& built, const std::string& exeName, std::string* error);

// A program started with CreateProcessW from its command line.
class StartedProgram {
 public:
  explicit StartedProgram(std::u16string commandLine);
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

 private:
  HANDLE process_ = nullptr;
  DWORD startError_ = 0;
};

}  // namespace tdlink::testing
