#include "dc.h"

#include <memory>
#include <unordered_map>

#include "../win32/user32/control_painting.h"
#include "wnd.h"

IMPLEMENT_DYNCREATE(CDC, CObject)

namespace {

struct DcMaps {
  std::unordered_map<HDC, CDC*> permanent;
  std::unordered_map<HDC, std::unique_ptr<CDC>> temporary;
};

DcMaps& ThisThreadsDcMaps() {
  thread_local DcMaps maps;
  return maps;
}

}  // namespace

CDC::~CDC() {
  if (owned_) DeleteDC();
  else Detach();
}

CDC* CDC::FromHandle(HDC dc) {
  if (dc == nullptr) return nullptr;
  DcMaps& maps = ThisThreadsDcMaps();
  if (auto found = maps.permanent.find(dc); found != maps.permanent.end()) return found->second;
  std::unique_ptr<CDC>& temporary = maps.temporary[dc];
  if (!temporary) {
    temporary = std::make_unique<CDC>();
    temporary->m_hDC = dc;
  }
  return temporary.get();
}

void CDC::DeleteTempMap() {
  DcMaps& maps = ThisThreadsDcMaps();
  for (auto& [dc, object] : maps.temporary) object->m_hDC = nullptr;  // the DC is not theirs to release
  maps.temporary.clear();
}

BOOL CDC::Attach(HDC dc) {
  if (dc == nullptr || m_hDC != nullptr) return FALSE;
  m_hDC = dc;
  m_hAttribDC = dc;
  ThisThreadsDcMaps().permanent[dc] = this;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  if (dc != nullptr) ThisThreadsDcMaps().permanent.erase(dc);
  m_hDC = nullptr;
  m_hAttribDC = nullptr;
  owned_ = false;
  return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* reference) {
  if (!Attach(::CreateCompatibleDC(reference != nullptr ? reference->m_hDC : nullptr))) return FALSE;
  owned_ = true;
  return TRUE;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  return ::DeleteDC(Detach());
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }

namespace {

template <class Kind>
Kind* SelectKind(HDC dc, Kind* object) {
  HGDIOBJ previous = ::SelectObject(dc, object != nullptr ? object->m_hObject : nullptr);
  return CGdiObject::FromHandleOfKind<Kind>(previous);
}

}  // namespace

CPen* CDC::SelectObject(CPen* pen) { return SelectKind(m_hDC, pen); }
CBrush* CDC::SelectObject(CBrush* brush) { return SelectKind(m_hDC, brush); }
CFont* CDC::SelectObject(CFont* font) { return SelectKind(m_hDC, font); }
CBitmap* CDC::SelectObject(CBitmap* bitmap) { return SelectKind(m_hDC, bitmap); }

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object != nullptr ? object->m_hObject : nullptr));
}

int CDC::SelectObject(CRgn* region) { return SelectClipRgn(region); }

CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}
COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }

COLORREF CDC::GetTextColor() const { return ::GetTextColor(m_hDC); }
COLORREF CDC::GetBkColor() const { return ::GetBkColor(m_hDC); }
int CDC::GetBkMode() const { return ::GetBkMode(m_hDC); }
CPen* CDC::GetCurrentPen() const { return CGdiObject::FromHandleOfKind<CPen>(::GetCurrentObject(m_hDC, OBJ_PEN)); }

CBrush* CDC::GetCurrentBrush() const {
  return CGdiObject::FromHandleOfKind<CBrush>(::GetCurrentObject(m_hDC, OBJ_BRUSH));
}

CFont* CDC::GetCurrentFont() const { return CGdiObject::FromHandleOfKind<CFont>(::GetCurrentObject(m_hDC, OBJ_FONT)); }

CBitmap* CDC::GetCurrentBitmap() const {
  return CGdiObject::FromHandleOfKind<CBitmap>(::GetCurrentObject(m_hDC, OBJ_BITMAP));
}

int CDC::GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hAttribDC, index); }
int CDC::SaveDC() { return ::SaveDC(m_hDC); }
BOOL CDC::RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

// ---- coordinates and clipping ----

CPoint CDC::SetWindowOrg(int x, int y) {
  CPoint previous;
  ::SetWindowOrgEx(m_hDC, x, y, &previous);
  return previous;
}

CPoint CDC::GetWindowOrg() const {
  CPoint origin;
  ::GetWindowOrgEx(m_hDC, &origin);
  return origin;
}

CPoint CDC::OffsetWindowOrg(int dx, int dy) {
  CPoint previous;
  ::OffsetWindowOrgEx(m_hDC, dx, dy, &previous);
  return previous;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  CPoint previous;
  ::SetViewportOrgEx(m_hDC, x, y, &previous);
  return previous;
}

CPoint CDC::GetViewportOrg() const {
  CPoint origin;
  ::GetViewportOrgEx(m_hDC, &origin);
  return origin;
}

int CDC::GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

int CDC::SelectClipRgn(CRgn* region) {
  return ::SelectClipRgn(m_hDC, region != nullptr ? static_cast<HRGN>(region->m_hObject) : nullptr);
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
  return ::IntersectClipRect(m_hDC, left, top, right, bottom);
}

// ---- text ----

BOOL CDC::TextOut(int x, int y, LPCWSTR text, int length) { return ::TextOutW(m_hDC, x, y, text, length); }

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCWSTR text, UINT count, const INT* widths) {
  return ::ExtTextOutW(m_hDC, x, y, options, rect, text, count, widths);
}

CSize CDC::GetTextExtent(LPCWSTR text, int length) const {
  CSize extent;
  ::GetTextExtentPoint32W(m_hAttribDC, text, length, &extent);
  return extent;
}

BOOL CDC::GetTextMetrics(LPTEXTMETRICW metrics) const { return ::GetTextMetricsW(m_hAttribDC, metrics); }

int CDC::DrawText(LPCWSTR text, int length, LPRECT rect, UINT format) {
  return ::DrawTextW(m_hDC, text, length, rect, format);
}

// ---- lines, shapes and fills ----

CPoint CDC::MoveTo(int x, int y) {
  CPoint previous;
  ::MoveToEx(m_hDC, x, y, &previous);
  return previous;
}

BOOL CDC::LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
COLORREF CDC::SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
BOOL CDC::Rectangle(int left, int top, int right, int bottom) { return ::Rectangle(m_hDC, left, top, right, bottom); }
BOOL CDC::Ellipse(int left, int top, int right, int bottom) { return ::Ellipse(m_hDC, left, top, right, bottom); }

void CDC::FillRect(LPCRECT rect, CBrush* brush) {
  ::FillRect(m_hDC, rect, brush != nullptr ? static_cast<HBRUSH>(*brush) : nullptr);
}

void CDC::FrameRect(LPCRECT rect, CBrush* brush) {
  ::FrameRect(m_hDC, rect, brush != nullptr ? static_cast<HBRUSH>(*brush) : nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  RECT rect{x, y, x + cx, y + cy};
  FillSolidRect(&rect, color);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
  FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

void CDC::DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
BOOL CDC::DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  COLORREF previous = ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, previous);
}

// ---- blits ----

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : nullptr, sourceX, sourceY, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, int sourceWidth,
                     int sourceHeight, DWORD rop) {
  return ::StretchBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : nullptr, sourceX, sourceY,
                      sourceWidth, sourceHeight, rop);
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) { return ::PatBlt(m_hDC, x, y, width, height, rop); }
int CDC::SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
int CDC::GetStretchBltMode() const { return ::GetStretchBltMode(m_hDC); }

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  Detach();
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
