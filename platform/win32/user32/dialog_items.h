// A dialog's controls by id: finding them, their texts and numbers, their check marks, and
// messages to them. Each call names the dialog (any parent window) and the control's id; one with
// no such control fails with ERROR_CONTROL_ID_NOT_FOUND.
//
// GetDlgItemInt reads an optional sign (with `isSigned`), then decimal digits, around which spaces
// may stand; anything else, or a value outside the type, is a failure (0, *translated FALSE).
// CheckRadioButton checks `check` and clears every other button with an id from `first` to `last`.
#pragma once

#include "user32_types.h"

extern "C" {
HWND GetDlgItem(HWND dialog, INT id);
INT GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextW(HWND dialog, INT id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, INT id, LPWSTR text, INT maxCount);
BOOL SetDlgItemInt(HWND dialog, INT id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, INT id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, INT id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, INT id);
BOOL CheckRadioButton(HWND dialog, INT first, INT last, INT check);
LRESULT SendDlgItemMessageW(HWND dialog, INT id, UINT message, WPARAM wParam, LPARAM lParam);
}
