#include "dialog.h"

#include <string>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../gdi32/font_objects.h"
#include "../gdi32/gdi_objects.h"
#include "../kernel32/thread_identity.h"
#include "button_control.h"
#include "call_failure.h"
#include "control_classes.h"
#include "dialog_items.h"
#include "dialog_navigation.h"
#include "dialog_state.h"
#include "dialog_template.h"
#include "dialog_units.h"
#include "edit_control.h"
#include "list_box.h"
#include "message_box.h"
#include "modal_loop.h"
#include "paint_types.h"
#include "system_colors.h"
#include "system_parameters.h"
#include "window.h"
#include "window_messages.h"

namespace platform::win32::user32 {
namespace {

constexpr UINT WM_VKEYTOITEM = 0x002E;
constexpr UINT WM_CHARTOITEM = 0x002F;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_COMPAREITEM = 0x0039;

// Messages whose answer is the dialog procedure's own return value rather than DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  return message == WM_INITDIALOG || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ||
         message == WM_VKEYTOITEM || message == WM_CHARTOITEM || message == WM_QUERYDRAGICON ||
         message == WM_COMPAREITEM;
}

struct DialogWindowShape {
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT window{};
};

DWORD DialogStyle(const DialogTemplate& dialog) {
  DWORD style = dialog.style & ~WS_VISIBLE;
  if ((dialog.style & DS_CONTROL) != 0) style &= ~(WS_CAPTION | WS_SYSMENU);
  return style;
}

DWORD DialogExStyle(const DialogTemplate& dialog) {
  DWORD exStyle = dialog.exStyle;
  if ((dialog.style & DS_MODALFRAME) != 0) exStyle |= WS_EX_DLGMODALFRAME;
  if ((dialog.style & DS_CONTROL) != 0) exStyle |= WS_EX_CONTROLPARENT;
  if ((dialog.style & DS_SYSMODAL) != 0) exStyle |= WS_EX_TOPMOST;
  return exStyle;
}

// The template's rectangle is the client area; the window takes its frame around it, placed from
// the owner's client area (a child: its parent's), the screen, or the middle of the work area.
RECT DialogWindowRect(const DialogTemplate& dialog, DialogBaseUnits units, const DialogWindowShape& shape,
                      HWND parent) {
  RECT client = DialogUnitsToPixels(dialog.units, units);
  RECT window{0, 0, client.right - client.left, client.bottom - client.top};
  AdjustWindowRectEx(&window, shape.style, FALSE, shape.exStyle);
  LONG width = window.right - window.left;
  LONG height = window.bottom - window.top;
  POINT at{client.left, client.top};
  if ((dialog.style & DS_CENTER) != 0 && (shape.style & WS_CHILD) == 0) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    at = POINT{work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2};
  } else if (parent != nullptr && (shape.style & WS_CHILD) == 0 && (dialog.style & DS_ABSALIGN) == 0) {
    ClientToScreen(parent, &at);
  }
  return RECT{at.x, at.y, at.x + width, at.y + height};
}

LPCWSTR DialogClassName(const DialogTemplate& dialog) {
  if (!dialog.className.present) return kDialogClass;
  if (dialog.className.isOrdinal) return MAKEINTATOM(dialog.className.ordinal);
  return dialog.className.text.c_str();
}

// The dialog's font from its template, in pixels at 96 DPI; null without one.
HFONT MakeTemplateFont(const DialogTemplate& dialog) {
  if (!dialog.font.present) return nullptr;
  constexpr INT kPointsPerInch = 72;
  constexpr INT kPixelsPerInch = 96;
  INT height = -(dialog.font.pointSize * kPixelsPerInch + kPointsPerInch / 2) / kPointsPerInch;
  INT weight = dialog.extended && dialog.font.weight != 0 ? dialog.font.weight : FW_NORMAL;
  return CreateFontW(height, 0, 0, 0, weight, dialog.font.italic, FALSE, FALSE, dialog.font.charset, 0, 0, 0, 0,
                     dialog.font.face.c_str());
}

// An edit box's or list box's WS_BORDER becomes the sunken client edge, as dialogs draw their
// controls in 3D.
void ThreeDimensionalBorder(const DialogItem& item, DWORD* style, DWORD* exStyle) {
  if ((*style & WS_BORDER) == 0) return;
  const WCHAR* name = item.className.c_str();
  if (CompareTextInsensitive(name, kEditClass) != 0 && CompareTextInsensitive(name, kListBoxClass) != 0) return;
  *style &= ~WS_BORDER;
  *exStyle |= WS_EX_CLIENTEDGE;
}

