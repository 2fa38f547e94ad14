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
  if (m_bmpBackground.GetSafeHandle() != nullptr) PaintBackgroundCopy(dc);
  else CaptureBackground(dc);
  return TRUE;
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
  CWnd* parent = GetParent();
  if (parent == nullptr) return;
  const auto* source = dynamic_cast<const CBackgroundBitmapSource*>(parent);
  HBITMAP parentBitmap = source != nullptr ? source->GetBackgroundBitmap() : nullptr;
  CRect place;
  GetWindowRect(&place);
  parent->ScreenToClient(&place);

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
}
