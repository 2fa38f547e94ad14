// The fixture of the dialog tests: a skin in the program's folder (its texts, body pictures of
// 640 x 240 pixels), the program's dialog resources, and a fake main window as the dialogs' owner.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32/kernel32/module_resources_control.h"
#include "programs/TdftUI/dialog_owner.h"
#include "programs/TdftUI/tdftui_resources.h"
#include "programs/common/img_dialog_base.h"
#include "programs/common/tests/skin_fixture.h"

namespace tdftui_test {

constexpr int kBodyWidth = 640;
constexpr int kBodyHeight = 240;

// The main window as the dialogs see it, with the skin of the fixture and a copy job's state.
class FakeOwner : public IDialogOwner {
 public:
  HWND OwnerWindow() const override { return ownerWindow; }
  CUISettings& Settings() override { return settings; }
  CString CopyingTitle() override { return title; }
  bool ReadCopyProgress(ULONGLONG* total, ULONGLONG* transferred) override {
    if (!hasSession) return false;
    *total = sessionTotal;
    *transferred = sessionTransferred;
    return true;
  }
  bool IsCopyingDialogUp() override { return copyingUp; }
  void InterruptCopy() override { ++interrupts; }
  HWND CopyingDialogWindow() override { return copyingWindow; }

  CUISettings settings;
  HWND ownerWindow = nullptr;
  HWND copyingWindow = nullptr;
  CString title;
  bool hasSession = false;
  ULONGLONG sessionTotal = 0, sessionTransferred = 0;
  bool copyingUp = true;
  int interrupts = 0;
};

class SkinnedDialogs : public skin_test::SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    for (const char* body : {"pbody1.png", "pbody2.png", "pbody3.png"})
      WritePng(std::string("UI/Default/TDFT/") + body, kBodyWidth, kBodyHeight, skin_test::Opaque(40, 60, 90));
    WriteHost(C("TD/UxS.dat"), "[Common]\r\nUI_LANG=ENU\r\n[1001]\r\nUI_NAME=Default\r\nUI_TDFT_PATH=TDFT\r\n");
    WriteHost(C("TD/UI/Default/tduis.dat"),
              "[ENU]\r\nUI_DIALOG_REEPLACE_INFO_X=70\r\nUI_DIALOG_REEPLACE_INFO_Y=90\r\n"
              "FILE_DIALOG_TITLE_REPLACE_CONFIRM=Replace Confirm\r\n");
    owner_.settings.Load(owner_.settings.GetDeviceId());
    SetDialogOwner(&owner_);
    platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), TdftUiResources());
  }
  void TearDown() override {
    platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), nullptr);
    SetDialogOwner(nullptr);
    EXPECT_EQ(CImgDialogBase::SubclassedWindowCount(), 0u);
    SkinFixture::TearDown();
  }

  FakeOwner owner_;
};

}  // namespace tdftui_test
