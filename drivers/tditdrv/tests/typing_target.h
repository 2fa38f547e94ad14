// A window for the peer's input to land in on a computer of a two-computer input test or
// benchmark: a top-level window with an edit box across its upper 100 pixels, focused, on a thread
// of its own that pumps its messages. Clicks in the rest of the window are recorded in its client
// coordinates, and an observer may see every message the thread takes from its queue.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tdit_test {

class TypingTarget {
 public:
  // Called on the window's thread with each message it takes, before the message is dispatched.
  using Observer = std::function<void(const MSG&)>;

  // The frame's client area is kFrame's rectangle on the screen.
  static constexpr RECT kFrame{100, 100, 900, 700};

  explicit TypingTarget(Observer observer = nullptr);
  ~TypingTarget();
  TypingTarget(const TypingTarget&) = delete;
  TypingTarget& operator=(const TypingTarget&) = delete;

  HWND Frame() const { return frame_; }
  HWND Edit() const { return edit_; }
  std::u16string Text() const;
  // The edit box's text once it is `expected`, or as it is at the deadline.
  std::string TextOnceItIs(const std::u16string& expected) const;
  std::optional<POINT> LastClick() const;

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Run();

  Observer observer_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
  HWND frame_ = nullptr, edit_ = nullptr;
  std::atomic<LONG> click_{-1};
};

}  // namespace tdit_test
