// CDC: the class library's device context object, bound to one HDC.
//
// FromHandle gives the object attached to a DC on this thread, or a temporary one that
// DeleteTempMap (the idle-time clean-up) deletes; Attach and Detach bind and release a DC the
// program owns. The drawing members forward to gdi32 and user32 on m_hDC; SelectObject answers
// the object it replaced.
#pragma once

#include "../include/um/windows.h"
#include "cstring.h"
#include "gdi_objects.h"
#include "geometry.h"
#include "object.h"

class CWnd;

class CDC : public CObject {
  DECLARE_DYNCREATE(CDC)

 public:
  HDC m_hDC = nullptr;
  // The DC that answers questions about the device (the same as m_hDC here), and whether the DC
  // is a printer's, which double-buffered painting leaves alone.
  HDC m_hAttribDC = nullptr;
  BOOL m_bPrinting = FALSE;

  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  // Deletes a DC it made with CreateCompatibleDC; a DC it was only attached to stays.
  ~CDC() override;

  operator HDC() const { return m_hDC; }  // NOLINT
  HDC GetSafeHdc() const { return m_hDC; }

  static CDC* FromHandle(HDC dc);
  static void DeleteTempMap();
  BOOL Attach(HDC dc);
  HDC Detach();
  BOOL CreateCompatibleDC(CDC* reference);
  BOOL DeleteDC();

  HGDIOBJ SelectObject(HGDIOBJ object);
  CGdiObject* SelectObject(CGdiObject* object);
  // The clip region becomes a copy of `region`; answers the region's kind (SIMPLEREGION, ...).
  int SelectObject(CRgn* region);
  // Each answers the object it replaced, as a temporary object when the program holds none for it.
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  CGdiObject* SelectStockObject(int index);
  COLORREF SetTextColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  int SetBkMode(int mode);
  COLORREF GetTextColor() const;
  COLORREF GetBkColor() const;
  int GetBkMode() const;
  CPen* GetCurrentPen() const;
  CBrush* GetCurrentBrush() const;
  CFont* GetCurrentFont() const;
  CBitmap* GetCurrentBitmap() const;
  BOOL IsPrinting() const { return m_bPrinting; }
  int GetDeviceCaps(int index) const;
  int SaveDC();
  BOOL RestoreDC(int saved);

  // ---- coordinates and clipping ----
  // Each answers the origin it replaced.
  CPoint SetWindowOrg(int x, int y);
  CPoint SetWindowOrg(POINT origin) { return SetWindowOrg(origin.x, origin.y); }
  CPoint GetWindowOrg() const;
  CPoint OffsetWindowOrg(int dx, int dy);
  CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(POINT origin) { return SetViewportOrg(origin.x, origin.y); }
  CPoint GetViewportOrg() const;
  int GetClipBox(LPRECT rect) const;
  int SelectClipRgn(CRgn* region);
  int IntersectClipRect(int left, int top, int right, int bottom);
  int IntersectClipRect(LPCRECT rect) { return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom); }

  // ---- text ----
  BOOL TextOut(int x, int y, LPCWSTR text, int length);
  BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text, text.GetLength()); }
  BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCWSTR text, UINT count, const INT* widths);
  int DrawText(LPCWSTR text, int length, LPRECT rect, UINT format);
  int DrawText(const CString& text, LPRECT rect, UINT format) { return DrawText(text, text.GetLength(), rect, format); }
  CSize GetTextExtent(LPCWSTR text, int length) const;
  CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
  BOOL GetTextMetrics(LPTEXTMETRICW metrics) const;

  // ---- lines, shapes and fills ----
  // Answers the position it replaced.
  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
  BOOL LineTo(int x, int y);
  BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
  COLORREF SetPixel(int x, int y, COLORREF color);
  COLORREF SetPixel(POINT point, COLORREF color) { return SetPixel(point.x, point.y, color); }
  COLORREF GetPixel(int x, int y) const;
  COLORREF GetPixel(POINT point) const { return GetPixel(point.x, point.y); }
  BOOL Rectangle(int left, int top, int right, int bottom);
  BOOL Rectangle(LPCRECT rect) { return Rectangle(rect->left, rect->top, rect->right, rect->bottom); }
  BOOL Ellipse(int left, int top, int right, int bottom);
  BOOL Ellipse(LPCRECT rect) { return Ellipse(rect->left, rect->top, rect->right, rect->bottom); }
  void FillRect(LPCRECT rect, CBrush* brush);
  void FrameRect(LPCRECT rect, CBrush* brush);
  void FillSolidRect(const RECT* rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  // A frame one pixel wide: `topLeft` along the top and left edges, `bottomRight` along the others.
  void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
  void DrawFocusRect(LPCRECT rect);
  BOOL DrawIcon(int x, int y, HICON icon);
  BOOL DrawIcon(POINT point, HICON icon) { return DrawIcon(point.x, point.y, icon); }

  // ---- blits ----
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop);
  BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, DWORD rop);
  BOOL PatBlt(int x, int y, int width, int height, DWORD rop);
  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const;

 private:
  bool owned_ = false;  // made by CreateCompatibleDC, so deleted with the object
};

// The DC of a WM_PAINT: BeginPaint when made, EndPaint when it goes.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd;
};

// A window's client-area DC (GetDC), released when it goes.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  HWND m_hWnd;
};

// A window's whole-window DC (GetWindowDC), released when it goes.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd;
};
