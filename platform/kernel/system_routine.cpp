#include "system_routine_control.h"

#include <mutex>
#include <set>
#include <string>

#include "rtl_version.h"

namespace {

std::mutex& HiddenLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::u16string>& Hidden() {
  static std::set<std::u16string> hidden;
  return hidden;
}

struct Routine {
  std::u16string_view name;
  PVOID address;
};

const Routine kRoutines[] = {
    {u"RtlGetVersion", reinterpret_cast<PVOID>(&RtlGetVersion)},
};

}  // namespace

namespace platform::kernel {

void HideSystemRoutine(std::u16string_view name) {
  std::lock_guard<std::mutex> lock(HiddenLock());
  Hidden().emplace(name);
}

void RestoreSystemRoutines() {
  std::lock_guard<std::mutex> lock(HiddenLock());
  Hidden().clear();
}

}  // namespace platform::kernel

extern "C" PVOID MmGetSystemRoutineAddress(PUNICODE_STRING SystemRoutineName) {
  if (SystemRoutineName == nullptr || SystemRoutineName->Buffer == nullptr) return nullptr;
  std::u16string_view name(SystemRoutineName->Buffer, SystemRoutineName->Length / sizeof(WCHAR));
  {
    std::lock_guard<std::mutex> lock(HiddenLock());
    if (Hidden().count(std::u16string(name)) != 0) return nullptr;
  }
  for (const Routine& routine : kRoutines) {
    if (routine.name == name) return routine.address;
  }
  return nullptr;
}
