#include "my_ole_data_source.h"

#include <shlobj.h>

#include <mutex>
#include <set>

#include "copy_wait.h"
#include "debug_trace.h"
#include "tdft_copy_session.h"

namespace {

constexpr ULONG kCopyOptions = 3;  // overwrite | force
constexpr ULONG kFolderOrDevice = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;

// What a streamed rendering writes into and how it ended.
struct StreamTarget {
  CFile* file;
  HANDLE ended;
  bool complete = false;
  bool writeFailed = false;
};

void Write(StreamTarget* target, const void* data, ULONG size) {
  if (data == nullptr || size == 0 || target->writeFailed) return;
  try {
    target->file->Write(data, size);
  } catch (CFileException* error) {
    error->Delete();
    target->writeFailed = true;
  }
}

void StreamCallback(void* userValue, ITdftStreamingSession*, ULONG event, ULONGLONG, const void* data1, ULONG size1,
                    const void* data2, ULONG size2) {
  auto* target = static_cast<StreamTarget*>(userValue);
  if (event == TDFT_STREAM_DATA) {
    Write(target, data1, size1);
    Write(target, data2, size2);
  } else if (event == TDFT_STREAM_COMPLETE || event == TDFT_STREAM_FAILED) {
    target->complete = event == TDFT_STREAM_COMPLETE;
    SetEvent(target->ended);
  }
}

CString FieldText(const WCHAR* field) { return BoundedText(field, kRemotePathChars); }

// The live data sources, so that a window going away can leave all of its own.
std::mutex& SourcesLock() {
  static std::mutex lock;
  return lock;
}
std::set<CMyOleDataSource*>& LiveSources() {
  static std::set<CMyOleDataSource*> sources;
  return sources;
}

HGLOBAL EmptyDescriptorBlock() { return GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, FileGroupDescriptorSize(0)); }

}  // namespace

IMPLEMENT_DYNAMIC(CMyOleDataSource, COleDataSource)

CLIPFORMAT FileGroupDescriptorFormat() {
  static const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW));
  return format;
}

CLIPFORMAT FileContentsFormat() {
  static const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS));
  return format;
}

CMyOleDataSource::CMyOleDataSource(IRemoteItemsOwner* owner) : m_pOwner(owner) {
  m_hRenderEvent = CreateEventW(nullptr, TRUE, TRUE, u"MY_EVENT_FILE");
  std::lock_guard<std::mutex> hold(SourcesLock());
  LiveSources().insert(this);
}

CMyOleDataSource::~CMyOleDataSource() {
  {
    std::lock_guard<std::mutex> hold(SourcesLock());
    LiveSources().erase(this);
  }
  if (m_hRenderEvent != nullptr) CloseHandle(m_hRenderEvent);
}

void CMyOleDataSource::ForgetOwner(IRemoteItemsOwner* owner) {
  std::lock_guard<std::mutex> hold(SourcesLock());
  for (CMyOleDataSource* source : LiveSources()) {
    if (source->m_pOwner == owner) source->m_pOwner = nullptr;
  }
}

IRemoteItemsOwner* CMyOleDataSource::Owner() const {
  std::lock_guard<std::mutex> hold(SourcesLock());
  return m_pOwner;
}

void CMyOleDataSource::EmptyItems() {
  Empty();
  m_names.clear();
  m_items.clear();
  m_topItems.clear();
}

void CMyOleDataSource::Offer(HGLOBAL descriptors) {
  if (descriptors == nullptr) descriptors = EmptyDescriptorBlock();
  if (descriptors != nullptr) CacheGlobalData(FileGroupDescriptorFormat(), descriptors);
  FORMATETC contents{FileContentsFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
  DelayRenderFileData(FileContentsFormat(), &contents);
}

BOOL CMyOleDataSource::OnRenderData(LPFORMATETC format, LPSTGMEDIUM medium) {
  if ((format->tymed & TYMED_ISTREAM) == 0) return COleDataSource::OnRenderData(format, medium);
  // Only the stream is made: an HGLOBAL would hold a whole file in memory.
  const DWORD asked = format->tymed;
  format->tymed = TYMED_ISTREAM;
  const BOOL rendered = COleDataSource::OnRenderData(format, medium);
  format->tymed = asked;
  return rendered;
}

BOOL CMyOleDataSource::OnRenderFileData(LPFORMATETC format, CFile* file) {
  if (format == nullptr || format->cfFormat != FileContentsFormat()) return FALSE;
  IRemoteItemsOwner* owner = Owner();
  if (owner == nullptr) return FALSE;
  if (owner->IsCopyOutPending()) return TRUE;  // the copy job delivers the items
  if (format->lindex < 0 || static_cast<size_t>(format->lindex) >= m_items.size()) return FALSE;
  return StreamItem(owner, m_items[static_cast<size_t>(format->lindex)], file);
}

BOOL CMyOleDataSource::StreamItem(IRemoteItemsOwner* owner, const tVQFT_FileObject& item, CFile* file) {
  if ((item.attributes & kFolderOrDevice) != 0 || m_hRenderEvent == nullptr) return FALSE;
  const CString remote = FieldText(item.baseFolder) + FieldText(item.relativePath);
  if (remote.GetLength() > 259) return FALSE;
  ITdftMasterConnection* master = owner->AcquireMaster();
  if (master == nullptr) return FALSE;
  ITdftSession* session = nullptr;
  HRESULT result = master->CreateCopyFromSession(&session, remote, nullptr, kCopyOptions);
  master->Release();
  if (FAILED(result) || session == nullptr) return FALSE;
  ITdftStreamingSession* streaming = nullptr;
  if (FAILED(session->QueryInterface(IID_ITdftStreamingSession, reinterpret_cast<void**>(&streaming))) ||
      streaming == nullptr) {
    session->Release();
    return FALSE;
  }
  ResetEvent(m_hRenderEvent);
  StreamTarget target{file, m_hRenderEvent};
  // The render record stays for the program's length: the session-end handling may read it after
  // this rendering is over. Only the stream's end sets the render event.
  static CopyWaitContext record;
  record = CopyWaitContext{kCopyContextRender, nullptr, nullptr, owner->LinkLostEvent()};
  streaming->SetCallback(&StreamCallback, &target);
  session->SetContext(&record);
  BOOL rendered = FALSE;
  if (SUCCEEDED(session->Invoke())) {
    HANDLE events[2] = {m_hRenderEvent, record.linkLost};
    const DWORD count = record.linkLost != nullptr ? 2 : 1;
    const DWORD woken = WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0) session->Cancel();
    rendered = woken == WAIT_OBJECT_0 && target.complete && !target.writeFailed;
  }
  TraceDebug("pPrivateData->Command == 313\n");
  // No data is written once the callback is gone.
  streaming->SetCallback(nullptr, nullptr);
  streaming->Release();
  session->Release();
  return rendered;
}
