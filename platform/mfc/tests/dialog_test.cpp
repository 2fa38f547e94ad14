// Dialogs of the class library: modal within modeless, the owner disabled while a modal dialog
// runs, Enter and Esc, the result of DoModal, self-deleting modeless dialogs and data exchange.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/win_app.h"
#include "platform/win32/kernel32/module_resources_control.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"

namespace {

using user32_test::DialogTemplateBuilder;
using user32_test::TemplateControl;

constexpr UINT kMainTemplate = 100;
constexpr UINT kInnerTemplate = 101;
constexpr UINT kOpenButton = 1001;
constexpr UINT kRetryButton = 1005;
constexpr UINT kCountEdit = 1010;
constexpr UINT kNameEdit = 1011;
constexpr UINT kAgreeCheck = 1012;

// The program's dialog resources, as its resource table would carry them.
class DialogResources {
 public:
  DialogResources()
      : main_(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, RECT{0, 0, 200, 100}, u"Main"),
        inner_(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, RECT{10, 10, 160, 80}, u"Inner") {
    main_.Font(8, u"MS Shell Dlg 2")
        .Add(TemplateControl{0x0080, u"", u"Open", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{10, 10, 50, 14}, kOpenButton, {}})
        .Add(TemplateControl{0x0081, u"", u"12", ES_LEFT | WS_BORDER | WS_TABSTOP | WS_VISIBLE, RECT{10, 30, 50, 12}, kCountEdit, {}})
        .Add(TemplateControl{0x0081, u"", u"Ann", ES_LEFT | WS_BORDER | WS_TABSTOP | WS_VISIBLE, RECT{10, 45, 50, 12}, kNameEdit, {}})
        .Add(TemplateControl{0x0080, u"", u"Agree", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, RECT{10, 60, 50, 12}, kAgreeCheck, {}});
    inner_.Font(8, u"MS Shell Dlg 2")
        .Add(TemplateControl{0x0080, u"", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{10, 50, 40, 14}, IDOK, {}})
        .Add(TemplateControl{0x0080, u"", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{60, 50, 40, 14}, IDCANCEL, {}})
        .Add(TemplateControl{0x0080, u"", u"Retry", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{110, 50, 40, 14}, kRetryButton, {}});
    const void* mainBytes = main_.Bytes();
    const void* innerBytes = inner_.Bytes();
    table_ = {{RT_DIALOG, MAKEINTRESOURCEW(kMainTemplate), 0, mainBytes, main_.ByteCount()},
              {RT_DIALOG, MAKEINTRESOURCEW(kInnerTemplate), 0, innerBytes, inner_.ByteCount()},
              {nullptr, nullptr, 0, nullptr, 0}};
    platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), table_.data());
  }
  ~DialogResources() { platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), nullptr); }

 private:
  DialogTemplateBuilder main_;
  DialogTemplateBuilder inner_;
  std::vector<TdModuleResource> table_;
};

// The modal dialog: it presses a key or a button of its own as soon as it is up.
class CInnerDlg : public CDialog {
 public:
  enum class Press { Enter, Escape, Retry };
  CInnerDlg(Press press, CWnd* parent) : CDialog(kInnerTemplate, parent), press_(press) {}
  BOOL ownerWasEnabled = TRUE;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    ownerWasEnabled = m_pParentWnd->IsWindowEnabled();
    switch (press_) {
      case Press::Enter:
        PostMessage(WM_KEYDOWN, VK_RETURN, 0);
        break;
      case Press::Escape:
        PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
        break;
      case Press::Retry:
        GetDlgItem(kRetryButton)->PostMessage(BM_CLICK);
        break;
    }
    return TRUE;
  }
  void OnRetry() { EndDialog(kRetryButton); }
  DECLARE_MESSAGE_MAP()

 private:
  Press press_;
};

BEGIN_MESSAGE_MAP(CInnerDlg, CDialog)
  ON_BN_CLICKED(kRetryButton, &CInnerDlg::OnRetry)
END_MESSAGE_MAP()

// The modeless main dialog; its Open button runs the modal one. It deletes itself when it goes.
class CMainDlg : public CDialog {
 public:
  explicit CMainDlg(int* deletions) : deletions_(deletions) {}
  CInnerDlg::Press press = CInnerDlg::Press::Enter;
  INT_PTR lastResult = 0;
  BOOL ownerWasEnabled = TRUE;
  int count = 0;
  CString name;
  int agree = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kCountEdit, count);
    DDX_Text(dx, kNameEdit, name);
    DDX_Check(dx, kAgreeCheck, agree);
  }
  void OnOpen() {
    CInnerDlg inner(press, this);
    lastResult = inner.DoModal();
    ownerWasEnabled = inner.ownerWasEnabled;
  }
  void OnCancel() override { DestroyWindow(); }
  void PostNcDestroy() override {
    ++*deletions_;
    delete this;
  }
  DECLARE_MESSAGE_MAP()

 private:
  int* deletions_;
};

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
  ON_BN_CLICKED(kOpenButton, &CMainDlg::OnOpen)
