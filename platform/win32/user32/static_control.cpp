#include "static_control.h"

#include <string>

#include "../gdi32/bitmap_objects.h"
#include "../gdi32/blits.h"
#include "../gdi32/gdi_objects.h"
#include "../gdi32/text_output.h"
#include "control_classes.h"
#include "control_painting.h"
#include "dialog.h"
#include "draw_text.h"
#include "icons.h"
#include "image_loading.h"
#include "input_types.h"
#include "window.h"
#include "window_geometry.h"
#include "window_messages.h"
#include "window_position.h"

namespace platform::win32::user32 {
namespace {

// After the font: the image the control shows, and the bitmap it loaded itself (deleted when it
// goes, unless STM_SETIMAGE handed it to the program).
constexpr INT kImageOffset = kControlExtraBytes;
constexpr INT kLoadedOffset = 2 * kControlExtraBytes;
constexpr WPARAM kImageBitmap = IMAGE_BITMAP;
constexpr WPARAM kImageIcon = IMAGE_ICON;

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
DWORD KindOf(HWND hwnd) { return StyleOf(hwnd) & SS_TYPEMASK; }
HANDLE ImageOf(HWND hwnd) { return reinterpret_cast<HANDLE>(GetWindowLongPtrW(hwnd, kImageOffset)); }

std::u16string TextOf(HWND hwnd) {
  auto length = static_cast<size_t>(DefWindowProcW(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(length + 1, u'\0');
  auto copied = static_cast<size_t>(
      DefWindowProcW(hwnd, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

// ---- Drawing ----

UINT TextFormat(DWORD style) {
  UINT format = DT_EXPANDTABS;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE: format = DT_SINGLELINE; break;
    case SS_LEFTNOWORDWRAP: break;
    default: format |= DT_WORDBREAK; break;
  }
  format |= (style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : DT_HIDEPREFIX;
  if ((style & SS_EDITCONTROL) != 0) format |= DT_EDITCONTROL;
  switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS: format = (format & ~DT_WORDBREAK) | DT_END_ELLIPSIS | DT_SINGLELINE; break;
    case SS_PATHELLIPSIS: format = (format & ~DT_WORDBREAK) | DT_PATH_ELLIPSIS | DT_SINGLELINE; break;
    case SS_WORDELLIPSIS: format = (format & ~DT_WORDBREAK) | DT_WORD_ELLIPSIS | DT_SINGLELINE; break;
    default: break;
  }
  if ((style & SS_CENTERIMAGE) != 0) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  return format;
}

void PaintText(HWND hwnd, HDC dc, RECT client, HBRUSH background) {
  FillRect(dc, &client, background);
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  std::u16string text = TextOf(hwnd);
  DrawTextW(dc, text.c_str(), static_cast<INT>(text.size()), &client, TextFormat(StyleOf(hwnd)));
}

void PaintRectangle(HDC dc, RECT client, DWORD kind) {
  INT color = kind == SS_BLACKRECT || kind == SS_BLACKFRAME ? COLOR_WINDOWFRAME
              : kind == SS_GRAYRECT || kind == SS_GRAYFRAME ? COLOR_BACKGROUND
                                                            : COLOR_WINDOW;
  if (kind <= SS_WHITERECT) FillSolid(dc, client, GetSysColor(color));
  else FrameSolid(dc, client, GetSysColor(color));
}

// A groove: a shadow line with a highlight line below or to the right of it.
void PaintEtched(HDC dc, RECT client, DWORD kind) {
  COLORREF shadow = GetSysColor(COLOR_3DSHADOW);
  COLORREF light = GetSysColor(COLOR_3DHIGHLIGHT);
  if (kind == SS_ETCHEDHORZ) {
    FillSolid(dc, RECT{client.left, client.top, client.right, client.top + 1}, shadow);
    FillSolid(dc, RECT{client.left, client.top + 1, client.right, client.top + 2}, light);
  } else if (kind == SS_ETCHEDVERT) {
    FillSolid(dc, RECT{client.left, client.top, client.left + 1, client.bottom}, shadow);
    FillSolid(dc, RECT{client.left + 1, client.top, client.left + 2, client.bottom}, light);
  } else {
    FrameSolid(dc, RECT{client.left + 1, client.top + 1, client.right, client.bottom}, light);
    FrameSolid(dc, RECT{client.left, client.top, client.right - 1, client.bottom - 1}, shadow);
  }
}

bool BitmapSize(HANDLE bitmap, SIZE* size) {
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0) return false;
  *size = SIZE{info.bmWidth, info.bmHeight};
  return true;
}

POINT ImageOrigin(HWND hwnd, RECT client, SIZE size) {
  if ((StyleOf(hwnd) & SS_CENTERIMAGE) == 0) return POINT{client.left, client.top};
  return POINT{client.left + (client.right - client.left - size.cx) / 2,
               client.top + (client.bottom - client.top - size.cy) / 2};
}

void PaintBitmap(HWND hwnd, HDC dc, RECT client, HBRUSH background) {
  FillRect(dc, &client, background);
  auto bitmap = static_cast<HBITMAP>(ImageOf(hwnd));
  SIZE size{};
  if (!BitmapSize(bitmap, &size)) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (old != nullptr) {
    POINT at = ImageOrigin(hwnd, client, size);
    BitBlt(dc, at.x, at.y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  DeleteDC(memory);
}

bool IconSize(HANDLE icon, SIZE* size) {
  std::shared_ptr<const IconObject> object = FindIcon(static_cast<HICON>(icon));
  if (object == nullptr) return false;
  *size = SIZE{object->image.width, object->image.height};
  return true;
}

void PaintIcon(HWND hwnd, HDC dc, RECT client, HBRUSH background) {
  FillRect(dc, &client, background);
  auto icon = static_cast<HICON>(ImageOf(hwnd));
  SIZE size{};
  if (!IconSize(icon, &size)) return;
  POINT at = ImageOrigin(hwnd, client, size);
  DrawIconEx(dc, at.x, at.y, icon, size.cx, size.cy, 0, nullptr, DI_NORMAL);
}

void PaintStatic(HWND hwnd, HDC dc, RECT client) {
  DWORD kind = KindOf(hwnd);
  if (kind == SS_OWNERDRAW) {
    ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
    DrawOwnerItem(hwnd, dc, ODT_STATIC, ODA_DRAWENTIRE, IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    return;
  }
  if (kind >= SS_BLACKRECT && kind <= SS_WHITEFRAME) {
    PaintRectangle(dc, client, kind);
    return;
  }
  if (kind >= SS_ETCHEDHORZ && kind <= SS_ETCHEDFRAME) {
    PaintEtched(dc, client, kind);
    return;
  }
  HBRUSH background = ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
  if (kind == SS_BITMAP) PaintBitmap(hwnd, dc, client, background);
  else if (kind == SS_ICON) PaintIcon(hwnd, dc, client, background);
  else PaintText(hwnd, dc, client, background);
}

// ---- Images ----

bool ImageFits(DWORD kind, WPARAM type) {
  return (kind == SS_BITMAP && type == kImageBitmap) || (kind == SS_ICON && type == kImageIcon);
}

void FitToImage(HWND hwnd, HANDLE image, WPARAM type) {
  if ((StyleOf(hwnd) & (SS_CENTERIMAGE | SS_REALSIZECONTROL)) != 0) return;
  SIZE size{};
  bool sized = type == kImageBitmap ? BitmapSize(image, &size) : IconSize(image, &size);
  if (!sized) return;
  SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT SetImage(HWND hwnd, WPARAM type, HANDLE image) {
  if (!ImageFits(KindOf(hwnd), type)) return 0;
  HANDLE previous = ImageOf(hwnd);
  SetWindowLongPtrW(hwnd, kImageOffset, reinterpret_cast<LONG_PTR>(image));
  SetWindowLongPtrW(hwnd, kLoadedOffset, 0);  // what it loaded is the program's now
  FitToImage(hwnd, image, type);
  RepaintControl(hwnd);
  return reinterpret_cast<LRESULT>(previous);
}

LRESULT GetImage(HWND hwnd, WPARAM type) {
  return ImageFits(KindOf(hwnd), type) ? reinterpret_cast<LRESULT>(ImageOf(hwnd)) : 0;
}

// A picture static made with a resource's name as its text shows that resource of the module.
void LoadNamedImage(HWND hwnd, const CREATESTRUCTW& cs) {
  DWORD kind = KindOf(hwnd);
  LPCWSTR name = cs.lpszName;
  if ((kind != SS_ICON && kind != SS_BITMAP) || name == nullptr) return;
  if (!IS_INTRESOURCE(name) && name[0] == 0) return;
  if (kind == SS_ICON) {
    HICON icon = LoadIconW(cs.hInstance, name);
    if (icon != nullptr) SetImage(hwnd, kImageIcon, icon);
    return;
  }
  HBITMAP bitmap = LoadBitmapW(cs.hInstance, name);
  if (bitmap == nullptr) return;
  SetImage(hwnd, kImageBitmap, bitmap);
  SetWindowLongPtrW(hwnd, kLoadedOffset, reinterpret_cast<LONG_PTR>(bitmap));
}

void ForgetLoadedImage(HWND hwnd) {
  auto loaded = reinterpret_cast<HGDIOBJ>(GetWindowLongPtrW(hwnd, kLoadedOffset));
  if (loaded != nullptr && loaded == ImageOf(hwnd)) DeleteObject(loaded);
  SetWindowLongPtrW(hwnd, kLoadedOffset, 0);
}

}  // namespace

LRESULT CALLBACK StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  if (HandleControlFont(hwnd, message, wParam, lParam, &answer)) return answer;
  if (PaintControlMessage(hwnd, message, wParam, PaintStatic)) return 0;
  bool notifies = (StyleOf(hwnd) & SS_NOTIFY) != 0;
  switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_CREATE: LoadNamedImage(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lParam)); return 0;
    case WM_NCDESTROY:
      ForgetLoadedImage(hwnd);
      break;
    case WM_NCHITTEST:
      if (!notifies) return HTTRANSPARENT;
      break;
    case WM_ERASEBKGND: return 1;  // WM_PAINT paints all of it
    case WM_SETTEXT: {
      if (KindOf(hwnd) == SS_ICON || KindOf(hwnd) == SS_BITMAP) return TRUE;  // a picture's text is no caption
      LRESULT done = DefWindowProcW(hwnd, message, wParam, lParam);
      RepaintControl(hwnd);
      return done;
    }
    case WM_ENABLE:
      if (notifies) NotifyParent(hwnd, wParam != 0 ? STN_ENABLE : STN_DISABLE);
      RepaintControl(hwnd);
      return 0;
    case STM_SETIMAGE: return SetImage(hwnd, wParam, reinterpret_cast<HANDLE>(lParam));
    case STM_GETIMAGE: return GetImage(hwnd, wParam);
    case STM_SETICON: return SetImage(hwnd, kImageIcon, reinterpret_cast<HANDLE>(wParam));
    case STM_GETICON: return GetImage(hwnd, kImageIcon);
    case WM_LBUTTONDOWN:
      if (notifies) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (notifies) NotifyParent(hwnd, STN_DBLCLK);
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace platform::win32::user32
