// Message boxes: MessageBoxW, MessageBoxExW and MessageBoxIndirectW, without drawing.
//
// A box is a top-level window of class "#32770" on the caller's thread, titled with the caption
// ("Error" when none is given), owned by the owner's top-level window, and recorded in the computer
// (message_box_records.h) with its text and buttons for the scripted user, who presses one
// (testkit/shell_user.h). While it is open the owner is disabled (with MB_TASKMODAL and no owner:
// every enabled top-level window of the thread) and the caller's thread runs a modal loop that
// keeps retrieving and dispatching all its messages; when a button is pressed the owner is enabled
// again before the box's window is destroyed, and the button's id is returned.
//
// The buttons, left to right, by the type's low four bits:
//   MB_OK                 OK                        MB_YESNO            &Yes, &No
//   MB_OKCANCEL           OK, Cancel                MB_RETRYCANCEL      &Retry, Cancel
//   MB_ABORTRETRYIGNORE   &Abort, &Retry, &Ignore   MB_CANCELTRYCONTINUE Cancel, &Try Again, &Continue
//   MB_YESNOCANCEL        &Yes, &No, Cancel
// MB_HELP adds Help (IDHELP) at the end; pressing it calls MessageBoxIndirectW's callback, or sends
// WM_HELP(0, HELPINFO*) to the owner when there is none, and leaves the box open. MB_DEFBUTTON1..4 name the button Enter presses (the first when there is no such button);
// Esc presses Cancel, or OK in a box with only OK, and does nothing otherwise, as does closing the
// box. A WM_QUIT that reaches the loop ends the box as Esc would (the default button when Esc does
// nothing) and is posted again for the caller's own loop.
// The icon (MB_ICON...), MB_TOPMOST and MB_SYSTEMMODAL (a topmost box), MB_SETFOREGROUND (the box
// is brought to the foreground) and the language are recorded with the box.
// A type with an unknown button set fails with ERROR_INVALID_MSGBOX_STYLE, an owner that is not a
// window with ERROR_INVALID_WINDOW_HANDLE; both return 0. MessageBoxIndirectW takes its texts as
// strings only (a resource id fails with ERROR_INVALID_PARAMETER), and a cbSize other than its
// structure's size fails the same way.
#pragma once

#include "user32_types.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_USERICON = 0x00000080;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFBUTTON4 = 0x00000300;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_MODEMASK = 0x00003000;
constexpr UINT MB_HELP = 0x00004000;
constexpr UINT MB_NOFOCUS = 0x00008000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_DEFAULT_DESKTOP_ONLY = 0x00020000;
constexpr UINT MB_TOPMOST = 0x00040000;
constexpr UINT MB_RIGHT = 0x00080000;
constexpr UINT MB_RTLREADING = 0x00100000;
constexpr UINT MB_SERVICE_NOTIFICATION = 0x00200000;

constexpr INT HELPINFO_WINDOW = 0x0001;
constexpr INT HELPINFO_MENUITEM = 0x0002;

typedef struct tagHELPINFO {
  UINT cbSize;
  INT iContextType;
  INT iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;
#ifdef _WIN64
static_assert(sizeof(HELPINFO) == 40 && offsetof(HELPINFO, hItemHandle) == 16);
#endif

typedef VOID (CALLBACK* MSGBOXCALLBACK)(LPHELPINFO helpInfo);

typedef struct tagMSGBOXPARAMSW {
  UINT cbSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpszText;
  LPCWSTR lpszCaption;
  DWORD dwStyle;
  LPCWSTR lpszIcon;
  DWORD_PTR dwContextHelpId;
  MSGBOXCALLBACK lpfnMsgBoxCallback;
  DWORD dwLanguageId;
} MSGBOXPARAMSW, *PMSGBOXPARAMSW, *LPMSGBOXPARAMSW;

#ifdef _WIN64
static_assert(sizeof(MSGBOXPARAMSW) == 80 && offsetof(MSGBOXPARAMSW, dwStyle) == 40 &&
              offsetof(MSGBOXPARAMSW, dwLanguageId) == 72);
#endif

extern "C" {
INT WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
INT WINAPI MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD languageId);
INT WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* params);
}

namespace platform::win32::user32 {

// The caption of a message box button as the box shows it ("OK", "&Yes", ...); empty for an id
// that names no button.
const WCHAR* MessageBoxButtonCaption(INT id);

}  // namespace platform::win32::user32
