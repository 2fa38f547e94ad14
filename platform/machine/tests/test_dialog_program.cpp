// A program that the dialog process tests start as tddialog.exe: over an owner window "Dialog Host"
// it runs the modal dialog "Program Dialog" (an edit box, OK and Cancel). OK says "tddialog: ok
// <text>"; once the dialog has ended the program says "tddialog: result <code> owner <enabled>"
// and ends with the dialog's code.
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/button_control.h"
#include "platform/win32/user32/dialog_items.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tddialog: " + text + "\n").c_str()); }

constexpr INT kText = 10;

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  WORD id = LOWORD(wParam);
  if (id == IDOK) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, kText, text, 64);
    Log("ok " + platform::NarrowUtf16(text));
  }
  if (id == IDOK || id == IDCANCEL) EndDialog(dialog, id);
  return TRUE;
}

LRESULT CALLBACK HostProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

extern "C" int wmain(int /*argc*/, WCHAR** /*argv*/) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProcedure;
  wc.lpszClassName = u"TdDialogHost";
  RegisterClassW(&wc);
  HWND host = CreateWindowExW(0, u"TdDialogHost", u"Dialog Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 400,
                              nullptr, nullptr, nullptr, nullptr);
  if (host == nullptr) return 100;
  user32_test::DialogTemplateBuilder b(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                       RECT{10, 10, 160, 60}, u"Program Dialog");
  b.Add({user32_test::kEditOrdinal, {}, u"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, {5, 5, 100, 14}, kText, {}})
      .Add({user32_test::kButtonOrdinal, {}, u"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, {5, 40, 50, 14}, IDOK, {}})
      .Add({user32_test::kButtonOrdinal, {}, u"Cancel", WS_VISIBLE | WS_TABSTOP, {60, 40, 50, 14}, IDCANCEL, {}});
  INT_PTR result = DialogBoxIndirectParamW(nullptr, b.Bytes(), host, Procedure, 0);
  Log("result " + std::to_string(result) + " owner " + (IsWindowEnabled(host) ? "1" : "0"));
  DestroyWindow(host);
  return static_cast<int>(result);
}
