#include "interface_marshaling.h"

#include <map>
#include <mutex>

#include "../../base/guid_control.h"
#include "interface_marshaling_control.h"

namespace platform::win32::com {

namespace {

std::mutex g_proxiesMutex;
std::map<GUID, ProxyFactory, GuidLess>& Proxies() {
  static std::map<GUID, ProxyFactory, GuidLess> proxies;
  return proxies;
}

ProxyFactory FindProxy(REFIID iid) {
  std::lock_guard<std::mutex> lock(g_proxiesMutex);
  auto found = Proxies().find(iid);
  return found == Proxies().end() ? nullptr : found->second;
}

bool IsAgile(IUnknown* object) {
  IUnknown* agile = nullptr;
  if (FAILED(object->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&agile))) || agile == nullptr)
    return false;
  agile->Release();
  return true;
}

// The marshalled reference a stream carries.
class MarshalStream final : public IStream {
 public:
  explicit MarshalStream(MarshalledInterface packed) : packed_(std::move(packed)) {}

  MarshalledInterface& Packed() { return packed_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISequentialStream) || IsEqualGUID(riid, IID_IStream)) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) {
      ReleaseMarshalledInterface(packed_);
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ~MarshalStream() = default;

  MarshalledInterface packed_;
  std::atomic<ULONG> references_{1};
};

// A reference that another apartment holds: dropped inside it, wherever the last user is.
void DropKept(const std::shared_ptr<Apartment>& home, uint64_t key) {
  home->Run(
      [&]() -> HRESULT {
        home->Drop(key);
        return S_OK;
      },
      false);
}

}  // namespace

void RegisterInterfaceProxy(REFIID iid, ProxyFactory factory) {
  std::lock_guard<std::mutex> lock(g_proxiesMutex);
  Proxies()[iid] = factory;
}

bool HasInterfaceProxy(REFIID iid) { return FindProxy(iid) != nullptr; }

HRESULT MarshalInterface(REFIID iid, IUnknown* object, MarshalledInterface& out) {
  out = MarshalledInterface{};
  if (object == nullptr) return E_INVALIDARG;
  std::shared_ptr<Apartment> home = Apartment::Current();
  if (!home) return CO_E_NOTINITIALIZED;
  IUnknown* itf = nullptr;
  HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&itf));
  if (FAILED(hr)) return hr;
  out.iid = iid;
  if (IsAgile(itf)) {
    out.agile = itf;
    return S_OK;
  }
  if (FindProxy(iid) == nullptr) {
    itf->Release();
    return E_NOINTERFACE;
  }
  out.key = home->Keep(itf);
  out.home = std::move(home);
  return S_OK;
}

HRESULT UnmarshalInterface(MarshalledInterface& from, REFIID iid, void** out) {
  *out = nullptr;
  MarshalledInterface packed = std::move(from);
  from = MarshalledInterface{};
  std::shared_ptr<Apartment> here = Apartment::Current();
  if (!here) {
    ReleaseMarshalledInterface(packed);
    return CO_E_NOTINITIALIZED;
  }
  if (packed.agile != nullptr) {
    HRESULT hr = packed.agile->QueryInterface(iid, out);
    packed.agile->Release();
    return hr;
  }
  if (!packed.home->Alive()) return RPC_E_DISCONNECTED;
  if (packed.home == here) {
    IUnknown* object = here->Take(packed.key);
    if (object == nullptr) return RPC_E_DISCONNECTED;
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  auto target = std::make_unique<ProxyTarget>(packed.home, packed.key);
  IUnknown* proxy = FindProxy(packed.iid)(std::move(target));
  HRESULT hr = proxy->QueryInterface(iid, out);
  proxy->Release();
  return hr;
}

void ReleaseMarshalledInterface(MarshalledInterface& from) {
  if (from.agile != nullptr) from.agile->Release();
  if (from.home) DropKept(from.home, from.key);
  from = MarshalledInterface{};
}

ProxyTarget::~ProxyTarget() { DropKept(home_, key_); }

HRESULT ProxyTarget::QueryInterface(REFIID iid, void** out) {
  *out = nullptr;
  ProxyFactory factory = FindProxy(iid);
  uint64_t key = 0;
  HRESULT hr = home_->Run([&]() -> HRESULT {
    IUnknown* object = home_->Kept(key_);
    if (object == nullptr) return RPC_E_DISCONNECTED;
    IUnknown* itf = nullptr;
    HRESULT found = object->QueryInterface(iid, reinterpret_cast<void**>(&itf));
    if (FAILED(found)) return found;
    if (factory == nullptr) {
      itf->Release();
      return E_NOINTERFACE;
    }
    key = home_->Keep(itf);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  *out = factory(std::make_unique<ProxyTarget>(home_, key));
  return S_OK;
}

}  // namespace platform::win32::com

using platform::win32::com::MarshalledInterface;

extern "C" HRESULT WINAPI CoMarshalInterThreadInterfaceInStream(REFIID riid, LPUNKNOWN pUnk, LPSTREAM* ppStm) {
  if (ppStm == nullptr) return E_INVALIDARG;
  *ppStm = nullptr;
  MarshalledInterface packed;
  HRESULT hr = platform::win32::com::MarshalInterface(riid, pUnk, packed);
  if (FAILED(hr)) return hr;
  *ppStm = new platform::win32::com::MarshalStream(std::move(packed));
  return S_OK;
}

extern "C" HRESULT WINAPI CoGetInterfaceAndReleaseStream(LPSTREAM pStm, REFIID iid, LPVOID* ppv) {
  if (ppv == nullptr) {
    if (pStm != nullptr) pStm->Release();
    return E_INVALIDARG;
  }
  *ppv = nullptr;
  if (pStm == nullptr) return E_INVALIDARG;
  auto* stream = dynamic_cast<platform::win32::com::MarshalStream*>(pStm);
  HRESULT hr = E_INVALIDARG;
  if (stream != nullptr && !stream->Packed().Empty())
    hr = platform::win32::com::UnmarshalInterface(stream->Packed(), iid, ppv);
  pStm->Release();
  return hr;
}
