// CGdiObject and its kinds: CPen, CBrush, CFont, CBitmap, CRgn — the class library's owners of
// GDI objects.
//
// An object deletes the GDI object it holds when it goes (DeleteObject, refused by gdi32 while the
// object is selected into a DC: select the old object back first). FromHandle gives the object
// attached to a handle on this thread or a temporary one that the idle-time clean-up deletes
// without deleting the GDI object.
#pragma once

#include "../include/um/windows.h"
#include "object.h"

class CDC;

class CGdiObject : public CObject {
  DECLARE_DYNCREATE(CGdiObject)

 public:
  HGDIOBJ m_hObject = nullptr;

  CGdiObject() = default;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  ~CGdiObject() override;

  operator HGDIOBJ() const { return m_hObject; }  // NOLINT
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  static CGdiObject* FromHandle(HGDIOBJ object);
  // FromHandle for an object of a kind: a temporary object is made of that kind.
  template <class Kind>
  static Kind* FromHandleOfKind(HGDIOBJ object) {
    return static_cast<Kind*>(FromHandleMadeBy(object, [] { return static_cast<CGdiObject*>(new Kind); },
                                               [](CGdiObject* found) { return dynamic_cast<Kind*>(found) != nullptr; }));
  }
  static void DeleteTempMap();
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  int GetObject(int size, LPVOID buffer) const { return GetObjectW(m_hObject, size, buffer); }

 private:
  static CGdiObject* FromHandleMadeBy(HGDIOBJ object, CGdiObject* (*make)(), bool (*fits)(CGdiObject*));
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }  // NOLINT
  static CPen* FromHandle(HPEN pen) { return FromHandleOfKind<CPen>(pen); }
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
  BOOL CreateHatchBrush(int hatch, COLORREF color) { return Attach(::CreateHatchBrush(hatch, color)); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }  // NOLINT
  static CBrush* FromHandle(HBRUSH brush) { return FromHandleOfKind<CBrush>(brush); }
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONTW* logfont) { return Attach(::CreateFontIndirectW(logfont)); }
  // A font of `pointSize` tenths of a point in `dc`'s resolution (the screen's when null).
  BOOL CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc = nullptr);
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }  // NOLINT
  static CFont* FromHandle(HFONT font) { return FromHandleOfKind<CFont>(font); }
};

class CBitmap : public CGdiObject {
 public:
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  BOOL LoadBitmap(UINT id) { return Attach(::LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id))); }
  int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }  // NOLINT
  static CBitmap* FromHandle(HBITMAP bitmap) { return FromHandleOfKind<CBitmap>(bitmap); }
};

class CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int left, int top, int right, int bottom) {
    return Attach(::CreateRectRgn(left, top, right, bottom));
  }
  int CombineRgn(const CRgn* a, const CRgn* b, int mode) const {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(a->m_hObject),
                        b != nullptr ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
  }
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }  // NOLINT
};
