#include "message_box.h"

#include <algorithm>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "call_failure.h"
#include "control_classes.h"
#include "dialog.h"
#include "message_box_calls.h"
#include "modal_loop.h"
#include "system_parameters.h"
#include "window.h"
#include "window_messages.h"
#include "window_station_client.h"
#include "../kernel32/thread_identity.h"

namespace platform::win32::user32 {
namespace {

constexpr LONG kBoxWidth = 360;
constexpr LONG kBoxHeight = 160;

// What one open box needs while its loop runs; its window's DWLP_USER points here.
struct BoxState {
  USER_MESSAGE_BOX record{};
  HWND owner = nullptr;
  MSGBOXCALLBACK helpCallback = nullptr;
  DWORD_PTR helpContext = 0;
  INT result = 0;
  bool done = false;
};

bool ButtonsOf(UINT type, USER_MESSAGE_BOX* record) {
  static const std::vector<INT> kSets[] = {
      {IDOK},         {IDOK, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},       {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO},  {IDRETRY, IDCANCEL}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
  };
  UINT set = type & MB_TYPEMASK;
  if (set >= std::size(kSets)) return false;
  std::vector<INT> buttons = kSets[set];
  if ((type & MB_HELP) != 0) buttons.push_back(IDHELP);
  record->buttonCount = static_cast<ULONG>(buttons.size());
  std::copy(buttons.begin(), buttons.end(), record->buttons);
  size_t wanted = (type & MB_DEFMASK) >> 8;
  record->defaultButton = buttons[wanted < buttons.size() ? wanted : 0];
  bool hasCancel = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end();
  record->escapeButton = hasCancel ? IDCANCEL : set == MB_OK ? IDOK : 0;
  return true;
}

bool HasButton(const USER_MESSAGE_BOX& record, INT id) {
  return std::find(record.buttons, record.buttons + record.buttonCount, id) != record.buttons + record.buttonCount;
}

void AskForHelp(HWND box, const BoxState& state) {
  HELPINFO help{};
  help.cbSize = sizeof(help);
  help.iContextType = HELPINFO_WINDOW;
  help.iCtrlId = IDHELP;
  help.hItemHandle = box;
  help.dwContextId = state.helpContext;
  if (state.helpCallback != nullptr) state.helpCallback(&help);
  else if (state.owner != nullptr) SendMessageW(state.owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
}

void Finish(BoxState& state, INT id) {
  state.result = id;
  state.done = true;
}

// The box's dialog procedure. Esc (IDCANCEL) presses the box's escape button; Enter presses its
// default button.
INT_PTR BoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (state == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      INT id = LOWORD(wParam) == IDCANCEL ? state->record.escapeButton : LOWORD(wParam);
      if (id == IDHELP && HasButton(state->record, IDHELP)) AskForHelp(hwnd, *state);
      else if (HasButton(state->record, id)) Finish(*state, id);
      return TRUE;
    }
    case WM_CLOSE:
      if (state->record.escapeButton != 0) Finish(*state, state->record.escapeButton);
      return TRUE;
    case DM_GETDEFID:
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, MAKELONG(state->record.defaultButton, DC_HASDEFID));
      return TRUE;
    default:
      return FALSE;
  }
}

// The windows the box disables, to enable again after it.
std::vector<HWND> DisableForBox(HWND owner, UINT type) {
  std::vector<HWND> candidates;
  if (owner != nullptr) {
    candidates.push_back(owner);
  } else if ((type & MB_MODEMASK) == MB_TASKMODAL) {
    DWORD thread = GetCurrentThreadId();
    for (HWND hwnd : ListWindows(UserListTopLevel)) {
      if (GetWindowThreadProcessId(hwnd, nullptr) == thread) candidates.push_back(hwnd);
    }
  }
  return DisableForModal(candidates);
}

RECT CentredOnWorkArea() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  LONG x = work.left + (work.right - work.left - kBoxWidth) / 2;
  LONG y = work.top + (work.bottom - work.top - kBoxHeight) / 2;
  return RECT{x, y, x + kBoxWidth, y + kBoxHeight};
}

