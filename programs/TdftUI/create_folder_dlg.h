// CCreateFolderDlg: asks for a folder's name, for a new folder and for renaming. DoModal gives
// IDOK with the typed name in m_szName, or IDCANCEL. Enter and Escape only move the focus.
#pragma once

#include "gdip_button.h"
#include "img_dialog_base.h"
#include "transparent_static.h"

class CCreateFolderDlg : public CImgDialogBase {
 public:
  CCreateFolderDlg();

  // NULL texts count as empty; `name` fills the edit box when it is not empty.
  void SetTexts(LPCWSTR title, LPCWSTR label, LPCWSTR name);
  BOOL PreTranslateMessage(MSG* msg) override;

  CString m_strTitle;
  CString m_strLabel;
  CString m_strName;
  WCHAR m_szName[MAX_PATH] = {};
  CTransparentStatic m_stcLabel;
  CTransparentStatic m_stcTitle;
  CGdipButton m_btnOK;
  CGdipButton m_btnCancel;
  CGdipButton m_btnClose;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL DrawBackground(CDC* dc) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);

  DECLARE_MESSAGE_MAP()
};
