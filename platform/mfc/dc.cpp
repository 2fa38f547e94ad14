#include "dc.h"

#include <memory>
#include <unordered_map>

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
  ThisThreadsDcMaps().permanent[dc] = this;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  if (dc != nullptr) ThisThreadsDcMaps().permanent.erase(dc);
  m_hDC = nullptr;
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

CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}
COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }

BOOL CDC::TextOut(int x, int y, LPCWSTR text, int length) { return ::TextOutW(m_hDC, x, y, text, length); }

int CDC::DrawText(LPCWSTR text, int length, LPRECT rect, UINT format) {
  return ::DrawTextW(m_hDC, text, length, rect, format);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  COLORREF previous = ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, previous);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : nullptr, sourceX, sourceY, rop);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  Detach();
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
