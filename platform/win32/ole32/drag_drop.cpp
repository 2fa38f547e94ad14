#include "drag_drop.h"

#include <atomic>

#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "../user32/cursors.h"
#include "../user32/input_types.h"
#include "../user32/keyboard_input.h"
#include "../user32/mouse_input.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_messages.h"
#include "drop_targets.h"

namespace {

using platform::win32::ole32::DropTargetFor;

constexpr const WCHAR* kTrackerClass = u"OleDragTracker";

// One drag in the program at a time.
std::atomic<bool> g_dragging{false};

class DragSession;
thread_local DragSession* t_session = nullptr;

DWORD KeyStateNow() {
  DWORD keys = 0;
  if (GetKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
  if (GetKeyState(VK_MENU) < 0) keys |= MK_ALT;
  return keys;
}

bool IsDragInput(UINT message) {
  return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_KEYFIRST && message <= WM_KEYLAST);
}

bool IsEscapePress(const MSG& msg) {
  return (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_ESCAPE;
}

class DragSession {
 public:
  DragSession(IDataObject* data, IDropSource* source, DWORD allowed) : data_(data), source_(source), allowed_(allowed) {}
  ~DragSession() {
    if (target_ != nullptr) target_->Release();
  }
  DragSession(const DragSession&) = delete;
  DragSession& operator=(const DragSession&) = delete;

  HRESULT Run(DWORD* effect) {
    HWND tracker = MakeTracker();
    if (tracker == nullptr) return E_OUTOFMEMORY;
    t_session = this;
    SetCapture(tracker);
    GetCursorPos(&point_);
    HRESULT result = Step(false, KeyStateNow());
    while (result == S_OK) result = NextInput();
    t_session = nullptr;
    if (GetCapture() == tracker) ReleaseCapture();
    DestroyWindow(tracker);
    *effect = result == DRAGDROP_S_DROP ? dropped_ : DROPEFFECT_NONE;
    return result;
  }

  void CaptureLost() { captureLost_ = true; }

 private:
  static LRESULT CALLBACK TrackerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CAPTURECHANGED && t_session != nullptr && reinterpret_cast<HWND>(lParam) != hwnd) {
      t_session->CaptureLost();
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  static HWND MakeTracker() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TrackerProc;
    wc.lpszClassName = kTrackerClass;
    RegisterClassW(&wc);  // 0 once it exists
    return CreateWindowExW(0, kTrackerClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }

  // Waits for the thread's next message; S_OK while the drag goes on, else how it ended.
  HRESULT NextInput() {
    MSG msg{};
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<INT>(msg.wParam));
      return Cancel(DRAGDROP_S_CANCEL);
    }
    if (got < 0 || captureLost_) return Cancel(DRAGDROP_S_CANCEL);
    if (!IsDragInput(msg.message)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      return captureLost_ ? Cancel(DRAGDROP_S_CANCEL) : S_OK;
    }
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) point_ = msg.pt;
    return Step(IsEscapePress(msg), KeyStateNow());
  }

  // Asks the source whether to go on, and follows its answer.
  HRESULT Step(bool escape, DWORD keys) {
    keys_ = keys;
    HRESULT answer = source_->QueryContinueDrag(escape ? TRUE : FALSE, keys);
    if (answer == S_OK) {
      Follow();
      return S_OK;
    }
    if (answer == DRAGDROP_S_DROP) return DropHere();
    return Cancel(answer == DRAGDROP_S_CANCEL ? DRAGDROP_S_CANCEL : answer);
  }

  POINTL Point() const { return POINTL{point_.x, point_.y}; }

  // Tells the target under the pointer, and the source what the target would do.
  void Follow() {
    followedAt_ = point_;
    HWND window = nullptr;
    IDropTarget* under = DropTargetFor(WindowFromPoint(point_), &window);
    DWORD effect = allowed_;
    if (window != targetWindow_) {
      Leave();
      target_ = under;
      targetWindow_ = window;
      if (target_ != nullptr && FAILED(target_->DragEnter(data_, keys_, Point(), &effect))) effect = DROPEFFECT_NONE;
    } else {
      if (under != nullptr) under->Release();
      if (target_ != nullptr && FAILED(target_->DragOver(keys_, Point(), &effect))) effect = DROPEFFECT_NONE;
    }
    if (target_ == nullptr) effect = DROPEFFECT_NONE;
    effect_ = effect & (allowed_ | DROPEFFECT_SCROLL);
    if (source_->GiveFeedback(effect_) == DRAGDROP_S_USEDEFAULTCURSORS) {
      SetCursor(LoadCursorW(nullptr, (effect_ & ~DROPEFFECT_SCROLL) == DROPEFFECT_NONE ? IDC_NO : IDC_ARROW));
    }
  }

  void Leave() {
    if (target_ == nullptr) return;
    target_->DragLeave();
    target_->Release();
    target_ = nullptr;
    targetWindow_ = nullptr;
  }

  HRESULT DropHere() {
    // A move and the release may come together: the drop is where the release was, so the
    // target there is asked first.
    if (point_.x != followedAt_.x || point_.y != followedAt_.y || target_ == nullptr) Follow();
    if (target_ == nullptr || (effect_ & ~DROPEFFECT_SCROLL) == DROPEFFECT_NONE) return Cancel(DRAGDROP_S_CANCEL);
    DWORD effect = effect_ & ~DROPEFFECT_SCROLL;
    HRESULT dropped = target_->Drop(data_, keys_, Point(), &effect);
    target_->Release();
    target_ = nullptr;
    targetWindow_ = nullptr;
    if (FAILED(dropped)) return dropped;
    dropped_ = effect & allowed_;
    return DRAGDROP_S_DROP;
  }

  HRESULT Cancel(HRESULT result) {
    Leave();
    return result;
  }

  IDataObject* data_;
  IDropSource* source_;
  DWORD allowed_;
  POINT point_{};
  POINT followedAt_{};
  DWORD keys_ = 0;
  IDropTarget* target_ = nullptr;
  HWND targetWindow_ = nullptr;
  DWORD effect_ = DROPEFFECT_NONE;
  DWORD dropped_ = DROPEFFECT_NONE;
  bool captureLost_ = false;
};

}  // namespace

extern "C" HRESULT WINAPI DoDragDrop(LPDATAOBJECT pDataObj, LPDROPSOURCE pDropSource, DWORD dwOKEffects, LPDWORD pdwEffect) {
  if (pDataObj == nullptr || pDropSource == nullptr || pdwEffect == nullptr) return E_INVALIDARG;
  *pdwEffect = DROPEFFECT_NONE;
  if ((dwOKEffects & ~DROPEFFECT_SCROLL) == DROPEFFECT_NONE) return DRAGDROP_S_CANCEL;
  bool idle = false;
  if (!g_dragging.compare_exchange_strong(idle, true)) return DRAGDROP_E_CONCURRENT_DRAG_ATTEMPTED;
  pDataObj->AddRef();
  pDropSource->AddRef();
  HRESULT result;
  {
    DragSession session(pDataObj, pDropSource, dwOKEffects);
    result = session.Run(pdwEffect);
  }
  pDropSource->Release();
  pDataObj->Release();
  g_dragging = false;
  return result;
}
