#include "gdi_leak_report.h"

#include <cstdio>

#include "../kernel32/debug_output.h"
#include "../kernel32/processes_control.h"
#include "gdi_object_table.h"

namespace platform::win32::gdi32 {
namespace {

const char* KindName(DWORD kind) {
  switch (kind) {
    case OBJ_PEN: return "Pen";
    case OBJ_BRUSH: return "Brush";
    case OBJ_DC: return "DC";
    case OBJ_PAL: return "Palette";
    case OBJ_FONT: return "Font";
    case OBJ_BITMAP: return "Bitmap";
    case OBJ_REGION: return "Region";
    case OBJ_MEMDC: return "MemoryDC";
    default: return "Object";
  }
}

void WriteLeftObjects() {
  std::string record = LeftObjectsRecord();
  if (!record.empty()) OutputDebugStringA(("gdi32: " + record + "\n").c_str());
}

}  // namespace

DWORD OwnGdiObjectCount() { return static_cast<DWORD>(GdiObjectTable::OfProcess().OwnObjects().size()); }

std::string LeftObjectsRecord() {
  auto own = GdiObjectTable::OfProcess().OwnObjects();
  if (own.empty()) return {};
  std::string list;
  for (const auto& [handle, kind] : own) {
    char text[48];
    std::snprintf(text, sizeof text, "%s0x%llX (%s)", list.empty() ? "" : ", ",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(handle)), KindName(kind));
    list += text;
  }
  return "left " + std::to_string(own.size()) + " GDI objects: " + list;
}

void ReportLeftObjectsAtExit() { AddProcessExitObserver(WriteLeftObjects); }

}  // namespace platform::win32::gdi32
