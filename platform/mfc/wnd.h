// CWnd: the class library's window object, bound to one HWND, and the path every message takes
// through it: AfxWndProc -> WindowProc -> OnWndMsg (message map) -> DefWindowProc.
//
// Handle maps. Each thread keeps a permanent map (the CWnd objects the program made and attached:
// Create, Attach, SubclassWindow) and a temporary map (CWnd objects FromHandle makes for windows it
// finds in neither; they are deleted by DeleteTempMap, which the message loop runs when idle, so a
// pointer from FromHandle must not be kept). FromHandlePermanent looks in the permanent map only.
// Maps are per thread, as the library keeps them: another thread's window is not found permanent.
//
// A window the library creates (Create/CreateEx, and dialogs) is subclassed while it is being
// created, by a CBT hook before its first message, so its object sees WM_NCCREATE and WM_CREATE.
// SubclassWindow does the same for an existing window; m_pfnSuper keeps the procedure it had, and
// DefWindowProc calls that (or DefWindowProcW when there was none).
//
// Commands and notifications: WM_COMMAND from a control is first reflected to the control's own
// object (OnChildNotify: its ON_CONTROL_REFLECT entries), then routed through OnCmdMsg
// (ON_COMMAND, ON_BN_CLICKED, ...); WM_NOTIFY likewise with ON_NOTIFY_REFLECT and ON_NOTIFY;
// WM_CTLCOLOR*, WM_DRAWITEM, WM_MEASUREITEM, WM_COMPAREITEM and WM_DELETEITEM reach the parent's
// handler, whose default (this class's) offers them to the control first (CtlColor, DrawItem...).
//
// Destruction: WM_NCDESTROY runs the default processing, gives the window its old procedure back,
// detaches the object and then calls PostNcDestroy, which a class that lives on the heap
// overrides with `delete this`. An object destroyed while still attached destroys its window.
#pragma once

#include "../include/um/windows.h"
#include "../win32/shell32/dropped_files.h"
#include "cmd_target.h"
#include "cstring.h"
#include "geometry.h"

