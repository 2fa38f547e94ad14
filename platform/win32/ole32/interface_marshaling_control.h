// The platform's side of interface_marshaling.h: references packed for another apartment, and the
// proxies that carry calls into an object's apartment. A proxy for an interface is a class
// derived from ApartmentProxy<Interface, IID> whose methods each forward the call:
//
//   struct CounterProxy : ApartmentProxy<ICounter, IID_ICounter> {
//     using ApartmentProxy::ApartmentProxy;
//     HRESULT STDMETHODCALLTYPE Add(LONG n) override {
//       return Forward([&](ICounter* target) { return target->Add(n); });
//     }
//   };
//   RegisterInterfaceProxy(IID_ICounter, MakeProxy<CounterProxy>);
//
// Interface pointers passed as arguments are not marshalled by Forward: a proxy whose method takes
// one marshals it itself (MarshalInterface in the caller's apartment, UnmarshalInterface inside).
#pragma once

#include <atomic>
#include <memory>

#include "apartments_control.h"

namespace platform::win32::com {

// One reference held in its apartment for use from elsewhere.
struct MarshalledInterface {
  std::shared_ptr<Apartment> home;
  uint64_t key = 0;          // the reference the home apartment keeps
  IUnknown* agile = nullptr; // or the object itself, when it is agile
  IID iid{};
  bool Empty() const { return !home && agile == nullptr; }
};

// Packs `object`'s `iid` interface in the caller's apartment.
HRESULT MarshalInterface(REFIID iid, IUnknown* object, MarshalledInterface& out);
// Unpacks (once) in the caller's apartment: the object itself, or a proxy. `from` is emptied.
HRESULT UnmarshalInterface(MarshalledInterface& from, REFIID iid, void** out);
// Releases a packed reference that is not going to be unpacked. `from` is emptied.
void ReleaseMarshalledInterface(MarshalledInterface& from);

// The object behind a proxy: the reference its apartment keeps for it, released with the proxy.
class ProxyTarget {
 public:
  ProxyTarget(std::shared_ptr<Apartment> home, uint64_t key) : home_(std::move(home)), key_(key) {}
  ~ProxyTarget();
  ProxyTarget(const ProxyTarget&) = delete;
  ProxyTarget& operator=(const ProxyTarget&) = delete;

  // Runs call(target) in the target's apartment.
  template <typename Interface, typename Call>
  HRESULT Invoke(Call call) {
    return home_->Run([&]() -> HRESULT {
      IUnknown* object = home_->Kept(key_);
      if (object == nullptr) return RPC_E_DISCONNECTED;
      return call(static_cast<Interface*>(object));
    });
  }
  // QueryInterface of the target, answered with a new proxy (E_NOINTERFACE when none is registered).
  HRESULT QueryInterface(REFIID iid, void** out);

 private:
  std::shared_ptr<Apartment> home_;
  uint64_t key_;
};

using ProxyFactory = IUnknown* (*)(std::unique_ptr<ProxyTarget> target);

// Registers the proxy of an interface (a later registration replaces it).
void RegisterInterfaceProxy(REFIID iid, ProxyFactory factory);
bool HasInterfaceProxy(REFIID iid);

template <typename Interface, const IID& kInterfaceId>
class ApartmentProxy : public Interface {
 public:
  explicit ApartmentProxy(std::unique_ptr<ProxyTarget> target) : target_(std::move(target)) {}
  virtual ~ApartmentProxy() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, kInterfaceId)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualGUID(riid, IID_IAgileObject)) return E_NOINTERFACE;
    return target_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  template <typename Call>
  HRESULT Forward(Call call) {
    return target_->Invoke<Interface>(call);
  }

 private:
  std::unique_ptr<ProxyTarget> target_;
  std::atomic<ULONG> references_{1};
};

template <typename Proxy>
IUnknown* MakeProxy(std::unique_ptr<ProxyTarget> target) {
  return new Proxy(std::move(target));
}

}  // namespace platform::win32::com
