// A program of the computer started from its command line: the programs of services and the
// programs the computer starts with the session.
//
// A program is an ELF shared object installed in the computer's image under its Windows name
// ("C:\Program Files\TD\gdisplaysvc.exe") whose entry is `int wmain(int argc, WCHAR** argv)` with
// C linkage. Until programs get processes of their own, a program runs in the computer's process:
// loaded like a library (module_loader.h), its entry on a thread of its own, argv[0] the program's
// path and then the arguments of the command line. When the entry returns, the program has ended
// and its module is freed. Command lines are read as platform/win32/kernel32/command_line.h says.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../base/windows_types.h"

namespace platform::win32 {

class ProgramProcess : public std::enable_shared_from_this<ProgramProcess> {
 public:
  // What the caller runs on the program's thread: before the entry, after it has returned (the
  // module still loaded), and once the module is freed.
  struct Hooks {
    std::function<void()> beforeEntry;
    std::function<void()> afterEntry;
    std::function<void()> ended;
  };

  // Loads the program of `commandLine`. ERROR_FILE_NOT_FOUND when the command line names no
  // file, ERROR_BAD_EXE_FORMAT when the file is no program.
  static DWORD Load(const std::u16string& commandLine, std::shared_ptr<ProgramProcess>* loaded);
  // Starts the entry on a thread of its own, once. The hooks are dropped when the program ends.
  void Run(Hooks hooks);

  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  const std::u16string& File() const { return argv_.front(); }
  // Waits (platform time) for the entry to return and the module to go; false when the program
  // still runs then.
  bool AwaitEnd(ULONGLONG platform100ns);
  // Gives up on a program that does not end: its thread is left running, its module loaded.
  void Abandon();

 private:
  ProgramProcess() = default;
  void RunEntry(Hooks hooks);

  std::vector<std::u16string> argv_;
  HMODULE module_ = nullptr;
  int (*entry_)(int argc, WCHAR** argv) = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace platform::win32
