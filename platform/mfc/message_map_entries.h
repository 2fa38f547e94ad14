// The message-map entries for window messages (ON_WM_*) and the control notification shorthands
// (ON_BN_CLICKED, ON_EN_CHANGE, ...). Each ON_WM_ entry calls the handler of the usual name with
// the message's parameters unpacked, as the library's programs declare it (e.g. ON_WM_TIMER calls
// `void OnTimer(UINT_PTR id)`); CWnd has a default of each name that hands the message on.
#pragma once

#include "cmd_target.h"
#include "dc.h"
#include "menu.h"
#include "wnd.h"

#define TD_WM_ENTRY(message, body) {static_cast<UINT>(message), 0, 0, 0, 0, TD_MSG_STUB(body return TRUE;)},
#define TD_W(type) reinterpret_cast<type>(call.wParam)
#define TD_L(type) reinterpret_cast<type>(call.lParam)
#define TD_RESULT(expression) *call.result = static_cast<LRESULT>(expression);

#define ON_WM_CREATE() TD_WM_ENTRY(WM_CREATE, TD_RESULT(self->OnCreate(TD_L(LPCREATESTRUCTW))))
#define ON_WM_DESTROY() TD_WM_ENTRY(WM_DESTROY, self->OnDestroy();)
#define ON_WM_NCDESTROY() TD_WM_ENTRY(WM_NCDESTROY, self->OnNcDestroy();)
#define ON_WM_CLOSE() TD_WM_ENTRY(WM_CLOSE, self->OnClose();)
#define ON_WM_PAINT() TD_WM_ENTRY(WM_PAINT, self->OnPaint();)
#define ON_WM_ERASEBKGND() TD_WM_ENTRY(WM_ERASEBKGND, TD_RESULT(self->OnEraseBkgnd(CDC::FromHandle(TD_W(HDC)))))
#define ON_WM_SHOWWINDOW() \
  TD_WM_ENTRY(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(call.wParam), static_cast<UINT>(call.lParam));)
#define ON_WM_SIZE()                                                                             \
  TD_WM_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(call.wParam), static_cast<int>(LOWORD(call.lParam)), \
                                    static_cast<int>(HIWORD(call.lParam)));)
#define ON_WM_MOVE() \
  TD_WM_ENTRY(WM_MOVE, self->OnMove(static_cast<short>(LOWORD(call.lParam)), static_cast<short>(HIWORD(call.lParam)));)
#define ON_WM_ACTIVATE()                                                                       \
  TD_WM_ENTRY(WM_ACTIVATE, self->OnActivate(LOWORD(call.wParam), CWnd::FromHandle(TD_L(HWND)), \
                                            static_cast<BOOL>(HIWORD(call.wParam)));)
#define ON_WM_TIMER() TD_WM_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(call.wParam));)
#define ON_WM_HOTKEY() \
  TD_WM_ENTRY(WM_HOTKEY, self->OnHotKey(static_cast<UINT>(call.wParam), LOWORD(call.lParam), HIWORD(call.lParam));)
#define ON_WM_QUERYENDSESSION() TD_WM_ENTRY(WM_QUERYENDSESSION, TD_RESULT(self->OnQueryEndSession()))
#define ON_WM_ENDSESSION() TD_WM_ENTRY(WM_ENDSESSION, self->OnEndSession(static_cast<BOOL>(call.wParam));)

#define TD_MOUSE_ENTRY(message, handler) \
  TD_WM_ENTRY(message, self->handler(static_cast<UINT>(call.wParam), CPoint(call.lParam));)
#define ON_WM_LBUTTONDOWN() TD_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() TD_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() TD_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() TD_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() TD_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() TD_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEHOVER() TD_MOUSE_ENTRY(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_INITMENUPOPUP()                                                                               \
  TD_WM_ENTRY(WM_INITMENUPOPUP, self->OnInitMenuPopup(CMenu::FromHandle(TD_W(HMENU)), LOWORD(call.lParam),   \
                                                      static_cast<BOOL>(HIWORD(call.lParam)));)
#define ON_WM_NCLBUTTONDOWN() TD_MOUSE_ENTRY(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_MOUSELEAVE() TD_WM_ENTRY(WM_MOUSELEAVE, self->OnMouseLeave();)
#define ON_WM_MOUSEWHEEL()                                                                                    \
  TD_WM_ENTRY(WM_MOUSEWHEEL, TD_RESULT(self->OnMouseWheel(LOWORD(call.wParam), static_cast<short>(HIWORD(call.wParam)), \
                                                          CPoint(call.lParam))))

#define TD_KEY_ENTRY(message, handler) \
  TD_WM_ENTRY(message, self->handler(static_cast<UINT>(call.wParam), LOWORD(call.lParam), HIWORD(call.lParam));)
#define ON_WM_KEYDOWN() TD_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() TD_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_SYSKEYDOWN() TD_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_CHAR() TD_KEY_ENTRY(WM_CHAR, OnChar)

#define ON_WM_SYSCOMMAND() TD_WM_ENTRY(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(call.wParam), call.lParam);)
#define ON_WM_QUERYDRAGICON() \
  TD_WM_ENTRY(WM_QUERYDRAGICON, *call.result = reinterpret_cast<LRESULT>(self->OnQueryDragIcon());)
#define ON_WM_COPYDATA() \
  TD_WM_ENTRY(WM_COPYDATA, TD_RESULT(self->OnCopyData(CWnd::FromHandle(TD_W(HWND)), TD_L(COPYDATASTRUCT*))))
