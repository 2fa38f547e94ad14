// Dialog units: a horizontal unit is a quarter of the dialog font's average character width, a
// vertical one an eighth of its height. Text is not measured yet, so the averages are those
// Windows reports at 96 DPI: "MS Shell Dlg" 8 point averages 6 by 13 pixels, and another size of
// a template's font scales from it; a dialog without a font uses the system font's 8 by 16, which
// GetDialogBaseUnits reports. Real font metrics replace DialogFontBaseUnits alone.
#pragma once

#include <string>

#include "user32_types.h"

extern "C" {
// The system font's base units: the width in the low word, the height in the high word.
LONG WINAPI GetDialogBaseUnits();
// Converts a rectangle of the dialog's units to its client pixels; false for a window that is
// not a dialog.
BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);
}

namespace platform::win32::user32 {

struct DialogBaseUnits {
  LONG cx = 0;
  LONG cy = 0;
};

// The base units of a dialog with the template font `face` at `pointSize`.
DialogBaseUnits DialogFontBaseUnits(const std::u16string& face, WORD pointSize);
// Those of a dialog whose template names no font.
DialogBaseUnits SystemFontBaseUnits();

// A rectangle of dialog units in pixels.
RECT DialogUnitsToPixels(const RECT& units, DialogBaseUnits base);

}  // namespace platform::win32::user32
