// The live viewer: each computer's screen in an X window of its own, refreshed continuously, and
// the mouse and keyboard of that window fed into the computer (screen_client.h), so that a person
// can watch and work the computers. Each window is the computer's screen size, its title
// "tdlink-view: <name>".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::machine {

struct ViewedComputer {
  std::string name;
  std::filesystem::path screenSocket;
};

class LiveViewer {
 public:
  // Opens the X display of $DISPLAY and a window per computer; null with `error` set when the
  // display or a computer cannot be reached.
  static std::unique_ptr<LiveViewer> Open(const std::vector<ViewedComputer>& computers, std::string* error);
  ~LiveViewer();
  LiveViewer(const LiveViewer&) = delete;
  LiveViewer& operator=(const LiveViewer&) = delete;

  // Shows frames and forwards input until every window is closed, a computer has gone, or
  // `keepRunning` says no; the reason it ended.
  std::string Run(const std::function<bool()>& keepRunning);

 private:
  struct State;
  LiveViewer();
  std::unique_ptr<State> state_;
};

}  // namespace platform::machine
