// What the dialog manager keeps for each dialog of the process beside the window's own data: its
// base units, its default button, the control that had the focus when it was deactivated, and a
// modal dialog's end. Dialogs made by CreateWindowExW of the dialog class get theirs on first use.
#pragma once

#include <functional>
#include <vector>

#include "dialog_units.h"
#include "user32_types.h"

struct HFONT__;
typedef HFONT__* HFONT;

namespace platform::win32::user32 {

struct DialogState {
  DialogBaseUnits units = SystemFontBaseUnits();
  UINT defaultId = 0;
  // The font the dialog made from its template (deleted with the dialog); null: none.
  HFONT font = nullptr;
  HWND savedFocus = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  // The windows a modal dialog disabled, enabled again when it ends.
  std::vector<HWND> disabled;
};

// Runs `change` on the dialog's state (made for it when it has none).
void ChangeDialogState(HWND dialog, const std::function<void(DialogState&)>& change);
// A copy of the state; false when the dialog has none.
bool ReadDialogState(HWND dialog, DialogState* state);
void ForgetDialogState(HWND dialog);

bool DialogUnitsOf(HWND dialog, DialogBaseUnits* units);

}  // namespace platform::win32::user32
