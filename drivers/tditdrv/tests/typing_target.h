// A window for typing and clicking tests on a computer: a top-level window at (100, 100), 800 by
// 600, with an edit box across its upper 100 pixels that has the focus, on a thread of its own
// that pumps its messages; clicks in the rest of the window are recorded in its client
// coordinates.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace tdit_test {

class TypingTarget {
 public:
  TypingTarget();
  ~TypingTarget();
  TypingTarget(const TypingTarget&) = delete;
  TypingTarget& operator=(const TypingTarget&) = delete;

  HWND Frame() const { return frame_; }
  HWND Edit() const { return edit_; }
  std::u16string Text() const;
  // The edit box's text once it is `expected`, or as it is at the deadline (60 s).
  std::string TextOnceItIs(const std::u16string& expected) const;
  std::optional<POINT> LastClick() const;

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Run();

  std::thread thread_;
  std::atomic<bool> ready_{false};
  HWND frame_ = nullptr, edit_ = nullptr;
  std::atomic<LONG> click_{-1};
};

}  // namespace tdit_test
