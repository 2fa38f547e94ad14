// A dialog program written with the class library, as the system's programs are: its
// application object `theApp`, OLE started with the program's message filter set up, a modal
// dialog from the module's resources (template 102: an icon, a text from the string table, an
// edit box and a check box exchanged with members, OK and Cancel) that takes virtual files
// dropped on it, and the library's entry. It says what happens on the debug output:
//   "tdsample: constructed", "tdsample: InitInstance", "tdsample: ok <name> <check>" (OK pressed),
//   "tdsample: dropped <file name>: <contents>" (for each file of a drop),
//   "tdsample: dialog <result>", "tdsample: destroyed"
// and ends with the dialog's result.
#include <afxdisp.h>
#include <afxole.h>
#include <shlobj.h>

#include <memory>

#include "sample_dialog_resources.h"

CLIPFORMAT FileContents() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS)); }
CLIPFORMAT FileDescriptors() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW)); }

CString TextOf(CFile* file) {
  CString text;
  char byte = 0;
  while (file->Read(&byte, 1) == 1) text += static_cast<WCHAR>(static_cast<unsigned char>(byte));
  return text;
}

// Copies what offers virtual files; at the drop, reads each one's name and contents.
class CVirtualFileTarget : public COleDropTarget {
 public:
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override {
    return OnDragOver(wnd, data, keys, point);
  }
  DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) override {
    return data->IsDataAvailable(FileDescriptors()) && data->IsDataAvailable(FileContents()) ? DROPEFFECT_COPY
                                                                                             : DROPEFFECT_NONE;
  }
  BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) override {
    HGLOBAL block = data->GetGlobalData(FileDescriptors());
    if (block == nullptr) return FALSE;
    const auto* group = static_cast<const FILEGROUPDESCRIPTORW*>(GlobalLock(block));
    for (UINT i = 0; i < group->cItems && FileGroupDescriptorSize(i + 1) <= GlobalSize(block); ++i) {
      FORMATETC contents{FileContents(), nullptr, DVASPECT_CONTENT, static_cast<LONG>(i), TYMED_ISTREAM};
      std::unique_ptr<CFile> file(data->GetFileData(FileContents(), &contents));
      CString text = file != nullptr ? TextOf(file.get()) : CString(u"<none>");
      // A name that fills its array has no terminator: at most MAX_PATH characters of it.
      TRACE(u"tdsample: dropped %.260s: %s\n", group->fgd[i].cFileName, static_cast<LPCWSTR>(text));
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return TRUE;
  }
};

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
    if (!dropTarget_.Register(this)) TRACE(u"tdsample: no drop target\n");
    return TRUE;
  }
  afx_msg void OnDestroy() {
    dropTarget_.Revoke();
    CDialog::OnDestroy();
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
  DECLARE_MESSAGE_MAP()

 private:
  CVirtualFileTarget dropTarget_;
};

BEGIN_MESSAGE_MAP(CSampleDlg, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

class CSampleApp : public CWinApp {
 public:
  CSampleApp() { TRACE(u"tdsample: constructed\n"); }
  ~CSampleApp() override { TRACE(u"tdsample: destroyed\n"); }

  BOOL InitInstance() override {
    TRACE(u"tdsample: InitInstance\n");
    AfxOleInit();
    COleMessageFilter* filter = AfxOleGetMessageFilter();
    filter->SetMessagePendingDelay(INFINITE);
    filter->EnableBusyDialog(FALSE);
    filter->EnableNotRespondingDialog(FALSE);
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
