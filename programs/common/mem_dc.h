// CMemDC: double-buffered drawing. A painter draws into it as into the target DC, in the target's
// coordinates; the rectangle reaches the target in one copy when the object goes. A printer DC is
// drawn into directly.
#pragma once

#include <afxwin.h>

class CMemDC : public CDC {
 public:
  // `rect` NULL or empty: the target's clip box. `copyBackground`: the buffer starts with the
  // target's pixels, else with a new bitmap's, which replace the target's where nothing is drawn.
  CMemDC(CDC* target, const CRect* rect = nullptr, bool copyBackground = false);
  ~CMemDC() override;
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

  CMemDC* operator->() { return this; }
  operator CMemDC*() { return this; }  // NOLINT

 private:
  CDC* target_;
  CRect rect_;
  CBitmap bitmap_;
  CBitmap* previousBitmap_ = nullptr;
  bool buffering_;
};
