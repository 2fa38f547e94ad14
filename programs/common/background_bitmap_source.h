// What a window offers the transparent texts on it: the bitmap its client area is painted from,
// in client coordinates. Both the layered dialogs and the main window give one.
#pragma once

#include <windows.h>

class CBackgroundBitmapSource {
 public:
  // NULL while the window has none.
  virtual HBITMAP GetBackgroundBitmap() const = 0;

 protected:
  ~CBackgroundBitmapSource() = default;
};