class CDC;
class CMenu;
class CRgn;

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)

 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  operator HWND() const { return m_hWnd; }  // NOLINT
  HWND GetSafeHwnd() const { return m_hWnd; }

  // ---- handle maps ----
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  // Deletes the calling thread's temporary objects.
  static void DeleteTempMap();
  BOOL Attach(HWND hwnd);
  HWND Detach();
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // ---- creation and destruction ----
  virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      void* context = nullptr);
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                UINT id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  virtual void PreSubclassWindow();
  virtual void PostNcDestroy();

  // ---- the message path ----
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Offers the message being handled to `child`'s object; TRUE (with its answer) when it took it.
  static BOOL ReflectLastMsg(HWND child, LRESULT* result = nullptr);
  // The message being handled on this thread, and its default processing.
  static const MSG* GetCurrentMessage();
  LRESULT Default();

  // ---- modal loops ----
  // Runs the thread's messages (through PreTranslateMessage of the windows they are for) until
  // EndModalLoop; MLF_SHOWONIDLE shows the window when the queue first runs dry. Answers
  // EndModalLoop's result, or -1 when WM_QUIT ended it (the WM_QUIT is posted again).
  int RunModalLoop(DWORD flags = 0);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int result);

  // ---- the window's API, on m_hWnd ----
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  // Sends to every child (and their children when `deep`); `onlyPermanent` skips windows with no
  // object of this thread.
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE,
                                BOOL onlyPermanent = FALSE);
  BOOL ShowWindow(int command) const;
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE) const;
  BOOL IsWindowEnabled() const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) const;
  void MoveWindow(const RECT* rect, BOOL repaint = TRUE) const;
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) const;
  void GetWindowRect(LPRECT rect) const;
  void GetClientRect(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void SetWindowText(LPCWSTR text) const;
  int GetWindowText(LPWSTR text, int maxCount) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;
  CWnd* GetParent() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  void SetDlgItemText(int id, LPCWSTR text) const;
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) const;
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
  void CheckDlgButton(int id, UINT check) const;
  UINT IsDlgButtonChecked(int id) const;
  void Invalidate(BOOL erase = TRUE) const;
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE) const;
  void UpdateWindow() const;
  BOOL RedrawWindow(LPCRECT rect = nullptr, CRgn* region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) const;
  CWnd* SetFocus() const;
  static CWnd* GetFocus();
  BOOL SetForegroundWindow() const;
  void BringWindowToTop() const;
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC timerProc = nullptr) const;
  BOOL KillTimer(UINT_PTR id) const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) const;
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0) const;
  void SetFont(HFONT font, BOOL redraw = TRUE) const;
  HFONT GetFont() const;
  HICON SetIcon(HICON icon, BOOL big) const;
  int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK) const;

 protected:
  // The defaults the entries of message_map_entries.h chain to: each hands the message on to
  // Default(), except where this class's own processing says otherwise.
  int OnCreate(LPCREATESTRUCTW cs);
  void OnDestroy();
  void OnNcDestroy();
  void OnClose();
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);
  void OnShowWindow(BOOL show, UINT status);
  void OnSize(UINT type, int cx, int cy);
  void OnMove(int x, int y);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnTimer(UINT_PTR id);
  void OnHotKey(UINT id, UINT modifiers, UINT virtualKey);
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL ending);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseHover(UINT flags, CPoint point);
  void OnMouseLeave();
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnKeyDown(UINT virtualKey, UINT repeat, UINT flags);
  void OnKeyUp(UINT virtualKey, UINT repeat, UINT flags);
  void OnSysKeyDown(UINT virtualKey, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnSysCommand(UINT id, LPARAM lParam);
  HCURSOR OnQueryDragIcon();
  BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
  void OnDropFiles(HDROP drop);
  BOOL OnDeviceChange(UINT event, DWORD_PTR data);
  UINT OnPowerBroadcast(UINT event, LPARAM data);
  void OnDrawClipboard();
  void OnChangeCbChain(HWND removed, HWND next);
  void OnClipboardUpdate();
  void OnRenderFormat(UINT format);
  void OnRenderAllFormats();
  void OnDestroyClipboard();
  void OnDrawItem(int id, LPDRAWITEMSTRUCT drawItem);
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT measureItem);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  LRESULT OnNcHitTest(CPoint point);
  void OnHScroll(UINT code, UINT position, CWnd* scrollBar);
  void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
  void OnContextMenu(CWnd* wnd, CPoint point);
  // Offers each command of a popup that opens to this window's ON_UPDATE_COMMAND_UI handlers;
  // an item without one keeps its state. Not for the system menu.
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
  void OnNcLButtonDown(UINT hitTest, CPoint point);
  void OnWindowPosChanged(WINDOWPOS* pos);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnSettingChange(UINT flags, LPCWSTR section);
  void OnSessionChange(UINT event, UINT sessionId);

  // The procedure the window had before the library subclassed it.
  WNDPROC m_pfnSuper = nullptr;
  DWORD m_nFlags = 0;  // WF_ flags
  int m_nModalResult = -1;

  DECLARE_MESSAGE_MAP()

 private:
  friend LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  friend void AfxHookWindowCreate(CWnd* wnd);
  friend class CWndCreationHook;
  void AttachToPermanentMap(HWND hwnd);
  void TakeOverProcedure();
  BOOL OnCtlColorMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL ReflectedCtlColor(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

// What a WM_CTLCOLOR entry receives (through lParam): the WM_CTLCOLOR* message's DC, control and
// its CTLCOLOR_ type.
struct AFX_CTLCOLOR {
  HWND hWnd;
  HDC hDC;
  UINT nCtlType;
};
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

constexpr DWORD WF_CONTINUEMODAL = 0x0080;
constexpr DWORD WF_MODALLOOP = 0x0100;
constexpr DWORD MLF_NOIDLEMSG = 0x0001;
constexpr DWORD MLF_NOKICKIDLE = 0x0002;
constexpr DWORD MLF_SHOWONIDLE = 0x0004;
// Sent to a window in a modal loop when its queue runs dry (wParam MSGF_DIALOGBOX, lParam the idle
// count); non-zero asks for more idle calls.
constexpr UINT WM_KICKIDLE = 0x036A;
constexpr WPARAM MSGF_DIALOGBOX = 0;

// Gets and dispatches one message of this thread, offering it to the PreTranslateMessage of the
// library's windows from its own up to its top-level window first; FALSE at WM_QUIT.
BOOL AfxPumpMessage();
// TRUE when one of those windows' PreTranslateMessage took the message.
BOOL AfxPreTranslateMessage(MSG* msg);

// The window procedure of every window the library has taken over.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Makes the next window this thread creates belong to `wnd`; AfxUnhookWindowCreate ends it and
// tells whether it happened.
void AfxHookWindowCreate(CWnd* wnd);
BOOL AfxUnhookWindowCreate();
// A window class for the library's own windows, registered on first use; its name.
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);
