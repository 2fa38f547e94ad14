#include "mem_dc.h"

CMemDC::CMemDC(CDC* target, const CRect* rect, bool copyBackground)
    : target_(target), buffering_(!target->IsPrinting()) {
  if (!buffering_) {
    // The target's own handles, borrowed for the object's life.
    m_bPrinting = target->m_bPrinting;
    m_hDC = target->m_hDC;
    m_hAttribDC = target->m_hAttribDC;
    return;
  }
  CreateCompatibleDC(target);
  if (rect == nullptr || rect->IsRectEmpty()) {
    target->GetClipBox(&rect_);
  } else {
    rect_ = *rect;
  }
  bitmap_.CreateCompatibleBitmap(target, rect_.Width(), rect_.Height());
  previousBitmap_ = SelectObject(&bitmap_);
  SetWindowOrg(rect_.left, rect_.top);
  if (copyBackground) BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), target, rect_.left, rect_.top, SRCCOPY);
}

CMemDC::~CMemDC() {
  if (buffering_) {
    target_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), this, rect_.left, rect_.top, SRCCOPY);
    SelectObject(previousBitmap_);
  } else {
    // The handles are the target's: let go of them without deleting or unmapping them.
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
  }
}
