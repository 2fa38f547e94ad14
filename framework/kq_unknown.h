// The reference-counted base of every library object, with COM-style aggregation.
//
// An object's own reference count lives behind INonDelegatingUnknown. Every other interface the
// object implements forwards QueryInterface, AddRef and Release to the controlling IUnknown: the
// outer object's when the object is aggregated, otherwise the object's own inner IUnknown, which
// does the non-delegating work. KQ_FORWARD_IUNKNOWN() writes those three forwarding slots.
#pragma once

#include <windows.h>
#include <unknwn.h>

struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

class KQC_Unknown : public INonDelegatingUnknown {
 public:
  explicit KQC_Unknown(IUnknown* outer);
  virtual ~KQC_Unknown();

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;
  // Runs once, when the count reached zero, just before the destructor: the count goes back to 1
  // so that references taken and dropped while the destructor runs cannot destroy it again.
  virtual void FinalRelease();

  IUnknown* GetOwner() const { return m_pUnknown; }
  // Set at the final release and never cleared: the object is being destroyed, so it raises no
  // more events. (The count itself cannot tell: it is 1 again while the destructor runs.)
  bool IsBeingDestroyed() const { return __atomic_load_n(&m_bDestroying, __ATOMIC_ACQUIRE) != 0; }

  // The number of library objects alive in this library.
  static LONG LiveObjects();

 protected:
  // Hands out `itf` for a query that matched, with one reference taken through it.
  template <typename Interface>
  static HRESULT GetInterface(Interface* itf, void** ppv) {
    *ppv = itf;
    itf->AddRef();
    return S_OK;
  }

 private:
  // The object's own IUnknown when it is not aggregated: the non-delegating slots in IUnknown form.
  class InnerUnknown : public IUnknown {
   public:
    explicit InnerUnknown(KQC_Unknown* owner) : m_owner(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      return m_owner->NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner->NonDelegatingRelease(); }

   private:
    KQC_Unknown* m_owner;
  };

  volatile LONG m_cRef;
  IUnknown* m_pUnknown;  // the controlling IUnknown
  InnerUnknown m_inner;
  volatile LONG m_bDestroying = 0;
};

// The IUnknown slots of an interface that a KQC_Unknown-derived class implements.
#define KQ_FORWARD_IUNKNOWN()                                                                      \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {                     \
    return GetOwner()->QueryInterface(riid, ppv);                                                  \
  }                                                                                                \
  ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }                       \
  ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }

// The creation pattern of every factory: construct (count 1), initialise, query the interface
// asked for (one reference), drop the construction reference; on a failure the object is
// destroyed directly. `init` is a callable taking the new object and returning an HRESULT.
template <typename Class, typename Init>
HRESULT KqCreateObject(Class* object, REFIID riid, void** ppv, Init init) {
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = init(object);
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) {
    delete static_cast<KQC_Unknown*>(object);  // the destructor is virtual
    return hr;
  }
  object->NonDelegatingRelease();
  return S_OK;
}
