// Activation of in-process servers: a server library installed in the computer's image,
// registered by the registration tool, created by CLSID or ProgID, unloaded when unused.
#include "platform/win32/ole32/com_activation_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/base/debug_log.h"
#include "platform/base/guid_control.h"
#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/ole32/apartments_control.h"
#include "platform/win32/ole32/guid_strings.h"
#include "platform/win32/ole32/server_registration.h"
#include "platform/win32/ole32/task_memory.h"
#include "platform/base/utf16_text.h"
#include "platform/win32/ole32/tests/com_test_support.h"
#include "platform/win32/ole32/tests/test_counter_proxy.h"
#include "testkit/temp_drives.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using namespace platform::win32::com;
using namespace ole32_test;

constexpr const char16_t* kServerPath = u"C:\\Program Files\\TD\\TestServer.dll";

class ComActivationTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    platform::kernel::registry::ResetHive();
    HANDLE key = nullptr;
    ASSERT_EQ(platform::kernel::OpenKeyByPath(u"\\Registry\\Machine\\Software\\Classes", KEY_READ,
                                              platform::kernel::KeyPathCreation::kCreateAll, &key),
              STATUS_SUCCESS);
    ZwClose(key);
    std::filesystem::create_directories(C("Program Files/TD"));
    std::filesystem::copy_file(TEST_SERVER_FILE, C("Program Files/TD/TestServer.dll"));
    DebugLog::Clear();
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    EXPECT_TRUE(LoadedServerLibraries().empty()) << "a server library stayed loaded: an object was leaked";
    EXPECT_EQ(LiveApartmentCount(), 0u);
    platform::kernel::registry::ResetHive();
    TempDrives::TearDown();
  }

  static void SetClassesRootText(const std::u16string& keyPath, const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
  static std::u16string ClassesRootText(const std::u16string& keyPath, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"(no key)";
    WCHAR text[MAX_PATH] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(text) : u"(no value)";
  }

  static HRESULT Create(REFCLSID clsid, ITestCounter** counter, IUnknown* outer = nullptr,
                        DWORD context = CLSCTX_INPROC_SERVER, REFIID iid = IID_ITestCounter) {
    *counter = nullptr;
    return CoCreateInstance(clsid, outer, context, iid, reinterpret_cast<void**>(counter));
  }
};

