#include "bar_controls.h"

#include <algorithm>

#include "dc.h"
#include "message_map_entries.h"
#include "win_app.h"

IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CStatusBar, CStatusBarCtrl)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

namespace {

void RegisterControlClasses(DWORD groups) {
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), groups};
  InitCommonControlsEx(&classes);
}

BOOL BoolOf(LRESULT result) { return result != 0 ? TRUE : FALSE; }

// The gap the status bar leaves between one part and the next.
constexpr int kPartGap = 2;

}  // namespace

// ---- CStatusBarCtrl ----

BOOL CStatusBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  RegisterControlClasses(ICC_BAR_CLASSES);
  return CWnd::Create(STATUSCLASSNAMEW, nullptr, style, rect, parent, id);
}

BOOL CStatusBarCtrl::SetParts(int count, int* rightEdges) {
  return BoolOf(SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
}

int CStatusBarCtrl::GetParts(int count, int* rightEdges) const {
  return static_cast<int>(SendMessage(SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
}

BOOL CStatusBarCtrl::SetText(LPCWSTR text, int part, int type) {
  return BoolOf(SendMessage(SB_SETTEXTW, static_cast<WPARAM>(part | type), reinterpret_cast<LPARAM>(text)));
}

int CStatusBarCtrl::GetTextLength(int part, int* type) const {
  auto answer = static_cast<DWORD>(SendMessage(SB_GETTEXTLENGTHW, static_cast<WPARAM>(part)));
  if (type != nullptr) *type = HIWORD(answer);
  return LOWORD(answer);
}

CString CStatusBarCtrl::GetText(int part, int* type) const {
  CString text;
  int length = GetTextLength(part);
  auto answer = static_cast<DWORD>(
      SendMessage(SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.GetBuffer(length + 1))));
  text.ReleaseBuffer(std::min<int>(LOWORD(answer), length));
  if (type != nullptr) *type = HIWORD(answer);
  return text;
}

void CStatusBarCtrl::SetMinHeight(int height) { SendMessage(SB_SETMINHEIGHT, static_cast<WPARAM>(height)); }

BOOL CStatusBarCtrl::GetRect(int part, LPRECT rect) const {
  return BoolOf(SendMessage(SB_GETRECT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(rect)));
}

void CStatusBarCtrl::SetSimple(BOOL simple) { SendMessage(SB_SIMPLE, static_cast<WPARAM>(simple)); }
BOOL CStatusBarCtrl::IsSimple() const { return BoolOf(SendMessage(SB_ISSIMPLE)); }

BOOL CStatusBarCtrl::SetIcon(int part, HICON icon) {
  return BoolOf(SendMessage(SB_SETICON, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(icon)));
}

COLORREF CStatusBarCtrl::SetBkColor(COLORREF color) {
  return static_cast<COLORREF>(SendMessage(SB_SETBKCOLOR, 0, static_cast<LPARAM>(color)));
}

// ---- CStatusBar ----

BEGIN_MESSAGE_MAP(CStatusBar, CStatusBarCtrl)
  ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  DWORD controlStyle = (style & ~CBRS_ALL) | ((style & CBRS_ALIGN_TOP) != 0 ? CCS_TOP : CCS_BOTTOM);
  return CStatusBarCtrl::Create(controlStyle, CRect(0, 0, 0, 0), parent, id);
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  panes_.assign(static_cast<size_t>(std::max(count, 0)), Pane{});
  BOOL allFound = TRUE;
  for (size_t i = 0; i < panes_.size(); ++i) {
    Pane& pane = panes_[i];
    pane.id = ids != nullptr ? ids[i] : ID_SEPARATOR;
    if (pane.id == ID_SEPARATOR) continue;
    if (!pane.text.LoadString(pane.id)) allFound = FALSE;
    pane.width = TextWidth(pane.text);
  }
  LayOutParts();
  return allFound;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (!ValidPane(index)) return;
  Pane& pane = panes_[static_cast<size_t>(index)];
  pane.id = id;
  pane.style = style;
  pane.width = width;
  LayOutParts();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (!ValidPane(index)) return;
  const Pane& pane = panes_[static_cast<size_t>(index)];
  id = pane.id;
  style = pane.style;
  width = pane.width;
}

UINT CStatusBar::GetPaneStyle(int index) const { return ValidPane(index) ? panes_[static_cast<size_t>(index)].style : 0; }

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (!ValidPane(index)) return;
  panes_[static_cast<size_t>(index)].style = style;
  LayOutParts();
}

BOOL CStatusBar::SetPaneText(int index, LPCWSTR text, BOOL update) {
  if (!ValidPane(index)) return FALSE;
  panes_[static_cast<size_t>(index)].text = text != nullptr ? text : u"";
  ShowPaneText(index);
  if (update) UpdateWindow();
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
  return ValidPane(index) ? panes_[static_cast<size_t>(index)].text : CString();
}

int CStatusBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < panes_.size(); ++i) {
    if (panes_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

UINT CStatusBar::GetItemID(int index) const { return ValidPane(index) ? panes_[static_cast<size_t>(index)].id : 0; }

void CStatusBar::OnSize(UINT, int, int) {
  Default();
  LayOutParts();
}

void CStatusBar::LayOutParts() {
  if (m_hWnd == nullptr || panes_.empty()) return;
  CRect client;
  GetClientRect(&client);
  int fixed = kPartGap * static_cast<int>(panes_.size() - 1);
  int stretching = 0;
  for (const Pane& pane : panes_) {
    if ((pane.style & SBPS_STRETCH) != 0) ++stretching;
    else fixed += pane.width;
  }
  int share = stretching > 0 ? std::max(0, client.Width() - fixed) / stretching : 0;
  std::vector<int> edges;
  int edge = -kPartGap;
  for (const Pane& pane : panes_) {
    edge += kPartGap + ((pane.style & SBPS_STRETCH) != 0 ? share : pane.width);
    edges.push_back(edge);
  }
  SetParts(static_cast<int>(edges.size()), edges.data());
  for (size_t i = 0; i < panes_.size(); ++i) ShowPaneText(static_cast<int>(i));
}

void CStatusBar::ShowPaneText(int index) {
  const Pane& pane = panes_[static_cast<size_t>(index)];
  UINT drawing = pane.style & (SBPS_NOBORDERS | SBPS_POPOUT | SBPS_OWNERDRAW);
  SetText((pane.style & SBPS_DISABLED) != 0 ? u"" : static_cast<LPCWSTR>(pane.text), index, static_cast<int>(drawing));
}

int CStatusBar::TextWidth(const CString& text) const {
  CClientDC dc(const_cast<CStatusBar*>(this));
  HFONT font = GetFont();  // null: the bar draws with the system font, the DC's own
  HGDIOBJ previous = font != nullptr ? dc.SelectObject(font) : nullptr;
  int width = dc.GetTextExtent(text).cx;
  if (previous != nullptr) dc.SelectObject(previous);
  return width;
}

// ---- CProgressCtrl ----

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  RegisterControlClasses(ICC_PROGRESS_CLASS);
  return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rect, parent, id);
}

void CProgressCtrl::SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }

void CProgressCtrl::SetRange32(int lower, int upper) {
  SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE range{};
  SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  lower = range.iLow;
  upper = range.iHigh;
}

int CProgressCtrl::SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }
int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
int CProgressCtrl::OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
int CProgressCtrl::SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }

COLORREF CProgressCtrl::SetBarColor(COLORREF color) {
  return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(color)));
}

COLORREF CProgressCtrl::SetBkColor(COLORREF color) {
  return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(color)));
}

int CProgressCtrl::SetState(int state) { return static_cast<int>(SendMessage(PBM_SETSTATE, static_cast<WPARAM>(state))); }
int CProgressCtrl::GetState() const { return static_cast<int>(SendMessage(PBM_GETSTATE)); }

BOOL CProgressCtrl::SetMarquee(BOOL on, int interval) {
  return BoolOf(SendMessage(PBM_SETMARQUEE, static_cast<WPARAM>(on), static_cast<LPARAM>(interval)));
}

// ---- CToolTipCtrl ----

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  RegisterControlClasses(ICC_BAR_CLASSES);
  return CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, parent != nullptr ? parent->m_hWnd : nullptr, nullptr);
}

TTTOOLINFOW CToolTipCtrl::ToolOf(CWnd* wnd, UINT_PTR id) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  HWND hwnd = wnd != nullptr ? wnd->m_hWnd : nullptr;
  if (id == 0) {
    tool.hwnd = ::GetParent(hwnd);
    tool.uFlags = TTF_IDISHWND;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
  } else {
    tool.hwnd = hwnd;
    tool.uId = id;
  }
  return tool;
}

void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate)); }

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect, UINT_PTR id) {
  TTTOOLINFOW tool = ToolOf(wnd, id);
  if (rect != nullptr) tool.rect = *rect;
  tool.lpszText = const_cast<LPWSTR>(text);
  return BoolOf(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT textId, LPCRECT rect, UINT_PTR id) {
  TTTOOLINFOW tool = ToolOf(wnd, id);
  if (rect != nullptr) tool.rect = *rect;
  tool.hinst = AfxGetResourceHandle();
  tool.lpszText = MAKEINTRESOURCEW(textId);
  return BoolOf(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
  TTTOOLINFOW tool = ToolOf(wnd, id);
  SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

int CToolTipCtrl::GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id) {
  TTTOOLINFOW tool = ToolOf(wnd, id);
  tool.lpszText = const_cast<LPWSTR>(text);
  SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR id) const {
  // A tool's text may be longer than the 80 characters TTM_GETTOOLINFOW copies.
  constexpr int kRoom = 1024;
  TTTOOLINFOW tool = ToolOf(wnd, id);
  tool.lpszText = text.GetBuffer(kRoom);
  tool.lpszText[0] = 0;
  SendMessage(TTM_GETTEXTW, kRoom, reinterpret_cast<LPARAM>(&tool));
  text.ReleaseBuffer();
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, LPCRECT rect) {
  TTTOOLINFOW tool = ToolOf(wnd, id);
  tool.rect = *rect;
  SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CToolTipCtrl::RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
void CToolTipCtrl::SetDelayTime(UINT delay) { SetDelayTime(TTDT_AUTOMATIC, static_cast<int>(delay)); }

void CToolTipCtrl::SetDelayTime(DWORD which, int time) {
  SendMessage(TTM_SETDELAYTIME, static_cast<WPARAM>(which), MAKELPARAM(time, 0));
}

int CToolTipCtrl::GetDelayTime(DWORD which) const {
  return static_cast<int>(SendMessage(TTM_GETDELAYTIME, static_cast<WPARAM>(which)));
}

int CToolTipCtrl::SetMaxTipWidth(int width) {
  return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, static_cast<LPARAM>(width)));
}

void CToolTipCtrl::SetTipBkColor(COLORREF color) { SendMessage(TTM_SETTIPBKCOLOR, static_cast<WPARAM>(color)); }
void CToolTipCtrl::SetTipTextColor(COLORREF color) { SendMessage(TTM_SETTIPTEXTCOLOR, static_cast<WPARAM>(color)); }
void CToolTipCtrl::Pop() { SendMessage(TTM_POP); }
void CToolTipCtrl::Popup() { SendMessage(TTM_POPUP); }
void CToolTipCtrl::Update() { SendMessage(TTM_UPDATE); }
