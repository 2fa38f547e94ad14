// The main window's base: a system minimise hides it, a direct minimise still minimises it, and
// DM_SETDEFID is answered without moving the default button.
#include "programs/common/tray_dialog.h"

#include <gtest/gtest.h>

#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "programs/common/tests/skin_fixture.h"

namespace {

using user32_test::DialogTemplateBuilder;
using user32_test::TemplateControl;

constexpr UINT kOtherButton = 1002;

class TrayDialogTest : public skin_test::SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    layout_.Font(8, u"MS Shell Dlg 2")
        .Add(TemplateControl{0x0080, u"", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{10, 10, 40, 14}, IDOK, {}})
        .Add(TemplateControl{0x0080, u"", u"Other", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, RECT{60, 10, 40, 14},
                             kOtherButton, {}});
    ASSERT_TRUE(dialog_.CreateIndirect(static_cast<LPCDLGTEMPLATEW>(layout_.Bytes())));
    dialog_.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    dialog_.DestroyWindow();
    SkinFixture::TearDown();
  }

  DialogTemplateBuilder layout_{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, RECT{0, 0, 160, 60}, u"Main"};
  CTrayDialog dialog_{0};
};

TEST_F(TrayDialogTest, ASystemMinimiseHidesTheWindowAndADirectOneMinimisesIt) {
  EXPECT_EQ(dialog_.m_nidTray.hWnd, dialog_.m_hWnd);
  dialog_.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE | 0x0002);  // the low bits are the system's own
  EXPECT_FALSE(dialog_.IsWindowVisible());
  EXPECT_FALSE(IsIconic(dialog_.m_hWnd));

  dialog_.ShowWindow(SW_SHOW);
  dialog_.ShowWindow(SW_MINIMIZE);
  EXPECT_TRUE(dialog_.IsWindowVisible());
  EXPECT_TRUE(IsIconic(dialog_.m_hWnd));
}

TEST_F(TrayDialogTest, SettingTheDefaultButtonAnswersOneAndChangesNothing) {
  EXPECT_EQ(LOWORD(dialog_.GetDefID()), IDOK);
  EXPECT_EQ(dialog_.SendMessage(DM_SETDEFID, kOtherButton), 1);
  EXPECT_EQ(LOWORD(dialog_.GetDefID()), IDOK);
}

}  // namespace
