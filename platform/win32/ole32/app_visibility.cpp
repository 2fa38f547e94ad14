#include "app_visibility_control.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "apartments.h"
#include "com_activation_control.h"
#include "interface_marshaling_control.h"

namespace platform::win32::com::app_visibility {

namespace {

std::string MonitorText(HMONITOR monitor) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(monitor)));
  return text;
}

// A sink as advised: packed in its apartment until the service thread first needs it.
struct Sink {
  DWORD cookie = 0;
  const void* owner = nullptr;  // the object it was advised through
  MarshalledInterface packed;
  IAppVisibilityEvents* callable = nullptr;  // touched by the service thread only

  ~Sink() {
    if (callable != nullptr) callable->Release();
    ReleaseMarshalledInterface(packed);
  }
};

struct Change {
  bool launcher = false;
  BOOL visible = FALSE;
  HMONITOR monitor = nullptr;
  MONITOR_APP_VISIBILITY previous = MAV_UNKNOWN;
  MONITOR_APP_VISIBILITY current = MAV_UNKNOWN;
};

// The program's view of the shell: one per process, never destroyed (its thread may outlive
// static destruction).
class Service {
 public:
  static Service& Instance() {
    static Service* service = new Service;
    return *service;
  }

  void Record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  BOOL LauncherVisible() {
    std::lock_guard<std::mutex> lock(mutex_);
    return launcher_ ? TRUE : FALSE;
  }
  MONITOR_APP_VISIBILITY MonitorMode(HMONITOR monitor) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = monitors_.find(monitor);
    return found == monitors_.end() ? MAV_NO_APP_VISIBLE : found->second;
  }

  bool CallsSinksDirectly() {
    std::lock_guard<std::mutex> lock(mutex_);
    return direct_;
  }
  void SetCallsSinksDirectly(bool direct) {
    std::lock_guard<std::mutex> lock(mutex_);
    direct_ = direct;
  }

  // `callable` (a reference taken over) when the sink is called directly, else `packed`.
  DWORD Advise(const void* owner, MarshalledInterface packed, IAppVisibilityEvents* callable) {
    auto sink = std::make_shared<Sink>();
    sink->owner = owner;
    sink->packed = std::move(packed);
    sink->callable = callable;
    std::lock_guard<std::mutex> lock(mutex_);
    sink->cookie = nextCookie_++;
    sinks_.push_back(sink);
    calls_.push_back("Advise " + std::to_string(sink->cookie));
    return sink->cookie;
  }
  bool Unadvise(const void* owner, DWORD cookie) {
    std::shared_ptr<Sink> removed;  // released outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("Unadvise " + std::to_string(cookie));
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if ((*it)->cookie == cookie && (*it)->owner == owner) {
        removed = std::move(*it);
        sinks_.erase(it);
        return true;
      }
    }
    return false;
  }
  // The sinks of an object that goes away without taking them back.
  void DropSinksOf(const void* owner) {
    std::vector<std::shared_ptr<Sink>> removed;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sinks_.begin(); it != sinks_.end();) {
      if ((*it)->owner == owner) {
        removed.push_back(std::move(*it));
        it = sinks_.erase(it);
      } else {
        ++it;
      }
    }
  }
  size_t SinkCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sinks_.size();
  }

  void SetLauncher(bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (launcher_ == visible) return;
    launcher_ = visible;
    Queue(Change{true, visible ? TRUE : FALSE});
  }
  void SetMonitor(HMONITOR monitor, MONITOR_APP_VISIBILITY mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = monitors_.find(monitor);
    MONITOR_APP_VISIBILITY previous = found == monitors_.end() ? MAV_NO_APP_VISIBLE : found->second;
    monitors_[monitor] = mode;
    if (previous != mode) Queue(Change{false, FALSE, monitor, previous, mode});
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    launcher_ = false;
    monitors_.clear();
    calls_.clear();
    direct_ = false;
  }

 private:
  // Called with the lock held.
  void Queue(const Change& change) {
    changes_.push_back(change);
    ++pending_;
    if (!threadStarted_) {
      threadStarted_ = true;
      std::thread([this] { Deliver(); }).detach();
    }
    wake_.notify_one();
  }

  void Deliver() {
    for (;;) {
      Change change;
      std::vector<std::shared_ptr<Sink>> sinks;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !changes_.empty(); });
        change = changes_.front();
        changes_.pop_front();
        sinks = sinks_;
      }
      // The service thread is in the multithreaded apartment only while it calls out, so that a
      // program's last apartment can end between notifications.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (const std::shared_ptr<Sink>& sink : sinks) Notify(*sink, change);
      sinks.clear();
      CoUninitialize();
      std::lock_guard<std::mutex> lock(mutex_);
      --pending_;
    }
  }

  void Notify(Sink& sink, const Change& change) {
    if (sink.callable == nullptr && !sink.packed.Empty()) {
      if (FAILED(UnmarshalInterface(sink.packed, IID_IAppVisibilityEvents, reinterpret_cast<void**>(&sink.callable))))
        sink.callable = nullptr;
    }
    if (sink.callable == nullptr) return;
    if (change.launcher)
      sink.callable->LauncherVisibilityChange(change.visible);
    else
      sink.callable->AppVisibilityOnMonitorChanged(change.monitor, change.previous, change.current);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool launcher_ = false;
  std::map<HMONITOR, MONITOR_APP_VISIBILITY> monitors_;
  std::vector<std::shared_ptr<Sink>> sinks_;
  std::deque<Change> changes_;
  size_t pending_ = 0;
  bool threadStarted_ = false;
  bool direct_ = false;
  DWORD nextCookie_ = 1;
  std::vector<std::string> calls_;
};

