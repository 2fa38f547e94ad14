#include "ole_clipboard.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "../user32/clipboard.h"
#include "../user32/window_properties.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_messages.h"
#include "data_source_object.h"
#include "format_enumerator.h"
#include "hglobal_stream.h"
#include "ole_initialize.h"
#include "process_channel.h"
#include "remote_data_object.h"
#include "storage_medium.h"

namespace platform::win32::ole32 {
namespace {

constexpr const WCHAR* kOwnerClass = u"OleClipboardOwner";
// The owner window's properties while its object is on the clipboard: the channel window that
// serves the object to other programs, and the key it is lent under.
constexpr const WCHAR* kChannelProperty = u"OleClipboardChannel";
constexpr const WCHAR* kLoanProperty = u"OleClipboardObject";

// The program's object on the clipboard, and the window that owns the clipboard for it.
struct ClipboardSource {
  std::mutex lock;
  IDataObject* object = nullptr;
  HWND owner = nullptr;
  std::vector<CLIPFORMAT> formats;
  uint64_t loan = 0;  // the object lent to other programs
};

ClipboardSource& TheSource() {
  static ClipboardSource* source = new ClipboardSource();
  return *source;
}

thread_local HWND t_ownerWindow = nullptr;

// The object on the clipboard with a reference, while this program's window still owns it.
IDataObject* CurrentSource() {
  ClipboardSource& source = TheSource();
  std::lock_guard<std::mutex> guard(source.lock);
  if (source.object == nullptr || GetClipboardOwner() != source.owner) return nullptr;
  source.object->AddRef();
  return source.object;
}

// The object another program's window put on the clipboard, reached in that program; null when
// the clipboard's owner is no such window.
IDataObject* OtherProgramsSource() {
  HWND owner = GetClipboardOwner();
  if (owner == nullptr || !IsOtherProgramsWindow(owner)) return nullptr;
  HWND channel = static_cast<HWND>(GetPropW(owner, kChannelProperty));
  uint64_t loan = reinterpret_cast<uint64_t>(GetPropW(owner, kLoanProperty));
  if (channel == nullptr || loan == 0) return nullptr;
  return ConnectRemoteDataObject(channel, loan, false);
}

// The object the clipboard's content came from, in this program or another; null when there is
// none (any more).
IDataObject* SourceObject() {
  IDataObject* object = CurrentSource();
  return object != nullptr ? object : OtherProgramsSource();
}

// Lends the object to other programs from the owner's thread, and shows them where it is. The
// clipboard's own reference keeps it while it is lent (LetSourceGo revokes the loan first).
uint64_t LendToOtherPrograms(HWND owner, IDataObject* object) {
  uint64_t loan = LendDataObject(object, true);
  if (loan == 0) return 0;
  SetPropW(owner, kChannelProperty, static_cast<HANDLE>(ThreadChannelWindow()));
  SetPropW(owner, kLoanProperty, reinterpret_cast<HANDLE>(loan));
  return loan;
}

// Takes the object off the program's books (the clipboard's content is left as it is).
void LetSourceGo(HWND owner) {
  IDataObject* object = nullptr;
  uint64_t loan = 0;
  {
    ClipboardSource& source = TheSource();
    std::lock_guard<std::mutex> guard(source.lock);
    if (source.owner != owner || source.object == nullptr) return;
    object = source.object;
    loan = source.loan;
    source.object = nullptr;
    source.formats.clear();
    source.loan = 0;
  }
  RemovePropW(owner, kChannelProperty);
  RemovePropW(owner, kLoanProperty);
  RevokeDataObject(loan);
  object->Release();
}

// The object's data for `format` as a block the clipboard can own; null when it has none.
HGLOBAL RenderAsBlock(IDataObject* object, CLIPFORMAT format) {
  FORMATETC asked{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};
  STGMEDIUM medium{};
  if (FAILED(object->GetData(&asked, &medium))) return nullptr;
  HGLOBAL block = nullptr;
  if (medium.tymed == TYMED_HGLOBAL) {
    STGMEDIUM copy{};
    if (SUCCEEDED(CopyMedium(medium, &copy))) block = copy.hGlobal;
  } else if (medium.tymed == TYMED_ISTREAM) {
    std::vector<BYTE> bytes = BytesOfStream(medium.pstm);
    block = BlockOfBytes(bytes.data(), bytes.size());
  }
  ReleaseStgMedium(&medium);
  return block;
}

void RenderInto(IDataObject* object, CLIPFORMAT format) {
  HGLOBAL block = RenderAsBlock(object, format);
  if (block != nullptr && SetClipboardData(format, block) == nullptr) GlobalFree(block);
}

// Renders every format still owed; the clipboard is open for `owner`.
void RenderAll(HWND owner) {
  IDataObject* object = nullptr;
  std::vector<CLIPFORMAT> formats;
  {
    ClipboardSource& source = TheSource();
    std::lock_guard<std::mutex> guard(source.lock);
    if (source.owner != owner || source.object == nullptr) return;
    object = source.object;
    object->AddRef();
    formats = source.formats;
  }
  for (CLIPFORMAT format : formats) RenderInto(object, format);
  object->Release();
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_RENDERFORMAT:
      if (IDataObject* object = CurrentSource()) {
        RenderInto(object, static_cast<CLIPFORMAT>(wParam));
        object->Release();
      }
      return 0;
    case WM_RENDERALLFORMATS:
      if (OpenClipboard(hwnd)) {
        if (GetClipboardOwner() == hwnd) RenderAll(hwnd);
        CloseClipboard();
      }
      LetSourceGo(hwnd);
      return 0;
    case WM_DESTROYCLIPBOARD:
      LetSourceGo(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

HWND ThreadOwnerWindow() {
  if (t_ownerWindow != nullptr && IsWindow(t_ownerWindow)) return t_ownerWindow;
  WNDCLASSW wc{};
  wc.lpfnWndProc = OwnerProc;
  wc.lpszClassName = kOwnerClass;
  RegisterClassW(&wc);  // 0 once it exists
  t_ownerWindow = CreateWindowExW(0, kOwnerClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return t_ownerWindow;
}

// The clipboard formats `object` offers in a global block or a stream, each once.
std::vector<CLIPFORMAT> OfferedFormats(IDataObject* object) {
  std::vector<CLIPFORMAT> formats;
  IEnumFORMATETC* listed = nullptr;
  if (FAILED(object->EnumFormatEtc(DATADIR_GET, &listed)) || listed == nullptr) return formats;
  FORMATETC format{};
  ULONG fetched = 0;
  while (listed->Next(1, &format, &fetched) == S_OK && fetched == 1) {
    if ((format.tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)) == 0) continue;
    bool seen = false;
    for (CLIPFORMAT known : formats) seen |= known == format.cfFormat;
    if (!seen) formats.push_back(format.cfFormat);
  }
  listed->Release();
  return formats;
}

// A data object over the clipboard's content (see the header).
class ClipboardView final : public DataSourceObject {
 public:
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override {
    if (pformatetcIn == nullptr || pmedium == nullptr) return E_INVALIDARG;
    if (IDataObject* object = SourceObject()) {
      HRESULT result = object->GetData(pformatetcIn, pmedium);
      object->Release();
      if (result != RPC_E_DISCONNECTED) return result;
    }
    *pmedium = STGMEDIUM{};
    if (pformatetcIn->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (pformatetcIn->lindex != -1) return DV_E_LINDEX;
    if ((pformatetcIn->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)) == 0) return DV_E_TYMED;
    HGLOBAL block = nullptr;
    if (!OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
    if (HANDLE held = GetClipboardData(pformatetcIn->cfFormat)) {
      STGMEDIUM source{};
      source.tymed = TYMED_HGLOBAL;
      source.hGlobal = held;
      STGMEDIUM copy{};
      if (SUCCEEDED(CopyMedium(source, &copy))) block = copy.hGlobal;
    }
    CloseClipboard();
    if (block == nullptr) return DV_E_FORMATETC;
    if ((pformatetcIn->tymed & TYMED_HGLOBAL) != 0) {
      pmedium->tymed = TYMED_HGLOBAL;
      pmedium->hGlobal = block;
      return S_OK;
    }
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &pmedium->pstm))) {
      GlobalFree(block);
      return E_OUTOFMEMORY;
    }
    pmedium->tymed = TYMED_ISTREAM;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pformatetc) override {
    if (pformatetc == nullptr) return E_INVALIDARG;
    if (IDataObject* object = SourceObject()) {
      HRESULT result = object->QueryGetData(pformatetc);
      object->Release();
      if (result != RPC_E_DISCONNECTED) return result;
    }
    if (pformatetc->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (pformatetc->lindex != -1) return DV_E_LINDEX;
    if ((pformatetc->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)) == 0) return DV_E_TYMED;
    return IsClipboardFormatAvailable(pformatetc->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override {
    if (ppenumFormatEtc == nullptr) return E_INVALIDARG;
    *ppenumFormatEtc = nullptr;
    if (dwDirection != DATADIR_GET) return E_NOTIMPL;
    if (IDataObject* object = SourceObject()) {
      HRESULT result = object->EnumFormatEtc(dwDirection, ppenumFormatEtc);
      object->Release();
      if (result != RPC_E_DISCONNECTED) return result;
    }
    std::vector<FORMATETC> formats;
    if (!OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
      formats.push_back(FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    }
    CloseClipboard();
    return CreateFormatEnumerator(formats, ppenumFormatEtc);
  }

 private:
  ~ClipboardView() = default;
};

}  // namespace

void ReleaseThreadClipboard() {
  HWND owner = t_ownerWindow;
  if (owner == nullptr) return;
  bool ours = false;
  {
    ClipboardSource& source = TheSource();
    std::lock_guard<std::mutex> guard(source.lock);
    ours = source.owner == owner && source.object != nullptr;
  }
  if (ours) OleFlushClipboard();
  t_ownerWindow = nullptr;
  DestroyWindow(owner);
}

}  // namespace platform::win32::ole32

using namespace platform::win32::ole32;

extern "C" HRESULT WINAPI OleSetClipboard(LPDATAOBJECT pDataObj) {
  if (!OleInitializedOnThisThread()) return CO_E_NOTINITIALIZED;
  HWND owner = ThreadOwnerWindow();
  if (owner == nullptr) return E_OUTOFMEMORY;
  if (!OpenClipboard(owner)) return CLIPBRD_E_CANT_OPEN;
  // Emptying tells the previous owner (this program's window included) to let its object go.
  if (!EmptyClipboard()) {
    CloseClipboard();
    return CLIPBRD_E_CANT_EMPTY;
  }
  if (pDataObj != nullptr) {
    std::vector<CLIPFORMAT> formats = OfferedFormats(pDataObj);
    pDataObj->AddRef();
    uint64_t loan = LendToOtherPrograms(owner, pDataObj);
    {
      ClipboardSource& source = TheSource();
      std::lock_guard<std::mutex> guard(source.lock);
      source.object = pDataObj;
      source.owner = owner;
      source.formats = formats;
      source.loan = loan;
    }
    for (CLIPFORMAT format : formats) SetClipboardData(format, nullptr);
  }
  return CloseClipboard() ? S_OK : CLIPBRD_E_CANT_CLOSE;
}

extern "C" HRESULT WINAPI OleGetClipboard(LPDATAOBJECT* ppDataObj) {
  if (ppDataObj == nullptr) return E_INVALIDARG;
  *ppDataObj = new (std::nothrow) ClipboardView();
  return *ppDataObj != nullptr ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT WINAPI OleFlushClipboard() {
  HWND owner = nullptr;
  {
    ClipboardSource& source = TheSource();
    std::lock_guard<std::mutex> guard(source.lock);
    if (source.object == nullptr) return S_OK;
    owner = source.owner;
  }
  if (!OpenClipboard(owner)) return CLIPBRD_E_CANT_OPEN;
  if (GetClipboardOwner() == owner) RenderAll(owner);
  LetSourceGo(owner);
  return CloseClipboard() ? S_OK : CLIPBRD_E_CANT_CLOSE;
}

extern "C" HRESULT WINAPI OleIsCurrentClipboard(LPDATAOBJECT pDataObj) {
  if (pDataObj == nullptr) return S_FALSE;
  IDataObject* current = CurrentSource();
  if (current == nullptr) return S_FALSE;
  bool same = current == pDataObj;
  current->Release();
  return same ? S_OK : S_FALSE;
}
