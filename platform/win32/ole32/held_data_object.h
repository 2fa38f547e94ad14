// A data object that holds what it offers: media given to it with SetData (or offered with a
// renderer that makes them on request), handed out as copies with GetData. It is what the OLE
// clipboard gives a program after the owner flushed it, and what the shell's folder window
// offers for a drag; programs make their own data objects the same way.
//
// A format is found by clipboard format, aspect and index; one kept for index -1 answers every
// index (a renderer is told the index asked), and only for a medium its tymed allows. GetData of
// an HGLOBAL gives a new block with the same bytes; of a stream, a clone positioned at its start
// (so every reader gets all of it). Later SetData of the same format replaces the earlier one.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "data_object.h"

namespace platform::win32::ole32 {

// Makes the medium for `asked` (its tymed the media both sides allow); a failure is GetData's.
using MediumRenderer = std::function<HRESULT(const FORMATETC& asked, STGMEDIUM* medium)>;

class HeldDataObject final : public IDataObject {
 public:
  // A new object with one reference and nothing in it.
  static HeldDataObject* Create();

  // Offers `format` (its tymed the media the renderer can make), rendered on every request.
  void Offer(const FORMATETC& format, MediumRenderer renderer);
  // Keeps a copy of `bytes` as an HGLOBAL for `format` (aspect content, index -1).
  HRESULT HoldBytes(CLIPFORMAT format, const void* bytes, SIZE_T size);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
  // Not kept: E_NOTIMPL, as a program's data object may answer.
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pformatetc) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
  // fRelease: the object takes the medium; otherwise it keeps a copy (HGLOBAL and ISTREAM only).
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink,
                                    DWORD* pdwConnection) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD dwConnection) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** ppenumAdvise) override;

 private:
  struct Entry {
    FORMATETC format{};
    STGMEDIUM medium{};  // TYMED_NULL for a rendered one
    MediumRenderer renderer;
  };

  HeldDataObject() = default;
  ~HeldDataObject();
  // The entry that answers `asked`, or the reason none does. Called with the lock held.
  HRESULT Find(const FORMATETC& asked, const Entry** found) const;
  void Replace(Entry entry);

  std::atomic<ULONG> references_{1};
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace platform::win32::ole32
