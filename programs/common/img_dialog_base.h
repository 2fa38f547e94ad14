// CImgDialogBase: the base of the skinned dialogs. The dialog window itself is all but invisible
// (layered at alpha 5) yet takes every click and key; a click-through companion window it owns
// lies over it and shows the composed surface: the body PNG with its per-pixel alpha and a printed
// image of every child control. The companion follows the dialog's moves, size and visibility.
//
// Every paint or control-colour request in the dialog's window tree recomposes the surface, or,
// while the surface is held, once the hold ends. The tree is subclassed through one process-wide
// map from window to previous procedure and dialog; its entries go when each window is destroyed,
// whichever way the dialog ended, or earlier through RemoveWindowTree, which also gives the
// windows their procedures back.
#pragma once

#include <afxwin.h>
#include <gdiplus.h>

#include "background_bitmap_source.h"

class CImgDialogBase : public CDialog, public CBackgroundBitmapSource {
  DECLARE_DYNAMIC(CImgDialogBase)

 public:
  // `bodyImagePath` is relative to the program's folder.
  CImgDialogBase(UINT templateId, LPCWSTR bodyImagePath, CWnd* parent);
  ~CImgDialogBase() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // Paints the dialog's background for WM_ERASEBKGND, whose result it gives; paints nothing here.
  virtual BOOL DrawBackground(CDC* dc);
  // Draws on the surface after the body picture and before the controls; nothing here.
  virtual void DrawOnSurface(Gdiplus::Graphics* graphics);

  // Recomposes the surface and pushes it to the companion; does nothing while an update runs.
  // While the surface is held it only notes that the surface is stale.
  void UpdateSurface();
  // Holds the surface while several controls change at once, so that it is composed once, after
  // the last change, instead of once for every text and position; holds nest.
  void HoldSurface();
  // Ends a hold; the last one composes the surface if anything asked for it meanwhile.
  void ReleaseSurface();
  // Composes a held surface now if it is stale: a state the user must see for a while.
  void ShowHeldSurface();
  // Destroys the companion and unregisters its class; nothing when there is none.
  void DestroyCompanion();
  // Takes `hwnd` and every window below it out of the map, giving each its previous procedure.
  static void RemoveWindowTree(HWND hwnd);
  // How many windows the map holds, over every dialog of the process.
  static size_t SubclassedWindowCount();

  HBITMAP GetBackgroundBitmap() const override { return m_hBkBitmap; }

  Gdiplus::Image* m_pBodyImage = nullptr;
  UINT m_nWidth = 0;
  UINT m_nHeight = 0;
  HWND m_hCompanionWnd = nullptr;
  BOOL m_bDragMove = TRUE;
  int m_nAlpha = 255;
  BOOL m_bUpdating = FALSE;
  int m_nSurfaceHolds = 0;
  BOOL m_bSurfaceStale = FALSE;
  CString m_strCompanionClass;
  HBITMAP m_hBkBitmap = nullptr;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void PostNcDestroy() override;
  void OnOK() override;
  void OnCancel() override;

  void OnLButtonDown(UINT flags, CPoint point);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnMove(int x, int y);
  void OnSize(UINT type, int cx, int cy);
  void OnShowWindow(BOOL show, UINT status);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnClose();

  DECLARE_MESSAGE_MAP()

 private:
  void CreateCompanion();
  void SubclassWindowTree(HWND hwnd);
  // Composes the surface and pushes it to the companion, held or not.
  void PushSurface();
  void ComposeSurface(HDC companionDc, HDC memoryDc);
  void PrintChild(HWND child, HDC companionDc, Gdiplus::Graphics& graphics);
  void DrawCaretLine(Gdiplus::Graphics& graphics);
  static LRESULT CALLBACK ImgDialogSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