// A sink in another apartment, called through its apartment.
struct EventsProxy : ApartmentProxy<IAppVisibilityEvents, IID_IAppVisibilityEvents> {
  using ApartmentProxy::ApartmentProxy;
  HRESULT STDMETHODCALLTYPE AppVisibilityOnMonitorChanged(HMONITOR monitor, MONITOR_APP_VISIBILITY previous,
                                                          MONITOR_APP_VISIBILITY current) override {
    return Forward(
        [&](IAppVisibilityEvents* target) { return target->AppVisibilityOnMonitorChanged(monitor, previous, current); });
  }
  HRESULT STDMETHODCALLTYPE LauncherVisibilityChange(BOOL visible) override {
    return Forward([&](IAppVisibilityEvents* target) { return target->LauncherVisibilityChange(visible); });
  }
};

class AppVisibilityObject final : public IAppVisibility {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IAppVisibility) ||
        IsEqualGUID(riid, IID_IAgileObject)) {
      *ppv = static_cast<IAppVisibility*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) {
      Service::Instance().DropSinksOf(this);
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetAppVisibilityOnMonitor(HMONITOR monitor, MONITOR_APP_VISIBILITY* mode) override {
    Service::Instance().Record("GetAppVisibilityOnMonitor " + MonitorText(monitor));
    if (mode == nullptr) return E_POINTER;
    *mode = MAV_UNKNOWN;
    if (monitor == nullptr) return E_INVALIDARG;
    *mode = Service::Instance().MonitorMode(monitor);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsLauncherVisible(BOOL* visible) override {
    Service::Instance().Record("IsLauncherVisible");
    if (visible == nullptr) return E_POINTER;
    *visible = Service::Instance().LauncherVisible();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IAppVisibilityEvents* callback, DWORD* cookie) override {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (callback == nullptr) return E_INVALIDARG;
    Service& service = Service::Instance();
    if (service.CallsSinksDirectly()) {
      callback->AddRef();
      *cookie = service.Advise(this, MarshalledInterface{}, callback);
      return S_OK;
    }
    MarshalledInterface packed;
    HRESULT hr = MarshalInterface(IID_IAppVisibilityEvents, callback, packed);
    if (FAILED(hr)) return hr;
    *cookie = service.Advise(this, std::move(packed), nullptr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    return Service::Instance().Unadvise(this, cookie) ? S_OK : CONNECT_E_NOCONNECTION;
  }

 private:
  ~AppVisibilityObject() = default;
  std::atomic<ULONG> references_{1};
};

class ClassObject final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // a static object
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new AppVisibilityObject;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

HRESULT GetClassObject(REFIID riid, void** ppv) {
  static ClassObject classObject;
  return classObject.QueryInterface(riid, ppv);
}

// The class and its sink's proxy are there as soon as ole32 is.
[[maybe_unused]] const bool g_registered = [] {
  RegisterBuiltinClass(CLSID_AppVisibility, GetClassObject);
  RegisterInterfaceProxy(IID_IAppVisibilityEvents, MakeProxy<EventsProxy>);
  return true;
}();

}  // namespace

void SetLauncherVisible(bool visible) { Service::Instance().SetLauncher(visible); }
void SetMonitorAppVisibility(HMONITOR monitor, MONITOR_APP_VISIBILITY mode) { Service::Instance().SetMonitor(monitor, mode); }
size_t PendingNotifications() { return Service::Instance().Pending(); }
size_t AdvisedSinkCount() { return Service::Instance().SinkCount(); }
std::vector<std::string> Calls() { return Service::Instance().Calls(); }
void Reset() { Service::Instance().Reset(); }

void SetCallsSinksDirectly(bool direct) { Service::Instance().SetCallsSinksDirectly(direct); }

void SetServiceInstalled(bool installed) {
  if (installed)
    RegisterBuiltinClass(CLSID_AppVisibility, GetClassObject);
  else
    UnregisterBuiltinClass(CLSID_AppVisibility);
}

}  // namespace platform::win32::com::app_visibility
