// An X server of the test's own (Xvfb, on a display number of its choosing) and what a test does
// on it: find a top-level window by its name, take an X screenshot of it, click in it. No X
// header comes in through here: its macros clash with GoogleTest's and Windows' names.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/screen_image.h"

namespace tdlink::testing {

class VirtualDisplay {
 public:
  // Starts Xvfb (640 x 480, 24 bits) and connects to it; Started() says whether that worked.
  VirtualDisplay();
  // Ends the connection and the server.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool Started() const { return connection_ != nullptr; }
  // ":<n>", for DISPLAY.
  const std::string& Name() const { return name_; }

  // The top-level window named `title`; 0 when there is none.
  unsigned long FindWindow(const std::string& title);
  // The window's pixels from (0, 0), `width` x `height` (an empty image when it cannot be read).
  platform::machine::ScreenImage Screenshot(unsigned long window, int width, int height);
  // A press and release of the left button at (x, y) of the window, sent to it.
  void Click(unsigned long window, int x, int y);

 private:
  int serverPid_ = -1;
  std::string name_;
  void* connection_ = nullptr;  // the Display
};

}  // namespace tdlink::testing
