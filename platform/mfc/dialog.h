// CDialog: a dialog box from the program's resources (or a template in memory), modal or
// modeless, with the library's data exchange.
//
// DoModal disables the owner (the top-level window above the parent, or the program's main
// window), creates the dialog hidden, runs a modal loop that shows it when the queue first runs
// dry, and when EndDialog ends the loop hides and destroys it, enables the owner again and gives
// it back the activation; it answers EndDialog's result, or -1 when the dialog could not be made.
// Create makes a modeless dialog; such a dialog's OnOK/OnCancel should be overridden to call
// DestroyWindow (EndDialog only hides it), and a heap object deletes itself in PostNcDestroy.
//
// OnInitDialog runs at WM_INITDIALOG (UpdateData(FALSE) by default); IDOK runs OnOK
// (UpdateData(TRUE), then EndDialog(IDOK) unless that failed) and IDCANCEL, Esc and the close box
// OnCancel (EndDialog(IDCANCEL)). Keyboard navigation, Enter and Esc work through
// IsDialogMessageW in PreTranslateMessage, after the thread's ProcessMessageFilter has seen the
// message and left it.
#pragma once

#include "data_exchange.h"
#include "wnd.h"

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCWSTR templateName, CWnd* parent = nullptr);

  using CWnd::Create;
  virtual INT_PTR DoModal();
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL Create(LPCWSTR templateName, CWnd* parent = nullptr);
  BOOL CreateIndirect(LPCDLGTEMPLATEW dialogTemplate, CWnd* parent = nullptr);
  BOOL InitModalIndirect(LPCDLGTEMPLATEW dialogTemplate, CWnd* parent = nullptr);
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  BOOL PreTranslateMessage(MSG* msg) override;

  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control) const;
  void SetDefID(UINT id) const;
  DWORD GetDefID() const;

 protected:
  virtual void DoDataExchange(CDataExchange* dx);
  // The template: from the resources by name or id, else the one given in memory.
  LPCDLGTEMPLATEW TemplateToUse() const;
  BOOL CreateFromTemplate(LPCDLGTEMPLATEW dialogTemplate, CWnd* parent);

  LPCWSTR m_lpszTemplateName = nullptr;
  LPCDLGTEMPLATEW m_lpDialogTemplate = nullptr;
  CWnd* m_pParentWnd = nullptr;

  DECLARE_MESSAGE_MAP()
};

// The dialog procedure of the library's dialogs: WM_INITDIALOG goes to OnInitDialog; everything
// else reaches the dialog's object through its window procedure.
INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
