// The skinned secondary dialogs through a fake main window: each one's answers to its keys and
// buttons, and where the replace dialog puts its texts.
#include <gtest/gtest.h>

#include <functional>

#include "platform/win32/kernel32/module_resources_control.h"
#include "programs/TdftUI/create_folder_dlg.h"
#include "programs/TdftUI/delete_dlg.h"
#include "programs/TdftUI/info_dlg.h"
#include "programs/TdftUI/loading_dlg.h"
#include "programs/TdftUI/replace_dlg.h"
#include "programs/TdftUI/tdftui_resources.h"
#include "programs/TdftUI/tests/dialog_fixture.h"

namespace {

using tdftui_test::kBodyHeight;
using tdftui_test::kBodyWidth;
using SkinnedDialogs = tdftui_test::SkinnedDialogs;

// What is done to a dialog once it is up: keys to the dialog, or a click of one of its buttons.
using Action = std::function<void(CWnd&)>;

Action Key(UINT key) {
  return [key](CWnd& dialog) { dialog.PostMessage(WM_KEYDOWN, key, 0); };
}
Action Click(UINT id) {
  return [id](CWnd& dialog) { dialog.GetDlgItem(static_cast<int>(id))->PostMessage(BM_CLICK); };
}
Action CloseMessage() {
  return [](CWnd& dialog) { dialog.PostMessage(WM_CLOSE); };
}
Action Then(Action first, Action second) {
  return [first, second](CWnd& dialog) {
    first(dialog);
    second(dialog);
  };
}

// A dialog class that runs `action` as soon as it is up.
template <class Dialog>
class Acted : public Dialog {
 public:
  explicit Acted(Action action) : action_(std::move(action)) {}
  std::function<void(Dialog&)> check;

 protected:
  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    if (check) check(*this);
    action_(*this);
    return TRUE;
  }

 private:
  Action action_;
};

struct Answer {
  const char* what;
  Action action;
  INT_PTR result;
  int choice;
};

TEST_F(SkinnedDialogs, TheReplaceDialogAnswersItsKeysAndButtons) {
  const Answer answers[] = {
      {"Enter", Key(VK_RETURN), IDOK, 1},
      {"Replace All", Click(IDC_REPLACE_ALL), IDOK, 2},
      {"No", Click(IDC_REPLACE_NO), IDCANCEL, 3},
      {"Escape", Key(VK_ESCAPE), IDCANCEL, 4},
      {"close box", Click(IDC_DIALOG_CLOSE), IDCANCEL, 4},
      {"Alt+F4's close", CloseMessage(), IDCANCEL, 4},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.what);
    Acted<CReplaceDlg> dialog(answer.action);
    dialog.SetMessage(u"Replace a.txt?");
    EXPECT_EQ(dialog.DoModal(), answer.result);
    EXPECT_EQ(dialog.m_nChoice, answer.choice);
  }
}

TEST_F(SkinnedDialogs, TheReplaceDialogPlacesItsTextsFromTheSkin) {
  Acted<CReplaceDlg> dialog(Click(IDC_REPLACE_NO));
  dialog.SetMessage(u"Replace a.txt?");
  dialog.check = [](CReplaceDlg& shown) {
    CRect title, message;
    shown.m_stcTitle.GetWindowRect(&title);
    shown.ScreenToClient(&title);
    shown.m_stcMessage.GetWindowRect(&message);
    shown.ScreenToClient(&message);
    EXPECT_EQ(title.TopLeft(), CPoint(60, 34));
    CClientDC dc(&shown.m_stcTitle);
    CSize extent = dc.GetTextExtent(CString(u"Replace Confirm"));
    EXPECT_EQ(title.Size(), extent);
    EXPECT_EQ(message.TopLeft(), CPoint(70, 90));
    CString text;
    shown.m_stcMessage.GetWindowText(text);
    EXPECT_EQ(text, CString(u"Replace a.txt?"));
    CRect place;
    shown.GetWindowRect(&place);
    EXPECT_EQ(place.Size(), CSize(kBodyWidth, kBodyHeight));
  };
  dialog.DoModal();
}

TEST_F(SkinnedDialogs, TheDeleteDialogEndsOnlyThroughItsButtons) {
  const Answer answers[] = {
      {"Enter and Escape, then Yes", Then(Then(Key(VK_RETURN), Key(VK_ESCAPE)), Click(IDOK)), IDOK, 1},
      {"Enter and Escape, then No", Then(Then(Key(VK_RETURN), Key(VK_ESCAPE)), Click(IDC_DELETE_NO)), IDCANCEL, 3},
      {"Delete All", Click(IDC_DELETE_ALL), IDOK, 2},
      {"Cancel", Click(IDCANCEL), IDCANCEL, 4},
      {"close box", Click(IDC_DIALOG_CLOSE), IDCANCEL, 4},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.what);
    Acted<CDeleteDlg> dialog(answer.action);
    dialog.SetMessage(u"Delete a.txt?");
    EXPECT_EQ(dialog.DoModal(), answer.result);
    EXPECT_EQ(dialog.m_nChoice, answer.choice);
  }
}

