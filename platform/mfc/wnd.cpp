#include "wnd.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "../base/winerror.h"
#include "dc.h"
#include "image_list.h"
#include "menu.h"
#include "message_map_entries.h"

namespace {

// What the library keeps per thread: its handle maps, the message being handled, and the
// window being created.
struct WindowThreadState {
  std::unordered_map<HWND, CWnd*> permanent;
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
  MSG lastSent{};
  CWnd* wndInit = nullptr;
  HHOOK creationHook = nullptr;
};

WindowThreadState& ThisThread() {
  thread_local WindowThreadState state;
  return state;
}

LRESULT CALLBACK CreationHookProc(INT code, WPARAM wParam, LPARAM lParam);

}  // namespace

// The creation hook reaches CWnd's private members through this friend.
class CWndCreationHook {
 public:
  static void Adopt(CWnd* wnd, HWND hwnd) {
    wnd->AttachToPermanentMap(hwnd);
    wnd->PreSubclassWindow();
    wnd->TakeOverProcedure();
  }
};

namespace {

LRESULT CALLBACK CreationHookProc(INT code, WPARAM wParam, LPARAM lParam) {
  WindowThreadState& state = ThisThread();
  if (code == HCBT_CREATEWND && state.wndInit != nullptr) {
    CWnd* wnd = state.wndInit;
    state.wndInit = nullptr;
    CWndCreationHook::Adopt(wnd, reinterpret_cast<HWND>(wParam));
  }
  return CallNextHookEx(state.creationHook, code, wParam, lParam);
}

}  // namespace

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_NCDESTROY()
  ON_WM_CTLCOLOR()
  ON_WM_DRAWITEM()
  ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

// ---- the window procedure and creation ----

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (wnd == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  WindowThreadState& state = ThisThread();
  MSG previous = state.lastSent;
  state.lastSent = MSG{};
  state.lastSent.hwnd = hwnd;
  state.lastSent.message = message;
  state.lastSent.wParam = wParam;
  state.lastSent.lParam = lParam;
  LRESULT result = wnd->WindowProc(message, wParam, lParam);  // `wnd` may be gone after this
  state.lastSent = previous;
  return result;
}

void AfxHookWindowCreate(CWnd* wnd) {
  WindowThreadState& state = ThisThread();
  if (state.creationHook == nullptr) {
    state.creationHook = SetWindowsHookExW(WH_CBT, CreationHookProc, nullptr, GetCurrentThreadId());
  }
  state.wndInit = wnd;
}

BOOL AfxUnhookWindowCreate() {
  WindowThreadState& state = ThisThread();
  if (state.creationHook != nullptr) UnhookWindowsHookEx(state.creationHook);
  state.creationHook = nullptr;
  bool happened = state.wndInit == nullptr;
  state.wndInit = nullptr;
  return happened ? TRUE : FALSE;
}

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  // One class per combination, named after it, as the library names its classes.
  thread_local std::vector<std::unique_ptr<CString>> names;
  CString name;
  name.Format(u"Afx:%p:%x:%p:%p:%p", static_cast<void*>(GetModuleHandleW(nullptr)), classStyle,
              static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
  WNDCLASSW wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  for (const std::unique_ptr<CString>& known : names) {
    if (*known == name) return *known;
  }
  names.push_back(std::make_unique<CString>(name));
  return *names.back();
}

CWnd::~CWnd() {
  if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

// ---- handle maps ----

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  if (CWnd* permanent = FromHandlePermanent(hwnd)) return permanent;
  std::unique_ptr<CWnd>& temporary = ThisThread().temporary[hwnd];
  if (!temporary) {
    temporary = std::make_unique<CWnd>();
    temporary->m_hWnd = hwnd;
  }
  return temporary.get();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  WindowThreadState& state = ThisThread();
  auto found = state.permanent.find(hwnd);
  return found != state.permanent.end() ? found->second : nullptr;
}

void CWnd::DeleteTempMap() {
  WindowThreadState& state = ThisThread();
  for (auto& [hwnd, object] : state.temporary) object->m_hWnd = nullptr;  // the windows are not theirs
  state.temporary.clear();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
  CImageList::DeleteTempMap();
  CMenu::DeleteTempMap();
}

void CWnd::AttachToPermanentMap(HWND hwnd) {
  m_hWnd = hwnd;
  ThisThread().permanent[hwnd] = this;
}

