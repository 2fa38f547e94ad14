#include "tdft_job_enumeration.h"

#include <new>

HRESULT CTdftJobEnumeration::Create(ITdftJobEnumeration** enumeration, ITdftJob* const* jobs, ULONG count) {
  if (enumeration == nullptr || (jobs == nullptr && count != 0)) return E_INVALIDARG;
  return KqCreateObject(new (std::nothrow) CTdftJobEnumeration(), IID_ITdftJobEnumeration,
                        reinterpret_cast<void**>(enumeration),
                        [&](CTdftJobEnumeration* object) { return object->Initialize(jobs, count); });
}

CTdftJobEnumeration::CTdftJobEnumeration() : KQC_Unknown(nullptr) { InitializeCriticalSection(&m_lock); }

CTdftJobEnumeration::~CTdftJobEnumeration() {
  for (ULONG i = 0; i < m_count; ++i) {
    if (m_items[i] != nullptr) m_items[i]->Release();
  }
  delete[] m_items;
  DeleteCriticalSection(&m_lock);
}

HRESULT CTdftJobEnumeration::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftJobEnumeration)) return GetInterface(static_cast<ITdftJobEnumeration*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftJobEnumeration::Initialize(ITdftJob* const* jobs, ULONG count) {
  if (count == 0) return S_OK;
  m_items = new (std::nothrow) ITdftJob*[count];
  if (m_items == nullptr) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < count; ++i) {
    m_items[i] = jobs[i];
    if (m_items[i] != nullptr) m_items[i]->AddRef();
  }
  m_count = count;
  return S_OK;
}

ULONG CTdftJobEnumeration::GetCount() { return m_count; }

HRESULT CTdftJobEnumeration::GetItem(ITdftJob** job, ULONG index) {
  if (job == nullptr || index >= m_count) return E_INVALIDARG;
  EnterCriticalSection(&m_lock);
  ITdftJob* item = m_items[index];
  if (item != nullptr) item->AddRef();
  LeaveCriticalSection(&m_lock);
  if (item == nullptr) return E_NOINTERFACE;
  *job = item;
  return S_OK;
}
