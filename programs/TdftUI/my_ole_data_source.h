// CMyOleDataSource: the OLE data object that offers the selected remote items (a drag out of the
// remote list, the Copy command, the peer's file list) to Explorer as virtual files:
// "FileGroupDescriptorW" cached, "FileContents" rendered as a stream on request. While an offer
// is pending its copy job delivers the items and a rendering writes nothing; with none pending
// (the job has ended while the data object is still on the clipboard) the requested item is
// streamed from the peer through the library's streaming copy, until it ends or the link goes.
#pragma once

#include <afxole.h>

#include <vector>

#include "remote_entries.h"
#include "tdft_api.h"

// What a rendering needs of the program's main window.
class IRemoteItemsOwner {
 public:
  // An offer of remote items is pending: its copy job delivers them.
  virtual bool IsCopyOutPending() = 0;
  // The master connection with a reference of the caller's, or null.
  virtual ITdftMasterConnection* AcquireMaster() = 0;
  // Manual-reset, set while the link is down.
  virtual HANDLE LinkLostEvent() = 0;

 protected:
  ~IRemoteItemsOwner() = default;
};

class CMyOleDataSource : public COleDataSource {
  DECLARE_DYNAMIC(CMyOleDataSource)

 public:
  explicit CMyOleDataSource(IRemoteItemsOwner* owner);
  ~CMyOleDataSource() override;

  // Forgets the formats and the items.
  void EmptyItems();
  // Every data source of `owner` forgets it: a source can outlive its window on the clipboard,
  // which renders what is left when the program's OLE ends, after the window has gone.
  static void ForgetOwner(IRemoteItemsOwner* owner);
  // Caches `descriptors` (a FILEGROUPDESCRIPTORW it then owns; null: an empty one) and offers
  // "FileContents" as a delayed stream.
  void Offer(HGLOBAL descriptors);

  BOOL OnRenderData(LPFORMATETC format, LPSTGMEDIUM medium) override;
  BOOL OnRenderFileData(LPFORMATETC format, CFile* file) override;

  std::vector<CString> m_names;
  std::vector<tVQFT_FileObject> m_items;     // in job order, each folder followed by its contents
  std::vector<tVQFT_FileObject> m_topItems;  // the selected ones
  CString m_strBaseFolder;
  HANDLE m_hRenderEvent = nullptr;

 private:
  BOOL StreamItem(IRemoteItemsOwner* owner, const tVQFT_FileObject& item, CFile* file);
  IRemoteItemsOwner* Owner() const;

  IRemoteItemsOwner* m_pOwner;
};

// The registered formats of an offer.
CLIPFORMAT FileGroupDescriptorFormat();
CLIPFORMAT FileContentsFormat();
