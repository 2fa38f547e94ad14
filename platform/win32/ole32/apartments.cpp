#include "apartments_control.h"

#include <utility>
#include <vector>

#include "../../base/verifier.h"
#include "../kernel32/thread_identity.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_messages.h"
#include "com_activation.h"
#include "host_apartment.h"

namespace platform::win32::com {

namespace {

constexpr const char16_t* kCallWindowClass = u"OleMainThreadWndClass";
constexpr UINT kCallMessage = WM_USER + 0x100;

// A call carried to an apartment's thread; `ran` stays false when it never got there.
struct CarriedCall {
  const std::function<HRESULT()>* call;
  bool ran = false;
  HRESULT result = E_FAIL;
};

// What one thread has entered: the apartment and how many CoUninitialize calls it owes.
struct ThreadApartment {
  ULONG initCount = 0;
  std::shared_ptr<Apartment> apartment;

  ~ThreadApartment() {
    // A thread that ends inside its apartment leaks what the apartment holds, as on Windows, but
    // callers from other threads are told at once instead of waiting for a thread that is gone.
    if (apartment && apartment->IsSingleThreaded()) apartment->Abandon();
  }
};

thread_local ThreadApartment t_thread;

std::mutex g_processMutex;
std::weak_ptr<Apartment> g_multithreaded;
ULONG g_multithreadedThreads = 0;
std::weak_ptr<Apartment> g_mainSingleThreaded;
std::atomic<size_t> g_liveApartments{0};

LRESULT CALLBACK CallWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kCallMessage) return DefWindowProcW(hwnd, message, wParam, lParam);
  auto* carried = reinterpret_cast<CarriedCall*>(lParam);
  carried->result = (*carried->call)();
  carried->ran = true;
  return 0;
}

void RegisterCallWindowClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CallWindowProc;
  wc.lpszClassName = kCallWindowClass;
  RegisterClassW(&wc);  // already registered by an earlier apartment of the process: fine
}

std::shared_ptr<Apartment> JoinMultithreaded() {
  std::lock_guard<std::mutex> lock(g_processMutex);
  std::shared_ptr<Apartment> apartment = g_multithreaded.lock();
  if (!apartment || !apartment->Alive()) {
    apartment = std::make_shared<Apartment>(false, 0);
    g_multithreaded = apartment;
  }
  ++g_multithreadedThreads;
  return apartment;
}

// True when the calling thread was the last member of the multithreaded apartment; a thread that
// joins after that makes a new one.
bool LeaveMultithreaded() {
  std::lock_guard<std::mutex> lock(g_processMutex);
  if (--g_multithreadedThreads > 0) return false;
  g_multithreaded.reset();
  return true;
}

HRESULT EnterSingleThreaded() {
  auto apartment = std::make_shared<Apartment>(true, GetCurrentThreadId());
  if (!apartment->MakeCallWindow()) {
    apartment->End();
    return E_OUTOFMEMORY;
  }
  std::lock_guard<std::mutex> lock(g_processMutex);
  std::shared_ptr<Apartment> main = g_mainSingleThreaded.lock();
  if (!main || !main->Alive()) g_mainSingleThreaded = apartment;
  t_thread.apartment = std::move(apartment);
  return S_OK;
}

}  // namespace

std::shared_ptr<Apartment> Apartment::Current() {
  if (t_thread.initCount > 0) return t_thread.apartment;
  // A thread that never entered an apartment belongs to the multithreaded one while it exists.
  std::lock_guard<std::mutex> lock(g_processMutex);
  return g_multithreaded.lock();
}

Apartment::Apartment(bool singleThreaded, DWORD ownerThreadId)
    : singleThreaded_(singleThreaded), ownerThreadId_(ownerThreadId) {
  ++g_liveApartments;
}

Apartment::~Apartment() { Abandon(); }

bool Apartment::IsCallerInside() const {
  if (singleThreaded_) return GetCurrentThreadId() == ownerThreadId_;
  return true;  // the multithreaded apartment's objects take calls on any thread
}

bool Apartment::MakeCallWindow() {
  RegisterCallWindowClass();
  window_ = CreateWindowExW(0, kCallWindowClass, u"OleMainThreadWndName", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            nullptr, nullptr);
  return window_ != nullptr;
}

