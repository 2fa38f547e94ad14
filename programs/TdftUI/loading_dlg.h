// CLoadingDlg: the modeless "Loading" box the main window shows while it waits for the other
// computer. Timer 1 settles it in place and starts timer 2, which grows its text by one dot every
// half second while it is visible, from "Loading" to 25 characters and back.
#pragma once

#include "img_dialog_base.h"
#include "transparent_static.h"

class CLoadingDlg : public CImgDialogBase {
 public:
  CLoadingDlg();

  using CImgDialogBase::Create;
  BOOL Create();

  CTransparentStatic m_stcText;
  CTransparentStatic m_stcTitle;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void PostNcDestroy() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);
  void OnTimer(UINT_PTR id);
  void OnDestroy();

  DECLARE_MESSAGE_MAP()

 private:
  void GrowText();
};
