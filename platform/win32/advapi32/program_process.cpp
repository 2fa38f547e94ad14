#include "program_process.h"

#include "../../base/platform_clock.h"
#include "../../base/winerror.h"
#include "../kernel32/command_line.h"
#include "../kernel32/module_loader.h"

namespace platform::win32 {
namespace {

using ProgramEntry = int (*)(int argc, WCHAR** argv);

}  // namespace

DWORD ProgramProcess::Load(const std::u16string& commandLine, std::shared_ptr<ProgramProcess>* loaded) {
  std::shared_ptr<ProgramProcess> program(new ProgramProcess());
  if (!ResolveCommandLine(commandLine, &program->argv_)) return ERROR_FILE_NOT_FOUND;
  program->module_ = LoadLibraryW(program->File().c_str());
  if (program->module_ == nullptr) return ERROR_BAD_EXE_FORMAT;
  // Through void (*)(), the function type that stands for any function: FARPROC is not wmain's.
  program->entry_ = reinterpret_cast<ProgramEntry>(
      reinterpret_cast<void (*)()>(GetProcAddress(program->module_, "wmain")));
  if (program->entry_ == nullptr) return ERROR_BAD_EXE_FORMAT;
  *loaded = std::move(program);
  return ERROR_SUCCESS;
}

void ProgramProcess::Run(Hooks hooks) {
  // The thread keeps the program alive until it has ended.
  thread_ = std::thread(
      [self = shared_from_this(), hooks = std::move(hooks)]() mutable { self->RunEntry(std::move(hooks)); });
}

ProgramProcess::~ProgramProcess() {
  if (thread_.joinable()) {
    thread_.detach();  // only the program's own thread lets go of the last reference while it runs
  } else if (!ended_ && module_ != nullptr) {
    FreeLibrary(module_);  // loaded, never run
  }
}

void ProgramProcess::RunEntry(Hooks hooks) {
  if (hooks.beforeEntry) hooks.beforeEntry();
  std::vector<WCHAR*> argv;
  for (std::u16string& argument : argv_) argv.push_back(argument.data());
  argv.push_back(nullptr);
  entry_(static_cast<int>(argv.size() - 1), argv.data());
  if (hooks.afterEntry) hooks.afterEntry();
  FreeLibrary(module_);
  if (hooks.ended) hooks.ended();
  hooks = {};
  std::lock_guard<std::mutex> guard(lock_);
  ended_ = true;
  changed_.notify_all();
}

bool ProgramProcess::AwaitEnd(ULONGLONG platform100ns) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (!changed_.wait_until(guard, PlatformClock::RealDeadline(platform100ns), [&] { return ended_; })) return false;
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return true;
}

void ProgramProcess::Abandon() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace platform::win32