TEST_F(SkinnedDialogs, TheInformationDialogOffersOnlyOkAndTheCloseBox) {
  const Answer answers[] = {
      {"Enter", Key(VK_RETURN), IDOK, 1},
      {"close box", Click(IDC_INFO_CLOSE), IDCANCEL, 2},
      {"Escape", Key(VK_ESCAPE), IDCANCEL, 2},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.what);
    Acted<CInfoDlg> dialog(answer.action);
    dialog.SetMessage(u"Done.", nullptr);
    dialog.check = [](CInfoDlg& shown) {
      for (CGdipButton* hidden : {&shown.m_btnRetry, &shown.m_btnCancel}) {
        EXPECT_EQ(hidden->GetStyle() & WS_VISIBLE, 0u);
        CRect place;
        hidden->GetWindowRect(&place);
        shown.ScreenToClient(&place);
        EXPECT_EQ(place.TopLeft(), CPoint(-1000, -1000));
      }
      EXPECT_NE(shown.m_btnOK.GetStyle() & WS_VISIBLE, 0u);
    };
    EXPECT_EQ(dialog.DoModal(), answer.result);
    EXPECT_EQ(dialog.m_nChoice, answer.choice);
  }
}

// A window standing in for the copying dialog, counting its pause and resume messages.
class CCopyingStandIn : public CWnd {
 public:
  CCopyingStandIn() {
    CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr);
  }
  ~CCopyingStandIn() override { DestroyWindow(); }
  std::vector<WPARAM> timers;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COPYING_TIMER) timers.push_back(wParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST_F(SkinnedDialogs, TheInformationDialogsModesPauseTheCopyingDialog) {
  CCopyingStandIn copying;
  owner_.copyingWindow = copying.m_hWnd;
  {
    Acted<CInfoDlg> dialog(Key(VK_RETURN));
    dialog.SetMessage(u"Copy failed.", nullptr);
    dialog.SetMode(4);
    dialog.DoModal();
  }
  EXPECT_EQ(copying.timers, (std::vector<WPARAM>{0, 1})) << "paused while up, resumed on OK";
  EXPECT_TRUE(copying.IsWindowVisible());
  copying.timers.clear();
  {
    Acted<CInfoDlg> dialog(Key(VK_RETURN));
    dialog.SetMessage(u"Copy failed.", nullptr);
    dialog.SetMode(1);
    dialog.DoModal();
  }
  EXPECT_EQ(copying.timers, (std::vector<WPARAM>{0})) << "paused and left paused";
  EXPECT_FALSE(copying.IsWindowVisible());
}

TEST_F(SkinnedDialogs, TheCreateFolderDialogGivesTheTypedNameAndIgnoresEnterAndEscape) {
  auto type = [](CWnd& dialog) { dialog.SetDlgItemText(IDC_CREATE_FOLDER_NAME, u"Photos 2026"); };
  Acted<CCreateFolderDlg> dialog(Then(Then(type, Then(Key(VK_RETURN), Key(VK_ESCAPE))), Click(IDOK)));
  dialog.SetTexts(u"Rename", nullptr, u"Photos");
  dialog.check = [](CCreateFolderDlg& shown) {
    CString name;
    shown.GetDlgItemText(IDC_CREATE_FOLDER_NAME, name);
    EXPECT_EQ(name, CString(u"Photos")) << "the initial name";
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(CString(dialog.m_szName), CString(u"Photos 2026"));

  Acted<CCreateFolderDlg> cancelled(Click(IDC_DIALOG_CLOSE));
  cancelled.SetTexts(u"New Folder", u"Name", nullptr);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

TEST_F(SkinnedDialogs, TheLoadingTextGrowsToTwentyFiveCharactersAndStartsOver) {
  auto* dialog = new CLoadingDlg;  // it deletes itself
  ASSERT_TRUE(dialog->Create());
  dialog->ShowWindow(SW_SHOW);
  dialog->SendMessage(WM_TIMER, 1);
  auto tick = [dialog] {
    dialog->SendMessage(WM_TIMER, 2);
    CString text;
    dialog->m_stcText.GetWindowText(text);
    return text;
  };
  EXPECT_EQ(tick(), CString(u"Loading")) << "from the template's 25 characters";
  for (int dots = 1; dots <= 18; ++dots) EXPECT_EQ(tick().GetLength(), 7 + dots);
  EXPECT_EQ(tick(), CString(u"Loading"));
  EXPECT_EQ(tick(), CString(u"Loading."));
  dialog->ShowWindow(SW_HIDE);
  EXPECT_EQ(tick(), CString(u"Loading.")) << "a hidden box does not animate";
  dialog->DestroyWindow();
}

}  // namespace
