#include "module_resources.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "../../base/winerror.h"
#include "last_error.h"
#include "module_loader_control.h"
#include "../../base/utf16_text.h"

namespace platform::win32 {
namespace {

// The user's language for resources: the computer's locale is US English.
constexpr WORD kUserLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// Windows caps resource tables far below this; a longer table is one that lost its end entry.
constexpr size_t kMaxEntries = 1u << 20;

struct Registrations {
  std::mutex lock;
  std::map<HMODULE, const TdModuleResource*> tables;
};

Registrations& TheRegistrations() {
  static Registrations registrations;
  return registrations;
}

// The module handle the program's own module goes by, however it was named.
HMODULE Canonical(HMODULE module) { return module == nullptr ? ProgramModule() : module; }

const TdModuleResource* TableOf(HMODULE module) {
  {
    Registrations& registrations = TheRegistrations();
    std::lock_guard<std::mutex> hold(registrations.lock);
    auto found = registrations.tables.find(Canonical(module));
    if (found != registrations.tables.end()) return found->second;
  }
  void* symbol = ModuleOwnSymbol(module, "td_module_resources");
  if (symbol == nullptr) return nullptr;
  // Through void (*)(), the function type that stands for any function.
  auto table = reinterpret_cast<TdModuleResourceTable>(reinterpret_cast<void (*)()>(symbol));
  return table();
}

// A resource name as a number, when it is one (MAKEINTRESOURCE or "#123").
std::optional<WORD> NumberOf(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  if (name[0] != u'#') return std::nullopt;
  unsigned value = 0;
  const WCHAR* digit = name + 1;
  for (; *digit >= u'0' && *digit <= u'9' && value <= 0xFFFF; ++digit) value = value * 10 + (*digit - u'0');
  if (*digit != 0 || digit == name + 1 || value > 0xFFFF) return std::nullopt;
  return static_cast<WORD>(value);
}

bool SameName(LPCWSTR a, LPCWSTR b) {
  std::optional<WORD> numberA = NumberOf(a);
  std::optional<WORD> numberB = NumberOf(b);
  if (numberA || numberB) return numberA == numberB;
  return CompareTextInsensitive(std::u16string_view(a), std::u16string_view(b)) == 0;
}

// Which entry FindResourceW takes among those of one type and name: the user's language first,
// then the neutral one, then whichever came first.
int LanguageRank(WORD language) {
  if (language == kUserLanguage) return 0;
  if (language == LANG_NEUTRAL) return 1;
  if (PRIMARYLANGID(language) == PRIMARYLANGID(kUserLanguage)) return 2;
  return 3;
}

HRSRC FailResource(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HRSRC Find(HMODULE module, LPCWSTR type, LPCWSTR name, std::optional<WORD> language) {
  if (type == nullptr || name == nullptr) return FailResource(ERROR_INVALID_PARAMETER);
  if (!IsLoadedModule(module)) return FailResource(ERROR_MOD_NOT_FOUND);
  const TdModuleResource* table = TableOf(module);
  if (table == nullptr) return FailResource(ERROR_RESOURCE_DATA_NOT_FOUND);
  bool typeSeen = false;
  bool nameSeen = false;
  const TdModuleResource* best = nullptr;
  for (size_t i = 0; i < kMaxEntries && table[i].type != nullptr; ++i) {
    const TdModuleResource& entry = table[i];
    if (!SameName(entry.type, type)) continue;
    typeSeen = true;
    if (!SameName(entry.name, name)) continue;
    nameSeen = true;
    if (language) {
      if (entry.language == *language) return reinterpret_cast<HRSRC>(const_cast<TdModuleResource*>(&entry));
      continue;
    }
    if (best == nullptr || LanguageRank(entry.language) < LanguageRank(best->language)) best = &entry;
  }
  if (best != nullptr) return reinterpret_cast<HRSRC>(const_cast<TdModuleResource*>(best));
  if (!typeSeen) return FailResource(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FailResource(nameSeen ? ERROR_RESOURCE_LANG_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
}

const TdModuleResource* EntryOf(HRSRC resource) { return reinterpret_cast<const TdModuleResource*>(resource); }

}  // namespace

void RegisterModuleResources(HMODULE module, const TdModuleResource* table) {
  Registrations& registrations = TheRegistrations();
  std::lock_guard<std::mutex> hold(registrations.lock);
  if (table == nullptr) {
    registrations.tables.erase(Canonical(module));
  } else {
    registrations.tables[Canonical(module)] = table;
  }
}

bool FindResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name, const BYTE** bytes, DWORD* size) {
  HRSRC found = Find(module, type, name, std::nullopt);
  if (found == nullptr) return false;
  *bytes = static_cast<const BYTE*>(EntryOf(found)->data);
  *size = EntryOf(found)->size;
  return true;
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  return Find(hModule, lpType, lpName, std::nullopt);
}

extern "C" HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  if (wLanguage == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) return Find(hModule, lpType, lpName, std::nullopt);
  return Find(hModule, lpType, lpName, wLanguage);
}

extern "C" HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
  if (hResInfo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(EntryOf(hResInfo)->data);
}

extern "C" LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

extern "C" DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
  if (hResInfo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return EntryOf(hResInfo)->size;
}

extern "C" BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }
