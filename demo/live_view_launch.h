// The live viewer for the main job's computers: when an X display is present ($DISPLAY), the
// computers started after this are told to serve their screens (screen_watch.h) in the pictures
// folder ($TDLINK_SCREENSHOT_DIR, else the temporary folder), and tdlink-view is started once both
// screens are served, showing each in a window of its own until Stop or until a computer goes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tdlink::demo {

class LiveViewLaunch {
 public:
  explicit LiveViewLaunch(std::vector<std::string> computerNames);
  ~LiveViewLaunch();
  LiveViewLaunch(const LiveViewLaunch&) = delete;
  LiveViewLaunch& operator=(const LiveViewLaunch&) = delete;

  // Ends the viewer (or the wait for the screens) and says the computers need serve no more.
  void Stop();
  // What became of the viewer, for the person running the job; empty without an X display.
  std::string Said();

 private:
  void StartWhenServed();
  void Say(const std::string& text);

  std::vector<std::string> names_;
  std::filesystem::path sockets_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::string said_;
  pid_t viewer_ = -1;
  std::thread waiter_;
};

}  // namespace tdlink::demo
