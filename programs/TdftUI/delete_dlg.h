// CDeleteDlg: asks, item by item, whether to delete. m_nChoice after DoModal: 1 this item, 2 this
// and all further items, 3 skip it, 4 stop. Enter and Escape only move the focus: the buttons
// and the close box alone end the dialog.
#pragma once

#include "gdip_button.h"
#include "img_dialog_base.h"
#include "transparent_static.h"

class CDeleteDlg : public CImgDialogBase {
 public:
  CDeleteDlg();

  // The question of the next showing.
  void SetMessage(CString text);
  BOOL PreTranslateMessage(MSG* msg) override;

  CString m_strMessage;
  BYTE m_nChoice = 0;
  CTransparentStatic m_stcMessage;
  CTransparentStatic m_stcTitle;
  CGdipButton m_btnCancel;
  CGdipButton m_btnNo;
  CGdipButton m_btnDeleteAll;
  CGdipButton m_btnYes;
  CGdipButton m_btnClose;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);
  void OnYes();
  void OnDeleteAll();
  void OnNo();
  void OnCancelButton();

  DECLARE_MESSAGE_MAP()
};