TEST_F(ComActivationTest, ARegisteredServerIsCreatedByClsidAndUnloadedWhenUnused) {
  ASSERT_EQ(RegisterServerLibrary(kServerPath), S_OK);
  const std::u16string classKey = u"CLSID\\" + platform::FormatGuid(CLSID_TestCounter);
  EXPECT_EQ(ClassesRootText(classKey + u"\\InprocServer32", nullptr), kServerPath);
  EXPECT_EQ(ClassesRootText(classKey + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
  EXPECT_TRUE(LoadedServerLibraries().empty()) << "the tool unloads the library again";

  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  DebugLog::Clear();
  ITestCounter* counter = nullptr;
  ASSERT_EQ(Create(CLSID_TestCounter, &counter), S_OK);
  ITestCounter* second = nullptr;
  ASSERT_EQ(Create(CLSID_TestCounter, &second), S_OK);
  EXPECT_EQ(DebugLog::Records(), std::vector<std::string>{"TestServer attach"}) << "loaded once";
  EXPECT_EQ(LoadedServerLibraries(), std::vector<std::u16string>{kServerPath});
  counter->Add(2);
  LONG value = 0;
  counter->Get(&value);
  EXPECT_EQ(value, 2);
  second->Get(&value);
  EXPECT_EQ(value, 0) << "two objects";

  counter->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(DebugLog::Contains("TestServer detach")) << "an object is still alive";
  second->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(DebugLog::Contains("TestServer detach"));
  EXPECT_TRUE(LoadedServerLibraries().empty());

  // The last CoUninitialize unloads what can unload too.
  ASSERT_EQ(Create(CLSID_TestCounter, &counter), S_OK);
  counter->Release();
  DebugLog::Clear();
  CoUninitialize();
  EXPECT_TRUE(DebugLog::Contains("TestServer detach"));

  ASSERT_EQ(UnregisterServerLibrary(kServerPath), S_OK);
  EXPECT_EQ(ClassesRootText(classKey, nullptr), u"(no key)");
}

TEST_F(ComActivationTest, TheThreadingModelSaysWhichApartmentMakesTheObject) {
  RegisterCounterProxy();
  ASSERT_EQ(RegisterServerLibrary(kServerPath), S_OK);
  const std::u16string serverKey = u"CLSID\\" + platform::FormatGuid(CLSID_TestCounter) + u"\\InprocServer32";
  struct Case {
    const char16_t* model;
    DWORD caller;
    bool onCallersThread;
  } cases[] = {
      {u"Apartment", COINIT_APARTMENTTHREADED, true},
      {u"Apartment", COINIT_MULTITHREADED, false},  // made in the host apartment, called through a proxy
      {u"", COINIT_MULTITHREADED, false},
      {u"Both", COINIT_MULTITHREADED, true},
      {u"Free", COINIT_MULTITHREADED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.caller) + " " + platform::NarrowUtf16(c.model));
    SetClassesRootText(serverKey, u"ThreadingModel", c.model);
    std::thread([&c] {
      ASSERT_EQ(CoInitializeEx(nullptr, c.caller), S_OK);
      IClassFactory* factory = nullptr;
      ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)),
                S_OK);
      ITestCounter* counter = nullptr;
      ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
      IUnknown* aggregate = nullptr;
      EXPECT_EQ(factory->CreateInstance(counter, IID_IUnknown, reinterpret_cast<void**>(&aggregate)),
                CLASS_E_NOAGGREGATION);
      factory->Release();
      EXPECT_EQ(counter->Add(4), S_OK);
      LONG value = 0;
      counter->Get(&value);
      EXPECT_EQ(value, 4);
      DWORD ranOn = 0;
      counter->RunningThread(&ranOn);
      EXPECT_EQ(ranOn == GetCurrentThreadId(), c.onCallersThread);
      counter->Release();
      CoUninitialize();
    }).join();
    EXPECT_EQ(LiveApartmentCount(), 0u) << "the host apartment ends with the last other one";
  }
}