BOOL CWnd::Attach(HWND hwnd) {
  if (hwnd == nullptr || m_hWnd != nullptr || FromHandlePermanent(hwnd) != nullptr) return FALSE;
  AttachToPermanentMap(hwnd);
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd != nullptr && FromHandlePermanent(hwnd) == this) ThisThread().permanent.erase(hwnd);
  m_hWnd = nullptr;
  return hwnd;
}

void CWnd::TakeOverProcedure() {
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  if (m_pfnSuper == nullptr && previous != &AfxWndProc) m_pfnSuper = previous;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
  PreSubclassWindow();
  TakeOverProcedure();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND control = parent != nullptr ? ::GetDlgItem(parent->m_hWnd, static_cast<INT>(id)) : nullptr;
  return control != nullptr ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) return nullptr;
  if (m_pfnSuper != nullptr) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// ---- creation and destruction ----

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (cs.lpszClass == nullptr) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
  return cs.lpszClass != nullptr ? TRUE : FALSE;
}

void CWnd::PreSubclassWindow() {}

void CWnd::PostNcDestroy() {}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  CREATESTRUCTW cs{param,     GetModuleHandleW(nullptr), idOrMenu, parent, height, width, y, x, static_cast<LONG>(style),
                   windowName, className,                 exStyle};
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  AfxHookWindowCreate(this);
  HWND hwnd = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                              cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // A window that never reached the hook never saw WM_NCDESTROY, so the object is told here.
  if (!AfxUnhookWindowCreate()) PostNcDestroy();
  return hwnd != nullptr ? TRUE : FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  bool permanent = FromHandlePermanent(m_hWnd) == this;
  BOOL destroyed = ::DestroyWindow(m_hWnd);
  // A permanent object was detached at WM_NCDESTROY (and may be deleted by now).
  if (!permanent) Detach();
  return destroyed;
}

// ---- the message path ----

const MSG* CWnd::GetCurrentMessage() { return &ThisThread().lastSent; }

LRESULT CWnd::Default() {
  const MSG& message = ThisThread().lastSent;
  return DefWindowProc(message.message, message.wParam, message.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper != nullptr) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT answer = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || header->hwndFrom == nullptr || !OnNotify(wParam, lParam, &answer)) return FALSE;
    *result = answer;
    return TRUE;
  }
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    return OnCtlColorMessage(message, wParam, lParam, result);
  }
  AFX_DISPATCH call{message, wParam, lParam, nullptr, &answer};
  if (!DispatchToMap(message, 0, 0, call)) return FALSE;
  *result = answer;
  return TRUE;
}

BOOL CWnd::OnCtlColorMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  AFX_CTLCOLOR control{reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam), message - WM_CTLCOLORMSGBOX};
  LRESULT brush = 0;
  AFX_DISPATCH call{WM_CTLCOLOR, wParam, reinterpret_cast<LPARAM>(&control), nullptr, &brush};
  if (!DispatchToMap(WM_CTLCOLOR, 0, 0, call)) return FALSE;
  *result = brush;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  int code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control == nullptr) {
    code = static_cast<int>(CN_COMMAND);  // from a menu (0) or an accelerator (1) alike
  } else if (ThisThread().lastSent.hwnd == m_hWnd && ReflectLastMsg(control)) {
    return TRUE;  // the control's own class handled it
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (ThisThread().lastSent.hwnd == m_hWnd && ReflectLastMsg(header->hwndFrom, result)) return TRUE;
  UINT id = static_cast<UINT>(header->idFrom);
  return OnCmdMsg(id, static_cast<int>(MAKELONG(static_cast<WORD>(header->code), WM_NOTIFY)), header, result);
}

BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
  CWnd* control = FromHandlePermanent(child);
  if (control == nullptr) return FALSE;
  const MSG& message = ThisThread().lastSent;
  return control->OnChildNotify(message.message, message.wParam, message.lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT answer = 0;
  switch (message) {
    case WM_COMMAND: {
      int code = HIWORD(wParam);
      if (!CCmdTarget::OnCmdMsg(0, static_cast<int>(MAKELONG(static_cast<WORD>(code), WM_REFLECT_BASE + WM_COMMAND)),
                                nullptr, nullptr)) {
        return FALSE;
      }
      if (result != nullptr) *result = 1;
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      int code = static_cast<int>(MAKELONG(static_cast<WORD>(header->code), WM_REFLECT_BASE + WM_NOTIFY));
      if (!CCmdTarget::OnCmdMsg(0, code, header, &answer)) return FALSE;
      if (result != nullptr) *result = answer;
      return TRUE;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
      return OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, result != nullptr ? result : &answer);
    default:
      if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        return ReflectedCtlColor(message, wParam, lParam, result);
      }
      return FALSE;
  }
}

