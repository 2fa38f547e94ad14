// A computer's own touch screen for a two-computer touch test: a two-contact touch-screen
// collection of the test HID minidriver, installed in the HID class as its package would be (a
// function driver of its own, so that the class's filters sit on it), plugged in for the object's
// life; and where the computer's system saw touches land.
#pragma once

#include <wdm.h>

#include <string>
#include <vector>

#include "platform/win32/user32/touch_screen_input.h"

namespace tdit_test {

class TouchScreen {
 public:
  TouchScreen();
  ~TouchScreen();
  TouchScreen(const TouchScreen&) = delete;
  TouchScreen& operator=(const TouchScreen&) = delete;

  // One contact (id 5) touching at the screen's logical (x, y) of 0..0x7FFF, then lifted there.
  void Touch(USHORT x, USHORT y);
  NTSTATUS plugged;

 private:
  PDRIVER_OBJECT function_ = nullptr;
  std::u16string path_;
};

// The landings as "id@x,y" (touching) or "id^x,y" (lifted), in order.
std::string Landed(const std::vector<platform::win32::user32::TouchLanding>& landings);

}  // namespace tdit_test
