#include "ole_data_object.h"

#include "../base/winerror.h"
#include "../win32/ole32/hglobal_stream.h"
#include "../win32/ole32/ole_clipboard.h"
#include "../win32/ole32/storage_medium.h"
#include "ole_stream_file.h"

namespace {

constexpr DWORD kEveryMedium =
    TYMED_HGLOBAL | TYMED_FILE | TYMED_ISTREAM | TYMED_ISTORAGE | TYMED_GDI | TYMED_MFPICT | TYMED_ENHMF;

// A stream of the receiver's own holding the bytes of `block`.
IStream* StreamWithBytesOf(HGLOBAL block) {
  SIZE_T size = GlobalSize(block);
  HGLOBAL copy = platform::win32::ole32::BlockOfBytes(GlobalLock(block), size);
  GlobalUnlock(block);
  if (copy == nullptr) return nullptr;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
    GlobalFree(copy);
    return nullptr;
  }
  return stream;
}

}  // namespace

COleDataObject::~COleDataObject() { Release(); }

void COleDataObject::Attach(LPDATAOBJECT dataObject, BOOL autoRelease) {
  Release();
  dataObject_ = dataObject;
  autoRelease_ = autoRelease;
}

LPDATAOBJECT COleDataObject::Detach() {
  EndEnumFormats();
  LPDATAOBJECT dataObject = dataObject_;
  dataObject_ = nullptr;
  return dataObject;
}

void COleDataObject::Release() {
  EndEnumFormats();
  if (dataObject_ != nullptr && autoRelease_) dataObject_->Release();
  dataObject_ = nullptr;
}

BOOL COleDataObject::AttachClipboard() {
  LPDATAOBJECT clipboard = nullptr;
  if (FAILED(OleGetClipboard(&clipboard)) || clipboard == nullptr) return FALSE;
  Attach(clipboard, TRUE);
  return TRUE;
}

LPDATAOBJECT COleDataObject::GetIDataObject(BOOL addRef) {
  if (addRef && dataObject_ != nullptr) dataObject_->AddRef();
  return dataObject_;
}

FORMATETC COleDataObject::Asked(CLIPFORMAT clipFormat, LPFORMATETC format, DWORD media) {
  FORMATETC asked{clipFormat, nullptr, DVASPECT_CONTENT, -1, media};
  if (format != nullptr) {
    asked = *format;
    asked.cfFormat = clipFormat;
  }
  return asked;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT clipFormat, LPFORMATETC format) {
  if (dataObject_ == nullptr) return FALSE;
  FORMATETC asked = Asked(clipFormat, format, kEveryMedium);
  return dataObject_->QueryGetData(&asked) == S_OK ? TRUE : FALSE;
}

BOOL COleDataObject::GetData(CLIPFORMAT clipFormat, LPSTGMEDIUM medium, LPFORMATETC format) {
  if (dataObject_ == nullptr || medium == nullptr) return FALSE;
  FORMATETC asked = Asked(clipFormat, format, kEveryMedium);
  *medium = STGMEDIUM{};
  return SUCCEEDED(dataObject_->GetData(&asked, medium)) ? TRUE : FALSE;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT clipFormat, LPFORMATETC format) {
  FORMATETC asked = Asked(clipFormat, format, TYMED_HGLOBAL);
  asked.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium{};
  if (!GetData(clipFormat, &medium, &asked)) return nullptr;
  if (medium.tymed != TYMED_HGLOBAL) {
    ReleaseStgMedium(&medium);
    return nullptr;
  }
  if (medium.pUnkForRelease == nullptr) return medium.hGlobal;
  // The block stays its owner's: the caller gets a copy of its own.
  SIZE_T size = GlobalSize(medium.hGlobal);
  HGLOBAL copy = platform::win32::ole32::BlockOfBytes(GlobalLock(medium.hGlobal), size);
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return copy;
}

CFile* COleDataObject::GetFileData(CLIPFORMAT clipFormat, LPFORMATETC format) {
  FORMATETC asked = Asked(clipFormat, format, TYMED_ISTREAM | TYMED_HGLOBAL);
  asked.tymed &= TYMED_ISTREAM | TYMED_HGLOBAL;
  STGMEDIUM medium{};
  if (asked.tymed == 0 || !GetData(clipFormat, &medium, &asked)) return nullptr;
  IStream* stream = nullptr;
  if (medium.tymed == TYMED_ISTREAM && medium.pstm != nullptr) {
    stream = medium.pstm;
    stream->AddRef();
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
  } else if (medium.tymed == TYMED_HGLOBAL) {
    stream = StreamWithBytesOf(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return stream != nullptr ? new COleStreamFile(stream) : nullptr;
}

void COleDataObject::BeginEnumFormats() {
  EndEnumFormats();
  if (dataObject_ != nullptr && FAILED(dataObject_->EnumFormatEtc(DATADIR_GET, &formats_))) formats_ = nullptr;
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC format) {
  if (formats_ == nullptr || format == nullptr) return FALSE;
  ULONG fetched = 0;
  if (formats_->Next(1, format, &fetched) != S_OK || fetched != 1) return FALSE;
  return TRUE;
}

void COleDataObject::EndEnumFormats() {
  if (formats_ != nullptr) formats_->Release();
  formats_ = nullptr;
}
