// CTransparentStatic: a static text drawn over a copy of its parent's background bitmap (the part
// behind the control), so printed and repainted texts sit on the skin, not on a grey box. The copy
// is taken at the first erase, which paints nothing, and kept. A parent that offers no background
// bitmap (see CBackgroundBitmapSource) gives a black copy.
#pragma once

#include <afxwin.h>

class CTransparentStatic : public CStatic {
  DECLARE_DYNAMIC(CTransparentStatic)

 public:
  CTransparentStatic() = default;

  CBitmap m_bmpBackground;

 protected:
  LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH CtlColor(CDC* dc, UINT controlType);

  DECLARE_MESSAGE_MAP()

 private:
  void PaintBackgroundCopy(CDC* dc);
  void CaptureBackground(CDC* dc);
};
