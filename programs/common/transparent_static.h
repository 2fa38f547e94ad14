// CTransparentStatic: a static text drawn over a copy of its parent's background bitmap (the part
// behind the control), so printed and repainted texts sit on the skin, not on a grey box. The copy
// is taken at the first erase, which paints nothing, and kept while it still shows what lies
// behind the control: it is taken again when the parent's bitmap is another one (a dialog loads
// its bitmap after its first paints; the main window swaps bitmaps with its layout) or the control
// sits elsewhere. A parent that offers no background bitmap (see CBackgroundBitmapSource) gives a
// black copy.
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
  HBITMAP ParentBitmap() const;
  CRect PlaceInParent() const;

  // What the copy was taken from: the parent's bitmap and the control's place in the parent.
  HBITMAP m_hCopiedBitmap = nullptr;
  CRect m_rcCopiedPlace;
};
