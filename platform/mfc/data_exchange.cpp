#include "data_exchange.h"

#include <cstdint>

HWND CDataExchange::PrepareCtrl(int id) {
  lastControl_ = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  return lastControl_;
}

void CDataExchange::Fail() {
  if (!m_bSaveAndValidate) throw CDataExchangeFailure{};
  if (lastControl_ != nullptr) {
    ::SetFocus(lastControl_);
    ::SendMessageW(lastControl_, EM_SETSEL, 0, -1);
  }
  throw CDataExchangeFailure{};
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd != nullptr) return;
  if (dx->PrepareCtrl(id) == nullptr || !control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd)) dx->Fail();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareCtrl(id);
  if (control == nullptr) return;
  if (dx->m_bSaveAndValidate) CWnd::FromHandle(control)->GetWindowText(value);
  else ::SetWindowTextW(control, value);
}

namespace {

// The control's text as a number: optional white space and sign, then decimal digits only.
bool ParseNumber(HWND control, bool allowSign, long long* number) {
  CString text;
  CWnd::FromHandle(control)->GetWindowText(text);
  text.Trim();
  int at = 0;
  bool negative = false;
  if (allowSign && at < text.GetLength() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  if (at == text.GetLength()) return false;
  long long value = 0;
  for (; at < text.GetLength(); ++at) {
    if (text[at] < u'0' || text[at] > u'9') return false;
    value = value * 10 + (text[at] - u'0');
    if (value > 0xFFFFFFFFLL) return false;
  }
  *number = negative ? -value : value;
  return true;
}

void TellTheUser(CDataExchange* dx, LPCWSTR what) {
  ::MessageBoxW(dx->m_pDlgWnd->m_hWnd, what, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (control == nullptr) return;
  if (!dx->m_bSaveAndValidate) {
    ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, static_cast<UINT>(value), TRUE);
    return;
  }
  long long number = 0;
  if (!ParseNumber(control, true, &number) || number < INT32_MIN || number > INT32_MAX) {
    TellTheUser(dx, u"Please enter an integer.");
    dx->Fail();
  }
  value = static_cast<int>(number);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (control == nullptr) return;
  if (!dx->m_bSaveAndValidate) {
    ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, value, FALSE);
    return;
  }
  long long number = 0;
  if (!ParseNumber(control, false, &number)) {
    TellTheUser(dx, u"Please enter a positive integer.");
    dx->Fail();
  }
  value = static_cast<UINT>(number);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (control == nullptr) return;
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
  else ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  // The group starts at `id` and runs through the following radio buttons until the next WS_GROUP.
  HWND control = dx->PrepareCtrl(id);
  if (control == nullptr) return;
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND button = control; button != nullptr; button = ::GetWindow(button, GW_HWNDNEXT), ++index) {
    if (index > 0 && (::GetWindowLongPtrW(button, GWL_STYLE) & WS_GROUP) != 0) break;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}
