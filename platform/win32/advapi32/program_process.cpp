#include "program_process.h"

#include "../../base/platform_clock.h"
#include "../../base/winerror.h"
#include "../kernel32/file_attributes.h"
#include "../kernel32/module_loader.h"
#include "../kernel32/system_information.h"

namespace platform::win32 {
namespace {

using ProgramEntry = int (*)(int argc, WCHAR** argv);

std::u16string Expanded(const std::u16string& text) {
  DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::u16string expanded(size, u'\0');
  size = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size);
  expanded.resize(size == 0 ? 0 : size - 1);
  return expanded;
}

bool IsFile(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::u16string> SplitArguments(std::u16string_view text) {
  std::vector<std::u16string> arguments;
  std::u16string current;
  bool quoted = false, any = false;
  for (char16_t c : text) {
    if (c == u'"') {
      quoted = !quoted;
      any = true;
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

// The program file and its arguments, as argv; false when no file is named.
bool ResolveCommandLine(const std::u16string& commandLine, std::vector<std::u16string>* argv) {
  std::u16string text = Expanded(commandLine);
  std::u16string program;
  std::vector<std::u16string> arguments;
  if (!text.empty() && text[0] == u'"') {
    size_t close = text.find(u'"', 1);
    if (close == std::u16string::npos) return false;
    program = text.substr(1, close - 1);
    arguments = SplitArguments(std::u16string_view(text).substr(close + 1));
    if (!IsFile(program)) return false;
  } else {
    for (size_t end = text.size(); end != std::u16string::npos && end > 0; end = text.rfind(u' ', end - 1)) {
      if (end < text.size() && text[end] != u' ') continue;
      if (IsFile(text.substr(0, end))) {
        program = text.substr(0, end);
        arguments = SplitArguments(std::u16string_view(text).substr(end));
        break;
      }
    }
    if (program.empty()) return false;
  }
  argv->assign({program});
  argv->insert(argv->end(), arguments.begin(), arguments.end());
  return true;
}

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
