#include "message_box.h"

#include <algorithm>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "call_failure.h"
#include "message_box_calls.h"
#include "system_parameters.h"
#include "window.h"
#include "window_class.h"
#include "window_messages.h"
#include "window_station_client.h"
#include "../kernel32/thread_identity.h"

namespace platform::win32::user32 {
namespace {

constexpr const WCHAR* kBoxClass = u"#32770";
constexpr LONG kBoxWidth = 360;
constexpr LONG kBoxHeight = 160;

// What one open box needs while its loop runs; its window's GWLP_USERDATA points here.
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

LRESULT BoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_COMMAND) {
    INT id = LOWORD(wParam);
    if (id == IDHELP && HasButton(state->record, IDHELP)) AskForHelp(hwnd, *state);
    else if (HasButton(state->record, id)) Finish(*state, id);
    return 0;
  }
  if (message == WM_CLOSE) {
    if (state->record.escapeButton != 0) Finish(*state, state->record.escapeButton);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void EnsureBoxClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BoxProcedure;
  wc.lpszClassName = kBoxClass;
  RegisterClassW(&wc);  // fails harmlessly once the process has it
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
  std::vector<HWND> disabled;
  for (HWND hwnd : candidates) {
    if (IsWindowEnabled(hwnd)) {
      EnableWindow(hwnd, FALSE);
      disabled.push_back(hwnd);
    }
  }
  return disabled;
}

RECT CentredOnWorkArea() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  LONG x = work.left + (work.right - work.left - kBoxWidth) / 2;
  LONG y = work.top + (work.bottom - work.top - kBoxHeight) / 2;
  return RECT{x, y, x + kBoxWidth, y + kBoxHeight};
}

HWND CreateBoxWindow(HWND owner, LPCWSTR caption, UINT type, BoxState* state) {
  EnsureBoxClass();
  DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
  if ((type & (MB_TOPMOST | MB_SYSTEMMODAL)) != 0) exStyle |= WS_EX_TOPMOST;
  RECT r = CentredOnWorkArea();
  HWND box = CreateWindowExW(exStyle, kBoxClass, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  if (box != nullptr) SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  return box;
}

// Dispatches the thread's messages until a button ends the box.
void RunModalLoop(BoxState& state) {
  while (!state.done) {
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      Finish(state, state.record.escapeButton != 0 ? state.record.escapeButton : state.record.defaultButton);
      PostQuitMessage(static_cast<INT>(msg.wParam));
      break;
    }
    DispatchMessageW(&msg);
  }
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
  if (error == ERROR_SUCCESS) RunModalLoop(state);
  // The owner takes activation back when the box goes, so it is enabled first.
  for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
  if (box != nullptr) {
    SetWindowLongPtrW(box, GWLP_USERDATA, 0);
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

extern "C" INT MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxExW(owner, text, caption, type, 0);
}

extern "C" INT MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD languageId) {
  BoxRequest request;
  request.owner = owner;
  request.text = text;
  request.caption = caption;
  request.type = type;
  request.languageId = languageId;
  return RunMessageBox(request);
}

extern "C" INT MessageBoxIndirectW(const MSGBOXPARAMSW* params) {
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
