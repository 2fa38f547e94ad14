#include "gdip_button.h"

#include "mem_dc.h"

namespace {

constexpr UINT kToolId = 1;
constexpr int kTipDelayMs = 2000;

// Brightens by 5 % and lifts every channel by 5 % of full scale.
const Gdiplus::ColorMatrix kBrightening = {{{1.05f, 0, 0, 0, 0},
                                            {0, 1.05f, 0, 0, 0},
                                            {0, 0, 1.05f, 0, 0},
                                            {0, 0, 0, 1, 0},
                                            {0.05f, 0.05f, 0.05f, 0, 1}}};
// The luminance of each pixel in all three channels.
const Gdiplus::ColorMatrix kGrey = {{{0.3f, 0.3f, 0.3f, 0, 0},
                                     {0.59f, 0.59f, 0.59f, 0, 0},
                                     {0.11f, 0.11f, 0.11f, 0, 0},
                                     {0, 0, 0, 1, 0},
                                     {0, 0, 0, 0, 1}}};

}  // namespace

BEGIN_MESSAGE_MAP(CGdipButton, CButton)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSEHOVER()
  ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

void CGdipButton::Surface::Reset() {
  if (dc.m_hDC == nullptr) return;
  ::SelectObject(dc.m_hDC, previous);
  dc.DeleteDC();
  bitmap.DeleteObject();
  previous = nullptr;
}

void CGdipButton::Surface::CopyFrom(CDC* source, int x, int y, int width, int height) {
  Reset();
  dc.CreateCompatibleDC(source);
  bitmap.CreateCompatibleBitmap(source, width, height);
  previous = ::SelectObject(dc.m_hDC, bitmap.m_hObject);
  dc.BitBlt(0, 0, width, height, source, x, y, SRCCOPY);
}

CGdipButton::CGdipButton() = default;

CGdipButton::~CGdipButton() {
  if (m_pToolTip != nullptr && m_pToolTip->GetSafeHwnd() != nullptr) m_pToolTip->DestroyWindow();
  delete m_pToolTip;
}

BOOL CGdipButton::LoadPicture(Picture& picture, LPCWSTR path) {
  picture.bitmap = std::make_unique<CGdiPlusBitmapResource>();
  return picture.bitmap->Load(path);
}

BOOL CGdipButton::LoadNormalImage(LPCWSTR path, LPCWSTR) {
  m_normalSurface.Reset();
  m_pressedSurface.Reset();
  m_hoverSurface.Reset();
  m_bSurfacesReady = FALSE;
  return LoadPicture(m_normal, path);
}

BOOL CGdipButton::LoadAlternateImage(LPCWSTR path, LPCWSTR) {
  m_alternate.present = TRUE;
  m_alternateSurface.Reset();
  m_alternatePressedSurface.Reset();
  m_alternateHoverSurface.Reset();
  return LoadPicture(m_alternate, path);
}

BOOL CGdipButton::LoadHoverImage(LPCWSTR path, LPCWSTR) {
  m_hover.present = TRUE;
  return LoadPicture(m_hover, path);
}

BOOL CGdipButton::LoadPressedImage(LPCWSTR path, LPCWSTR) {
  m_pressed.present = TRUE;
  return LoadPicture(m_pressed, path);
}

BOOL CGdipButton::LoadDisabledImage(LPCWSTR path, LPCWSTR) {
  m_disabled.present = TRUE;
  return LoadPicture(m_disabled, path);
}

BOOL CGdipButton::LoadAlternateHoverImage(LPCWSTR path, LPCWSTR) {
  m_alternateHover.present = TRUE;
  return LoadPicture(m_alternateHover, path);
}

void CGdipButton::SelectImageSet(int set) {
  m_nImageSet = set;
  m_bDisabledSet = set == 2;
  InvalidateRect(nullptr, TRUE);
}

void CGdipButton::CaptureBackground(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  CRect place;
  GetWindowRect(&place);
  GetParent()->ScreenToClient(&place);
  m_background.CopyFrom(dc, place.left, place.top, client.Width(), client.Height());
}

void CGdipButton::CaptureParentBackground(int width, int height) {
  CWnd* parent = GetParent();
  CClientDC parentDc(parent);
  CRect place;
  GetWindowRect(&place);
  parent->ScreenToClient(&place);
  m_background.CopyFrom(&parentDc, place.left, place.top, width, height);
}

void CGdipButton::PreSubclassWindow() {
  ModifyStyle(0, BS_OWNERDRAW, SWP_FRAMECHANGED);
  CButton::PreSubclassWindow();
}

