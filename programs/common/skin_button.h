// CxSkinButton: a button skinned with resource bitmaps for its normal, pressed, hover, disabled
// and focused looks (a missing disabled one uses the normal one), drawn at their size (mode 0,
// which also sizes the button to its mask), stretched (1) or tiled (2), with its text centred on
// top and an optional raised or sunken border. As an automatic check box it toggles on a click or
// Space; as an automatic radio button it checks itself and tells the rest of its dialog group to
// clear theirs. A double click counts as a click. No window of the programs creates one yet.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>

// Posted to the other radio buttons of the group when one is checked: clear your check.
constexpr UINT WM_CXSHADE_RADIO = WM_USER + 256;

class CxSkinButton : public CButton {
 public:
  enum DrawMode { kNatural = 0, kStretch = 1, kTile = 2 };

  CxSkinButton();
  ~CxSkinButton() override;

  // Bitmap resource ids of the program's module; 0 for none.
  void SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT focus, UINT mask, short drawMode, short border,
               short focusRectMargin);
  void SetTextColor(COLORREF color) { m_TextColor = color; }
  void SetToolTipText(LPCWSTR text);

  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawItem(LPDRAWITEMSTRUCT drawItem) override;

  CBitmap m_bNormal, m_bDown, m_bOver, m_bDisabled, m_bFocus, m_bMask;
  short m_DrawMode = kStretch;
  short m_Border = 0;
  short m_FocusRectMargin = 0;
  COLORREF m_TextColor;
  BOOL m_Checked = FALSE;
  BOOL m_bOverNow = FALSE;
  BOOL m_bTracking = FALSE;
  DWORD m_Style = 0;  // BS_AUTOCHECKBOX, BS_AUTORADIOBUTTON or 0
  CToolTipCtrl* m_pToolTip = nullptr;

 protected:
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseLeave();
  void OnLButtonUp(UINT flags, CPoint point);
  void OnKeyUp(UINT virtualKey, UINT repeat, UINT flags);
  BOOL OnEraseBkgnd(CDC* dc);
  LRESULT OnGetCheck(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam);
  LRESULT OnRadioInfo(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()

 private:
  CBitmap& BitmapForState(UINT itemState);
  void DrawBitmap(CDC* dc, CBitmap& bitmap, const CRect& client);
  void DrawCaption(CDC* dc, CRect client, UINT itemState);
  void Toggle();
  void CheckInGroup();
};
