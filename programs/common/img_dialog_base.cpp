#include "img_dialog_base.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "local_files.h"

namespace {

constexpr BYTE kDialogAlpha = 5;  // invisible to the eye, still hit-testable
constexpr DWORD kCompanionExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT;
constexpr UINT kDragCommand = SC_MOVE | HTCAPTION;
constexpr UINT kPrintEverything =
    PRF_CHECKVISIBLE | PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN | PRF_OWNED;
constexpr int kCaretHeight = 13;
// The companion follows without taking the activation: the keys (Alt+F4 among them) stay the
// dialog's, or they would close the companion and leave the dialog running.
constexpr UINT kCompanionFollows = SWP_NOZORDER | SWP_NOACTIVATE;

struct SubclassEntry {
  WNDPROC previous;
  CImgDialogBase* dialog;
};

// The process's subclassed windows. The lock covers the map operations only, never a call of a
// window procedure or a surface update, since those send messages that come back here.
std::mutex g_mapLock;
std::map<HWND, SubclassEntry> g_mapImgDialogWnd;

void StoreSubclassEntry(HWND hwnd, SubclassEntry entry) {
  std::lock_guard<std::mutex> hold(g_mapLock);
  g_mapImgDialogWnd[hwnd] = entry;
}

bool FindSubclassEntry(HWND hwnd, SubclassEntry* entry) {
  std::lock_guard<std::mutex> hold(g_mapLock);
  auto found = g_mapImgDialogWnd.find(hwnd);
  if (found == g_mapImgDialogWnd.end()) return false;
  *entry = found->second;
  return true;
}

void EraseSubclassEntry(HWND hwnd) {
  std::lock_guard<std::mutex> hold(g_mapLock);
  g_mapImgDialogWnd.erase(hwnd);
}

bool AsksForSurfaceUpdate(UINT message) {
  switch (message) {
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_CTLCOLOR:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_CAPTURECHANGED:
      return true;
    default:
      return false;
  }
}

// The window's children, first to last in z-order.
std::vector<HWND> ChildrenOf(HWND hwnd) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

// The number in a companion class's name: the tick count, or one past the last number given when
// the clock has not moved on since. Two dialogs made in the same millisecond would otherwise share
// the class, and one's close could take the class away between the other's registering it (which
// found it there) and making its companion with it.
DWORD CompanionClassNumber() {
  static std::atomic<DWORD> last{0};
  DWORD given = last.load();
  DWORD next;
  do {
    const DWORD now = GetTickCount();
    next = static_cast<LONG>(now - given) > 0 ? now : given + 1;
  } while (!last.compare_exchange_weak(given, next));
  return next;
}

CString ProgramRelativePath(LPCWSTR relative) {
  WCHAR folder[MAX_PATH] = {};
  GetModuleFolder(folder);
  return CString(folder) + relative;
}

}  // namespace

IMPLEMENT_DYNAMIC(CImgDialogBase, CDialog)

BEGIN_MESSAGE_MAP(CImgDialogBase, CDialog)
  ON_WM_LBUTTONDOWN()
  ON_WM_ERASEBKGND()
  ON_WM_MOVE()
  ON_WM_SIZE()
  ON_WM_SHOWWINDOW()
  ON_WM_ACTIVATE()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CImgDialogBase::CImgDialogBase(UINT templateId, LPCWSTR bodyImagePath, CWnd* parent) : CDialog(templateId, parent) {
  CString path = ProgramRelativePath(bodyImagePath);
  m_pBodyImage = Gdiplus::Image::FromFile(path, FALSE);
  m_nWidth = m_pBodyImage->GetWidth();
  m_nHeight = m_pBodyImage->GetHeight();
  m_strCompanionClass.Format(u"FakeWnd%X", CompanionClassNumber());
}

CImgDialogBase::~CImgDialogBase() {
  delete m_pBodyImage;
  if (m_hBkBitmap != nullptr) DeleteObject(m_hBkBitmap);
}

void CImgDialogBase::DoDataExchange(CDataExchange*) {}

BOOL CImgDialogBase::PreTranslateMessage(MSG* msg) { return CDialog::PreTranslateMessage(msg); }

BOOL CImgDialogBase::DrawBackground(CDC*) { return TRUE; }

void CImgDialogBase::DrawOnSurface(Gdiplus::Graphics*) {}

BOOL CImgDialogBase::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 0, 0, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), SWP_NOZORDER | SWP_NOMOVE);
  CreateCompanion();
  ModifyStyleEx(0, WS_EX_LAYERED);
  SetLayeredWindowAttributes(m_hWnd, 0, kDialogAlpha, LWA_ALPHA);
  SubclassWindowTree(m_hWnd);
  return TRUE;
}

