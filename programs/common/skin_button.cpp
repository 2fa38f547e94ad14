#include "skin_button.h"

namespace {

constexpr DWORD kCheckKinds = 0x0F;
constexpr UINT kFocusedItem = 0x0010;  // ODS_FOCUS, which windows.h does not carry here

void LoadIfGiven(CBitmap& bitmap, UINT id) {
  bitmap.DeleteObject();
  if (id != 0) bitmap.LoadBitmap(id);
}

CSize SizeOf(CBitmap& bitmap) {
  BITMAP info{};
  bitmap.GetBitmap(&info);
  return CSize(info.bmWidth, info.bmHeight);
}

}  // namespace

BEGIN_MESSAGE_MAP(CxSkinButton, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSELEAVE()
  ON_WM_LBUTTONUP()
  ON_WM_KEYUP()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(BM_GETCHECK, &CxSkinButton::OnGetCheck)
  ON_MESSAGE(BM_SETCHECK, &CxSkinButton::OnSetCheck)
  ON_MESSAGE(WM_CXSHADE_RADIO, &CxSkinButton::OnRadioInfo)
END_MESSAGE_MAP()

CxSkinButton::CxSkinButton() : m_TextColor(GetSysColor(COLOR_BTNTEXT)) {}

CxSkinButton::~CxSkinButton() {
  if (m_pToolTip != nullptr && m_pToolTip->GetSafeHwnd() != nullptr) m_pToolTip->DestroyWindow();
  delete m_pToolTip;
}

void CxSkinButton::SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT focus, UINT mask, short drawMode,
                           short border, short focusRectMargin) {
  LoadIfGiven(m_bNormal, normal);
  LoadIfGiven(m_bDown, down);
  LoadIfGiven(m_bOver, over);
  LoadIfGiven(m_bDisabled, disabled);
  LoadIfGiven(m_bFocus, focus);
  LoadIfGiven(m_bMask, mask);
  m_DrawMode = drawMode;
  m_Border = border;
  m_FocusRectMargin = focusRectMargin;
  if (m_DrawMode == kNatural && m_bMask.GetSafeHandle() != nullptr && GetSafeHwnd() != nullptr) {
    CSize size = SizeOf(m_bMask);
    SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
  }
}

void CxSkinButton::SetToolTipText(LPCWSTR text) {
  if (text == nullptr || text[0] == 0) return;
  if (m_pToolTip == nullptr) {
    m_pToolTip = new CToolTipCtrl;
    m_pToolTip->Create(this);
    CRect client;
    GetClientRect(&client);
    m_pToolTip->AddTool(this, text, &client, 1);
  }
  m_pToolTip->UpdateTipText(text, this, 1);
  m_pToolTip->Activate(TRUE);
}

void CxSkinButton::PreSubclassWindow() {
  DWORD kind = GetButtonStyle() & kCheckKinds;
  if (kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON) m_Style = kind;
  ModifyStyle(kCheckKinds, BS_OWNERDRAW, SWP_FRAMECHANGED);
  CButton::PreSubclassWindow();
}

BOOL CxSkinButton::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
  if (m_pToolTip != nullptr) m_pToolTip->RelayEvent(msg);
  return CButton::PreTranslateMessage(msg);
}

BOOL CxSkinButton::OnEraseBkgnd(CDC*) { return TRUE; }

CBitmap& CxSkinButton::BitmapForState(UINT itemState) {
  if ((itemState & ODS_SELECTED) != 0 || m_Checked) return m_bDown.GetSafeHandle() != nullptr ? m_bDown : m_bNormal;
  if ((itemState & ODS_DISABLED) != 0) return m_bDisabled.GetSafeHandle() != nullptr ? m_bDisabled : m_bNormal;
  if (m_bOverNow && m_bOver.GetSafeHandle() != nullptr) return m_bOver;
  if ((itemState & kFocusedItem) != 0 && m_bFocus.GetSafeHandle() != nullptr) return m_bFocus;
  return m_bNormal;
}

