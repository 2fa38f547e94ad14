// What the OLE drag tests share: a window on a thread of its own that starts a drag when the
// left button is pressed in it, a drop target that records what it is told, and the user's hands
// held down between steps (a key held through a drag, a press without its release).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/winerror.h"
#include "platform/win32/ole32/drag_drop.h"
#include "platform/win32/ole32/ole_initialize.h"
#include "platform/win32/ole32/standard_drop_source.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/user32/input_types.h"
#include "platform/win32/user32/keyboard_layout.h"
#include "platform/win32/user32/tests/window_test_support.h"

namespace ole_test {

// The user's hands one event at a time, each waited for until handled.
inline bool Hand(const INPUT& in) {
  ULONGLONG last = platform::win32::user32::InjectInput({in});
  return last != 0 && platform::win32::user32::WaitInputFinished(last, 60000);
}
inline bool Button(DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  return Hand(in);
}
inline bool Key(BYTE vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = platform::win32::user32::ScanCodeOfKey(vk);
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return Hand(in);
}

// One call a drop target was told of.
struct TargetCall {
  std::string what;  // "DragEnter", "DragOver", "DragLeave", "Drop"
  DWORD keys = 0;
  POINTL pt{};
  DWORD offered = 0;  // *pdwEffect as it came in
};

// A drop target that records its calls and answers with `choose`(keys, offered).
class RecordingTarget final : public IDropTarget {
 public:
  using Choice = std::function<DWORD(DWORD keys, DWORD offered)>;
  explicit RecordingTarget(Choice choose) : choose_(std::move(choose)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      AddRef();
      *ppv = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives in the test

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) override {
    return Answer("DragEnter", keys, pt, effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
    return Answer("DragOver", keys, pt, effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    Record(TargetCall{"DragLeave", 0, {}, 0});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    if (onDrop) onDrop(data);
    return Answer("Drop", keys, pt, effect);
  }

  std::vector<TargetCall> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const TargetCall& call : Calls()) names.push_back(call.what);
    return names;
  }
  ULONG References() const { return references_; }
  std::function<void(IDataObject*)> onDrop;

 private:
  HRESULT Answer(const char* what, DWORD keys, POINTL pt, DWORD* effect) {
    Record(TargetCall{what, keys, pt, *effect});
    *effect = choose_(keys, *effect);
    return S_OK;
  }
  void Record(TargetCall call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
  }

  Choice choose_;
  std::atomic<ULONG> references_{0};
  std::mutex lock_;
  std::vector<TargetCall> calls_;
};

// A popup on a thread of its own that has initialised OLE, pumping its messages.
class OleWindowThread {
 public:
  OleWindowThread(RECT r, user32_test::Handler handler, const WCHAR* title = u"")
      : handler_(std::move(handler)),
        thread_(user32_test::WindowThread::Pumping([this, r, title] {
          OleInitialize(nullptr);
          user32_test::EnsureClass(u"OleTestWindow");
          return CreateWindowExW(0, u"OleTestWindow", title, WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, &handler_);
        })) {}
  ~OleWindowThread() { Run([this] { DestroyWindow(Hwnd()); }); thread_->Quit(); }

  HWND Hwnd() const { return thread_->Hwnd(); }
  // Runs `work` on the window's thread and waits for it.
  void Run(std::function<void()> work) {
    std::function<void()>* job = &work;
    SendMessageW(Hwnd(), kRun, 0, reinterpret_cast<LPARAM>(job));
  }
  static constexpr UINT kRun = WM_APP + 7;

 private:
  user32_test::Handler handler_;
  std::unique_ptr<user32_test::WindowThread> thread_;
};

// A handler that runs OleWindowThread::Run's work and passes the rest to `rest`.
inline user32_test::Handler Running(user32_test::Handler rest) {
  return [rest](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == OleWindowThread::kRun) {
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return 0;
    }
    return rest ? rest(hwnd, message, wParam, lParam) : std::nullopt;
  };
}

// What a drag started by a press ended with.
struct DragOutcome {
  std::atomic<bool> ended{false};
  std::atomic<HRESULT> result{E_FAIL};
  std::atomic<DWORD> effect{0xFFFF};
};

// A handler that starts DoDragDrop(data(), a standard source, allowed) on a left press.
inline user32_test::Handler DragOnPress(std::function<IDataObject*()> data, DWORD allowed, DragOutcome* outcome) {
  return Running([=](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_LBUTTONDOWN) return std::nullopt;
    IDropSource* source = platform::win32::ole32::CreateStandardDropSource();
    IDataObject* object = data();
    DWORD effect = 0xFFFF;
    outcome->result = DoDragDrop(object, source, allowed, &effect);
    outcome->effect = effect;
    outcome->ended = true;
    object->Release();
    source->Release();
    return 0;
  });
}

}  // namespace ole_test