void CImgDialogBase::CreateCompanion() {
  DestroyCompanion();
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW companionClass{};
  companionClass.cbSize = sizeof(companionClass);
  companionClass.style = CS_HREDRAW | CS_VREDRAW;
  companionClass.lpfnWndProc = DefWindowProcW;
  companionClass.hInstance = module;
  companionClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  companionClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  companionClass.lpszClassName = m_strCompanionClass;
  RegisterClassExW(&companionClass);  // a class of that name already there serves as well

  CRect place;
  GetWindowRect(&place);
  m_hCompanionWnd = CreateWindowExW(kCompanionExStyle, m_strCompanionClass, u"", WS_VISIBLE, place.left, place.top,
                                    place.Width(), place.Height(), m_hWnd, nullptr, module, nullptr);
}

void CImgDialogBase::DestroyCompanion() {
  if (m_hCompanionWnd == nullptr) return;
  ::DestroyWindow(m_hCompanionWnd);
  m_hCompanionWnd = nullptr;
  UnregisterClassW(m_strCompanionClass, GetModuleHandleW(nullptr));
}

void CImgDialogBase::SubclassWindowTree(HWND hwnd) {
  auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  // A window already ours keeps the procedure it had before.
  SubclassEntry known{};
  if (previous == &ImgDialogSubclassProc && FindSubclassEntry(hwnd, &known)) previous = known.previous;
  StoreSubclassEntry(hwnd, SubclassEntry{previous, this});
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ImgDialogSubclassProc));
  for (HWND child : ChildrenOf(hwnd)) SubclassWindowTree(child);
}

void CImgDialogBase::RemoveWindowTree(HWND hwnd) {
  if (!IsWindow(hwnd)) return;
  SubclassEntry entry{};
  if (FindSubclassEntry(hwnd, &entry) &&
      reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == &ImgDialogSubclassProc) {
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.previous));
  }
  EraseSubclassEntry(hwnd);
  for (HWND child : ChildrenOf(hwnd)) RemoveWindowTree(child);
}

size_t CImgDialogBase::SubclassedWindowCount() {
  std::lock_guard<std::mutex> hold(g_mapLock);
  return g_mapImgDialogWnd.size();
}

LRESULT CALLBACK CImgDialogBase::ImgDialogSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  SubclassEntry entry{};
  if (!FindSubclassEntry(hwnd, &entry)) return DefWindowProcW(hwnd, message, wParam, lParam);
  LRESULT result = CallWindowProcW(entry.previous, hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The dialog object may be gone by now (a modeless one deletes itself): only the map is touched.
    EraseSubclassEntry(hwnd);
    return result;
  }
  if (AsksForSurfaceUpdate(message)) {
    // The entry may have gone while the previous procedure ran (the dialog ended).
    SubclassEntry still{};
    if (FindSubclassEntry(hwnd, &still)) still.dialog->UpdateSurface();
  }
  return result;
}

void CImgDialogBase::PostNcDestroy() {
  RemoveWindowTree(m_hWnd);
  CDialog::PostNcDestroy();
}

void CImgDialogBase::OnOK() {
  DestroyCompanion();
  CDialog::OnOK();
}

void CImgDialogBase::OnCancel() {
  DestroyCompanion();
  CDialog::OnCancel();
}

void CImgDialogBase::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bDragMove) SendMessage(WM_SYSCOMMAND, kDragCommand, 0);
  CDialog::OnLButtonDown(flags, point);
}

BOOL CImgDialogBase::OnEraseBkgnd(CDC* dc) { return DrawBackground(dc); }

void CImgDialogBase::OnMove(int x, int y) {
  CDialog::OnMove(x, y);
  if (IsWindow(m_hCompanionWnd)) ::SetWindowPos(m_hCompanionWnd, nullptr, x, y, 0, 0, kCompanionFollows | SWP_NOSIZE);
}

void CImgDialogBase::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (IsWindow(m_hCompanionWnd))
    ::SetWindowPos(m_hCompanionWnd, nullptr, 0, 0, cx, cy - 1, kCompanionFollows | SWP_NOMOVE);
}

void CImgDialogBase::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  ::ShowWindow(m_hCompanionWnd, show ? SW_SHOWNA : SW_HIDE);
}

void CImgDialogBase::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CDialog::OnActivate(state, other, minimized);
  if (state == WA_ACTIVE) InvalidateRect(nullptr, TRUE);
}

