// The skinned secondary dialogs through a fake main window: each one's answers to its keys and
// buttons, and where the replace dialog puts its texts.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "platform/win32/kernel32/module_resources_control.h"
#include "programs/TdftUI/create_folder_dlg.h"
#include "programs/TdftUI/delete_dlg.h"
#include "programs/TdftUI/info_dlg.h"
#include "programs/TdftUI/loading_dlg.h"
#include "programs/TdftUI/replace_dlg.h"
#include "programs/TdftUI/tdftui_resources.h"
#include "programs/TdftUI/tests/dialog_fixture.h"
#include "platform/machine/screenshot.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/condition_poll.h"
#include "testkit/image_compare.h"
#include "testkit/scripted_user.h"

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

// The replace dialog as the user meets it, on a thread of its own: a press on its background
// drags it with its companion, its question sits on the skin's background bitmap (not on black),
// and Alt+F4 answers Cancel.
TEST_F(SkinnedDialogs, TheReplaceDialogIsDraggedOnItsBackgroundAndAltF4AnswersCancel) {
  constexpr COLORREF kBehindTexts = RGB(200, 180, 120);
  std::vector<BYTE> bmp = gdiplus_test::EncodeBmp(
      gdiplus_test::Pixels(kBodyWidth * kBodyHeight, skin_test::Opaque(200, 180, 120)), kBodyWidth, kBodyHeight, 24,
      false);
  WriteHost(C("TD/UI/Default/TDFT/pbody3.bmp"), std::string(bmp.begin(), bmp.end()));
  platform::win32::user32::WindowStation::OfComputer().SetScreenSize(800, 400);
  tdlink::testing::ScriptedUser user;
  ASSERT_TRUE(user.MoveTo(POINT{799, 399})) << user.LastError();

  std::promise<std::pair<HWND, HWND>> shown;  // the dialog and its companion
  INT_PTR result = 0;
  int choice = 0;
  std::thread dialogThread([&] {
    Acted<CReplaceDlg> dialog([](CWnd&) {});
    dialog.SetMessage(u"Replace a.txt?");
    dialog.check = [&](CReplaceDlg& up) { shown.set_value({up.m_hWnd, up.m_hCompanionWnd}); };
    result = dialog.DoModal();
    choice = dialog.m_nChoice;
  });
  const std::pair<HWND, HWND> up = shown.get_future().get();
  const HWND dialog = up.first, companion = up.second;
  struct EndOnFailure {  // a failed step still ends the dialog and its thread
    std::thread& thread;
    HWND dialog;
    ~EndOnFailure() {
      if (!thread.joinable()) return;
      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      thread.join();
    }
  } ending{dialogThread, dialog};
  ASSERT_NE(companion, nullptr);
  // Up once DoModal has shown and activated it after its initialisation.
  ASSERT_TRUE(tdlink::testing::PollUntil(
      [&] { return ::GetForegroundWindow() == dialog && ::IsWindowVisible(companion); }, std::chrono::seconds(60)));
  RECT before{};
  ::GetWindowRect(dialog, &before);

  // A press on the skin between the question and the buttons.
  POINT from{before.left + 20, before.top + 150};
  ASSERT_TRUE(user.Drag(from, POINT{from.x + 30, from.y + 20})) << user.LastError();
  RECT moved{}, companionPlace{};
  ::GetWindowRect(dialog, &moved);
  ::GetWindowRect(companion, &companionPlace);
  EXPECT_EQ(moved.left, before.left + 30);
  EXPECT_EQ(moved.top, before.top + 20);
  EXPECT_EQ(CRect(companionPlace), CRect(moved)) << "the companion came along";

  platform::machine::ScreenImage screen = platform::machine::CaptureScreen();
  tdlink::testing::SaveForViewing(screen, "replace_dialog_dragged.png");
  HWND question = ::GetDlgItem(dialog, IDC_REPLACE_MESSAGE);
  RECT questionPlace{};
  ::GetWindowRect(question, &questionPlace);
  // Far right of the short question's glyphs: only the background copy behind the text.
  EXPECT_TRUE(skin_test::Near(screen.At(questionPlace.left + 300, (questionPlace.top + questionPlace.bottom) / 2) & 0xFFFFFF,
                              skin_test::RgbOf(kBehindTexts), 2));

  ASSERT_TRUE(user.KeyChord("Alt+F4")) << user.LastError();
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return !::IsWindow(dialog); }, std::chrono::seconds(60)))
      << "the dialog is still up";
  dialogThread.join();
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(choice, 4);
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
