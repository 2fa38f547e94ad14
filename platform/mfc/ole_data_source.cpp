#include "ole_data_source.h"

#include "../base/winerror.h"
#include "../win32/ole32/format_enumerator.h"
#include "../win32/ole32/hglobal_stream.h"
#include "../win32/ole32/ole_clipboard.h"
#include "../win32/ole32/standard_drop_source.h"
#include "../win32/ole32/storage_medium.h"
#include "../win32/user32/keyboard_input.h"
#include "exception.h"
#include "ole_stream_file.h"

IMPLEMENT_DYNAMIC(COleDataSource, CCmdTarget)

// The IDataObject the source hands out; its references are the source's.
class COleDataSource::DataObject final : public IDataObject {
 public:
  explicit DataObject(COleDataSource* owner) : owner_(owner) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      AddRef();
      *ppvObject = static_cast<IDataObject*>(this);
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->InternalRelease(); }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* asked, STGMEDIUM* medium) override {
    if (asked == nullptr || medium == nullptr) return E_INVALIDARG;
    return owner_->GetData(*asked, medium);
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* asked) override {
    if (asked == nullptr) return E_INVALIDARG;
    const Entry* found = nullptr;
    return owner_->Find(*asked, &found);
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (out == nullptr) return E_INVALIDARG;
    if (in != nullptr) *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override {
    if (enumerator == nullptr) return E_INVALIDARG;
    *enumerator = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (const Entry& entry : owner_->entries_) formats.push_back(entry.format);
    return platform::win32::ole32::CreateFormatEnumerator(formats, enumerator);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  COleDataSource* owner_;
};

COleDataSource::COleDataSource() : dataObject_(std::make_unique<DataObject>(this)) {}

COleDataSource::~COleDataSource() {
  Empty();
}

LPDATAOBJECT COleDataSource::GetDataObject(BOOL addRef) {
  if (addRef) InternalAddRef();
  return dataObject_.get();
}

DWORD COleDataSource::InternalRelease() {
  DWORD left = --references_;
  if (left == 0) OnFinalRelease();
  return left;
}

void COleDataSource::OnFinalRelease() { delete this; }

FORMATETC COleDataSource::FormatOf(CLIPFORMAT clipFormat, LPFORMATETC format, DWORD defaultMedia) {
  FORMATETC result{clipFormat, nullptr, DVASPECT_CONTENT, -1, defaultMedia};
  if (format != nullptr) {
    result = *format;
    result.cfFormat = clipFormat;
    result.ptd = nullptr;
  }
  return result;
}

void COleDataSource::Keep(Entry entry) {
  for (Entry& kept : entries_) {
    if (kept.format.cfFormat == entry.format.cfFormat && kept.format.dwAspect == entry.format.dwAspect &&
        kept.format.lindex == entry.format.lindex) {
      ReleaseStgMedium(&kept.medium);
      kept = entry;
      return;
    }
  }
  entries_.push_back(entry);
}

void COleDataSource::CacheGlobalData(CLIPFORMAT clipFormat, HGLOBAL global, LPFORMATETC format) {
  Entry entry;
  entry.format = FormatOf(clipFormat, format, TYMED_HGLOBAL);
  entry.format.tymed = TYMED_HGLOBAL;
  entry.medium.tymed = TYMED_HGLOBAL;
  entry.medium.hGlobal = global;
  Keep(entry);
}

void COleDataSource::CacheData(CLIPFORMAT clipFormat, LPSTGMEDIUM medium, LPFORMATETC format) {
  Entry entry;
  entry.format = FormatOf(clipFormat, format, medium->tymed);
  entry.format.tymed = medium->tymed;
  entry.medium = *medium;
  Keep(entry);
}

void COleDataSource::DelayRenderData(CLIPFORMAT clipFormat, LPFORMATETC format) {
  Keep(Entry{FormatOf(clipFormat, format, TYMED_HGLOBAL), {}});
}

void COleDataSource::DelayRenderFileData(CLIPFORMAT clipFormat, LPFORMATETC format) {
  Keep(Entry{FormatOf(clipFormat, format, TYMED_ISTREAM | TYMED_HGLOBAL), {}});
}

void COleDataSource::Empty() {
  for (Entry& entry : entries_) ReleaseStgMedium(&entry.medium);
  entries_.clear();
}

HRESULT COleDataSource::Find(const FORMATETC& asked, const Entry** found) const {
  bool formatKnown = false;
  for (const Entry& entry : entries_) {
    if (entry.format.cfFormat != asked.cfFormat || entry.format.dwAspect != asked.dwAspect) continue;
    if (entry.format.lindex != -1 && entry.format.lindex != asked.lindex) continue;
    formatKnown = true;
    if ((entry.format.tymed & asked.tymed) == 0) continue;
    *found = &entry;
    return S_OK;
  }
  return formatKnown ? DV_E_TYMED : DV_E_FORMATETC;
}

HRESULT COleDataSource::GetData(const FORMATETC& asked, STGMEDIUM* medium) {
  *medium = STGMEDIUM{};
  const Entry* entry = nullptr;
  HRESULT found = Find(asked, &entry);
  if (FAILED(found)) return found;
  if (entry->medium.tymed != TYMED_NULL) return platform::win32::ole32::CopyMedium(entry->medium, medium);
  FORMATETC rendering = asked;
  rendering.tymed = asked.tymed & entry->format.tymed;
  if (!OnRenderData(&rendering, medium)) {
    ReleaseStgMedium(medium);
    return DV_E_FORMATETC;
  }
  return S_OK;
}

BOOL COleDataSource::OnRenderData(LPFORMATETC format, LPSTGMEDIUM medium) {
  if ((format->tymed & TYMED_HGLOBAL) != 0) {
    HGLOBAL global = nullptr;
    if (OnRenderGlobalData(format, &global) && global != nullptr) {
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = global;
      medium->pUnkForRelease = nullptr;
      return TRUE;
    }
  }
  if ((format->tymed & TYMED_ISTREAM) != 0 && RenderStream(format, medium)) return TRUE;
  return (format->tymed & TYMED_HGLOBAL) != 0 && RenderBlockThroughFile(format, medium);
}

BOOL COleDataSource::RenderStream(LPFORMATETC format, LPSTGMEDIUM medium) {
  COleStreamFile file;
  if (!file.CreateMemoryStream()) return FALSE;
  if (!OnRenderFileData(format, &file)) return FALSE;
  file.SeekToBegin();  // every reader starts at the first byte
  medium->tymed = TYMED_ISTREAM;
  medium->pstm = file.Detach();
  medium->pUnkForRelease = nullptr;
  return TRUE;
}

BOOL COleDataSource::RenderBlockThroughFile(LPFORMATETC format, LPSTGMEDIUM medium) {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, FALSE, &stream))) return FALSE;
  COleStreamFile file(stream);
  HGLOBAL block = nullptr;
  GetHGlobalFromStream(stream, &block);
  BOOL rendered = OnRenderFileData(format, &file);
  file.Close();
  if (!rendered) {
    GlobalFree(block);
    return FALSE;
  }
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  medium->pUnkForRelease = nullptr;
  return TRUE;
}

BOOL COleDataSource::OnRenderGlobalData(LPFORMATETC, HGLOBAL*) { return FALSE; }

BOOL COleDataSource::OnRenderFileData(LPFORMATETC, CFile*) { return FALSE; }

DROPEFFECT COleDataSource::DoDragDrop(DWORD effects, LPCRECT) {
  DWORD button = GetKeyState(VK_RBUTTON) < 0 && GetKeyState(VK_LBUTTON) >= 0 ? MK_RBUTTON : MK_LBUTTON;
  IDropSource* source = platform::win32::ole32::CreateStandardDropSource(button);
  if (source == nullptr) return DROPEFFECT_NONE;
  DWORD effect = DROPEFFECT_NONE;
  HRESULT result = ::DoDragDrop(dataObject_.get(), source, effects, &effect);
  source->Release();
  return result == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

void COleDataSource::SetClipboard() {
  HRESULT result = OleSetClipboard(dataObject_.get());
  // The caller still owns an object the clipboard did not take.
  if (FAILED(result)) AfxThrowOleException(result);
  InternalRelease();
}