void CImgDialogBase::OnClose() {
  DestroyCompanion();
  CDialog::OnClose();
}

void CImgDialogBase::UpdateSurface() {
  if (m_nSurfaceHolds > 0) {
    m_bSurfaceStale = TRUE;
    return;
  }
  PushSurface();
}

void CImgDialogBase::PushSurface() {
  if (m_bUpdating || !IsWindow(m_hCompanionWnd)) return;
  m_bUpdating = TRUE;
  HDC companionDc = GetWindowDC(m_hCompanionWnd);
  HDC memoryDc = CreateCompatibleDC(companionDc);
  ComposeSurface(companionDc, memoryDc);
  DeleteDC(memoryDc);
  ReleaseDC(m_hCompanionWnd, companionDc);
  m_bUpdating = FALSE;
}

void CImgDialogBase::HoldSurface() { ++m_nSurfaceHolds; }

void CImgDialogBase::ReleaseSurface() {
  if (m_nSurfaceHolds == 0 || --m_nSurfaceHolds > 0) return;
  if (m_bSurfaceStale) PushSurface();
  m_bSurfaceStale = FALSE;
}

void CImgDialogBase::ShowHeldSurface() {
  if (m_nSurfaceHolds == 0 || !m_bSurfaceStale) return;
  m_bSurfaceStale = FALSE;
  PushSurface();
}

void CImgDialogBase::ComposeSurface(HDC companionDc, HDC memoryDc) {
  RECT companionPlace{};
  ::GetWindowRect(m_hCompanionWnd, &companionPlace);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(m_nWidth);
  info.bmiHeader.biHeight = static_cast<LONG>(m_nHeight);  // bottom-up rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = m_nHeight * (((m_nWidth * 32 + 31) / 8) & ~3u);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr || bits == nullptr) return;
  memset(bits, 0, info.bmiHeader.biSizeImage);  // fully transparent to start with
  HGDIOBJ previous = SelectObject(memoryDc, section);
  {
    Gdiplus::Graphics graphics(memoryDc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    graphics.DrawImage(m_pBodyImage, 0, 0, static_cast<INT>(m_nWidth), static_cast<INT>(m_nHeight));
    DrawOnSurface(&graphics);
    for (HWND child : ChildrenOf(m_hWnd)) PrintChild(child, companionDc, graphics);
    DrawCaretLine(graphics);
    POINT destination{companionPlace.left, companionPlace.top};
    SIZE size{static_cast<LONG>(m_nWidth), static_cast<LONG>(m_nHeight)};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(m_nAlpha & 0xFF), AC_SRC_ALPHA};
    UpdateLayeredWindow(m_hCompanionWnd, companionDc, &destination, &size, memoryDc, &source, 0, &blend, ULW_ALPHA);
  }
  SelectObject(memoryDc, previous);
  DeleteObject(section);
}

void CImgDialogBase::PrintChild(HWND child, HDC companionDc, Gdiplus::Graphics& graphics) {
  if (!IsWindow(child)) return;
  CRect place;
  ::GetWindowRect(child, &place);
  ScreenToClient(&place);
  HDC memoryDc = CreateCompatibleDC(companionDc);
  HBITMAP bitmap = CreateCompatibleBitmap(companionDc, place.Width(), place.Height());
  HGDIOBJ previous = SelectObject(memoryDc, bitmap);
  ::SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(memoryDc), kPrintEverything);
  SelectObject(memoryDc, previous);
  {
    Gdiplus::Bitmap printed(bitmap, nullptr);
    graphics.DrawImage(&printed, place.left, place.top);
  }
  DeleteDC(memoryDc);
  DeleteObject(bitmap);
}

void CImgDialogBase::DrawCaretLine(Gdiplus::Graphics& graphics) {
  HWND focus = ::GetFocus();
  if (focus == nullptr || !IsWindow(focus)) return;
  WCHAR className[261] = {};
  GetClassNameW(focus, className, 260);
  if (lstrcmpiW(className, u"EDIT") != 0) return;
  POINT caret{};
  GetCaretPos(&caret);
  ::ClientToScreen(focus, &caret);
  ScreenToClient(&caret);
  Gdiplus::Pen pen(Gdiplus::Color(0xFF000000), 1.0f);
  graphics.DrawLine(&pen, static_cast<INT>(caret.x), static_cast<INT>(caret.y), static_cast<INT>(caret.x),
                    static_cast<INT>(caret.y + kCaretHeight));
}
