#include "image_list.h"

#include "dc.h"
#include "gdi_objects.h"
#include "handle_map.h"
#include "win_app.h"

IMPLEMENT_DYNCREATE(CImageList, CObject)

namespace {

using ImageListMap = TdHandleMap<HIMAGELIST, CImageList, &CImageList::m_hImageList>;

HBITMAP HandleOf(const CBitmap* bitmap) { return bitmap != nullptr ? static_cast<HBITMAP>(*bitmap) : nullptr; }

}  // namespace

CImageList::~CImageList() { DeleteImageList(); }

CImageList* CImageList::FromHandle(HIMAGELIST list) { return ImageListMap::FromHandle(list); }
CImageList* CImageList::FromHandlePermanent(HIMAGELIST list) { return ImageListMap::FromHandlePermanent(list); }
void CImageList::DeleteTempMap() { ImageListMap::DeleteTemporary(); }

BOOL CImageList::Attach(HIMAGELIST list) { return ImageListMap::Attach(this, list) ? TRUE : FALSE; }
HIMAGELIST CImageList::Detach() { return ImageListMap::Detach(this); }

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF maskColor) {
  CBitmap strip;
  if (!strip.Attach(LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(bitmapId)))) return FALSE;
  BITMAP info{};
  strip.GetBitmap(&info);
  UINT flags = ILC_COLOR32 | (maskColor != CLR_NONE ? ILC_MASK : 0);
  if (!Create(cx, info.bmHeight, flags, cx > 0 ? info.bmWidth / cx : 0, grow)) return FALSE;
  int added = maskColor != CLR_NONE ? Add(&strip, maskColor) : Add(&strip, static_cast<CBitmap*>(nullptr));
  if (added < 0) {
    DeleteImageList();
    return FALSE;
  }
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  if (m_hImageList == nullptr) return FALSE;
  return ImageList_Destroy(Detach());
}

int CImageList::Add(CBitmap* image, CBitmap* mask) { return ImageList_Add(m_hImageList, HandleOf(image), HandleOf(mask)); }

int CImageList::Add(CBitmap* image, COLORREF maskColor) {
  return ImageList_AddMasked(m_hImageList, HandleOf(image), maskColor);
}

BOOL CImageList::Replace(int index, CBitmap* image, CBitmap* mask) {
  return ImageList_Replace(m_hImageList, index, HandleOf(image), HandleOf(mask));
}

BOOL CImageList::Draw(CDC* dc, int index, POINT at, UINT style) {
  return ImageList_Draw(m_hImageList, index, dc != nullptr ? dc->m_hDC : nullptr, at.x, at.y, style);
}

BOOL CImageList::DrawEx(CDC* dc, int index, POINT at, SIZE size, COLORREF background, COLORREF foreground,
                        UINT style) {
  return ImageList_DrawEx(m_hImageList, index, dc != nullptr ? dc->m_hDC : nullptr, at.x, at.y, size.cx, size.cy,
                          background, foreground, style);
}