HWND CreateControl(HWND hwnd, HINSTANCE instance, const DialogItem& item, DialogBaseUnits units) {
  if (item.className.empty()) return nullptr;
  RECT r = DialogUnitsToPixels(item.units, units);
  // An ordinal title names a resource (a picture static's icon or bitmap).
  LPCWSTR title = !item.title.present   ? u""
                  : item.title.isOrdinal ? MAKEINTRESOURCEW(item.title.ordinal)
                                         : item.title.text.c_str();
  DWORD style = item.style | WS_CHILD;
  DWORD exStyle = item.exStyle | WS_EX_NOPARENTNOTIFY;
  ThreeDimensionalBorder(item, &style, &exStyle);
  HWND control = CreateWindowExW(exStyle, item.className.c_str(), title, style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, hwnd, reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(item.id)),
                                 instance, const_cast<void*>(item.creationData));
  DialogState state;
  if (control != nullptr && ReadDialogState(hwnd, &state) && state.font != nullptr) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
  }
  return control;
}

// Makes the template's controls; false when one could not be made and the template lets that fail
// the dialog.
bool CreateControls(HWND hwnd, HINSTANCE instance, const DialogTemplate& dialog, DialogBaseUnits units) {
  UINT defaultId = 0;
  for (const DialogItem& item : dialog.items) {
    HWND control = CreateControl(hwnd, instance, item, units);
    if (control == nullptr) {
      if ((dialog.style & DS_NOFAILCREATE) != 0) continue;
      return false;
    }
    if (defaultId == 0 && (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0) defaultId = item.id;
  }
  ChangeDialogState(hwnd, [defaultId](DialogState& state) { state.defaultId = defaultId; });
  return true;
}

// WM_INITDIALOG and its focus rule: TRUE leaves the first tab stop to take the focus when the dialog
// is activated; FALSE keeps whatever focus the procedure chose.
void InitializeDialog(HWND hwnd, LPARAM param) {
  HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  LRESULT wantsFocus = SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(hwnd)) return;
  HWND focus = wantsFocus != FALSE ? first : DialogChildOf(hwnd, GetFocus());
  ChangeDialogState(hwnd, [focus](DialogState& state) { state.savedFocus = focus; });
  if (wantsFocus != FALSE && GetActiveWindow() == hwnd) FocusDialogControl(hwnd, first);
}

void ShowDialog(HWND hwnd) {
  ShowWindow(hwnd, SW_SHOWNORMAL);
  if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & DS_SETFOREGROUND) != 0) SetForegroundWindow(hwnd);
}

// A modal dialog is shown by its loop, once its owner is disabled.
HWND MakeDialog(HINSTANCE instance, const void* memory, HWND parent, DLGPROC procedure, LPARAM param, bool modal) {
  if (memory == nullptr) return FailWith(ERROR_INVALID_PARAMETER, static_cast<HWND>(nullptr));
  if (parent != nullptr && !IsWindow(parent)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  DialogTemplate dialog = ReadDialogTemplate(memory);
  DialogBaseUnits units =
      dialog.font.present ? DialogFontBaseUnits(dialog.font.face, dialog.font.pointSize) : SystemFontBaseUnits();
  RegisterBuiltInClass(kDialogClass);
  DialogWindowShape shape{DialogStyle(dialog), DialogExStyle(dialog), {}};
  RECT r = DialogWindowRect(dialog, units, shape, parent);
  HWND hwnd = CreateWindowExW(shape.exStyle, DialogClassName(dialog), dialog.title.c_str(), shape.style, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, parent, nullptr, instance, nullptr);
  if (hwnd == nullptr) return nullptr;
  HFONT font = MakeTemplateFont(dialog);
  ChangeDialogState(hwnd, [units, font](DialogState& state) {
    state.units = units;
    state.font = font;
  });
  SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
  if (font != nullptr) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!CreateControls(hwnd, instance, dialog, units)) {
    DestroyWindow(hwnd);
    return FailWith(ERROR_CANNOT_FIND_WND_CLASS, static_cast<HWND>(nullptr));
  }
  InitializeDialog(hwnd, param);
  if (!IsWindow(hwnd)) return nullptr;
  if (!modal && (dialog.style & WS_VISIBLE) != 0 && !DialogEnded(hwnd)) ShowDialog(hwnd);
  return hwnd;
}

void SaveFocus(HWND dialog) {
  HWND focus = DialogChildOf(dialog, GetFocus());
  if (focus != nullptr) ChangeDialogState(dialog, [focus](DialogState& state) { state.savedFocus = focus; });
}

void RestoreFocus(HWND dialog) {
  DialogState state;
  if (!ReadDialogState(dialog, &state) || state.savedFocus == nullptr || !IsChild(dialog, state.savedFocus)) return;
  FocusDialogControl(dialog, state.savedFocus);
}

void NextControl(HWND dialog, WPARAM wParam, LPARAM lParam) {
  HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0 ? TRUE : FALSE);
  if (target != nullptr) FocusDialogControl(dialog, target);
}

LRESULT CloseAsCancel(HWND dialog) {
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  if (cancel != nullptr && !IsWindowEnabled(cancel)) return 0;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
  return 0;
}

// A modal dialog destroyed without EndDialog wakes its loop, which may be waiting for a posted
// message while it serves the sent one that destroyed it.
void ForgetDestroyedDialog(HWND dialog) {
  DialogState state;
  bool known = ReadDialogState(dialog, &state);
  if (known && state.modal && !state.ended) {
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
  }
  // Its controls, which drew with the font, went first.
  if (known && state.font != nullptr) DeleteObject(state.font);
  ForgetDialogState(dialog);
}

