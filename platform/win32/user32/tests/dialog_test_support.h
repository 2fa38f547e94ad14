// A dialog procedure a test scripts, and a modal dialog run over an owner window on a thread of its
// own, so the scripted user's keys reach it while the test looks on.
#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/user32/button_control.h"
#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/dialog_items.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_messages.h"

namespace user32_test {

inline constexpr UINT kRunOnDialog = WM_APP + 7;  // lParam: a std::function<LRESULT()>

// What a scripted dialog procedure saw and does. Its WM_INITDIALOG answer is `initAnswer`; a
// WM_COMMAND of an id in `endsWith` ends the dialog with that id; `answer` may answer anything
// first (a value: handled, DWLP_MSGRESULT already set by it).
struct DialogScript {
  INT_PTR initAnswer = TRUE;
  std::set<WORD> endsWith{IDOK, IDCANCEL};
  std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)> answer;

  std::vector<std::pair<WORD, WORD>> Commands() {
    std::lock_guard<std::mutex> guard(lock);
    return commands;
  }
  // The ids of the BN_CLICKED notifications, in order.
  std::vector<WORD> Clicks() {
    std::vector<WORD> ids;
    for (const auto& [id, code] : Commands()) {
      if (code == BN_CLICKED) ids.push_back(id);
    }
    return ids;
  }
  void ClearCommands() {
    std::lock_guard<std::mutex> guard(lock);
    commands.clear();
  }

  std::mutex lock;
  std::vector<std::pair<WORD, WORD>> commands;  // (id, notification) in order
  HWND initFocus = nullptr;                     // WM_INITDIALOG's wParam
};

inline INT_PTR CALLBACK ScriptedDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  auto* script = reinterpret_cast<DialogScript*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (script == nullptr) return FALSE;
  if (message == kRunOnDialog) {
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, (*reinterpret_cast<std::function<LRESULT()>*>(lParam))());
    return TRUE;
  }
  if (script->answer) {
    if (std::optional<INT_PTR> answer = script->answer(hwnd, message, wParam, lParam)) return *answer;
  }
  switch (message) {
    case WM_INITDIALOG:
      script->initFocus = reinterpret_cast<HWND>(wParam);
      return script->initAnswer;
    case WM_COMMAND: {
      {
        std::lock_guard<std::mutex> guard(script->lock);
        script->commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
      }
      if (script->endsWith.count(LOWORD(wParam)) != 0) EndDialog(hwnd, LOWORD(wParam));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Runs `work` on the dialog's thread and returns its answer.
inline LRESULT OnDialogThread(HWND dialog, std::function<LRESULT()> work) {
  return SendMessageW(dialog, kRunOnDialog, 0, reinterpret_cast<LPARAM>(&work));
}

// An owner window and DialogBoxIndirectParamW over it on a thread of their own.
class ModalDialog {
 public:
  ModalDialog(DialogTemplateBuilder& builder, DialogScript& script) {
    const void* memory = builder.Bytes();
    thread_ = std::thread([this, memory, &script] {
      owner_ = MakeWindow(nullptr, u"Dialog Owner", nullptr, WS_OVERLAPPEDWINDOW);
      ShowWindow(owner_, SW_SHOWNORMAL);
      ownerReady_.set_value();
      result_.set_value(DialogBoxIndirectParamW(nullptr, memory, owner_, ScriptedDialogProc,
                                                reinterpret_cast<LPARAM>(&script)));
      ownerEnabledAfter_ = IsWindowEnabled(owner_) != FALSE;
      MSG quit{};
      quitAfter_ = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
      DestroyWindow(owner_);
    });
    ownerReady_.get_future().wait();
  }
  ~ModalDialog() {
    if (thread_.joinable()) thread_.join();
  }
  HWND Owner() const { return owner_; }
  // The dialog's result once it has ended (the thread is joined).
  INT_PTR Result() {
    INT_PTR result = future_.get();
    thread_.join();
    return result;
  }
  bool OwnerEnabledAfter() const { return ownerEnabledAfter_; }
  bool QuitAfter() const { return quitAfter_; }

 private:
  std::thread thread_;
  std::promise<void> ownerReady_;
  std::promise<INT_PTR> result_;
  std::future<INT_PTR> future_ = result_.get_future();
  HWND owner_ = nullptr;
  bool ownerEnabledAfter_ = false;
  bool quitAfter_ = false;
};

}  // namespace user32_test
