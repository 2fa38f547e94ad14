#include "com_activation_control.h"

#include <map>
#include <mutex>

#include "../advapi32/registry_api.h"
#include "../kernel32/module_loader.h"
#include "../kernel32/system_information.h"
#include "apartments_control.h"
#include "host_apartment.h"
#include "../../base/guid_control.h"

namespace platform::win32::com {

namespace {

struct ServerLibrary {
  HMODULE module = nullptr;
  std::u16string path;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
};

std::recursive_mutex g_mutex;  // a server's DllCanUnloadNow or DllGetClassObject may activate again

std::map<GUID, BuiltinClassObjectGetter, GuidLess>& BuiltinClasses() {
  static std::map<GUID, BuiltinClassObjectGetter, GuidLess> classes;
  return classes;
}

std::vector<ServerLibrary>& Servers() {
  static std::vector<ServerLibrary> servers;
  return servers;
}

template <typename Function>
Function ExportAs(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

BuiltinClassObjectGetter FindBuiltin(REFCLSID clsid) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto found = BuiltinClasses().find(clsid);
  return found == BuiltinClasses().end() ? nullptr : found->second;
}

// A string value of an open key (REG_EXPAND_SZ expanded); empty when there is none.
std::u16string ReadText(HKEY key, const char16_t* name) {
  WCHAR value[MAX_PATH + 1] = {};
  DWORD size = sizeof value - sizeof(WCHAR);
  DWORD type = 0;
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  std::u16string text(value, size / sizeof(WCHAR));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (type == REG_EXPAND_SZ && !text.empty()) {
    WCHAR expanded[MAX_PATH + 1] = {};
    DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH + 1) text = expanded;
  }
  return text;
}

// HKCR\CLSID\{clsid}\InprocServer32: the server library (empty when the class has none) and the
// threading model.
struct InprocServer {
  std::u16string path;
  std::u16string threadingModel;
};

InprocServer FindInprocServer(REFCLSID clsid) {
  std::u16string keyPath = u"CLSID\\" + platform::FormatGuid(clsid) + u"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  InprocServer server{ReadText(key, nullptr), ReadText(key, u"ThreadingModel")};
  RegCloseKey(key);
  return server;
}

// A class that must live in a single-threaded apartment ("Apartment", or no model at all).
bool NeedsSingleThreadedApartment(const std::u16string& model) {
  if (model.empty()) return true;
  const std::u16string apartment = u"apartment";
  if (model.size() != apartment.size()) return false;
  for (size_t i = 0; i < model.size(); ++i) {
    char16_t c = model[i] >= u'A' && model[i] <= u'Z' ? static_cast<char16_t>(model[i] + 32) : model[i];
    if (c != apartment[i]) return false;
  }
  return true;
}

// The loaded server library for `path`, loading it on first use.
HRESULT LoadServer(const std::u16string& path, LPFNGETCLASSOBJECT* getClassObject) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  for (const ServerLibrary& server : Servers()) {
    if (server.module == module) {
      FreeLibrary(module);  // one load per server library is kept
      *getClassObject = server.getClassObject;
      return S_OK;
    }
  }
  ServerLibrary server;
  server.module = module;
  server.path = path;
  server.getClassObject = ExportAs<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  server.canUnloadNow = ExportAs<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
  if (server.getClassObject == nullptr) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  Servers().push_back(server);
  *getClassObject = server.getClassObject;
  return S_OK;
}

HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!Apartment::Current()) return CO_E_NOTINITIALIZED;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  if (BuiltinClassObjectGetter builtin = FindBuiltin(clsid)) return builtin(riid, ppv);
  InprocServer server = FindInprocServer(clsid);
  if (server.path.empty()) return REGDB_E_CLASSNOTREG;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  HRESULT hr = LoadServer(server.path, &getClassObject);
  if (FAILED(hr)) return hr;
  if (!Apartment::Current()->IsSingleThreaded() && NeedsSingleThreadedApartment(server.threadingModel))
    return MakeInHostApartment(riid, [&](void** made) { return getClassObject(clsid, riid, made); }, ppv);
  return getClassObject(clsid, riid, ppv);
}

}  // namespace

void RegisterBuiltinClass(REFCLSID clsid, BuiltinClassObjectGetter getClassObject) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  BuiltinClasses()[clsid] = getClassObject;
}

void UnregisterBuiltinClass(REFCLSID clsid) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  BuiltinClasses().erase(clsid);
}

std::vector<std::u16string> LoadedServerLibraries() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::vector<std::u16string> paths;
  for (const ServerLibrary& server : Servers()) paths.push_back(server.path);
  return paths;
}

}  // namespace platform::win32::com

extern "C" HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv) {
  if (pvReserved != nullptr) {
    if (ppv != nullptr) *ppv = nullptr;
    return E_INVALIDARG;
  }
  return platform::win32::com::GetClassObject(rclsid, dwClsContext, riid, ppv);
}

extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = platform::win32::com::GetClassObject(rclsid, dwClsContext, IID_IClassFactory,
                                                    reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

extern "C" void WINAPI CoFreeUnusedLibraries() {
  using platform::win32::com::Servers;
  std::lock_guard<std::recursive_mutex> lock(platform::win32::com::g_mutex);
  auto& servers = Servers();
  for (size_t i = 0; i < servers.size();) {
    const platform::win32::com::ServerLibrary server = servers[i];
    if (server.canUnloadNow == nullptr || server.canUnloadNow() != S_OK) {
      ++i;
      continue;
    }
    servers.erase(servers.begin() + static_cast<std::ptrdiff_t>(i));
    FreeLibrary(server.module);
  }
}

extern "C" void WINAPI CoFreeUnusedLibrariesEx(DWORD, DWORD) { CoFreeUnusedLibraries(); }