#define ON_WM_DROPFILES() TD_WM_ENTRY(WM_DROPFILES, self->OnDropFiles(TD_W(HDROP));)
#define ON_WM_DEVICECHANGE() \
  TD_WM_ENTRY(WM_DEVICECHANGE, TD_RESULT(self->OnDeviceChange(static_cast<UINT>(call.wParam), static_cast<DWORD_PTR>(call.lParam))))
#define ON_WM_POWERBROADCAST() \
  TD_WM_ENTRY(WM_POWERBROADCAST, TD_RESULT(self->OnPowerBroadcast(static_cast<UINT>(call.wParam), call.lParam)))
#define ON_WM_DRAWCLIPBOARD() TD_WM_ENTRY(WM_DRAWCLIPBOARD, self->OnDrawClipboard();)
#define ON_WM_CHANGECBCHAIN() TD_WM_ENTRY(WM_CHANGECBCHAIN, self->OnChangeCbChain(TD_W(HWND), TD_L(HWND));)
#define ON_WM_CLIPBOARDUPDATE() TD_WM_ENTRY(WM_CLIPBOARDUPDATE, self->OnClipboardUpdate();)
#define ON_WM_RENDERFORMAT() TD_WM_ENTRY(WM_RENDERFORMAT, self->OnRenderFormat(static_cast<UINT>(call.wParam));)
#define ON_WM_RENDERALLFORMATS() TD_WM_ENTRY(WM_RENDERALLFORMATS, self->OnRenderAllFormats();)
#define ON_WM_DESTROYCLIPBOARD() TD_WM_ENTRY(WM_DESTROYCLIPBOARD, self->OnDestroyClipboard();)
#define ON_WM_DRAWITEM() \
  TD_WM_ENTRY(WM_DRAWITEM, self->OnDrawItem(static_cast<int>(call.wParam), TD_L(LPDRAWITEMSTRUCT)); TD_RESULT(TRUE))
#define ON_WM_MEASUREITEM() \
  TD_WM_ENTRY(WM_MEASUREITEM, self->OnMeasureItem(static_cast<int>(call.wParam), TD_L(LPMEASUREITEMSTRUCT)); TD_RESULT(TRUE))
#define ON_WM_SETFOCUS() TD_WM_ENTRY(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(TD_W(HWND)));)
#define ON_WM_KILLFOCUS() TD_WM_ENTRY(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(TD_W(HWND)));)
#define ON_WM_SETCURSOR()                                                                            \
  TD_WM_ENTRY(WM_SETCURSOR, TD_RESULT(self->OnSetCursor(CWnd::FromHandle(TD_W(HWND)), LOWORD(call.lParam), \
                                                        HIWORD(call.lParam))))
#define ON_WM_NCHITTEST() TD_WM_ENTRY(WM_NCHITTEST, TD_RESULT(self->OnNcHitTest(CPoint(call.lParam))))
#define ON_WM_HSCROLL() \
  TD_WM_ENTRY(WM_HSCROLL, self->OnHScroll(LOWORD(call.wParam), HIWORD(call.wParam), CWnd::FromHandle(TD_L(HWND)));)
#define ON_WM_VSCROLL() \
  TD_WM_ENTRY(WM_VSCROLL, self->OnVScroll(LOWORD(call.wParam), HIWORD(call.wParam), CWnd::FromHandle(TD_L(HWND)));)
#define ON_WM_CONTEXTMENU() \
  TD_WM_ENTRY(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle(TD_W(HWND)), CPoint(call.lParam));)
#define ON_WM_WINDOWPOSCHANGED() TD_WM_ENTRY(WM_WINDOWPOSCHANGED, self->OnWindowPosChanged(TD_L(WINDOWPOS*));)
#define ON_WM_GETMINMAXINFO() TD_WM_ENTRY(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(TD_L(MINMAXINFO*));)
#define ON_WM_SETTINGCHANGE() \
  TD_WM_ENTRY(WM_SETTINGCHANGE, self->OnSettingChange(static_cast<UINT>(call.wParam), TD_L(LPCWSTR));)
#define ON_WM_WTSSESSION_CHANGE() \
  TD_WM_ENTRY(WM_WTSSESSION_CHANGE, self->OnSessionChange(static_cast<UINT>(call.wParam), static_cast<UINT>(call.lParam));)

// WM_CTLCOLOR stands for all the WM_CTLCOLOR* messages; lParam is the AFX_CTLCOLOR.
#define ON_WM_CTLCOLOR()                                                                              \
  TD_WM_ENTRY(WM_CTLCOLOR, const auto* ctl = TD_L(const AFX_CTLCOLOR*);                               \
              *call.result = reinterpret_cast<LRESULT>(                                              \
                  self->OnCtlColor(CDC::FromHandle(ctl->hDC), CWnd::FromHandle(ctl->hWnd), ctl->nCtlType));)
// The control's own colours, reflected from its parent: HBRUSH CtlColor(CDC* dc, UINT type), null
// to leave them to the parent.
#define ON_WM_CTLCOLOR_REFLECT()                                                                               \
  TD_WM_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, const auto* ctl = TD_L(const AFX_CTLCOLOR*);                      \
              *call.result = reinterpret_cast<LRESULT>(self->CtlColor(CDC::FromHandle(ctl->hDC), ctl->nCtlType));)

// ---- control notifications, as WM_COMMAND codes ----

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