// The dialog's background: the brush WM_CTLCOLORDLG answers (the 3D face colour by default).
LRESULT EraseDialog(HWND dialog, HDC dc) {
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(dialog)));
  if (brush == nullptr) brush = GetSysColorBrush(COLOR_3DFACE);
  RECT client{};
  GetClientRect(dialog, &client);
  FillRect(dc, &client, brush);
  return 1;
}

LRESULT CALLBACK DefaultDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE: return CloseAsCancel(dialog);
    case WM_NEXTDLGCTL: NextControl(dialog, wParam, lParam); return 0;
    case DM_GETDEFID: {
      UINT id = DialogDefaultId(dialog);
      return id != 0 ? static_cast<LRESULT>(MAKELONG(id, DC_HASDEFID)) : 0;
    }
    case DM_SETDEFID:
      ChangeDialogState(dialog, [wParam](DialogState& state) { state.defaultId = static_cast<UINT>(wParam); });
      ShowDefaultButton(dialog, DialogChildOf(dialog, GetFocus()));
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        SaveFocus(dialog);
        return 0;
      }
      break;
    case WM_SETFOCUS: RestoreFocus(dialog); return 0;
    case WM_GETFONT: {
      DialogState state;
      return ReadDialogState(dialog, &state) ? reinterpret_cast<LRESULT>(state.font) : 0;
    }
    case WM_ERASEBKGND: return EraseDialog(dialog, reinterpret_cast<HDC>(wParam));
    case WM_NCDESTROY: ForgetDestroyedDialog(dialog); break;
    default: break;
  }
  return DefWindowProcW(dialog, message, wParam, lParam);
}

// Disables the owner, shows the dialog and runs its loop until it ends or goes; the windows it
// disabled.
std::vector<HWND> RunModal(HWND dialog, HWND owner) {
  std::vector<HWND> disabled = DisableForModal({owner});
  ChangeDialogState(dialog, [&disabled](DialogState& state) {
    state.modal = true;
    state.disabled = disabled;
  });
  ShowDialog(dialog);
  RunModalLoop(dialog, [dialog] { return !IsWindow(dialog) || DialogEnded(dialog); });
  return disabled;
}

// The owner enabled again (before the dialog goes, so that it takes activation back), the dialog
// destroyed; its result.
INT_PTR FinishModal(HWND dialog, const std::vector<HWND>& disabled) {
  INT_PTR result = 0;
  DialogEnded(dialog, &result);
  // A dialog destroyed without EndDialog took its state with it; its owner is still disabled.
  DialogState state;
  bool alive = ReadDialogState(dialog, &state);
  EnableAfterModal(alive ? state.disabled : disabled);
  if (alive) {
    ChangeDialogState(dialog, [](DialogState& left) { left.modal = false; });
    DestroyWindow(dialog);
  }
  ForgetDialogState(dialog);
  return result;
}

}  // namespace

UINT DialogDefaultId(HWND dialog) {
  DialogState state;
  return ReadDialogState(dialog, &state) ? state.defaultId : 0;
}

bool DialogEnded(HWND dialog, INT_PTR* result) {
  DialogState state;
  if (!ReadDialogState(dialog, &state) || !state.ended) return false;
  if (result != nullptr) *result = state.result;
  return true;
}

}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" {

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC dialogProc,
                                LPARAM initParam) {
  return MakeDialog(instance, dialogTemplate, parent, dialogProc, initParam, false);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC dialogProc,
                                LPARAM initParam) {
  if (parent != nullptr && !IsWindow(parent)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, INT_PTR{0});
  HWND owner = parent != nullptr ? GetAncestor(parent, GA_ROOT) : nullptr;
  HWND dialog = MakeDialog(instance, dialogTemplate, owner, dialogProc, initParam, true);
  if (dialog == nullptr) return -1;
  std::vector<HWND> disabled;
  if (!DialogEnded(dialog)) disabled = RunModal(dialog, owner);
  return FinishModal(dialog, disabled);
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  if (!IsWindow(dialog)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  std::vector<HWND> disabled;
  ChangeDialogState(dialog, [&disabled, result](DialogState& state) {
    state.ended = true;
    state.result = result;
    disabled.swap(state.disabled);
  });
  EnableAfterModal(disabled);
  SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A modal loop waiting for posted messages (EndDialog came in a message sent to the dialog) wakes.
  PostMessageW(dialog, WM_NULL, 0, 0);
  return TRUE;
}

LRESULT CALLBACK DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  if (procedure != nullptr) {
    // The last message's result is cleared; one already clear costs no call.
    if (GetWindowLongPtrW(dialog, DWLP_MSGRESULT) != 0) SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    INT_PTR handled = procedure(dialog, message, wParam, lParam);
    if (handled != FALSE) {
      if (AnswersDirectly(message)) return handled;
      return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
    }
    if (!IsWindow(dialog)) return 0;
  }
  return DefaultDialogMessage(dialog, message, wParam, lParam);
}
}
