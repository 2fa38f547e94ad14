// Dialog data exchange: CDataExchange and the DDX_ functions a dialog's DoDataExchange calls to
// move values between its members and its controls, both ways.
//
// When saving (m_bSaveAndValidate), a control whose text is no valid number fails the exchange:
// the user is told what is wrong, the focus goes to that control, and UpdateData answers FALSE
// with the members taken so far left as they are.
#pragma once

#include "cstring.h"
#include "wnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;

  // The control `id` of the dialog (null when there is none), remembered for Fail.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
  // Ends the exchange: the focus goes to the last prepared control and UpdateData answers FALSE.
  [[noreturn]] void Fail();

 private:
  HWND lastControl_ = nullptr;
};

// The failure Fail throws, caught by UpdateData.
struct CDataExchangeFailure {};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