void CxSkinButton::DrawBitmap(CDC* dc, CBitmap& bitmap, const CRect& client) {
  if (bitmap.GetSafeHandle() == nullptr) return;
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* previous = memory.SelectObject(&bitmap);
  CSize size = SizeOf(bitmap);
  if (m_DrawMode == kStretch) {
    dc->StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, size.cx, size.cy, SRCCOPY);
  } else if (m_DrawMode == kTile && size.cx > 0 && size.cy > 0) {
    for (int y = 0; y < client.Height(); y += size.cy) {
      for (int x = 0; x < client.Width(); x += size.cx) dc->BitBlt(x, y, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
    }
  } else {
    dc->BitBlt(0, 0, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
  }
  memory.SelectObject(previous);
}

void CxSkinButton::DrawCaption(CDC* dc, CRect client, UINT itemState) {
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  constexpr UINT kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  dc->SetBkMode(TRANSPARENT);
  if ((itemState & ODS_DISABLED) != 0) {
    dc->SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
    dc->DrawText(text, &client, kFormat);
    client.OffsetRect(-1, -1);
    dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    dc->DrawText(text, &client, kFormat);
    return;
  }
  if ((itemState & ODS_SELECTED) != 0 || m_Checked) client.OffsetRect(1, 1);
  dc->SetTextColor(m_TextColor);
  dc->DrawText(text, &client, kFormat);
}

void CxSkinButton::DrawItem(LPDRAWITEMSTRUCT drawItem) {
  CDC* dc = CDC::FromHandle(drawItem->hDC);
  CRect client;
  GetClientRect(&client);
  DrawBitmap(dc, BitmapForState(drawItem->itemState), client);
  if (m_Border != 0) {
    // Raised, or sunken while pressed.
    bool sunken = (drawItem->itemState & ODS_SELECTED) != 0 || m_Checked;
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
    dc->Draw3dRect(&client, sunken ? dark : light, sunken ? light : dark);
  }
  DrawCaption(dc, client, drawItem->itemState);
}

void CxSkinButton::OnMouseMove(UINT flags, CPoint point) {
  if (!m_bTracking) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    m_bTracking = TrackMouseEvent(&track);
  }
  if (!m_bOverNow) {
    m_bOverNow = TRUE;
    InvalidateRect(nullptr, FALSE);
  }
  CButton::OnMouseMove(flags, point);
}

void CxSkinButton::OnMouseLeave() {
  m_bTracking = FALSE;
  m_bOverNow = FALSE;
  InvalidateRect(nullptr, FALSE);
}

void CxSkinButton::Toggle() {
  if (m_Style == BS_AUTOCHECKBOX) m_Checked = !m_Checked;
  else if (m_Style == BS_AUTORADIOBUTTON) CheckInGroup();
  InvalidateRect(nullptr, FALSE);
}

void CxSkinButton::CheckInGroup() {
  m_Checked = TRUE;
  HWND dialog = ::GetParent(m_hWnd);
  if (dialog == nullptr) return;
  for (HWND other = GetNextDlgGroupItem(dialog, m_hWnd, FALSE); other != nullptr && other != m_hWnd;
       other = GetNextDlgGroupItem(dialog, other, FALSE))
    ::PostMessageW(other, WM_CXSHADE_RADIO, 0, 0);
}

void CxSkinButton::OnLButtonUp(UINT flags, CPoint point) {
  CRect client;
  GetClientRect(&client);
  if (::GetCapture() == m_hWnd && client.PtInRect(point)) Toggle();
  CButton::OnLButtonUp(flags, point);
}

void CxSkinButton::OnKeyUp(UINT virtualKey, UINT repeat, UINT flags) {
  if (virtualKey == VK_SPACE) Toggle();
  CButton::OnKeyUp(virtualKey, repeat, flags);
}

LRESULT CxSkinButton::OnGetCheck(WPARAM, LPARAM) { return m_Checked ? BST_CHECKED : BST_UNCHECKED; }

LRESULT CxSkinButton::OnSetCheck(WPARAM wParam, LPARAM) {
  m_Checked = wParam != BST_UNCHECKED;
  InvalidateRect(nullptr, FALSE);
  return 0;
}

LRESULT CxSkinButton::OnRadioInfo(WPARAM, LPARAM) {
  if (m_Checked) {
    m_Checked = FALSE;
    InvalidateRect(nullptr, FALSE);
  }
  return 0;
}