BOOL CWnd::ReflectedCtlColor(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  AFX_CTLCOLOR control{reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam), message - WM_CTLCOLORMSGBOX};
  LRESULT brush = 0;
  AFX_DISPATCH call{WM_REFLECT_BASE + WM_CTLCOLOR, wParam, reinterpret_cast<LPARAM>(&control), nullptr, &brush};
  // A reflected handler that gives no brush leaves the colours to the parent.
  if (!DispatchToMap(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, call) || brush == 0) return FALSE;
  if (result != nullptr) *result = brush;
  return TRUE;
}

// ---- the window's API ----

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep, BOOL onlyPermanent) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!onlyPermanent) {
      ::SendMessageW(child, message, wParam, lParam);
    } else if (CWnd* object = FromHandlePermanent(child)) {
      object->WindowProc(message, wParam, lParam);
    }
    if (deep && ::GetWindow(child, GW_CHILD) != nullptr) {
      CWnd::FromHandle(child)->SendMessageToDescendants(message, wParam, lParam, deep, onlyPermanent);
    }
  }
}

BOOL CWnd::ShowWindow(int command) const { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) const { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) const {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint) const {
  MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) const {
  return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
void CWnd::ClientToScreen(LPRECT rect) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2); }
void CWnd::ScreenToClient(LPRECT rect) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2); }

void CWnd::SetWindowText(LPCWSTR text) const { ::SetWindowTextW(m_hWnd, text); }
int CWnd::GetWindowText(LPWSTR text, int maxCount) const { return ::GetWindowTextW(m_hWnd, text, maxCount); }
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

void CWnd::GetWindowText(CString& text) const {
  int length = GetWindowTextLength();
  int copied = ::GetWindowTextW(m_hWnd, text.GetBuffer(length + 1), length + 1);
  text.ReleaseBuffer(copied);
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetDlgItemText(int id, LPCWSTR text) const { ::SetDlgItemTextW(m_hWnd, id, text); }

int CWnd::GetDlgItemText(int id, CString& text) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  text.Empty();
  if (item != nullptr) CWnd::FromHandle(item)->GetWindowText(text);
  return text.GetLength();
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) const { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
}

