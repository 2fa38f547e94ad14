// CInfoDlg: the program's information box, with OK and a close box (Retry and Cancel are never
// offered). m_nChoice after DoModal: 1 OK, 2 closed. Its mode decides what it does to a running
// copying dialog: 1 pauses and hides it, 4 pauses it while the box is up and resumes it on OK.
#pragma once

#include "gdip_button.h"
#include "img_dialog_base.h"
#include "transparent_static.h"

class CInfoDlg : public CImgDialogBase {
 public:
  CInfoDlg();

  // `owner` NULL: the box is not centred on a window.
  void SetMessage(LPCWSTR text, CWnd* owner);
  void SetMode(int mode);

  CWnd* m_pOwner = nullptr;
  CString m_strMessage;
  int m_nChoice = 0;
  int m_nMode = 0;
  CGdipButton m_btnCancel;
  CGdipButton m_btnOK;
  CGdipButton m_btnRetry;
  CGdipButton m_btnClose;
  CTransparentStatic m_stcTitle;
  CTransparentStatic m_stcMessage;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);
  void OnOKButton();
  void OnRetry();
  void OnCancelButton();

  DECLARE_MESSAGE_MAP()

 private:
  void PauseCopying();
  void MoveHiddenButtonsAway();
};
