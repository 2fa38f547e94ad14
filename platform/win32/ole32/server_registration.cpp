#include "server_registration.h"

#include <string>

#include "../kernel32/last_error.h"
#include "../kernel32/module_loader.h"
#include "apartments.h"

namespace platform::win32::com {

namespace {

HRESULT CallRegistrationEntry(std::u16string_view windowsPath, const char* entry) {
  const std::u16string path(windowsPath);
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  auto function = reinterpret_cast<LPFNREGISTERSERVER>(reinterpret_cast<void (*)()>(GetProcAddress(module, entry)));
  HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (function != nullptr) {
    // The tool's thread is a single-threaded apartment, as the one of a program with windows.
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    hr = function();
    if (SUCCEEDED(initialised)) CoUninitialize();
  }
  FreeLibrary(module);
  return hr;
}

}  // namespace

HRESULT RegisterServerLibrary(std::u16string_view windowsPath) {
  return CallRegistrationEntry(windowsPath, "DllRegisterServer");
}

HRESULT UnregisterServerLibrary(std::u16string_view windowsPath) {
  return CallRegistrationEntry(windowsPath, "DllUnregisterServer");
}

}  // namespace platform::win32::com
