// The IUnknown of an object that offers one interface (and the interfaces that interface derives
// from): QueryInterface answers IUnknown and each of `kIids` with the one pointer, and AddRef /
// Release count from 1, safely from any thread, deleting the object when the count reaches 0.
//
//   class DropSource final : public ComObject<IDropSource, IID_IDropSource> { ... };
#pragma once

#include <atomic>

#include "unknwn.h"
#include "winerror.h"

template <class Interface, const IID&... kIids>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == kIids) || ...)) {
      AddRef();
      *ppvObject = static_cast<Interface*>(this);
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};
