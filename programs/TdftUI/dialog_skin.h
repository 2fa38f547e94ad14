// The set-up the skinned secondary dialogs share: the skin's file paths (body bitmaps, button
// and close-box pictures), their background bitmap, a title sized to its text, image buttons and
// the texts' colours. Paths are "<program folder>UI\<UI_NAME>\<UI_TDFT_PATH>\...".
#pragma once

#include <afxwin.h>

#include <initializer_list>

#include "gdip_button.h"
#include "img_dialog_base.h"
#include "transparent_static.h"
#include "ui_settings.h"

// The skin's background bitmap pbody<number>.bmp, loaded from its file; NULL when it is missing.
HBITMAP LoadSkinBodyBitmap(const CUISettings& settings, int number);
// The file `name` of the skin folder.
CString SkinFilePath(const CUISettings& settings, LPCWSTR name);

constexpr int kDialogButtonY = 200;
constexpr int kDialogButtonWidth = 116;
constexpr int kDialogButtonHeight = 26;
constexpr int kCloseBoxY = 30;
constexpr int kCloseBoxSize = 22;
constexpr int kTitleX = 60;
constexpr int kTitleY = 34;

// Loads `<buttonFolder>\<UI_LANG>\<stem>_normal/_hover/_pressed.png` into `button` and places it
// at (x, 200), 116 x 26. The skins spell the folder "button" or "Button".
void SetUpDialogButton(const CUISettings& settings, CGdipButton& button, LPCWSTR buttonFolder, LPCWSTR stem, int x);
// Loads `<closeStem>_normal/_hover/_pressed.png` of the skin folder and places the box at (x, 30).
void SetUpCloseBox(const CUISettings& settings, CGdipButton& button, LPCWSTR closeStem, int x);
// Puts the title at (60, 34), exactly as large as `text` measured in its own DC's font, and sets
// it; then gives it `font` unless that is NULL.
void PlaceTitle(CWnd& title, LPCWSTR text, HFONT font = nullptr);
// Puts a text at the skin's rectangle `box`: only its place, or its size too when `sized`; gives
// it `font`.
void PlaceInBox(CWnd& text, const UI_DIALOG_BOX_SETTING& box, bool sized, HFONT font);
// Centres `dialog` over its owner window, or over the screen's work area when it has none.
void CentreOverOwner(CWnd& dialog);
// Centres `dialog` over `area` (integer halves of the size differences).
void CentreOver(CWnd& dialog, const RECT& area);
// Makes `hwnd` topmost, keeping its place and size.
void MakeTopmost(HWND hwnd);
// Sizes the dialog to its body picture, first one pixel less high, then exactly, so that the
// companion follows a real change of size.
void SizeToBodyInTwoSteps(CImgDialogBase& dialog);
// Moves `control` to (x, y), keeping its size.
void MoveKeepingSize(CWnd& control, int x, int y);
// Turns a key-down of Enter or Escape into Tab, for the dialogs where a stray key must not
// answer for the user: both only move the focus.
void TurnAnswerKeysIntoTab(MSG* msg);
// Whether `control` is drawn over the skin (WS_EX_TRANSPARENT).
bool IsSkinText(CWnd* control);
// Colours a dialog's transparent text drawn over the skin, white for its title `titleId` and dark
// grey for the texts `textIds`, and answers the stock NULL_BRUSH; NULL for any other control.
HBRUSH SkinTextColour(CDC* dc, CWnd* control, UINT titleId, std::initializer_list<UINT> textIds);
