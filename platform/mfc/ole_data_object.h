// COleDataObject: a program's view of data offered by another (a drop, the clipboard): an OLE
// data object it attaches to and asks for formats.
//
// Attach takes a data object (released at Release or destruction when autoRelease);
// AttachClipboard takes the one over the clipboard's content. IsDataAvailable asks whether a
// format is there (in any medium unless `format` says otherwise); GetGlobalData answers a new
// HGLOBAL that the caller frees with GlobalFree, GetFileData a new CFile (a COleStreamFile over
// the data, read from its start) that the caller deletes; both null when the format cannot be
// had. BeginEnumFormats and GetNextFormat list the formats offered.
#pragma once

#include "../win32/ole32/data_object.h"
#include "file.h"

class COleDataObject {
 public:
  COleDataObject() = default;
  ~COleDataObject();
  COleDataObject(const COleDataObject&) = delete;
  COleDataObject& operator=(const COleDataObject&) = delete;

  void Attach(LPDATAOBJECT dataObject, BOOL autoRelease = TRUE);
  LPDATAOBJECT Detach();
  void Release();
  BOOL AttachClipboard();
  // The attached object, with a new reference when `addRef`.
  LPDATAOBJECT GetIDataObject(BOOL addRef);

  BOOL IsDataAvailable(CLIPFORMAT clipFormat, LPFORMATETC format = nullptr);
  BOOL GetData(CLIPFORMAT clipFormat, LPSTGMEDIUM medium, LPFORMATETC format = nullptr);
  HGLOBAL GetGlobalData(CLIPFORMAT clipFormat, LPFORMATETC format = nullptr);
  CFile* GetFileData(CLIPFORMAT clipFormat, LPFORMATETC format = nullptr);

  void BeginEnumFormats();
  // The next format offered; FALSE after the last.
  BOOL GetNextFormat(LPFORMATETC format);

 private:
  static FORMATETC Asked(CLIPFORMAT clipFormat, LPFORMATETC format, DWORD media);
  void EndEnumFormats();

  LPDATAOBJECT dataObject_ = nullptr;
  BOOL autoRelease_ = FALSE;
  IEnumFORMATETC* formats_ = nullptr;
};