END_MESSAGE_MAP()

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = new CMainDlg(&deletions_);
    ASSERT_TRUE(main_->Create(kMainTemplate));
    main_->ShowWindow(SW_SHOW);
    hwnd_ = main_->m_hWnd;
  }
  void TearDown() override {
    if (deletions_ == 0) main_->DestroyWindow();
    CWnd::DeleteTempMap();
  }
  INT_PTR Open(CInnerDlg::Press press) {
    main_->press = press;
    SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(kOpenButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd_, kOpenButton)));
    return main_->lastResult;
  }

  DialogResources resources_;
  int deletions_ = 0;
  CMainDlg* main_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(Dialogs, AModalDialogDisablesItsOwnerAndAnswersTheButtonThatEndedIt) {
  struct Case {
    CInnerDlg::Press press;
    INT_PTR result;
  } cases[] = {{CInnerDlg::Press::Enter, IDOK}, {CInnerDlg::Press::Escape, IDCANCEL},
               {CInnerDlg::Press::Retry, kRetryButton}};
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.press), c.result);
    EXPECT_FALSE(main_->ownerWasEnabled) << "the owner is disabled while the modal dialog runs";
    EXPECT_TRUE(IsWindowEnabled(hwnd_)) << "and enabled again after it";
  }
  EXPECT_EQ(deletions_, 0);
}

// A dialog-based program's application: its message filter takes Esc in a dialog box and presses
// the box's Retry button instead.
class CFilteringApp : public CWinApp {
 public:
  CFilteringApp() : CWinApp(u"Filter Test") {}
  BOOL ProcessMessageFilter(int code, LPMSG msg) override {
    if (code != static_cast<int>(MSGF_DIALOGBOX) || msg->message != WM_KEYDOWN || msg->wParam != VK_ESCAPE) return FALSE;
    ::PostMessageW(::GetDlgItem(msg->hwnd, kRetryButton), BM_CLICK, 0, 0);
    return TRUE;
  }
};

TEST_F(Dialogs, TheApplicationsMessageFilterSeesADialogsKeysBeforeTheDialog) {
  CFilteringApp app;
  EXPECT_EQ(Open(CInnerDlg::Press::Escape), kRetryButton) << "the filter took Esc: it never cancelled";
  EXPECT_EQ(Open(CInnerDlg::Press::Enter), IDOK) << "a key the filter leaves reaches the dialog";
}

TEST_F(Dialogs, AModelessDialogThatDeletesItselfIsDeletedOnce) {
  SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_EQ(deletions_, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd_), nullptr);
}

TEST_F(Dialogs, DataExchangeFillsTheControlsAndReadsThemBack) {
  CString text;
  main_->GetDlgItemText(kCountEdit, text);
  EXPECT_EQ(text, CString(u"0")) << "OnInitDialog put the members into the controls";
  main_->SetDlgItemText(kCountEdit, u" 12");
  main_->SetDlgItemText(kNameEdit, u"Ann");
  EXPECT_TRUE(main_->UpdateData(TRUE));
  EXPECT_EQ(main_->count, 12);
  EXPECT_EQ(main_->name, CString(u"Ann"));
  EXPECT_EQ(main_->agree, 0);
  main_->count = -7;
  main_->name = u"Bo";
  main_->agree = 1;
  EXPECT_TRUE(main_->UpdateData(FALSE));
  main_->GetDlgItemText(kCountEdit, text);
  EXPECT_EQ(text, CString(u"-7"));
  EXPECT_EQ(main_->IsDlgButtonChecked(kAgreeCheck), 1u);

  main_->SetDlgItemText(kCountEdit, u"12x");
  main_->SetDlgItemText(kNameEdit, u"Cy");
  PostQuitMessage(0);  // answers the message box that says what is wrong
  EXPECT_FALSE(main_->UpdateData(TRUE)) << "text that is no number fails the exchange";
  EXPECT_EQ(main_->count, -7) << "the member keeps its value";
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd_, kCountEdit)) << "the focus goes to the control at fault";
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace
