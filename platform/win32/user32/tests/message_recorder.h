// A window for tests that records the messages of a chosen set it receives, with their parameters,
// answers each from a table (the default procedure otherwise), and runs on a pumping thread of its
// own until the object goes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win32/user32/tests/window_test_support.h"

namespace user32_test {

struct SeenMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool operator==(const SeenMessage&) const = default;
};

class MessageRecordingWindow {
 public:
  MessageRecordingWindow(std::set<UINT> recorded, HWND parent = nullptr) : recorded_(std::move(recorded)) {
    thread_ = WindowThread::Pumping([this, parent] { return MakeWindow(&handler_, u"", parent); });
  }
  ~MessageRecordingWindow() { thread_->Quit(); }
  HWND Hwnd() const { return thread_->Hwnd(); }
  void Answer(UINT message, LRESULT answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_[message] = answer;
  }
  std::vector<SeenMessage> Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }

 private:
  std::optional<LRESULT> Take(UINT message, WPARAM wParam, LPARAM lParam) {
    if (recorded_.count(message) == 0) return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(SeenMessage{message, wParam, lParam});
    auto it = answers_.find(message);
    if (it == answers_.end()) return std::nullopt;
    return it->second;
  }

  std::set<UINT> recorded_;
  std::mutex lock_;
  std::vector<SeenMessage> seen_;
  std::map<UINT, LRESULT> answers_;
  Handler handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) { return Take(message, wParam, lParam); };
  std::unique_ptr<WindowThread> thread_;
};

}  // namespace user32_test
