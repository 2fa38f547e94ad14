// CGdipButton: an owner-drawn image button. Each look (normal, pressed, hover, disabled and an
// alternate set of normal, pressed and hover) is a PNG composed once over a copy of the
// background behind the button; a paint then copies the surface of the button's state. Missing
// hover, pressed and disabled pictures are derived from the normal one (brightened, shifted by
// one pixel, greyed). A button without a prepared surface draws nothing.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>

#include <memory>

#include "gdiplus_bitmap.h"

class CGdipButton : public CButton {
 public:
  CGdipButton();
  ~CGdipButton() override;

  // `type` is ignored: the pictures always come from the file `path`. Each answers whether
  // GDI+ read the file.
  BOOL LoadNormalImage(LPCWSTR path, LPCWSTR type);
  BOOL LoadAlternateImage(LPCWSTR path, LPCWSTR type);
  BOOL LoadHoverImage(LPCWSTR path, LPCWSTR type);
  BOOL LoadPressedImage(LPCWSTR path, LPCWSTR type);
  BOOL LoadDisabledImage(LPCWSTR path, LPCWSTR type);
  BOOL LoadAlternateHoverImage(LPCWSTR path, LPCWSTR type);

  // 0 the normal set, 1 the alternate set, 2 the disabled look.
  void SelectImageSet(int set);
  // Copies the background behind the button out of `dc`, a DC of the parent's client area.
  void CaptureBackground(CDC* dc);
  // An empty text makes no tool tip.
  void SetTipText(CString text, BOOL activate);

  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawItem(LPDRAWITEMSTRUCT drawItem) override;

  BOOL m_bNoHoverEffect = FALSE;
  BOOL m_bSurfacesReady = FALSE;
  BOOL m_bDisabledSet = FALSE;
  BOOL m_bToggle = FALSE;
  BOOL m_bHovering = FALSE;
  BOOL m_bTracking = FALSE;
  int m_nImageSet = 0;
  CString m_strTip;
  CToolTipCtrl* m_pToolTip = nullptr;

 protected:
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH CtlColor(CDC* dc, UINT controlType);
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseHover(UINT flags, CPoint point);
  void OnMouseLeave();

  DECLARE_MESSAGE_MAP()

 private:
  // A memory DC holding a bitmap of the button's client size.
  struct Surface {
    CDC dc;
    CBitmap bitmap;
    // The DC's first bitmap, by handle: an object for it would be a temporary one, gone at idle time.
    HGDIOBJ previous = nullptr;
    ~Surface() { Reset(); }
    bool Ready() const { return dc.m_hDC != nullptr; }
    void Reset();
    // A new surface holding `source`'s pixels at (x, y).
    void CopyFrom(CDC* source, int x, int y, int width, int height);
  };
  enum class Matrix { Brightening, Grey };
  struct Picture {
    BOOL present = FALSE;
    std::unique_ptr<CGdiPlusBitmapResource> bitmap;
    Gdiplus::Bitmap* Image() const { return bitmap != nullptr ? bitmap->m_pBitmap : nullptr; }
  };

  BOOL LoadPicture(Picture& picture, LPCWSTR path);
  void PrepareSurfaces(CDC* dc);
  void CaptureParentBackground(int width, int height);
  // Builds `surface` from the background with `image` drawn over it at (x, y) in the buffer.
  void ComposeSurface(Surface& surface, CDC* buffer, Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image, int x,
                      int y, int width, int height);
  void ComposeThroughMatrix(Surface& surface, CDC* buffer, Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image,
                            Matrix matrix, int width, int height);
  void CopySurface(Surface& surface, Surface& from, int width, int height);
  void ComposeMainSurfaces(CDC* buffer, Gdiplus::Graphics& graphics, int width, int height);
  void ComposeAlternateSurfaces(CDC* buffer, Gdiplus::Graphics& graphics, int width, int height);
  const Surface& SurfaceForState(UINT itemState);

  Picture m_normal, m_hover, m_pressed, m_disabled, m_alternate, m_alternateHover;
  Surface m_background;
  Surface m_normalSurface, m_pressedSurface, m_hoverSurface;
  Surface m_alternateSurface, m_alternatePressedSurface, m_alternateHoverSurface;
  Surface m_disabledSurface;
};
