// The class library's objects for the standard controls: CButton ("Button"), CStatic ("Static")
// and CEdit ("Edit"). Each member sends the control message of the same purpose to m_hWnd.
//
// An owner-drawn button (BS_OWNERDRAW) is drawn by its own class: the WM_DRAWITEM its parent gets
// is reflected to the button's object, whose DrawItem paints it.
#pragma once

#include "wnd.h"

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)

 public:
  using CWnd::Create;
  virtual BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE.
  int GetCheck() const;
  void SetCheck(int check);
  // The BST_ state bits (checked, pushed, focus).
  UINT GetState() const;
  void SetState(BOOL highlight);
  // The button's BS_ style (the low word of its window style).
  UINT GetButtonStyle() const;
  void SetButtonStyle(UINT style, BOOL redraw = TRUE);

  // Paints an owner-drawn button; the class of such a button overrides it.
  virtual void DrawItem(LPDRAWITEMSTRUCT drawItem);

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)

 public:
  using CWnd::Create;
  virtual BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);

  // Each answers the picture it replaced (SS_BITMAP / SS_ICON statics).
  HBITMAP SetBitmap(HBITMAP bitmap);
  HBITMAP GetBitmap() const;
  HICON SetIcon(HICON icon);
  HICON GetIcon() const;
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)

 public:
  using CWnd::Create;
  virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  void GetSel(int& start, int& end) const;
  // `end` -1 selects to the end of the text; `start` -1 removes the selection.
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE);
  void SetLimitText(UINT maxCharacters);
  void LimitText(int maxCharacters = 0) { SetLimitText(static_cast<UINT>(maxCharacters)); }
  UINT GetLimitText() const;
  BOOL SetReadOnly(BOOL readOnly = TRUE);
  int GetLineCount() const;
  BOOL GetModify() const;
  void SetModify(BOOL modified = TRUE);
};
