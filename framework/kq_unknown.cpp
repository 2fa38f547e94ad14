#include "kq_unknown.h"

#include <windows.h>

namespace {
volatile LONG g_liveObjects = 0;
}

KQC_Unknown::KQC_Unknown(IUnknown* outer) : m_cRef(1), m_pUnknown(nullptr), m_inner(this) {
  m_pUnknown = outer != nullptr ? outer : &m_inner;
  InterlockedIncrement(&g_liveObjects);
}

KQC_Unknown::~KQC_Unknown() { InterlockedDecrement(&g_liveObjects); }

HRESULT KQC_Unknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown)) return GetInterface(static_cast<IUnknown*>(&m_inner), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG KQC_Unknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG KQC_Unknown::NonDelegatingRelease() {
  const LONG count = InterlockedDecrement(&m_cRef);
  if (count != 0) return static_cast<ULONG>(count);
  InterlockedExchange(&m_bDestroying, 1);
  FinalRelease();
  delete this;
  return 0;
}

void KQC_Unknown::FinalRelease() { InterlockedExchange(&m_cRef, 1); }

LONG KQC_Unknown::LiveObjects() { return InterlockedExchangeAdd(&g_liveObjects, 0); }
