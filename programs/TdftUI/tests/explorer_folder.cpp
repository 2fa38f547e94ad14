#include "programs/TdftUI/tests/explorer_folder.h"

#include <ole2.h>

#include <future>
#include <thread>

#include "platform/win32/shell32/folder_drop_target.h"
#include "platform/win32/shell32/shell_format_ids.h"

namespace tdftui_link_test {
namespace {

constexpr UINT kCopyDataReady = WM_USER + 3;
constexpr UINT kPasteMessage = WM_APP + 1;
constexpr UINT kHandshakeMessage = WM_APP + 2;
constexpr const char16_t* kWindowClass = u"TdftUiTestExplorerFolder";

// The folder's drop target: the shell's own writing, then the drop handler, which runs once the
// drop has been answered (the dragging program waits for that answer).
class HandlerDropTarget final : public IDropTarget {
 public:
  HandlerDropTarget(const std::u16string& folder, HWND window)
      : shell_(platform::win32::shell32::CreateFolderDropTarget(folder, nullptr, nullptr)), window_(window) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDropTarget)) return E_NOINTERFACE;
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    const HRESULT result = shell_->DragEnter(data, keys, point, effect);
    lastEffect_ = effect != nullptr ? *effect : DROPEFFECT_NONE;
    return result;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    const HRESULT result = shell_->DragOver(keys, point, effect);
    lastEffect_ = effect != nullptr ? *effect : DROPEFFECT_NONE;
    return result;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return shell_->DragLeave(); }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    const HRESULT result = shell_->Drop(data, keys, point, effect);
    // Virtual files without descriptors write nothing, yet the shell took them as it offered.
    if (SUCCEEDED(result) && effect != nullptr && *effect == DROPEFFECT_NONE && OffersVirtualFiles(data))
      *effect = lastEffect_;
    if (SUCCEEDED(result)) PostMessageW(window_, kHandshakeMessage, 0, 0);
    return result;
  }

 private:
  ~HandlerDropTarget() { shell_->Release(); }

  static bool OffersVirtualFiles(IDataObject* data) {
    FORMATETC asked{platform::win32::shell32::FileDescriptorFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data != nullptr && data->QueryGetData(&asked) == S_OK;
  }

  IDropTarget* shell_;
  HWND window_;
  ULONG references_ = 1;
  DWORD lastEffect_ = DROPEFFECT_NONE;
};

// Drops the clipboard's data object on `target` as a copy, as Explorer's Paste does.
bool PasteOnto(IDropTarget* target, HWND window) {
  IDataObject* data = nullptr;
  if (FAILED(OleGetClipboard(&data)) || data == nullptr) return false;
  RECT place{};
  GetWindowRect(window, &place);
  const POINTL middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
  DWORD effect = DROPEFFECT_COPY;
  bool dropped = SUCCEEDED(target->DragEnter(data, 0, middle, &effect)) && effect != DROPEFFECT_NONE;
  if (dropped) {
    effect = DROPEFFECT_COPY;
    dropped = SUCCEEDED(target->Drop(data, 0, middle, &effect)) && effect != DROPEFFECT_NONE;
  } else {
    target->DragLeave();
  }
  data->Release();
  return dropped;
}

}  // namespace

struct ExplorerFolder::Thread {
  std::thread thread;
  IDropTarget* target = nullptr;
};

ExplorerFolder::ExplorerFolder(std::u16string folder, RECT where) : folder_(std::move(folder)), thread_(new Thread) {
  std::promise<HWND> made;
  std::future<HWND> window = made.get_future();
  thread_->thread = std::thread([this, where, &made] {
    OleInitialize(nullptr);
    WNDCLASSW kind{};
    kind.lpfnWndProc = &ExplorerFolder::WindowProcedure;
    kind.lpszClassName = kWindowClass;
    kind.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&kind);
    HWND shown = CreateWindowExW(0, kWindowClass, folder_.c_str(), WS_POPUP | WS_VISIBLE, where.left, where.top,
                                       where.right - where.left, where.bottom - where.top, nullptr, nullptr, nullptr,
                                       this);
    if (shown != nullptr) {
      thread_->target = new HandlerDropTarget(folder_, shown);
      RegisterDragDrop(shown, thread_->target);
    }
    made.set_value(shown);
    MSG message;
    while (shown != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    if (thread_->target != nullptr) thread_->target->Release();
    OleUninitialize();
  });
  window_ = window.get();
}

ExplorerFolder::~ExplorerFolder() {
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_->thread.join();
}

POINT ExplorerFolder::Middle() const {
  RECT place{};
  GetWindowRect(window_, &place);
  return POINT{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
}

bool ExplorerFolder::Paste() { return SendMessageW(window_, kPasteMessage, 0, 0) != 0; }

void ExplorerFolder::Handshake() {
  HWND program = FindWindowW(nullptr, u"KVT-TDFT");
  if (program == nullptr) return;
  COPYDATASTRUCT folder{0, static_cast<DWORD>(folder_.size() * sizeof(char16_t)), folder_.data()};
  SendMessageW(program, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&folder));
  PostMessageW(program, kCopyDataReady, 0, 0);
  ++handshakes_;
}

LRESULT CALLBACK ExplorerFolder::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  auto* self = reinterpret_cast<ExplorerFolder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kPasteMessage:
      return self != nullptr && PasteOnto(self->thread_->target, window) ? 1 : 0;
    case kHandshakeMessage:
      if (self != nullptr) self->Handshake();
      return 0;
    case WM_CLOSE:
      RevokeDragDrop(window);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace tdftui_link_test
