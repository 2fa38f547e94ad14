#include "host_apartment.h"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "../kernel32/thread_identity.h"
#include "../user32/window_messages.h"
#include "apartments_control.h"
#include "interface_marshaling_control.h"

namespace platform::win32::com {

namespace {

std::mutex g_hostMutex;
std::thread g_hostThread;
std::shared_ptr<Apartment> g_host;
std::atomic<DWORD> g_hostThreadId{0};

void ServeHost(std::promise<void>* ready) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_host = Apartment::Current();
  g_hostThreadId = GetCurrentThreadId();
  ready->set_value();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  CoUninitialize();
}

std::shared_ptr<Apartment> StartedHost() {
  std::lock_guard<std::mutex> lock(g_hostMutex);
  if (!g_host) {
    std::promise<void> ready;
    g_hostThread = std::thread(ServeHost, &ready);
    ready.get_future().wait();
  }
  return g_host;
}

// Makes a new object inside the apartment it runs in and packs it for the caller.
HRESULT MakePacked(REFIID riid, const std::function<HRESULT(void**)>& make, MarshalledInterface& packed) {
  IUnknown* object = nullptr;
  HRESULT hr = make(reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  hr = MarshalInterface(riid, object, packed);
  object->Release();
  return hr;
}

struct ClassFactoryProxy : ApartmentProxy<IClassFactory, IID_IClassFactory> {
  using ApartmentProxy::ApartmentProxy;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    MarshalledInterface packed;
    HRESULT hr = Forward([&](IClassFactory* target) {
      return MakePacked(riid, [&](void** made) { return target->CreateInstance(nullptr, riid, made); }, packed);
    });
    if (FAILED(hr)) return hr;
    return UnmarshalInterface(packed, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    return Forward([&](IClassFactory* target) { return target->LockServer(lock); });
  }
};

[[maybe_unused]] const bool g_registered = [] {
  RegisterInterfaceProxy(IID_IClassFactory, MakeProxy<ClassFactoryProxy>);
  return true;
}();

}  // namespace

HRESULT MakeInHostApartment(REFIID riid, const std::function<HRESULT(void**)>& make, void** ppv) {
  *ppv = nullptr;
  if (!HasInterfaceProxy(riid)) return E_NOINTERFACE;  // the caller could not call it
  std::shared_ptr<Apartment> host = StartedHost();
  MarshalledInterface packed;
  HRESULT hr = host->Run([&] { return MakePacked(riid, make, packed); });
  if (FAILED(hr)) return hr;
  return UnmarshalInterface(packed, riid, ppv);
}

void EndHostApartmentIfAlone() {
  if (GetCurrentThreadId() == g_hostThreadId) return;  // the host's own end
  std::lock_guard<std::mutex> lock(g_hostMutex);
  if (!g_host || LiveApartmentCount() != 1) return;
  PostThreadMessageW(g_hostThreadId, WM_QUIT, 0, 0);
  g_hostThread.join();
  g_host.reset();
  g_hostThreadId = 0;
}

}  // namespace platform::win32::com
