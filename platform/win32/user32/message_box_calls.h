// The system call by which user32 tells the computer about a message box it has opened, so that
// the scripted user can read it and press its buttons (message_box_records.h).
#pragma once

#include "user32_types.h"

// The buttons of a message box, at most four (three and Help).
typedef struct _USER_MESSAGE_BOX {
  HWND owner;
  UINT type;  // MessageBoxW's uType as given
  WORD languageId;
  ULONG buttonCount;
  INT buttons[4];  // the button ids, left to right (IDOK, IDCANCEL, ...)
  INT defaultButton;  // the id Enter presses
  INT escapeButton;   // the id Esc presses; 0: Esc does nothing
} USER_MESSAGE_BOX;

extern "C" {
// `box` is the box's window, a window of the calling thread; its caption is the window's text.
NTSTATUS NtUserOpenMessageBox(HWND box, const USER_MESSAGE_BOX* record, LPCWSTR text);
}
