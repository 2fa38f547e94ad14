#include "system_routine_address.h"

#include <dlfcn.h>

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

}  // namespace

extern "C" PVOID MmGetSystemRoutineAddress(PUNICODE_STRING SystemRoutineName) {
  std::string name;
  void* module = KernelModule();
  if (module == nullptr || !AsciiName(SystemRoutineName, &name)) return nullptr;
  void* routine = dlsym(module, name.c_str());
  // dlsym looks through the libraries the kernel uses as well; only the kernel's own count.
  Dl_info found{};
  Dl_info kernel{};
  if (routine == nullptr || dladdr(routine, &found) == 0 ||
      dladdr(reinterpret_cast<void*>(&MmGetSystemRoutineAddress), &kernel) == 0 || found.dli_fbase != kernel.dli_fbase)
    return nullptr;
  return routine;
}
