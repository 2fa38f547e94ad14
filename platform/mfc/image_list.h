// CImageList: the class library's owner of a comctl32 image list.
//
// The object destroys the list it holds when it goes (DeleteImageList); Detach lets a list go
// without destroying it, as a program does with a list it was only lent (the system's image
// lists). FromHandle gives the object attached to a list on this thread, or a temporary one that
// the idle-time clean-up deletes without destroying the list.
#pragma once

#include "../include/um/commctrl.h"
#include "../include/um/windows.h"
#include "object.h"

class CBitmap;
class CDC;

class CImageList : public CObject {
  DECLARE_DYNCREATE(CImageList)

 public:
  HIMAGELIST m_hImageList = nullptr;

  CImageList() = default;
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  ~CImageList() override;

  operator HIMAGELIST() const { return m_hImageList; }  // NOLINT
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  static CImageList* FromHandle(HIMAGELIST list);
  static CImageList* FromHandlePermanent(HIMAGELIST list);
  static void DeleteTempMap();
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();

  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // A list of `cx`-wide images cut from bitmap resource `bitmapId`; `maskColor` (CLR_NONE: none)
  // is the colour made transparent.
  BOOL Create(UINT bitmapId, int cx, int grow, COLORREF maskColor);
  BOOL DeleteImageList();

  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL SetImageCount(UINT count) { return ImageList_SetImageCount(m_hImageList, count); }
  // Each answers the index of the (first) image added, -1 on failure.
  int Add(CBitmap* image, CBitmap* mask);
  int Add(CBitmap* image, COLORREF maskColor);
  int Add(HICON icon) { return ImageList_ReplaceIcon(m_hImageList, -1, icon); }
  BOOL Replace(int index, CBitmap* image, CBitmap* mask);
  int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
  BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
  BOOL Draw(CDC* dc, int index, POINT at, UINT style);
  BOOL DrawEx(CDC* dc, int index, POINT at, SIZE size, COLORREF background, COLORREF foreground, UINT style);
  COLORREF SetBkColor(COLORREF color) { return ImageList_SetBkColor(m_hImageList, color); }
  COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
  // A new icon of image `index`, for the caller to destroy.
  HICON ExtractIcon(int index) { return ImageList_GetIcon(m_hImageList, index, ILD_NORMAL); }
  BOOL GetIconSize(int* cx, int* cy) const { return ImageList_GetIconSize(m_hImageList, cx, cy); }
};