void CWnd::CheckDlgButton(int id, UINT check) const { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::Invalidate(BOOL erase) const { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) const { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() const { ::UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* region, UINT flags) const {
  return ::RedrawWindow(m_hWnd, rect, region != nullptr ? static_cast<HRGN>(region->m_hObject) : nullptr, flags);
}
CWnd* CWnd::SetFocus() const { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
BOOL CWnd::SetForegroundWindow() const { return ::SetForegroundWindow(m_hWnd); }
void CWnd::BringWindowToTop() const { ::BringWindowToTop(m_hWnd); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC timerProc) const {
  return ::SetTimer(m_hWnd, id, elapse, timerProc);
}

BOOL CWnd::KillTimer(UINT_PTR id) const { return ::KillTimer(m_hWnd, id); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }

namespace {

BOOL ModifyStyleOf(HWND hwnd, INT which, DWORD remove, DWORD add, UINT flags) {
  DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, which));
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongPtrW(hwnd, which, static_cast<LONG_PTR>(changed));
  if (flags != 0) {
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  }
  return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) const {
  return ModifyStyleOf(m_hWnd, GWL_STYLE, remove, add, flags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) const {
  return ModifyStyleOf(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

void CWnd::SetFont(HFONT font, BOOL redraw) const {
  ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)); }

HICON CWnd::SetIcon(HICON icon, BOOL big) const {
  return reinterpret_cast<HICON>(
      ::SendMessageW(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) const {
  return ::MessageBoxW(m_hWnd, text, caption, type);
}

// ---- default handlers ----

void CWnd::OnNcDestroy() {
  auto procedure = ::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC);
  Default();
  // Give the window back the procedure it had, unless someone subclassed it after us.
  if (::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == procedure && m_pfnSuper != nullptr) {
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  }
  m_pfnSuper = nullptr;
  Detach();
  PostNcDestroy();  // the object may delete itself here: nothing of it is touched after
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* control, UINT) {
  LRESULT brush = 0;
  if (control != nullptr && ReflectLastMsg(control->m_hWnd, &brush)) return reinterpret_cast<HBRUSH>(brush);
  return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT drawItem) {
  if (drawItem != nullptr && drawItem->CtlType != ODT_MENU && ReflectLastMsg(drawItem->hwndItem)) return;
  Default();
}

void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT measureItem) {
  if (measureItem != nullptr && measureItem->CtlType != ODT_MENU && id != 0 && ReflectLastMsg(::GetDlgItem(m_hWnd, id))) {
    return;
  }
  Default();
}

int CWnd::OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnHotKey(UINT, UINT, UINT) { Default(); }
BOOL CWnd::OnQueryEndSession() { return static_cast<BOOL>(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
void CWnd::OnDropFiles(HDROP) { Default(); }
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }
UINT CWnd::OnPowerBroadcast(UINT, LPARAM) { return static_cast<UINT>(Default()); }
void CWnd::OnDrawClipboard() { Default(); }
void CWnd::OnChangeCbChain(HWND, HWND) { Default(); }
void CWnd::OnClipboardUpdate() { Default(); }
void CWnd::OnRenderFormat(UINT) { Default(); }
void CWnd::OnRenderAllFormats() { Default(); }
void CWnd::OnDestroyClipboard() { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }

void CWnd::OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
  Default();
  if (sysMenu || popup == nullptr) return;
  CCmdUI state;
  state.m_pMenu = popup->m_hMenu;
  UINT count = popup->GetMenuItemCount();
  for (state.m_nIndex = 0; state.m_nIndex < count; ++state.m_nIndex) {
    state.m_nID = popup->GetMenuItemID(static_cast<int>(state.m_nIndex));
    if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;  // a separator or a submenu
    state.DoUpdate(this, FALSE);
  }
}
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnSettingChange(UINT, LPCWSTR) { Default(); }
void CWnd::OnSessionChange(UINT, UINT) { Default(); }

// ---- modal loops ----

BOOL AfxPreTranslateMessage(MSG* msg) {
  for (HWND hwnd = msg->hwnd; hwnd != nullptr; hwnd = ::GetParent(hwnd)) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (wnd != nullptr && wnd->PreTranslateMessage(msg)) return TRUE;
    if ((::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) == 0) break;  // no further than the top level
  }
  return FALSE;
}

BOOL AfxPumpMessage() {
  MSG msg;
  if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return FALSE;
  if (!AfxPreTranslateMessage(&msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return TRUE;
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0 ? TRUE : FALSE; }

void CWnd::EndModalLoop(int result) {
  m_nModalResult = result;
  if ((m_nFlags & WF_CONTINUEMODAL) == 0) return;
  m_nFlags &= ~WF_CONTINUEMODAL;
  PostMessage(WM_NULL);  // wakes the loop if it waits for a message
}

int CWnd::RunModalLoop(DWORD flags) {
  m_nFlags |= WF_CONTINUEMODAL | WF_MODALLOOP;
  bool showOnIdle = (flags & MLF_SHOWONIDLE) != 0 && (GetStyle() & WS_VISIBLE) == 0;
  HWND parent = ::GetParent(m_hWnd);
  LPARAM idleCount = 0;
  while (ContinueModal()) {
    MSG peeked;
    if (!PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
      if (showOnIdle) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showOnIdle = false;
      }
      if ((flags & MLF_NOIDLEMSG) == 0 && parent != nullptr && idleCount == 0) {
        ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
      }
      if ((flags & MLF_NOKICKIDLE) == 0) SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, idleCount);
      ++idleCount;
    }
    if (!AfxPumpMessage()) {
      PostQuitMessage(0);
      m_nFlags &= ~(WF_CONTINUEMODAL | WF_MODALLOOP);
      return -1;
    }
    idleCount = 0;
  }
  m_nFlags &= ~WF_MODALLOOP;
  return m_nModalResult;
}
