#include "module_loader_control.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "../../base/debug_log.h"
#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "last_error.h"
#include "system_information.h"
#include "text_conversion.h"
#include "win32_path.h"

namespace platform::win32 {
namespace {

typedef decltype(&DllMain) DllMainFunction;

// Handle values: the program where Windows puts a program image, built-in modules in a block of
// their own, libraries counted upwards in 64 KiB steps from where Windows puts DLLs of the build's
// processor.
constexpr uintptr_t kProgramModule = 0x400000;
#ifdef _WIN64
constexpr uintptr_t kBuiltinModuleBase = 0x7FF800000000;
constexpr uintptr_t kFirstLibraryModule = 0x180000000;
#else
constexpr uintptr_t kBuiltinModuleBase = 0x70000000;
constexpr uintptr_t kFirstLibraryModule = 0x10000000;
#endif
constexpr uintptr_t kModuleStep = 0x10000;
// A library's ordinal table has at most one entry per ordinal.
constexpr size_t kMaxOrdinalEntries = 0xFFFF;

struct LoadedLibrary {
  void* dl = nullptr;
  link_map* map = nullptr;
  std::u16string windowsPath;  // normalised, as first loaded
  std::u16string fileName;     // last component of windowsPath
  unsigned references = 0;
  DllMainFunction dllMain = nullptr;
};

struct LoaderState {
  std::recursive_mutex lock;
  std::map<HMODULE, LoadedLibrary> libraries;
  uintptr_t nextLibrary = kFirstLibraryModule;
  std::u16string programPath;
};

LoaderState& TheLoaderState() {
  static LoaderState state;
  return state;
}

HMODULE BuiltinHandle(size_t index) { return reinterpret_cast<HMODULE>(kBuiltinModuleBase + index * kModuleStep); }

std::optional<size_t> BuiltinIndexOf(HMODULE module) {
  auto value = reinterpret_cast<uintptr_t>(module);
  if (value < kBuiltinModuleBase || (value - kBuiltinModuleBase) % kModuleStep != 0) return std::nullopt;
  size_t index = (value - kBuiltinModuleBase) / kModuleStep;
  if (index >= BuiltinModuleCount()) return std::nullopt;
  return index;
}

bool IsProgramModule(HMODULE module) {
  return module == nullptr || module == reinterpret_cast<HMODULE>(kProgramModule);
}

bool SameText(std::u16string_view a, std::u16string_view b) { return CompareTextInsensitive(a, b) == 0; }

std::u16string SystemFolder() {
  WCHAR buffer[MAX_PATH];
  UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  return length < MAX_PATH ? std::u16string(buffer, length) : std::u16string();
}

std::u16string WindowsFolder() {
  WCHAR buffer[MAX_PATH];
  UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  return length < MAX_PATH ? std::u16string(buffer, length) : std::u16string();
}

bool HasSeparator(std::u16string_view name) { return name.find_first_of(u"\\/") != std::u16string_view::npos; }

// ".dll" for a file name without an extension; a trailing dot asks for none. Trailing dots and
// spaces are then dropped, as Windows drops them from every path component.
std::u16string WithDefaultExtension(std::u16string_view name) {
  size_t fileStart = name.find_last_of(u"\\/");
  std::u16string_view file = name.substr(fileStart == std::u16string_view::npos ? 0 : fileStart + 1);
  std::u16string result(name);
  if (!file.empty() && file.back() != u'.' && file.find(u'.') == std::u16string_view::npos) result += u".dll";
  while (!result.empty() && (result.back() == u'.' || result.back() == u' ')) result.pop_back();
  return result;
}

// A loaded library (not one being unloaded) matched by its full path or by its file name.
HMODULE FindLibrary(std::u16string_view text, bool byPath) {
  for (const auto& [handle, library] : TheLoaderState().libraries) {
    if (library.references == 0) continue;
    if (SameText(byPath ? library.windowsPath : library.fileName, text)) return handle;
  }
  return nullptr;
}

struct Located {
  HMODULE module = nullptr;  // a built-in module or a library already loaded
  WindowsPath windowsPath;   // otherwise the file to load
  std::filesystem::path hostPath;
};

bool IsInstalledFile(const std::u16string& text, Located& out) {
  if (ResolveWindowsPath(text.c_str(), out.windowsPath, out.hostPath) != ERROR_SUCCESS) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(out.hostPath, error);
}

bool LocatePath(const std::u16string& text, bool searchFiles, Located& out) {
  WindowsPath parsed;
  if (ParseWindowsPath(text.c_str(), parsed) != ERROR_SUCCESS || parsed.IsRoot()) return false;
  auto builtin = FindBuiltinModule(parsed.Name());
  if (builtin && SameText(parsed.Parent().Text(), SystemFolder())) {
    out.module = BuiltinHandle(*builtin);
    return true;
  }
  out.module = FindLibrary(parsed.Text(), true);
  if (out.module != nullptr) return true;
  return searchFiles && IsInstalledFile(parsed.Text(), out);
}

std::u16string ProgramFolder() {
  const std::u16string& program = TheLoaderState().programPath;
  return program.empty() ? std::u16string() : program.substr(0, program.find_last_of(u'\\'));
}

bool LocateBareName(const std::u16string& name, bool searchFiles, Located& out) {
  if (name.empty()) return false;
  if (auto builtin = FindBuiltinModule(name)) {
    out.module = BuiltinHandle(*builtin);
    return true;
  }
  out.module = FindLibrary(name, false);
  if (out.module != nullptr || !searchFiles) return out.module != nullptr;
  for (const std::u16string& folder : {ProgramFolder(), SystemFolder(), WindowsFolder()}) {
    if (!folder.empty() && IsInstalledFile(folder + u"\\" + name, out)) return true;
  }
  return false;
}

bool Locate(LPCWSTR name, bool searchFiles, Located& out) {
  std::u16string text = WithDefaultExtension(name);
  return HasSeparator(text) ? LocatePath(text, searchFiles, out) : LocateBareName(text, searchFiles, out);
}

// A symbol that the library itself defines; nullptr for one of its dependencies' symbols.
void* OwnSymbol(const LoadedLibrary& library, const char* name) {
  void* address = dlsym(library.dl, name);
  if (address == nullptr) return nullptr;
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map != library.map) {
    return nullptr;
  }
  return address;
}

void* OrdinalSymbol(const LoadedLibrary& library, WORD ordinal) {
  auto* table = static_cast<const TdModuleOrdinal*>(OwnSymbol(library, "td_module_ordinals"));
  for (size_t i = 0; table != nullptr && i < kMaxOrdinalEntries && table[i].ordinal != 0; ++i) {
    if (table[i].ordinal == ordinal) return table[i].name ? OwnSymbol(library, table[i].name) : nullptr;
  }
  return nullptr;
}

HMODULE FailLoad(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HMODULE AddReference(HMODULE module) {
  auto found = TheLoaderState().libraries.find(module);
  if (found != TheLoaderState().libraries.end()) ++found->second.references;
  return module;
}

// The last reference is gone: DllMain detach while the library is still mapped, then dlclose.
void Unload(HMODULE module) {
  LoadedLibrary& library = TheLoaderState().libraries.at(module);
  if (library.dllMain) library.dllMain(module, DLL_PROCESS_DETACH, nullptr);
  void* dl = library.dl;
  TheLoaderState().libraries.erase(module);
  dlclose(dl);
}

// The platform's own libraries a loaded module brought in (user32, gdi32 and the rest, "libtd_*")
// stay loaded for the process's life, as Windows' system DLLs do: their process-wide state (object
// tables, registrations) must not go with the module that happened to load them first. They join
// the process's global scope too, where GetProcAddress on a built-in module looks for its exports:
// a module loads with a scope of its own, which would hide them.
int PinPlatformLibrary(dl_phdr_info* info, size_t, void*) {
  const char* path = info->dlpi_name;
  const char* name = path != nullptr ? std::strrchr(path, '/') : nullptr;
  if (name != nullptr && std::strncmp(name + 1, "libtd_", 6) == 0)
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE | RTLD_GLOBAL);
  return 0;
}

HMODULE OpenLibrary(const Located& located) {
  std::u16string windowsPath = located.windowsPath.Text();
  void* dl = dlopen(located.hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    const char* reason = dlerror();
    DebugLog::Write("LoadLibrary " + NarrowUtf16(windowsPath) + ": " + (reason ? reason : "dlopen failed") + "\n");
    return FailLoad(ERROR_MOD_NOT_FOUND);
  }
  dl_iterate_phdr(PinPlatformLibrary, nullptr);
  for (const auto& [handle, library] : TheLoaderState().libraries) {
    if (library.dl == dl && library.references > 0) {  // the same file by another name
      dlclose(dl);
      return AddReference(handle);
    }
  }
  HMODULE module = reinterpret_cast<HMODULE>(TheLoaderState().nextLibrary);
  TheLoaderState().nextLibrary += kModuleStep;
  LoadedLibrary& library = TheLoaderState().libraries[module];
  library.dl = dl;
  dlinfo(dl, RTLD_DI_LINKMAP, &library.map);
  library.windowsPath = windowsPath;
  library.fileName = located.windowsPath.Name();
  library.references = 1;
  library.dllMain = reinterpret_cast<DllMainFunction>(OwnSymbol(library, "DllMain"));
  if (library.dllMain && !library.dllMain(module, DLL_PROCESS_ATTACH, nullptr)) {
    Unload(module);
    return FailLoad(ERROR_DLL_INIT_FAILED);
  }
  return module;
}

LoadedLibrary* FindLoaded(HMODULE module) {
  auto found = TheLoaderState().libraries.find(module);
  return found == TheLoaderState().libraries.end() || found->second.references == 0 ? nullptr : &found->second;
}

// The module's Windows path; none, with ERROR_MOD_NOT_FOUND, for a module that is not loaded.
std::optional<std::u16string> ModulePath(HMODULE module) {
  std::lock_guard guard(TheLoaderState().lock);
  if (IsProgramModule(module) && !TheLoaderState().programPath.empty()) return TheLoaderState().programPath;
  if (auto builtin = BuiltinIndexOf(module)) return SystemFolder() + u"\\" + BuiltinModuleName(*builtin);
  if (LoadedLibrary* library = FindLoaded(module)) return library->windowsPath;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return std::nullopt;
}

template <typename Char>
DWORD CopyTruncated(std::basic_string_view<Char> text, Char* buffer, DWORD size) {
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (buffer == nullptr) {
    VerifierFail("GetModuleFileName with a null buffer of " + std::to_string(size) + " characters");
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (text.size() < size) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
  }
  std::copy(text.begin(), text.begin() + (size - 1), buffer);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

bool IsOrdinal(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

WORD OrdinalOf(LPCSTR name) { return static_cast<WORD>(reinterpret_cast<uintptr_t>(name)); }

std::string DescribeProc(LPCSTR name) {
  return IsOrdinal(name) ? "ordinal " + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
}

}  // namespace

void SetProgramImagePath(std::u16string_view windowsPath) {
  WindowsPath parsed;
  if (ParseWindowsPath(windowsPath, parsed) != ERROR_SUCCESS || parsed.IsRoot()) {
    throw std::invalid_argument("not a full Windows file path: " + NarrowUtf16(windowsPath));
  }
  std::lock_guard guard(TheLoaderState().lock);
  TheLoaderState().programPath = parsed.Text();
}

HMODULE ProgramModule() { return reinterpret_cast<HMODULE>(kProgramModule); }

void* ModuleOwnSymbol(HMODULE module, const char* name) {
  std::lock_guard guard(TheLoaderState().lock);
  if (IsProgramModule(module)) {
    if (TheLoaderState().programPath.empty()) return nullptr;
    module = FindLibrary(TheLoaderState().programPath, true);  // the program's .exe, loaded as a library
  }
  LoadedLibrary* library = module != nullptr ? FindLoaded(module) : nullptr;
  return library != nullptr ? OwnSymbol(*library, name) : nullptr;
}

bool IsLoadedModule(HMODULE module) {
  std::lock_guard guard(TheLoaderState().lock);
  return IsProgramModule(module) || BuiltinIndexOf(module) || FindLoaded(module) != nullptr;
}

}  // namespace platform::win32

using namespace platform::win32;
using platform::VerifierFail;

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (lpLibFileName == nullptr) return FailLoad(ERROR_INVALID_PARAMETER);
  std::lock_guard guard(TheLoaderState().lock);
  Located located;
  if (!Locate(lpLibFileName, true, located)) return FailLoad(ERROR_MOD_NOT_FOUND);
  if (located.module != nullptr) return AddReference(located.module);
  return OpenLibrary(located);
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr) return FailLoad(ERROR_INVALID_PARAMETER);
  std::u16string name;
  platform::AnsiToUtf16(lpLibFileName, name);
  return LoadLibraryW(name.c_str());
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  // The program and the built-in modules never unload, so letting go of them needs no loader
  // lock: a library's thread can still do so while another thread unloads that library and
  // waits for its threads to end.
  if (IsProgramModule(hLibModule) || BuiltinIndexOf(hLibModule)) return TRUE;
  std::lock_guard guard(TheLoaderState().lock);
  LoadedLibrary* library = FindLoaded(hLibModule);
  if (library == nullptr) {
    VerifierFail("FreeLibrary of a module handle that is not loaded (freed more often than loaded?)");
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (--library->references == 0) Unload(hLibModule);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard guard(TheLoaderState().lock);
  void* address = nullptr;
  if (auto builtin = BuiltinIndexOf(hModule)) {
    address = reinterpret_cast<void*>(IsOrdinal(lpProcName) ? FindBuiltinOrdinal(*builtin, OrdinalOf(lpProcName))
                                                            : FindBuiltinExport(*builtin, lpProcName));
  } else if (LoadedLibrary* library = FindLoaded(hModule)) {
    address = IsOrdinal(lpProcName) ? OrdinalSymbol(*library, OrdinalOf(lpProcName)) : OwnSymbol(*library, lpProcName);
  } else if (!IsProgramModule(hModule)) {
    VerifierFail("GetProcAddress(" + DescribeProc(lpProcName) + ") on a module handle that is not loaded");
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(address);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName == nullptr) return ProgramModule();
  std::lock_guard guard(TheLoaderState().lock);
  Located located;
  if (!Locate(lpModuleName, false, located)) return FailLoad(ERROR_MOD_NOT_FOUND);
  return located.module;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (lpModuleName == nullptr) return ProgramModule();
  std::u16string name;
  platform::AnsiToUtf16(lpModuleName, name);
  return GetModuleHandleW(name.c_str());
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  auto path = ModulePath(hModule);
  if (!path) return 0;
  return CopyTruncated<WCHAR>(*path, lpFilename, nSize);
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  auto path = ModulePath(hModule);
  if (!path) return 0;
  std::string ansi(path->size() * 2 + 1, '\0');
  int length = WideCharToMultiByte(CP_ACP, 0, path->data(), static_cast<int>(path->size()), ansi.data(),
                                   static_cast<int>(ansi.size()), nullptr, nullptr);
  ansi.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return CopyTruncated<char>(ansi, lpFilename, nSize);
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  std::lock_guard guard(TheLoaderState().lock);
  if (IsProgramModule(hLibModule) || BuiltinIndexOf(hLibModule) || FindLoaded(hLibModule)) return TRUE;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}

}  // extern "C"
