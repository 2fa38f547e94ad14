#include "held_data_object.h"

#include <new>

#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "format_enumerator.h"
#include "storage_medium.h"

namespace platform::win32::ole32 {
namespace {

bool SameSlot(const FORMATETC& a, const FORMATETC& b) {
  return a.cfFormat == b.cfFormat && a.dwAspect == b.dwAspect && a.lindex == b.lindex;
}

// A stream for one reader: a clone at the start, or the same stream when it cannot be cloned.
HRESULT StreamForReader(IStream* held, STGMEDIUM* medium) {
  IStream* clone = nullptr;
  if (SUCCEEDED(held->Clone(&clone)) && clone != nullptr) {
    LARGE_INTEGER start{};
    clone->Seek(start, STREAM_SEEK_SET, nullptr);
  } else {
    clone = held;
    clone->AddRef();
  }
  *medium = STGMEDIUM{};
  medium->tymed = TYMED_ISTREAM;
  medium->pstm = clone;
  return S_OK;
}

}  // namespace

HeldDataObject* HeldDataObject::Create() { return new HeldDataObject(); }

HeldDataObject::~HeldDataObject() {
  for (Entry& entry : entries_) ReleaseStgMedium(&entry.medium);
}

void HeldDataObject::Replace(Entry entry) {
  std::lock_guard<std::mutex> guard(lock_);
  for (Entry& old : entries_) {
    if (SameSlot(old.format, entry.format)) {
      ReleaseStgMedium(&old.medium);
      old = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

void HeldDataObject::Offer(const FORMATETC& format, MediumRenderer renderer) {
  Entry entry;
  entry.format = format;
  entry.format.ptd = nullptr;
  entry.renderer = std::move(renderer);
  Replace(std::move(entry));
}

HRESULT HeldDataObject::HoldBytes(CLIPFORMAT format, const void* bytes, SIZE_T size) {
  Entry entry;
  entry.format = FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  entry.medium.tymed = TYMED_HGLOBAL;
  entry.medium.hGlobal = BlockOfBytes(bytes, size);
  if (entry.medium.hGlobal == nullptr) return E_OUTOFMEMORY;
  Replace(std::move(entry));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE HeldDataObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDataObject) {
    AddRef();
    *ppvObject = static_cast<IDataObject*>(this);
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE HeldDataObject::AddRef() { return ++references_; }
ULONG STDMETHODCALLTYPE HeldDataObject::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT HeldDataObject::Find(const FORMATETC& asked, const Entry** found) const {
  HRESULT why = DV_E_FORMATETC;
  for (const Entry& entry : entries_) {
    if (entry.format.cfFormat != asked.cfFormat) continue;
    if (entry.format.dwAspect != asked.dwAspect) {
      why = DV_E_DVASPECT;
      continue;
    }
    if (entry.format.lindex != -1 && entry.format.lindex != asked.lindex) {
      if (why != DV_E_TYMED) why = DV_E_LINDEX;
      continue;
    }
    if ((entry.format.tymed & asked.tymed) == 0) {
      why = DV_E_TYMED;
      continue;
    }
    *found = &entry;
    return S_OK;
  }
  return why;
}

HRESULT STDMETHODCALLTYPE HeldDataObject::GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) {
  if (pformatetcIn == nullptr || pmedium == nullptr) return E_INVALIDARG;
  *pmedium = STGMEDIUM{};
  MediumRenderer renderer;
  FORMATETC asked = *pformatetcIn;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const Entry* entry = nullptr;
    if (HRESULT why = Find(asked, &entry); FAILED(why)) return why;
    if (!entry->renderer) {
      if (entry->medium.tymed == TYMED_ISTREAM) return StreamForReader(entry->medium.pstm, pmedium);
      return CopyMedium(entry->medium, pmedium);
    }
    renderer = entry->renderer;
    asked.tymed &= entry->format.tymed;
  }
  // Rendering may call back into the object (or take long): not under the lock.
  return renderer(asked, pmedium);
}

HRESULT STDMETHODCALLTYPE HeldDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE HeldDataObject::QueryGetData(FORMATETC* pformatetc) {
  if (pformatetc == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  const Entry* entry = nullptr;
  return Find(*pformatetc, &entry);
}

HRESULT STDMETHODCALLTYPE HeldDataObject::GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) {
  if (pformatectIn == nullptr || pformatetcOut == nullptr) return E_INVALIDARG;
  *pformatetcOut = *pformatectIn;
  pformatetcOut->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT STDMETHODCALLTYPE HeldDataObject::SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) {
  if (pformatetc == nullptr || pmedium == nullptr) return E_INVALIDARG;
  Entry entry;
  entry.format = *pformatetc;
  entry.format.ptd = nullptr;
  entry.format.tymed = pmedium->tymed;
  if (fRelease) {
    entry.medium = *pmedium;
  } else if (HRESULT copied = CopyMedium(*pmedium, &entry.medium); FAILED(copied)) {
    return copied;
  }
  Replace(std::move(entry));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE HeldDataObject::EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) {
  if (ppenumFormatEtc == nullptr) return E_INVALIDARG;
  *ppenumFormatEtc = nullptr;
  if (dwDirection != DATADIR_GET) return E_NOTIMPL;
  std::vector<FORMATETC> formats;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& entry : entries_) formats.push_back(entry.format);
  }
  return CreateFormatEnumerator(formats, ppenumFormatEtc);
}

HRESULT STDMETHODCALLTYPE HeldDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
  return OLE_E_ADVISENOTSUPPORTED;
}
HRESULT STDMETHODCALLTYPE HeldDataObject::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT STDMETHODCALLTYPE HeldDataObject::EnumDAdvise(IEnumSTATDATA**) { return OLE_E_ADVISENOTSUPPORTED; }

}  // namespace platform::win32::ole32
