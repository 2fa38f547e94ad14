#include "builtin_modules.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "../../base/utf16_text.h"
#include "system_information_control.h"

namespace platform::win32 {
namespace {

const std::array<std::u16string, 13> kBuiltinNames = {
    u"kernel32.dll", u"ntdll.dll",    u"user32.dll", u"gdi32.dll",   u"advapi32.dll", u"shell32.dll",
    u"ole32.dll",    u"ws2_32.dll",   u"winmm.dll",  u"powrprof.dll", u"setupapi.dll", u"hid.dll",
    u"comctl32.dll",
};

struct BuiltinState {
  std::mutex lock;
  std::set<std::pair<size_t, std::string>> hidden;
  std::set<size_t> absentModules;
  std::map<std::pair<size_t, WORD>, FARPROC> ordinals;
};

// Functions that came with a later Windows than some the computer may run, with the version
// (major * 0x100 + minor) they came with: an older computer's module does not export them.
struct LaterExport {
  size_t module;
  const char* name;
  int version;
};
constexpr size_t kUser32 = 2;
constexpr LaterExport kLaterExports[] = {
    {kUser32, "GetDisplayConfigBufferSizes", 0x601},
    {kUser32, "QueryDisplayConfig", 0x601},
    {kUser32, "DisplayConfigGetDeviceInfo", 0x601},
    {kUser32, "SetDisplayConfig", 0x601},
};

bool NewerThanTheComputer(size_t module, const char* name) {
  for (const LaterExport& later : kLaterExports) {
    if (later.module != module || std::strcmp(later.name, name) != 0) continue;
    const ComputerIdentity id = CurrentComputerIdentity();
    return id.windowsMajor * 0x100 + id.windowsMinor < later.version;
  }
  return false;
}

BuiltinState& TheBuiltinState() {
  static BuiltinState state;
  return state;
}

std::optional<size_t> IndexOfBuiltin(std::u16string_view fileName) {
  for (size_t i = 0; i < kBuiltinNames.size(); ++i) {
    if (CompareTextInsensitive(fileName, kBuiltinNames[i]) == 0) return i;
  }
  return std::nullopt;
}

size_t RequireBuiltin(std::u16string_view module) {
  auto index = IndexOfBuiltin(module);
  if (!index) throw std::invalid_argument("not a built-in module: " + NarrowUtf16(module));
  return *index;
}

// True when the object that defines `address` is one of the platform's shared libraries.
bool DefinedByPlatformLibrary(void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr ||
      map->l_name == nullptr) {
    return false;
  }
  const char* slash = std::strrchr(map->l_name, '/');
  const char* fileName = slash ? slash + 1 : map->l_name;
  return std::strncmp(fileName, "libtd_", 6) == 0;
}

}  // namespace

std::optional<size_t> FindBuiltinModule(std::u16string_view fileName) {
  const std::optional<size_t> index = IndexOfBuiltin(fileName);
  std::lock_guard guard(TheBuiltinState().lock);
  if (index && TheBuiltinState().absentModules.count(*index)) return std::nullopt;
  return index;
}

const std::u16string& BuiltinModuleName(size_t index) { return kBuiltinNames.at(index); }

size_t BuiltinModuleCount() { return kBuiltinNames.size(); }

FARPROC FindBuiltinExport(size_t index, const char* name) {
  {
    std::lock_guard guard(TheBuiltinState().lock);
    if (TheBuiltinState().hidden.count({index, name})) return nullptr;
  }
  if (NewerThanTheComputer(index, name)) return nullptr;
  void* address = dlsym(RTLD_DEFAULT, name);
  if (address == nullptr || !DefinedByPlatformLibrary(address)) return nullptr;
  return reinterpret_cast<FARPROC>(address);
}

FARPROC FindBuiltinOrdinal(size_t index, WORD ordinal) {
  std::lock_guard guard(TheBuiltinState().lock);
  auto found = TheBuiltinState().ordinals.find({index, ordinal});
  return found == TheBuiltinState().ordinals.end() ? nullptr : found->second;
}

void RegisterBuiltinOrdinal(std::u16string_view module, WORD ordinal, FARPROC function) {
  size_t index = RequireBuiltin(module);
  if (ordinal == 0) throw std::invalid_argument("ordinal 0 names no export");
  std::lock_guard guard(TheBuiltinState().lock);
  TheBuiltinState().ordinals[{index, ordinal}] = function;
}

void HideBuiltinExport(std::u16string_view module, std::string_view name) {
  size_t index = RequireBuiltin(module);
  std::lock_guard guard(TheBuiltinState().lock);
  TheBuiltinState().hidden.insert({index, std::string(name)});
}

void RestoreBuiltinExport(std::u16string_view module, std::string_view name) {
  size_t index = RequireBuiltin(module);
  std::lock_guard guard(TheBuiltinState().lock);
  TheBuiltinState().hidden.erase({index, std::string(name)});
}

void SetBuiltinModulePresent(std::u16string_view module, bool present) {
  size_t index = RequireBuiltin(module);
  std::lock_guard guard(TheBuiltinState().lock);
  if (present) {
    TheBuiltinState().absentModules.erase(index);
  } else {
    TheBuiltinState().absentModules.insert(index);
  }
}

}  // namespace platform::win32
