// A snapshot of the slave connection's running jobs: it holds one reference to each job it lists
// and does not change when jobs end.
#pragma once

#include <windows.h>

#include "kq_unknown.h"
#include "tdft_api.h"

class CTdftJobEnumeration : public KQC_Unknown, public ITdftJobEnumeration {
 public:
  // Lists `count` jobs (each gets one reference); E_INVALIDARG for a null out pointer or null
  // jobs with a count, E_OUTOFMEMORY.
  static HRESULT Create(ITdftJobEnumeration** enumeration, ITdftJob* const* jobs, ULONG count);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  ULONG STDMETHODCALLTYPE GetCount() override;
  HRESULT STDMETHODCALLTYPE GetItem(ITdftJob** job, ULONG index) override;

 private:
  CTdftJobEnumeration();
  ~CTdftJobEnumeration() override;
  HRESULT Initialize(ITdftJob* const* jobs, ULONG count);

  CRITICAL_SECTION m_lock;
  ITdftJob** m_items = nullptr;
  ULONG m_count = 0;
};
