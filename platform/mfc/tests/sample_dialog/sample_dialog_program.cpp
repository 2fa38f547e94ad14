// A dialog program written with the class library, as the system's programs are: its
// application object `theApp`, a modal dialog from the module's resources (template 102: an icon,
// a text from the string table, an edit box and a check box exchanged with members, OK and
// Cancel), and the library's entry. It says what happens on the debug output:
//   "tdsample: constructed", "tdsample: InitInstance", "tdsample: ok <name> <check>" (OK pressed),
//   "tdsample: dialog <result>", "tdsample: destroyed"
// and ends with the dialog's result.
#include <afxwin.h>

#include "sample_dialog_resources.h"

class CSampleDlg : public CDialog {
 public:
  CSampleDlg() : CDialog(IDD_SAMPLE) {}
  CString m_name = u"PEER";
  int m_share = 1;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    CString greeting;
    greeting.LoadString(IDS_GREETING);
    SetDlgItemTextW(m_hWnd, IDC_GREETING, greeting);
    SetIcon(LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME)), TRUE);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_NAME, m_name);
    DDX_Check(dx, IDC_SHARE, m_share);
  }
  void OnOK() override {
    CDialog::OnOK();
    TRACE(u"tdsample: ok %s %d\n", static_cast<LPCWSTR>(m_name), m_share);
  }
};

class CSampleApp : public CWinApp {
 public:
  CSampleApp() { TRACE(u"tdsample: constructed\n"); }
  ~CSampleApp() override { TRACE(u"tdsample: destroyed\n"); }

  BOOL InitInstance() override {
    TRACE(u"tdsample: InitInstance\n");
    CSampleDlg dialog;
    m_pMainWnd = &dialog;
    result_ = static_cast<int>(dialog.DoModal());
    m_pMainWnd = nullptr;
    TRACE(u"tdsample: dialog %d\n", result_);
    return FALSE;  // the program's work is done: no message loop
  }
  int ExitInstance() override { return result_; }

 private:
  int result_ = -1;
};

CSampleApp theApp;
