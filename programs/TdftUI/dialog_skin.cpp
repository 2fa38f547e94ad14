#include "dialog_skin.h"

#include "local_files.h"

namespace {

constexpr COLORREF kTitleColour = RGB(255, 255, 255);
constexpr COLORREF kTextColour = RGB(70, 70, 70);

CString ProgramFolder() {
  WCHAR folder[MAX_PATH] = {};
  GetModuleFolder(folder);
  return CString(folder);
}

void LoadThreePictures(CGdipButton& button, const CString& stemPath) {
  button.LoadNormalImage(stemPath + u"_normal.png", u"PNG");
  button.LoadHoverImage(stemPath + u"_hover.png", u"PNG");
  button.LoadPressedImage(stemPath + u"_pressed.png", u"PNG");
}

}  // namespace

CString SkinFilePath(const CUISettings& settings, LPCWSTR name) {
  CString path;
  path.Format(u"%sUI\\%s\\%s\\%s", ProgramFolder().GetString(), settings.SkinName.GetString(),
              settings.SkinPath.GetString(), name);
  return path;
}

HBITMAP LoadSkinBodyBitmap(const CUISettings& settings, int number) {
  CString name;
  name.Format(u"pbody%d.bmp", number);
  return static_cast<HBITMAP>(
      LoadImageW(nullptr, SkinFilePath(settings, name), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

void SetUpDialogButton(const CUISettings& settings, CGdipButton& button, LPCWSTR buttonFolder, LPCWSTR stem, int x) {
  CString relative;
  relative.Format(u"%s\\%s\\%s", buttonFolder, settings.Language.GetString(), stem);
  LoadThreePictures(button, SkinFilePath(settings, relative));
  button.SetWindowPos(nullptr, x, kDialogButtonY, kDialogButtonWidth, kDialogButtonHeight, SWP_NOZORDER);
}

void SetUpCloseBox(const CUISettings& settings, CGdipButton& button, LPCWSTR closeStem, int x) {
  LoadThreePictures(button, SkinFilePath(settings, closeStem));
  button.SetWindowPos(nullptr, x, kCloseBoxY, kCloseBoxSize, kCloseBoxSize, SWP_NOZORDER);
}

void PlaceTitle(CWnd& title, LPCWSTR text, HFONT font) {
  title.SetWindowText(text);
  CString shown;
  title.GetWindowText(shown);
  SIZE extent{};
  HDC dc = ::GetWindowDC(title.m_hWnd);
  GetTextExtentPoint32W(dc, shown, shown.GetLength(), &extent);
  ::ReleaseDC(title.m_hWnd, dc);
  title.MoveWindow(kTitleX, kTitleY, extent.cx, extent.cy, TRUE);
  title.SetWindowText(shown);
  if (font != nullptr) title.SetFont(font);
}

void PlaceInBox(CWnd& text, const UI_DIALOG_BOX_SETTING& box, bool sized, HFONT font) {
  if (sized) text.MoveWindow(box.X, box.Y, box.Width, box.Height);
  else MoveKeepingSize(text, box.X, box.Y);
  text.SetFont(font);
}

void CentreOver(CWnd& dialog, const RECT& area) {
  CRect own;
  dialog.GetWindowRect(&own);
  int left = area.left + ((area.right - area.left) - own.Width()) / 2;
  int top = area.top + ((area.bottom - area.top) - own.Height()) / 2;
  dialog.SetWindowPos(nullptr, left, top, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CentreOverOwner(CWnd& dialog) {
  RECT area{};
  HWND owner = ::GetWindow(dialog.m_hWnd, GW_OWNER);
  if (owner != nullptr) ::GetWindowRect(owner, &area);
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  CentreOver(dialog, area);
}

void MakeTopmost(HWND hwnd) { ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

void SizeToBodyInTwoSteps(CImgDialogBase& dialog) {
  auto width = static_cast<int>(dialog.m_nWidth);
  auto height = static_cast<int>(dialog.m_nHeight);
  dialog.SetWindowPos(nullptr, 0, 0, width, height - 1, SWP_NOZORDER | SWP_NOMOVE);
  dialog.SetWindowPos(nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
}

void MoveKeepingSize(CWnd& control, int x, int y) {
  control.SetWindowPos(nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void TurnAnswerKeysIntoTab(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) msg->wParam = VK_TAB;
}

bool IsSkinText(CWnd* control) { return control != nullptr && (control->GetExStyle() & WS_EX_TRANSPARENT) != 0; }

HBRUSH SkinTextColour(CDC* dc, CWnd* control, UINT titleId, std::initializer_list<UINT> textIds) {
  if (!IsSkinText(control)) return nullptr;
  auto id = static_cast<UINT>(control->GetDlgCtrlID());
  bool isText = false;
  for (UINT textId : textIds) isText = isText || id == textId;
  if (id != titleId && !isText) return nullptr;
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(id == titleId ? kTitleColour : kTextColour);
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}