HWND CreateBoxWindow(HWND owner, LPCWSTR caption, UINT type, BoxState* state) {
  RegisterBuiltInClass(kDialogClass);
  DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
  if ((type & (MB_TOPMOST | MB_SYSTEMMODAL)) != 0) exStyle |= WS_EX_TOPMOST;
  RECT r = CentredOnWorkArea();
  HWND box = CreateWindowExW(exStyle, kDialogClass, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  if (box != nullptr) {
    SetWindowLongPtrW(box, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    SetWindowLongPtrW(box, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(BoxProcedure));
  }
  return box;
}

// Runs the box's modal loop until a button ends it; a WM_QUIT ends it as Esc would (the default
// button when Esc does nothing).
void RunBoxLoop(HWND box, BoxState& state) {
  if (RunModalLoop(box, [&state] { return state.done; })) return;
  Finish(state, state.record.escapeButton != 0 ? state.record.escapeButton : state.record.defaultButton);
}

struct BoxRequest {
  HWND owner = nullptr;
  LPCWSTR text = nullptr;
  LPCWSTR caption = nullptr;
  UINT type = 0;
  WORD languageId = 0;
  MSGBOXCALLBACK helpCallback = nullptr;
  DWORD_PTR helpContext = 0;
};

INT RunMessageBox(const BoxRequest& request) {
  BoxState state;
  if (!ButtonsOf(request.type, &state.record)) return FailWith(ERROR_INVALID_MSGBOX_STYLE, 0);
  if (request.owner != nullptr && !IsWindow(request.owner)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  HWND owner = request.owner != nullptr ? GetAncestor(request.owner, GA_ROOT) : nullptr;
  state.owner = owner;
  state.helpCallback = request.helpCallback;
  state.helpContext = request.helpContext;
  state.record.owner = owner;
  state.record.type = request.type;
  state.record.languageId = request.languageId;

  std::vector<HWND> disabled = DisableForBox(owner, request.type);
  HWND box = CreateBoxWindow(owner, request.caption != nullptr ? request.caption : u"Error", request.type, &state);
  DWORD error = box == nullptr ? GetLastError() : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS) {
    // Shown before it is recorded: a box the scripted user finds is on the screen.
    ShowWindow(box, (request.type & MB_NOFOCUS) != 0 ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL);
    if ((request.type & MB_SETFOREGROUND) != 0) SetForegroundWindow(box);
    error = static_cast<DWORD>(NtUserOpenMessageBox(box, &state.record, request.text != nullptr ? request.text : u""));
  }
  if (error == ERROR_SUCCESS) RunBoxLoop(box, state);
  // The owner takes activation back when the box goes, so it is enabled first.
  EnableAfterModal(disabled);
  if (box != nullptr) {
    SetWindowLongPtrW(box, DWLP_USER, 0);
    DestroyWindow(box);
  }
  if (error != ERROR_SUCCESS) return FailWith(error, 0);
  return state.result;
}

}  // namespace

const WCHAR* MessageBoxButtonCaption(INT id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"&Abort";
    case IDRETRY: return u"&Retry";
    case IDIGNORE: return u"&Ignore";
    case IDYES: return u"&Yes";
    case IDNO: return u"&No";
    case IDHELP: return u"Help";
    case IDTRYAGAIN: return u"&Try Again";
    case IDCONTINUE: return u"&Continue";
    default: return u"";
  }
}

}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" INT WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxExW(owner, text, caption, type, 0);
}

extern "C" INT WINAPI MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD languageId) {
  BoxRequest request;
  request.owner = owner;
  request.text = text;
  request.caption = caption;
  request.type = type;
  request.languageId = languageId;
  return RunMessageBox(request);
}

extern "C" INT WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* params) {
  if (params == nullptr || params->cbSize != sizeof(MSGBOXPARAMSW)) return FailWith(ERROR_INVALID_PARAMETER, 0);
  if ((params->lpszText != nullptr && IS_INTRESOURCE(params->lpszText)) ||
      (params->lpszCaption != nullptr && IS_INTRESOURCE(params->lpszCaption)))
    return FailWith(ERROR_INVALID_PARAMETER, 0);
  BoxRequest request;
  request.owner = params->hwndOwner;
  request.text = params->lpszText;
  request.caption = params->lpszCaption;
  request.type = params->dwStyle;
  request.languageId = static_cast<WORD>(params->dwLanguageId);
  request.helpCallback = params->lpfnMsgBoxCallback;
  request.helpContext = params->dwContextHelpId;
  return RunMessageBox(request);
}
