#include "transparent_static.h"

#include "background_bitmap_source.h"

IMPLEMENT_DYNAMIC(CTransparentStatic, CStatic)

BEGIN_MESSAGE_MAP(CTransparentStatic, CStatic)
  ON_MESSAGE(WM_SETTEXT, &CTransparentStatic::OnSetText)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

LRESULT CTransparentStatic::OnSetText(WPARAM, LPARAM) {
  LRESULT result = Default();
  // Repainted at once, so the new text is drawn over the background copy, not over the old text.
  InvalidateRect(nullptr, TRUE);
  UpdateWindow();
  return result;
}

BOOL CTransparentStatic::OnEraseBkgnd(CDC* dc) {
  CRect place = PlaceInParent();
  bool copyStillFits = ParentBitmap() == m_hCopiedBitmap && EqualRect(&place, &m_rcCopiedPlace);
  if (m_bmpBackground.GetSafeHandle() != nullptr && copyStillFits) {
    PaintBackgroundCopy(dc);
    return TRUE;
  }
  m_bmpBackground.DeleteObject();
  CaptureBackground(dc);
  return TRUE;
}

HBITMAP CTransparentStatic::ParentBitmap() const {
  const auto* source = dynamic_cast<const CBackgroundBitmapSource*>(GetParent());
  return source != nullptr ? source->GetBackgroundBitmap() : nullptr;
}

CRect CTransparentStatic::PlaceInParent() const {
  CRect place;
  GetWindowRect(&place);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&place);
  return place;
}

HBRUSH CTransparentStatic::CtlColor(CDC* dc, UINT) {
  dc->SetBkMode(TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void CTransparentStatic::PaintBackgroundCopy(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* previous = memory.SelectObject(&m_bmpBackground);
  dc->BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
  memory.SelectObject(previous);
}

void CTransparentStatic::CaptureBackground(CDC* dc) {
  if (GetParent() == nullptr) return;
  HBITMAP parentBitmap = ParentBitmap();
  CRect place = PlaceInParent();

  CDC parentMemory;
  parentMemory.CreateCompatibleDC(dc);
  HGDIOBJ previousParentBitmap = parentBitmap != nullptr ? parentMemory.SelectObject(parentBitmap) : nullptr;
  CDC copyMemory;
  copyMemory.CreateCompatibleDC(&parentMemory);
  if (!m_bmpBackground.CreateCompatibleBitmap(&parentMemory, place.Width(), place.Height())) return;
  CBitmap* previousCopyBitmap = copyMemory.SelectObject(&m_bmpBackground);
  copyMemory.BitBlt(0, 0, place.Width(), place.Height(), &parentMemory, place.left, place.top, SRCCOPY);
  copyMemory.SelectObject(previousCopyBitmap);
  if (previousParentBitmap != nullptr) parentMemory.SelectObject(previousParentBitmap);
  m_hCopiedBitmap = parentBitmap;
  m_rcCopiedPlace = place;
}