TEST_F(ComActivationTest, ClassesFoundByProgId) {
  ASSERT_EQ(RegisterServerLibrary(kServerPath), S_OK);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(kTestCounterProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestCounter);
  EXPECT_EQ(CLSIDFromString(u"tdtest.counter", &clsid), S_OK) << "ProgIDs are registry keys: any case";
  EXPECT_EQ(clsid, CLSID_TestCounter);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCounter, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), kTestCounterProgId);
  CoTaskMemFree(progId);
  EXPECT_EQ(ProgIDFromCLSID(CLSID_TestMissingInServer, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(u"TdTest.Nothing", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, CLSID_NULL);
}

TEST_F(ComActivationTest, FailuresSayWhatIsMissing) {
  ASSERT_EQ(RegisterServerLibrary(kServerPath), S_OK);
  // {6A1C0B52-3E47-4F0D-9B21-7D5E33A1C0F1}: registered with a library that is not installed.
  constexpr GUID kNoLibrary = {0x6A1C0B52, 0x3E47, 0x4F0D, {0x9B, 0x21, 0x7D, 0x5E, 0x33, 0xA1, 0xC0, 0xF1}};
  SetClassesRootText(u"CLSID\\" + platform::FormatGuid(kNoLibrary) + u"\\InprocServer32", nullptr,
                     u"C:\\Program Files\\TD\\Gone.dll");
  // {6A1C0B52-3E47-4F0D-9B21-7D5E33A1C0F2}: a library that is no COM server.
  constexpr GUID kNotAServer = {0x6A1C0B52, 0x3E47, 0x4F0D, {0x9B, 0x21, 0x7D, 0x5E, 0x33, 0xA1, 0xC0, 0xF2}};
  std::filesystem::copy_file(PLAIN_LIBRARY_FILE, C("Program Files/TD/Plain.dll"));
  SetClassesRootText(u"CLSID\\" + platform::FormatGuid(kNotAServer) + u"\\InprocServer32", nullptr,
                     u"C:\\Program Files\\TD\\Plain.dll");
  // {6A1C0B52-3E47-4F0D-9B21-7D5E33A1C0F3}: a class key without InprocServer32.
  constexpr GUID kNoServerKey = {0x6A1C0B52, 0x3E47, 0x4F0D, {0x9B, 0x21, 0x7D, 0x5E, 0x33, 0xA1, 0xC0, 0xF3}};
  SetClassesRootText(u"CLSID\\" + platform::FormatGuid(kNoServerKey), nullptr, u"Local server only");

  ITestCounter* counter = nullptr;
  EXPECT_EQ(Create(CLSID_TestCounter, &counter), CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  auto* outer = new LocalCounter;
  struct Case {
    const char* what;
    GUID clsid;
    IUnknown* outer;
    DWORD context;
    IID iid;
    HRESULT expected;
  } cases[] = {
      {"never registered", IID_ITestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, REGDB_E_CLASSNOTREG},
      {"no InprocServer32", kNoServerKey, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, REGDB_E_CLASSNOTREG},
      {"library missing", kNoLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, CO_E_DLLNOTFOUND},
      {"not a server", kNotAServer, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, CO_E_ERRORINDLL},
      {"not in its server", CLSID_TestMissingInServer, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
       CLASS_E_CLASSNOTAVAILABLE},
      {"aggregation refused", CLSID_TestCounter, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_NOAGGREGATION},
      {"only out of process", CLSID_TestCounter, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestCounter, REGDB_E_CLASSNOTREG},
      {"interface not offered", CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    counter = reinterpret_cast<ITestCounter*>(1);
    EXPECT_EQ(Create(c.clsid, &counter, c.outer, c.context, c.iid), c.expected) << c.what;
    EXPECT_EQ(counter, nullptr) << c.what;
  }
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, nullptr), E_POINTER);
  outer->Release();
  CoUninitialize();

  EXPECT_EQ(RegisterServerLibrary(u"C:\\Program Files\\TD\\Gone.dll"), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(RegisterServerLibrary(u"C:\\Program Files\\TD\\Plain.dll"), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  ASSERT_EQ(UnregisterServerLibrary(kServerPath), S_OK);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(Create(CLSID_TestCounter, &counter), REGDB_E_CLASSNOTREG) << "unregistered";
  CoUninitialize();
}

// A class of the platform's own, with no library and no registry entry.
HRESULT GetLocalCounterClass(REFIID riid, void** ppv);

class LocalCounterClass final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = IsEqualGUID(riid, IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto* counter = new LocalCounter;
    HRESULT hr = counter->QueryInterface(riid, ppv);
    counter->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

HRESULT GetLocalCounterClass(REFIID riid, void** ppv) {
  static LocalCounterClass classObject;
  return classObject.QueryInterface(riid, ppv);
}

TEST_F(ComActivationTest, BuiltInClassesComeBeforeTheRegistry) {
  ASSERT_EQ(RegisterServerLibrary(kServerPath), S_OK);
  RegisterBuiltinClass(CLSID_TestCounter, GetLocalCounterClass);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ITestCounter* counter = nullptr;
  ASSERT_EQ(Create(CLSID_TestCounter, &counter), S_OK);
  EXPECT_EQ(LocalCounter::live.load(), 1) << "the built-in class made it";
  EXPECT_TRUE(LoadedServerLibraries().empty());
  counter->Release();
  UnregisterBuiltinClass(CLSID_TestCounter);
  ASSERT_EQ(Create(CLSID_TestCounter, &counter), S_OK);
  EXPECT_EQ(LocalCounter::live.load(), 0) << "the registered server made it";
  counter->Release();
  CoUninitialize();
}

}  // namespace
