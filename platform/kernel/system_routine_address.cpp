#include "system_routine_control.h"

#include <dlfcn.h>

#include <mutex>
#include <set>
#include <string>

namespace {

// The kernel stand-in's own shared object: its extern "C" functions are the exported routines.
void* KernelModule() {
  static void* module = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MmGetSystemRoutineAddress), &info) == 0 || info.dli_fname == nullptr)
      return static_cast<void*>(nullptr);
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  }();
  return module;
}

bool AsciiName(PUNICODE_STRING name, std::string* ascii) {
  if (name == nullptr || name->Buffer == nullptr) return false;
  size_t length = name->Length / sizeof(WCHAR);
  if (length == 0 || length > 255) return false;
  for (size_t i = 0; i < length; ++i) {
    WCHAR c = name->Buffer[i];
    bool identifier = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (!identifier) return false;
    ascii->push_back(static_cast<char>(c));
  }
  return true;
}

std::mutex& HiddenLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string>& Hidden() {
  static std::set<std::string> hidden;
  return hidden;
}

bool IsHidden(const std::string& name) {
  std::lock_guard<std::mutex> lock(HiddenLock());
  return Hidden().count(name) != 0;
}

}  // namespace

namespace platform::kernel {

void HideSystemRoutine(std::u16string_view name) {
  std::lock_guard<std::mutex> lock(HiddenLock());
  Hidden().emplace(name.begin(), name.end());
}

void RestoreSystemRoutines() {
  std::lock_guard<std::mutex> lock(HiddenLock());
  Hidden().clear();
}

}  // namespace platform::kernel

extern "C" PVOID NTAPI MmGetSystemRoutineAddress(PUNICODE_STRING SystemRoutineName) {
  std::string name;
  void* module = KernelModule();
  if (module == nullptr || !AsciiName(SystemRoutineName, &name) || IsHidden(name)) return nullptr;
  void* routine = dlsym(module, name.c_str());
  // dlsym looks through the libraries the kernel uses as well; only the kernel's own count.
  Dl_info found{};
  Dl_info kernel{};
  if (routine == nullptr || dladdr(routine, &found) == 0 ||
      dladdr(reinterpret_cast<void*>(&MmGetSystemRoutineAddress), &kernel) == 0 || found.dli_fbase != kernel.dli_fbase)
    return nullptr;
  return routine;
}
