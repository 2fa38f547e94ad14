#include "dialog_units.h"

#include <cmath>

#include "../../base/winerror.h"
#include "call_failure.h"
#include "dialog_state.h"

namespace platform::win32::user32 {
namespace {

constexpr DialogBaseUnits kShellDialogFont{6, 13};  // "MS Shell Dlg", 8 point
constexpr WORD kShellDialogPoints = 8;
constexpr DialogBaseUnits kSystemFont{8, 16};

LONG ScaledUnit(LONG unit, WORD pointSize) {
  return static_cast<LONG>(std::lround(static_cast<double>(unit) * pointSize / kShellDialogPoints));
}

// Rounds to the nearest pixel as Windows does (MulDiv).
LONG ToPixels(LONG units, LONG base, LONG divisor) {
  return static_cast<LONG>(std::lround(static_cast<double>(units) * base / divisor));
}

}  // namespace

DialogBaseUnits DialogFontBaseUnits(const std::u16string& /*face*/, WORD pointSize) {
  if (pointSize == 0 || pointSize == kShellDialogPoints) return kShellDialogFont;
  return DialogBaseUnits{ScaledUnit(kShellDialogFont.cx, pointSize), ScaledUnit(kShellDialogFont.cy, pointSize)};
}

DialogBaseUnits SystemFontBaseUnits() { return kSystemFont; }

RECT DialogUnitsToPixels(const RECT& units, DialogBaseUnits base) {
  return RECT{ToPixels(units.left, base.cx, 4), ToPixels(units.top, base.cy, 8), ToPixels(units.right, base.cx, 4),
              ToPixels(units.bottom, base.cy, 8)};
}

}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" LONG WINAPI GetDialogBaseUnits() {
  DialogBaseUnits base = SystemFontBaseUnits();
  return MAKELONG(base.cx, base.cy);
}

extern "C" BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
  DialogBaseUnits base;
  if (rect == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  if (!DialogUnitsOf(dialog, &base)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  *rect = DialogUnitsToPixels(*rect, base);
  return TRUE;
}
