// The in-process server library the COM tests install and register: one class (CLSID_TestCounter,
// ProgID "TdTest.Counter", apartment-threaded, aggregation refused) whose objects implement
// ITestCounter. DllMain writes "TestServer attach" and "TestServer detach" to the debug log, so
// that tests see the library load and unload.
#include <atomic>
#include <string>

#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/module_loader.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/base/guid_control.h"
#include "platform/win32/ole32/tests/test_counter.h"

namespace {

HINSTANCE g_module = nullptr;
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};

class Counter final : public ITestCounter {
 public:
  Counter() { ++g_objects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ITestCounter)) return E_NOINTERFACE;
    *ppv = static_cast<ITestCounter*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Add(LONG amount) override {
    value_ += amount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Get(LONG* value) override {
    if (value == nullptr) return E_POINTER;
    *value = value_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RunningThread(DWORD* threadId) override {
    if (threadId == nullptr) return E_POINTER;
    *threadId = GetCurrentThreadId();
    return S_OK;
  }

 private:
  ~Counter() { --g_objects; }
  ULONG references_ = 1;  // apartment model: one thread only
  LONG value_ = 0;
};

class CounterClassObject final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++g_locks;
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    --g_locks;
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* counter = new Counter;
    HRESULT hr = counter->QueryInterface(riid, ppv);
    counter->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    g_locks += lock ? 1 : -1;
    return S_OK;
  }
};

CounterClassObject g_classObject;

std::u16string OwnPath() {
  WCHAR path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
  return std::u16string(path, length);
}

LSTATUS SetKeyText(const std::u16string& keyPath, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  LSTATUS status =
      RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return status;
}

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + platform::FormatGuid(clsid); }

LSTATUS RegisterClassKeys(REFCLSID clsid, const char16_t* name) {
  const std::u16string key = ClassKey(clsid);
  LSTATUS status = SetKeyText(key, nullptr, name);
  if (status == ERROR_SUCCESS) status = SetKeyText(key + u"\\InprocServer32", nullptr, OwnPath());
  if (status == ERROR_SUCCESS) status = SetKeyText(key + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
  return status;
}

void DeleteClassKeys(REFCLSID clsid) {
  const std::u16string key = ClassKey(clsid);
  for (const std::u16string& part : {key + u"\\InprocServer32", key + u"\\ProgID", key})
    RegDeleteKeyW(HKEY_CLASSES_ROOT, part.c_str());
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    OutputDebugStringA("TestServer attach");
  } else if (reason == DLL_PROCESS_DETACH) {
    OutputDebugStringA("TestServer detach");
  }
  return TRUE;
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_TestCounter)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_classObject.QueryInterface(riid, ppv);
}

HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
  LSTATUS status = RegisterClassKeys(CLSID_TestCounter, u"Test Counter");
  if (status == ERROR_SUCCESS) status = RegisterClassKeys(CLSID_TestMissingInServer, u"Not In This Server");
  if (status == ERROR_SUCCESS) status = SetKeyText(ClassKey(CLSID_TestCounter) + u"\\ProgID", nullptr, kTestCounterProgId);
  if (status == ERROR_SUCCESS)
    status = SetKeyText(std::u16string(kTestCounterProgId) + u"\\CLSID", nullptr, platform::FormatGuid(CLSID_TestCounter));
  return status == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT DllUnregisterServer() {
  DeleteClassKeys(CLSID_TestCounter);
  DeleteClassKeys(CLSID_TestMissingInServer);
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (std::u16string(kTestCounterProgId) + u"\\CLSID").c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, kTestCounterProgId);
  return S_OK;
}

}  // extern "C"
