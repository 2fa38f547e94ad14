#include "tdit_library.h"

#include <mutex>

namespace tdit {
namespace {

constexpr DWORD kExtendedVersionSize = 284;
constexpr DWORD kBasicVersionSize = 276;

struct LibraryState {
  std::mutex lock;
  HINSTANCE instance = nullptr;
  HMODULE kernel32 = nullptr;
  HMODULE user32 = nullptr;
  HMODULE hid = nullptr;
  ULONG osVersion = 0;  // 0: not computed yet
  TditHidApi hidApi;
  PFN_GET_PHYSICAL_CURSOR_POS getPhysicalCursorPos = nullptr;
  TditUser32Api user32Api;
  IKQ_Window* window = nullptr;
};

LibraryState& TheLibraryState() {
  static LibraryState state;
  return state;
}

template <typename Function>
void Bind(HMODULE module, const char* name, Function* entry) {
  // Through void (*)(), the function type that stands for any function.
  *entry = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

ULONG ReadOsVersion(HMODULE kernel32) {
  decltype(&GetVersionExW) getVersion = nullptr;
  if (kernel32 != nullptr) Bind(kernel32, "GetVersionExW", &getVersion);
  if (getVersion == nullptr) getVersion = &GetVersionExW;
  OSVERSIONINFOEXW info{};
  for (DWORD size : {kExtendedVersionSize, kBasicVersionSize}) {
    info.dwOSVersionInfoSize = size;
    if (getVersion(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
      return info.dwMajorVersion << 24 | info.dwMinorVersion << 16 | (info.dwBuildNumber & 0xFFFF);
    }
  }
  return 1;
}

HRESULT LoadHidApi(LibraryState& s) {
  s.hid = LoadLibraryW(u"hid.dll");
  if (s.hid == nullptr) return E_FAIL;
  TditHidApi& api = s.hidApi;
  Bind(s.hid, "HidD_GetHidGuid", &api.getHidGuid);
  Bind(s.hid, "HidD_GetAttributes", &api.getAttributes);
  Bind(s.hid, "HidD_GetPreparsedData", &api.getPreparsedData);
  Bind(s.hid, "HidD_FreePreparsedData", &api.freePreparsedData);
  Bind(s.hid, "HidD_GetFeature", &api.getFeature);
  Bind(s.hid, "HidD_SetFeature", &api.setFeature);
  Bind(s.hid, "HidP_GetCaps", &api.getCaps);
  Bind(s.hid, "HidD_GetProductString", &api.getProductString);
  Bind(s.hid, "HidP_GetValueCaps", &api.getValueCaps);
  return S_OK;
}

constexpr WORD kSetDisplayMappingOrdinal = 2532;

void BindUser32Api(LibraryState& s) {
  TditUser32Api& api = s.user32Api;
  Bind(s.user32, "GetDisplayConfigBufferSizes", &api.getDisplayConfigBufferSizes);
  Bind(s.user32, "QueryDisplayConfig", &api.queryDisplayConfig);
  Bind(s.user32, "DisplayConfigGetDeviceInfo", &api.displayConfigGetDeviceInfo);
  Bind(s.user32, "GetPointerDevices", &api.getPointerDevices);
  Bind(s.user32, "NtUserSetDisplayMapping", &api.setDisplayMapping);
  if (api.setDisplayMapping == nullptr) {
    Bind(s.user32, reinterpret_cast<const char*>(static_cast<ULONG_PTR>(kSetDisplayMappingOrdinal)),
         &api.setDisplayMapping);
  }
}

void CreateMessageWindow(LibraryState& s) {
  if (FAILED(KQC_Window::Create(s.instance, u"TditWindowClass", u"TditWindow", &s.window))) {
    s.window = nullptr;
    return;
  }
  s.window->CreateWindow();
}

}  // namespace

void AttachLibrary(HINSTANCE module) {
  LibraryState& s = TheLibraryState();
  std::lock_guard<std::mutex> hold(s.lock);
  s.instance = module;
  s.kernel32 = LoadLibraryW(u"kernel32.dll");
  s.user32 = LoadLibraryW(u"user32.dll");
  s.osVersion = ReadOsVersion(s.kernel32);
  LoadHidApi(s);  // without hid.dll the HID proxy cannot be made
  CreateMessageWindow(s);
  if (s.user32 != nullptr && s.osVersion <= kOsLastWindows7) {
    Bind(s.user32, "GetPhysicalCursorPos", &s.getPhysicalCursorPos);
  }
  if (s.user32 != nullptr) BindUser32Api(s);
}

void DetachLibrary() {
  LibraryState& s = TheLibraryState();
  std::lock_guard<std::mutex> hold(s.lock);
  s.getPhysicalCursorPos = nullptr;
  s.user32Api = TditUser32Api{};
  s.hidApi = TditHidApi{};
  if (s.window != nullptr) {
    s.window->DestroyWindow();
    s.window->Release();
    s.window = nullptr;
  }
  for (HMODULE* handle : {&s.hid, &s.user32, &s.kernel32}) {
    if (*handle != nullptr) FreeLibrary(*handle);
    *handle = nullptr;
  }
  s.osVersion = 0;
}

ULONG OsVersionCode() {
  LibraryState& s = TheLibraryState();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.osVersion == 0) s.osVersion = ReadOsVersion(s.kernel32);
  return s.osVersion;
}

TditHidApi HidApi() {
  std::lock_guard<std::mutex> hold(TheLibraryState().lock);
  return TheLibraryState().hidApi;
}

PFN_GET_PHYSICAL_CURSOR_POS PhysicalCursorPosEntry() {
  std::lock_guard<std::mutex> hold(TheLibraryState().lock);
  return TheLibraryState().getPhysicalCursorPos;
}

TditUser32Api User32Api() {
  std::lock_guard<std::mutex> hold(TheLibraryState().lock);
  return TheLibraryState().user32Api;
}

IKQ_Window* MessageWindow() {
  std::lock_guard<std::mutex> hold(TheLibraryState().lock);
  if (TheLibraryState().window != nullptr) TheLibraryState().window->AddRef();
  return TheLibraryState().window;
}

}  // namespace tdit

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    tdit::AttachLibrary(instance);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    tdit::DetachLibrary();
  }
  return TRUE;
}
