// CDC: the class library's device context object, bound to one HDC.
//
// FromHandle gives the object attached to a DC on this thread, or a temporary one that
// DeleteTempMap (the idle-time clean-up) deletes; Attach and Detach bind and release a DC the
// program owns. The drawing members forward to gdi32 and user32 on m_hDC; SelectObject answers
// the object it replaced.
#pragma once

#include "../include/um/windows.h"
#include "gdi_objects.h"
#include "object.h"

class CWnd;

class CDC : public CObject {
  DECLARE_DYNCREATE(CDC)

 public:
  HDC m_hDC = nullptr;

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
  // Each answers the object it replaced, as a temporary object when the program holds none for it.
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  CGdiObject* SelectStockObject(int index);
  COLORREF SetTextColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  int SetBkMode(int mode);
  BOOL TextOut(int x, int y, LPCWSTR text, int length);
  int DrawText(LPCWSTR text, int length, LPRECT rect, UINT format);
  void FillSolidRect(const RECT* rect, COLORREF color);
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop);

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
