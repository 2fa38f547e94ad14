#include "accept_files_target.h"

#include <atomic>
#include <cstring>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "../user32/clipboard.h"
#include "../user32/drop_files.h"
#include "../user32/window.h"
#include "../user32/window_geometry.h"
#include "../user32/window_messages.h"
#include "process_channel.h"
#include "storage_medium.h"

namespace platform::win32::ole32 {
namespace {

// The shell's values (WS_EX_ACCEPTFILES and WM_DROPFILES), which the shell's header declares.
constexpr DWORD kAcceptFilesStyle = 0x00000010;
constexpr UINT kDropFilesMessage = 0x0233;

std::atomic<OtherProgramFilesDelivery> g_otherProgramDelivery{nullptr};

FORMATETC FilesFormat() { return FORMATETC{static_cast<CLIPFORMAT>(CF_HDROP), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

class AcceptFilesTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  explicit AcceptFilesTarget(HWND hwnd) : hwnd_(hwnd) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect) override {
    FORMATETC files = FilesFormat();
    hasFiles_ = pDataObj->QueryGetData(&files) == S_OK;
    *pdwEffect = Effect(*pdwEffect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* pdwEffect) override {
    *pdwEffect = Effect(*pdwEffect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD, POINTL pt, DWORD* pdwEffect) override {
    FORMATETC files = FilesFormat();
    STGMEDIUM medium{};
    DWORD effect = (*pdwEffect & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    *pdwEffect = DROPEFFECT_NONE;
    if (effect == DROPEFFECT_NONE || FAILED(pDataObj->GetData(&files, &medium))) return S_OK;
    STGMEDIUM copy{};
    HRESULT copied = medium.tymed == TYMED_HGLOBAL ? CopyMedium(medium, &copy) : DV_E_TYMED;
    ReleaseStgMedium(&medium);
    if (FAILED(copied) || GlobalSize(copy.hGlobal) < sizeof(DROPFILES)) {
      ReleaseStgMedium(&copy);
      return S_OK;
    }
    PlaceDrop(copy.hGlobal, pt);
    if (IsOtherProgramsWindow(hwnd_)) {
      std::vector<BYTE> bytes = BytesOfBlock(copy.hGlobal);
      ReleaseStgMedium(&copy);
      OtherProgramFilesDelivery deliver = g_otherProgramDelivery;
      if (deliver != nullptr && deliver(hwnd_, bytes)) *pdwEffect = DROPEFFECT_COPY;
      return S_OK;
    }
    if (!PostMessageW(hwnd_, kDropFilesMessage, reinterpret_cast<WPARAM>(copy.hGlobal), 0)) {
      ReleaseStgMedium(&copy);
      return S_OK;
    }
    *pdwEffect = DROPEFFECT_COPY;
    return S_OK;
  }

 private:
  ~AcceptFilesTarget() = default;

  DWORD Effect(DWORD allowed) const {
    bool reachable = !IsOtherProgramsWindow(hwnd_) || g_otherProgramDelivery != nullptr;
    return reachable && hasFiles_ && (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }

  // The drop's point in the window's client coordinates, and whether it was outside them.
  void PlaceDrop(HGLOBAL block, POINTL pt) const {
    POINT client{pt.x, pt.y};
    ScreenToClient(hwnd_, &client);
    RECT area{};
    GetClientRect(hwnd_, &area);
    auto* head = static_cast<DROPFILES*>(GlobalLock(block));
    head->pt = client;
    head->fNC = client.x < area.left || client.y < area.top || client.x >= area.right || client.y >= area.bottom;
    GlobalUnlock(block);
  }

  HWND hwnd_;
  bool hasFiles_ = false;
};

}  // namespace

bool AcceptsFiles(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)) & kAcceptFilesStyle) != 0;
}

IDropTarget* CreateAcceptFilesTarget(HWND hwnd) { return new AcceptFilesTarget(hwnd); }

void SetOtherProgramFilesDelivery(OtherProgramFilesDelivery deliver) { g_otherProgramDelivery = deliver; }

}  // namespace platform::win32::ole32
