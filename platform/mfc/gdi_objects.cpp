#include "gdi_objects.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "../base/utf16_text.h"
#include "dc.h"

IMPLEMENT_DYNCREATE(CGdiObject, CObject)

namespace {

struct GdiObjectMaps {
  std::unordered_map<HGDIOBJ, CGdiObject*> permanent;
  std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> temporary;
  std::vector<std::unique_ptr<CGdiObject>> retired;
};

GdiObjectMaps& ThisThreadsObjects() {
  thread_local GdiObjectMaps maps;
  return maps;
}

}  // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  return FromHandleMadeBy(object, [] { return new CGdiObject; }, [](CGdiObject*) { return true; });
}

CGdiObject* CGdiObject::FromHandleMadeBy(HGDIOBJ object, CGdiObject* (*make)(), bool (*fits)(CGdiObject*)) {
  if (object == nullptr) return nullptr;
  GdiObjectMaps& maps = ThisThreadsObjects();
  if (auto found = maps.permanent.find(object); found != maps.permanent.end()) return found->second;
  std::unique_ptr<CGdiObject>& temporary = maps.temporary[object];
  if (!temporary || !fits(temporary.get())) {
    // One of another kind was made for the handle: it stays until the clean-up, for whoever holds it.
    if (temporary) maps.retired.push_back(std::move(temporary));
    temporary.reset(make());
    temporary->m_hObject = object;
  }
  return temporary.get();
}

void CGdiObject::DeleteTempMap() {
  GdiObjectMaps& maps = ThisThreadsObjects();
  for (auto& [handle, object] : maps.temporary) object->m_hObject = nullptr;  // the GDI objects are not theirs
  for (auto& object : maps.retired) object->m_hObject = nullptr;
  maps.temporary.clear();
  maps.retired.clear();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (object == nullptr || m_hObject != nullptr) return FALSE;
  m_hObject = object;
  ThisThreadsObjects().permanent[object] = this;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  if (object != nullptr) ThisThreadsObjects().permanent.erase(object);
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  return ::DeleteObject(Detach());
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc) {
  HDC reference = dc != nullptr ? dc->m_hDC : GetDC(nullptr);
  LOGFONTW logfont{};
  // Tenths of a point to pixels, rounded: a point is 1/72 inch.
  logfont.lfHeight = -((pointSize * GetDeviceCaps(reference, LOGPIXELSY) + 360) / 720);
  logfont.lfWeight = FW_NORMAL;
  if (faceName != nullptr) platform::CopyText(logfont.lfFaceName, LF_FACESIZE, faceName);
  if (dc == nullptr) ReleaseDC(nullptr, reference);
  return CreateFontIndirect(&logfont);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc != nullptr ? dc->m_hDC : nullptr, width, height));
}
