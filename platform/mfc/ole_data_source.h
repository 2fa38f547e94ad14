// COleDataSource: the data a program offers for the clipboard or a drag, as an OLE data object.
//
// Each format is either cached (CacheGlobalData, CacheData: the source keeps the medium and hands
// copies) or rendered when asked (DelayRenderData, DelayRenderFileData): a request for a delayed
// format calls OnRenderData, which by default asks OnRenderGlobalData for an HGLOBAL and
// OnRenderFileData, with a COleStreamFile to write into, for a stream (and for an HGLOBAL that
// OnRenderGlobalData did not make). A program derives from the class and overrides those. A format
// offered for index -1 answers every index; the renderer is told the index that was asked
// (lindex of the FORMATETC), as "FileContents" needs. A later offer of the same format, aspect
// and index replaces the earlier one.
//
// Lifetime: the object is counted, starting at one reference, its owner's. DoDragDrop offers it
// for the length of the drag and the object stays its owner's. SetClipboard gives the owner's
// reference to the clipboard: the object must then have been made with new, and it deletes
// itself (OnFinalRelease) once the clipboard lets it go; when the clipboard cannot take it,
// SetClipboard throws a COleException* and the object stays the caller's.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "../win32/ole32/data_object.h"
#include "../win32/ole32/drag_drop.h"
#include "cmd_target.h"
#include "file.h"

typedef DWORD DROPEFFECT;

class COleDataSource : public CCmdTarget {
  DECLARE_DYNAMIC(COleDataSource)

 public:
  COleDataSource();
  ~COleDataSource() override;
  COleDataSource(const COleDataSource&) = delete;
  COleDataSource& operator=(const COleDataSource&) = delete;

  // The source keeps `global` (it frees it); `format` null means aspect content, index -1.
  void CacheGlobalData(CLIPFORMAT clipFormat, HGLOBAL global, LPFORMATETC format = nullptr);
  // The source keeps the medium (it releases it).
  void CacheData(CLIPFORMAT clipFormat, LPSTGMEDIUM medium, LPFORMATETC format = nullptr);
  // Rendered on request; `format` null means an HGLOBAL of aspect content, index -1.
  void DelayRenderData(CLIPFORMAT clipFormat, LPFORMATETC format = nullptr);
  // As DelayRenderData, offered as a stream or an HGLOBAL when `format` is null.
  void DelayRenderFileData(CLIPFORMAT clipFormat, LPFORMATETC format = nullptr);
  // Forgets every format (releasing the cached media).
  void Empty();

  // Drags the data with the mouse button that is down; the effect of the drop, or DROPEFFECT_NONE
  // when the drag was cancelled or nothing took it. The drag starts at once (startRect is kept for
  // the callers' signature).
  DROPEFFECT DoDragDrop(DWORD effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                        LPCRECT startRect = nullptr);
  // Puts the data on the clipboard, which takes over the object (see above).
  void SetClipboard();

  // The data object, with a new reference when `addRef`.
  LPDATAOBJECT GetDataObject(BOOL addRef = FALSE);
  DWORD InternalAddRef() { return ++references_; }
  DWORD InternalRelease();

  // Fills `medium` for a delayed format; `format->tymed` holds the media that may be made.
  virtual BOOL OnRenderData(LPFORMATETC format, LPSTGMEDIUM medium);
  virtual BOOL OnRenderGlobalData(LPFORMATETC format, HGLOBAL* global);
  virtual BOOL OnRenderFileData(LPFORMATETC format, CFile* file);

 protected:
  // The last reference went: the object deletes itself.
  virtual void OnFinalRelease();

 private:
  class DataObject;
  friend class DataObject;
  struct Entry {
    FORMATETC format{};
    STGMEDIUM medium{};  // TYMED_NULL while the format is delayed
  };

  static FORMATETC FormatOf(CLIPFORMAT clipFormat, LPFORMATETC format, DWORD defaultMedia);
  void Keep(Entry entry);
  HRESULT Find(const FORMATETC& asked, const Entry** found) const;
  HRESULT GetData(const FORMATETC& asked, STGMEDIUM* medium);
  BOOL RenderStream(LPFORMATETC format, LPSTGMEDIUM medium);
  BOOL RenderBlockThroughFile(LPFORMATETC format, LPSTGMEDIUM medium);

  std::atomic<DWORD> references_{1};
  std::vector<Entry> entries_;
  std::unique_ptr<DataObject> dataObject_;
};