BOOL CGdipButton::PreTranslateMessage(MSG* msg) {
  // A quick second click is a click of its own, not a double click.
  if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
  if (m_pToolTip != nullptr) m_pToolTip->RelayEvent(msg);
  return CButton::PreTranslateMessage(msg);
}

BOOL CGdipButton::OnEraseBkgnd(CDC*) { return TRUE; }

HBRUSH CGdipButton::CtlColor(CDC* dc, UINT) {
  PrepareSurfaces(dc);
  return nullptr;
}

void CGdipButton::PrepareSurfaces(CDC* dc) {
  if (m_bSurfacesReady || m_normal.bitmap == nullptr) return;
  CRect client;
  GetClientRect(&client);
  int width = client.Width();
  int height = client.Height();
  CMemDC buffer(dc, &client, false);
  Gdiplus::Graphics graphics(buffer.GetSafeHdc());
  if (!m_background.Ready()) CaptureParentBackground(width, height);
  ComposeMainSurfaces(&buffer, graphics, width, height);
  if (m_alternate.present && !m_alternateSurface.Ready()) ComposeAlternateSurfaces(&buffer, graphics, width, height);
  m_bSurfacesReady = TRUE;
  // The buffer goes onto the button when it closes: it shows the look of the button's state then,
  // never the look composed last (a brightened or greyed picture flashing up before the paint).
  const Surface& resting = SurfaceForState(0);
  const Surface& shown = resting.Ready() ? resting : m_background;
  if (shown.Ready()) buffer.BitBlt(0, 0, width, height, const_cast<CDC*>(&shown.dc), 0, 0, SRCCOPY);
}

void CGdipButton::ComposeMainSurfaces(CDC* buffer, Gdiplus::Graphics& graphics, int width, int height) {
  Gdiplus::Bitmap* normal = m_normal.Image();
  if (!m_normalSurface.Ready()) ComposeSurface(m_normalSurface, buffer, graphics, normal, 0, 0, width, height);
  if (!m_pressedSurface.Ready()) {
    if (m_bNoHoverEffect) CopySurface(m_pressedSurface, m_normalSurface, width, height);
    else if (m_pressed.present && m_pressed.bitmap != nullptr)
      ComposeSurface(m_pressedSurface, buffer, graphics, m_pressed.Image(), 0, 0, width, height);
    else ComposeSurface(m_pressedSurface, buffer, graphics, normal, 1, 1, width, height);
  }
  if (!m_hoverSurface.Ready()) {
    if (m_bNoHoverEffect) CopySurface(m_hoverSurface, m_normalSurface, width, height);
    else if (m_hover.present && m_hover.bitmap != nullptr)
      ComposeSurface(m_hoverSurface, buffer, graphics, m_hover.Image(), 0, 0, width, height);
    else ComposeThroughMatrix(m_hoverSurface, buffer, graphics, normal, Matrix::Brightening, width, height);
  }
  if (!m_disabledSurface.Ready()) {
    if (m_disabled.present && m_disabled.bitmap != nullptr)
      ComposeSurface(m_disabledSurface, buffer, graphics, m_disabled.Image(), 1, 1, width, height);
    else ComposeThroughMatrix(m_disabledSurface, buffer, graphics, normal, Matrix::Grey, width, height);
  }
}

void CGdipButton::ComposeAlternateSurfaces(CDC* buffer, Gdiplus::Graphics& graphics, int width, int height) {
  Gdiplus::Bitmap* alternate = m_alternate.Image();
  ComposeSurface(m_alternateSurface, buffer, graphics, alternate, 0, 0, width, height);
  if (m_bNoHoverEffect) CopySurface(m_alternatePressedSurface, m_alternateSurface, width, height);
  else ComposeSurface(m_alternatePressedSurface, buffer, graphics, alternate, 1, 1, width, height);
  if (m_alternateHover.present)
    ComposeSurface(m_alternateHoverSurface, buffer, graphics, m_alternateHover.Image(), 0, 0, width, height);
  else ComposeThroughMatrix(m_alternateHoverSurface, buffer, graphics, alternate, Matrix::Brightening, width, height);
}

void CGdipButton::ComposeSurface(Surface& surface, CDC* buffer, Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image,
                                 int x, int y, int width, int height) {
  buffer->BitBlt(0, 0, width, height, &m_background.dc, 0, 0, SRCCOPY);
  if (image != nullptr) graphics.DrawImage(image, x, y);
  surface.CopyFrom(buffer, 0, 0, width, height);
}

