// The class library's objects for the bar-like common controls: CStatusBarCtrl (the status bar
// control itself), CStatusBar (a status bar of panes named by indicator ids), CProgressCtrl and
// CToolTipCtrl. Each member sends the control message of the same purpose to m_hWnd.
//
// CStatusBar keeps each pane's id, style and width and lays the parts out from them whenever
// they change and whenever the bar is sized: a pane of SBPS_STRETCH style takes the width the
// others leave. Its indicator texts are string resources of the same ids (none for
// ID_SEPARATOR). GetStatusBarCtrl answers the bar itself, as a CStatusBarCtrl.
#pragma once

#include <vector>

#include "../include/um/commctrl.h"
#include "cstring.h"
#include "wnd.h"

// The control-bar styles of CStatusBar::Create; the window keeps the others.
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM;
constexpr DWORD CBRS_ALL = 0x0040FFFF;
// The standard id of a window's status bar, and the indicator id of a pane without one.
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT ID_SEPARATOR = 0;
// Pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = SBT_NOBORDERS;
constexpr UINT SBPS_POPOUT = SBT_POPOUT;
constexpr UINT SBPS_OWNERDRAW = SBT_OWNERDRAW;
constexpr UINT SBPS_DISABLED = 0x04000000;
constexpr UINT SBPS_STRETCH = 0x08000000;

class CStatusBarCtrl : public CWnd {
  DECLARE_DYNAMIC(CStatusBarCtrl)

 public:
  using CWnd::Create;
  virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  BOOL SetParts(int count, int* rightEdges);
  // Answers the number of parts; copies up to `count` right edges.
  int GetParts(int count, int* rightEdges) const;
  BOOL SetText(LPCWSTR text, int part, int type);
  CString GetText(int part, int* type = nullptr) const;
  int GetTextLength(int part, int* type = nullptr) const;
  void SetMinHeight(int height);
  BOOL GetRect(int part, LPRECT rect) const;
  void SetSimple(BOOL simple = TRUE);
  BOOL IsSimple() const;
  BOOL SetIcon(int part, HICON icon);
  COLORREF SetBkColor(COLORREF color);
};

class CStatusBar : public CStatusBarCtrl {
  DECLARE_DYNAMIC(CStatusBar)

 public:
  using CStatusBarCtrl::Create;
  virtual BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id, its text the id's string; FALSE when a string is missing (its pane is
  // made, empty).
  BOOL SetIndicators(const UINT* ids, int count);
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  BOOL SetPaneText(int index, LPCWSTR text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  void GetPaneText(int index, CString& text) const { text = GetPaneText(index); }
  // The pane of indicator `id`, -1 when there is none.
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, LPRECT rect) const { GetRect(index, rect); }
  CStatusBarCtrl& GetStatusBarCtrl() { return *this; }

 protected:
  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  struct Pane {
    UINT id = ID_SEPARATOR;
    UINT style = SBPS_NORMAL;
    int width = 0;
    CString text;
  };
  bool ValidPane(int index) const { return index >= 0 && static_cast<size_t>(index) < panes_.size(); }
  void LayOutParts();
  void ShowPaneText(int index);
  int TextWidth(const CString& text) const;
  std::vector<Pane> panes_;
};

class CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)

 public:
  using CWnd::Create;
  virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  void SetRange(short lower, short upper);
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  // Each answers the previous position (or step).
  int SetPos(int position);
  int GetPos() const;
  int OffsetPos(int delta);
  int SetStep(int step);
  int StepIt();
  COLORREF SetBarColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  int SetState(int state);
  int GetState() const;
  BOOL SetMarquee(BOOL on, int interval);
};

class CToolTipCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolTipCtrl)

 public:
  using CWnd::Create;
  // The tip window, a popup owned by `parent`.
  virtual BOOL Create(CWnd* parent, DWORD style = 0);

  void Activate(BOOL activate);
  // A tool of `id` over `rect` of `wnd`'s client area; with id 0 the whole window `wnd` is the
  // tool, and its parent hears the tool's notifications.
  BOOL AddTool(CWnd* wnd, LPCWSTR text = LPSTR_TEXTCALLBACKW, LPCRECT rect = nullptr, UINT_PTR id = 0);
  BOOL AddTool(CWnd* wnd, UINT textId, LPCRECT rect = nullptr, UINT_PTR id = 0);
  void DelTool(CWnd* wnd, UINT_PTR id = 0);
  int GetToolCount() const;
  void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id = 0);
  void GetText(CString& text, CWnd* wnd, UINT_PTR id = 0) const;
  void SetToolRect(CWnd* wnd, UINT_PTR id, LPCRECT rect);
  void RelayEvent(LPMSG msg);
  // The automatic delay: the initial delay, with the pop and reshow delays derived from it.
  void SetDelayTime(UINT delay);
  void SetDelayTime(DWORD which, int time);
  int GetDelayTime(DWORD which) const;
  int SetMaxTipWidth(int width);
  void SetTipBkColor(COLORREF color);
  void SetTipTextColor(COLORREF color);
  void Pop();
  void Popup();
  void Update();

 private:
  // The tool's identity as the control keeps it: (wnd, id), or the window itself for id 0.
  static TTTOOLINFOW ToolOf(CWnd* wnd, UINT_PTR id);
};
