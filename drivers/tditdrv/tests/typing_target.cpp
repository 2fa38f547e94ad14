#include "drivers/tditdrv/tests/typing_target.h"

#include <utility>

#include "drivers/tditdrv/tests/linked_service.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_activation.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace tdit_test {

TypingTarget::TypingTarget(Observer observer) : observer_(std::move(observer)) {
  thread_ = std::thread([this] { Run(); });
  Eventually([this] { return ready_.load(); });
}

TypingTarget::~TypingTarget() {
  if (frame_ != nullptr) PostMessageW(frame_, WM_CLOSE, 0, 0);
  thread_.join();
}

std::u16string TypingTarget::Text() const {
  WCHAR text[128] = {};
  GetWindowTextW(edit_, text, 128);
  return text;
}

std::string TypingTarget::TextOnceItIs(const std::u16string& expected) const {
  Eventually([&] { return Text() == expected; });
  const std::u16string text = Text();
  return std::string(text.begin(), text.end());
}

std::optional<POINT> TypingTarget::LastClick() const {
  LONG at = click_.load();
  if (at < 0) return std::nullopt;
  return POINT{at & 0xFFFF, at >> 16};
}

LRESULT CALLBACK TypingTarget::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    auto* self = reinterpret_cast<TypingTarget*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) self->click_ = static_cast<LONG>(lParam & 0x7FFF7FFF);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void TypingTarget::Run() {
  WNDCLASSW type{};
  type.lpfnWndProc = Procedure;
  type.lpszClassName = u"TditTypingTarget";
  RegisterClassW(&type);
  frame_ = CreateWindowExW(0, u"TditTypingTarget", u"Typing Target", WS_POPUP | WS_VISIBLE, kFrame.left, kFrame.top,
                           kFrame.right - kFrame.left, kFrame.bottom - kFrame.top, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(frame_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  edit_ = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, kFrame.right - kFrame.left, 100, frame_,
                          nullptr, nullptr, nullptr);
  SetForegroundWindow(frame_);
  SetFocus(edit_);
  ready_ = true;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (observer_) observer_(message);
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace tdit_test