void CGdipButton::ComposeThroughMatrix(Surface& surface, CDC* buffer, Gdiplus::Graphics& graphics,
                                       Gdiplus::Bitmap* image, Matrix matrix, int width, int height) {
  buffer->BitBlt(0, 0, width, height, &m_background.dc, 0, 0, SRCCOPY);
  if (image != nullptr) {
    // The source rectangle is the normal picture's, also for the alternate one.
    Gdiplus::Bitmap* normal = m_normal.Image();
    INT pictureWidth = normal != nullptr ? static_cast<INT>(normal->GetWidth()) : 0;
    INT pictureHeight = normal != nullptr ? static_cast<INT>(normal->GetHeight()) : 0;
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(matrix == Matrix::Brightening ? &kBrightening : &kGrey, Gdiplus::ColorMatrixFlagsDefault,
                              Gdiplus::ColorAdjustTypeDefault);
    graphics.DrawImage(image, Gdiplus::Rect(0, 0, pictureWidth, pictureHeight), 0, 0, pictureWidth, pictureHeight,
                       Gdiplus::UnitPixel, &attributes);
  }
  surface.CopyFrom(buffer, 0, 0, width, height);
}

void CGdipButton::CopySurface(Surface& surface, Surface& from, int width, int height) {
  surface.CopyFrom(&from.dc, 0, 0, width, height);
}

const CGdipButton::Surface& CGdipButton::SurfaceForState(UINT itemState) {
  if (m_bDisabledSet) return m_disabledSurface;
  bool selected = (itemState & ODS_SELECTED) != 0;
  if (selected && m_bToggle) m_nImageSet = m_nImageSet == 0 ? 1 : 0;
  bool alternate = m_nImageSet == 1;
  if (selected) return alternate ? m_alternatePressedSurface : m_pressedSurface;
  if (m_bHovering) return alternate ? m_alternateHoverSurface : m_hoverSurface;
  return alternate ? m_alternateSurface : m_normalSurface;
}

void CGdipButton::DrawItem(LPDRAWITEMSTRUCT drawItem) {
  const Surface& surface = SurfaceForState(drawItem->itemState);
  if (!surface.Ready()) return;  // no picture for this look: nothing to copy from
  CRect client;
  GetClientRect(&client);
  CDC* target = CDC::FromHandle(drawItem->hDC);
  target->BitBlt(0, 0, client.Width(), client.Height(), const_cast<CDC*>(&surface.dc), 0, 0, SRCCOPY);
}

void CGdipButton::OnMouseMove(UINT flags, CPoint point) {
  if (!m_bTracking && !m_bNoHoverEffect) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = m_hWnd;
    track.dwHoverTime = 1;
    m_bTracking = TrackMouseEvent(&track);
  }
  CButton::OnMouseMove(flags, point);
}

void CGdipButton::OnMouseHover(UINT, CPoint) {
  if (!m_bNoHoverEffect) m_bHovering = TRUE;
  if (m_bDisabledSet) return;
  InvalidateRect(nullptr, TRUE);
  if (m_pToolTip != nullptr) {
    if (m_pToolTip->GetSafeHwnd() != nullptr) m_pToolTip->DestroyWindow();
    delete m_pToolTip;
    m_pToolTip = nullptr;
  }
  SetTipText(CString(m_strTip), TRUE);
  if (m_pToolTip != nullptr && ::IsWindow(m_pToolTip->GetSafeHwnd())) m_pToolTip->SendMessage(TTM_UPDATE);
}

void CGdipButton::OnMouseLeave() {
  m_bTracking = FALSE;
  m_bHovering = FALSE;
  InvalidateRect(nullptr, TRUE);
}

void CGdipButton::SetTipText(CString text, BOOL activate) {
  if (text.IsEmpty()) return;
  if (m_pToolTip == nullptr) {
    m_pToolTip = new CToolTipCtrl;
    m_pToolTip->Create(this, 0);
    m_pToolTip->Activate(TRUE);
  }
  m_strTip = text;
  if (m_pToolTip->GetToolCount() == 0) {
    CRect client;
    GetClientRect(&client);
    m_pToolTip->AddTool(this, text, &client, kToolId);
  }
  m_pToolTip->Activate(TRUE);
  m_pToolTip->UpdateTipText(text, this, kToolId);
  m_pToolTip->SetDelayTime(TTDT_AUTOMATIC, kTipDelayMs);
  m_pToolTip->Activate(activate);
}
