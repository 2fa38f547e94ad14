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
HWND WINAPI GetDlgItem(HWND dialog, INT id);
INT WINAPI GetDlgCtrlID(HWND control);
BOOL WINAPI SetDlgItemTextW(HWND dialog, INT id, LPCWSTR text);
UINT WINAPI GetDlgItemTextW(HWND dialog, INT id, LPWSTR text, INT maxCount);
BOOL WINAPI SetDlgItemInt(HWND dialog, INT id, UINT value, BOOL isSigned);
UINT WINAPI GetDlgItemInt(HWND dialog, INT id, BOOL* translated, BOOL isSigned);
BOOL WINAPI CheckDlgButton(HWND dialog, INT id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, INT id);
BOOL WINAPI CheckRadioButton(HWND dialog, INT first, INT last, INT check);
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, INT id, UINT message, WPARAM wParam, LPARAM lParam);
}
