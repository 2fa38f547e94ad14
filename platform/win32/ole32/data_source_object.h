// The base of a data object that only hands data out (the clipboard's view of its content, a
// data object of another program): GetDataHere and SetData answer E_NOTIMPL, advises
// OLE_E_ADVISENOTSUPPORTED, and every format is its own canonical one.
#pragma once

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "data_object.h"

namespace platform::win32::ole32 {

class DataSourceObject : public ComObject<IDataObject, IID_IDataObject> {
 public:
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (in == nullptr || out == nullptr) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 protected:
  ~DataSourceObject() override = default;
};

}  // namespace platform::win32::ole32
