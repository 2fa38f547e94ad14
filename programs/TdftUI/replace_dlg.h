// CReplaceDlg: asks whether a file that exists at a copy's destination is overwritten. DoModal
// gives IDOK for Yes and Replace All, IDCANCEL for No, Cancel, the close box, Esc and Alt+F4;
// m_nChoice tells them apart (1 Yes, 2 Replace All, 3 No, 4 Cancel).
#pragma once

#include "gdip_button.h"
#include "img_dialog_base.h"
#include "transparent_static.h"

class CReplaceDlg : public CImgDialogBase {
  DECLARE_DYNAMIC(CReplaceDlg)

 public:
  explicit CReplaceDlg(CWnd* parent = nullptr);

  // The question shown when the dialog initialises.
  void SetMessage(CString text);

  BYTE m_nChoice = 0;
  CString m_strMessage;
  CGdipButton m_btnYes;
  CGdipButton m_btnReplaceAll;
  CGdipButton m_btnNo;
  CGdipButton m_btnCancel;
  CTransparentStatic m_stcMessage;
  CTransparentStatic m_stcTitle;
  CGdipButton m_btnClose;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);
  void OnYes();
  void OnReplaceAll();
  void OnNo();
  void OnCancelButton();

  DECLARE_MESSAGE_MAP()

 private:
  void PlaceButtons();
};