HRESULT Apartment::Run(const std::function<HRESULT()>& call, bool requireCallerApartment) {
  if (!alive_) return RPC_E_DISCONNECTED;
  if (requireCallerApartment && !Current()) return CO_E_NOTINITIALIZED;
  if (IsCallerInside()) return call();
  CarriedCall carried{&call};
  SendMessageW(window_, kCallMessage, 0, reinterpret_cast<LPARAM>(&carried));
  return carried.ran ? carried.result : RPC_E_DISCONNECTED;
}

uint64_t Apartment::Keep(IUnknown* object) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t key = nextKey_++;
  kept_[key] = object;
  return key;
}

IUnknown* Apartment::Kept(uint64_t key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = kept_.find(key);
  return found == kept_.end() ? nullptr : found->second;
}

IUnknown* Apartment::Take(uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = kept_.find(key);
  if (found == kept_.end()) return nullptr;
  IUnknown* object = found->second;
  kept_.erase(found);
  return object;
}

void Apartment::Drop(uint64_t key) {
  if (IUnknown* object = Take(key)) object->Release();
}

void Apartment::End() {
  if (!alive_.exchange(false)) return;
  std::map<uint64_t, IUnknown*> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    kept.swap(kept_);
  }
  for (auto& [key, object] : kept) object->Release();
  if (window_ != nullptr) {
    // Calls that other threads sent before the end are served now, and find their objects gone,
    // so that no caller waits for a loop that will not run again.
    MSG msg;
    PeekMessageW(&msg, window_, 0, 0, PM_NOREMOVE);
    DestroyWindow(window_);
  }
  window_ = nullptr;
  --g_liveApartments;
}

void Apartment::Abandon() {
  if (!alive_.exchange(false)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.clear();
  window_ = nullptr;
  --g_liveApartments;
}

size_t LiveApartmentCount() { return g_liveApartments; }

}  // namespace platform::win32::com

using platform::win32::com::Apartment;
using platform::win32::com::t_thread;

extern "C" HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  constexpr DWORD kKnownFlags =
      COINIT_APARTMENTTHREADED | COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if (pvReserved != nullptr || (dwCoInit & ~kKnownFlags) != 0) return E_INVALIDARG;
  const bool singleThreaded = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  if (t_thread.initCount > 0) {
    if (t_thread.apartment->IsSingleThreaded() != singleThreaded) return RPC_E_CHANGED_MODE;
    ++t_thread.initCount;
    return S_FALSE;
  }
  if (singleThreaded) {
    HRESULT hr = platform::win32::com::EnterSingleThreaded();
    if (FAILED(hr)) return hr;
  } else {
    t_thread.apartment = platform::win32::com::JoinMultithreaded();
  }
  t_thread.initCount = 1;
  return S_OK;
}

extern "C" void WINAPI CoUninitialize() {
  if (t_thread.initCount == 0) {
    platform::VerifierFail("CoUninitialize on a thread that has not called CoInitializeEx (or has left already)");
    return;
  }
  if (--t_thread.initCount > 0) return;
  std::shared_ptr<Apartment> apartment = std::move(t_thread.apartment);
  const bool ends = apartment->IsSingleThreaded() || platform::win32::com::LeaveMultithreaded();
  if (!ends) return;
  apartment->End();
  platform::win32::com::EndHostApartmentIfAlone();
  CoFreeUnusedLibraries();
}

extern "C" HRESULT WINAPI CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (pAptType == nullptr || pAptQualifier == nullptr) return E_INVALIDARG;
  *pAptType = APTTYPE_CURRENT;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  std::shared_ptr<Apartment> apartment = Apartment::Current();
  if (!apartment) return CO_E_NOTINITIALIZED;
  if (!apartment->IsSingleThreaded()) {
    *pAptType = APTTYPE_MTA;
    if (t_thread.initCount == 0) *pAptQualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
  } else {
    std::lock_guard<std::mutex> lock(platform::win32::com::g_processMutex);
    *pAptType = platform::win32::com::g_mainSingleThreaded.lock() == apartment ? APTTYPE_MAINSTA : APTTYPE_STA;
  }
  return S_OK;
}
