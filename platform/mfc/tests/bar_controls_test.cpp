// The bar controls' classes: a status bar of indicator panes whose stretching pane takes what
// the others leave as the bar is sized, a progress bar's range and steps, and a tooltip's tools.
#include <afxcmn.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/kernel32/module_resources_control.h"

namespace {

constexpr UINT kNamePane = 102;
constexpr UINT kMessagePane = 103;

// String 102 "Name" (block 7 holds ids 96..111); 103 has no string.
class IndicatorStrings {
 public:
  IndicatorStrings() {
    for (int id = 96; id < 112; ++id) {
      if (id == static_cast<int>(kNamePane)) {
        block_.push_back(4);
        for (char16_t c : std::u16string_view(u"Name")) block_.push_back(c);
      } else {
        block_.push_back(0);
      }
    }
    table_ = {{RT_STRING, MAKEINTRESOURCEW(7), 0, block_.data(), static_cast<DWORD>(block_.size() * 2)},
              {nullptr, nullptr, 0, nullptr, 0}};
    platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), table_.data());
  }
  ~IndicatorStrings() { platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), nullptr); }

 private:
  std::vector<WCHAR> block_;
  std::vector<TdModuleResource> table_;
};

class BarControls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.CreateEx(0, nullptr, u"Bars", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr));
  }
  void TearDown() override {
    window_.DestroyWindow();
    CWnd::DeleteTempMap();
  }
  std::vector<int> PartEdges(CStatusBar& bar) {
    std::vector<int> edges(static_cast<size_t>(bar.GetParts(0, nullptr)));
    bar.GetParts(static_cast<int>(edges.size()), edges.data());
    return edges;
  }
  CWnd window_;
};

TEST_F(BarControls, AStatusBarsStretchingPaneTakesTheRestOfItsWidthAsItIsSized) {
  IndicatorStrings strings;
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(&window_, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR));
  EXPECT_EQ(bar.GetDlgCtrlID(), static_cast<int>(AFX_IDW_STATUS_BAR));
  const UINT indicators[] = {kNamePane, kMessagePane};
  EXPECT_FALSE(bar.SetIndicators(indicators, 2)) << "103 has no string";
  EXPECT_EQ(bar.GetPaneText(0), CString(u"Name"));
  EXPECT_EQ(bar.GetText(0), CString(u"Name")) << "the indicator's text is shown";
  bar.SetPaneInfo(0, kNamePane, SBPS_NORMAL, 80);
  bar.SetPaneInfo(1, kMessagePane, SBPS_STRETCH, 0);
  CRect client;
  bar.GetClientRect(&client);
  EXPECT_EQ(client.Width(), 400) << "the bar spans its parent";
  EXPECT_EQ(PartEdges(bar), (std::vector<int>{80, 400}));
  ASSERT_TRUE(bar.SetPaneText(1, u"Waiting for the link"));
  EXPECT_EQ(bar.GetStatusBarCtrl().GetText(1), CString(u"Waiting for the link"));
  EXPECT_EQ(bar.CommandToIndex(kMessagePane), 1);
  EXPECT_EQ(bar.CommandToIndex(999), -1);
  EXPECT_FALSE(bar.SetPaneText(2, u"no such pane"));

  window_.MoveWindow(0, 0, 300, 200);
  bar.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));  // as its parent passes its own on
  EXPECT_EQ(PartEdges(bar), (std::vector<int>{80, 300}));
  EXPECT_EQ(bar.GetText(1), CString(u"Waiting for the link")) << "the texts stay with their panes";
  UINT id = 0;
  UINT style = 0;
  int width = -1;
  bar.GetPaneInfo(1, id, style, width);
  EXPECT_EQ(id, kMessagePane);
  EXPECT_EQ(style, SBPS_STRETCH);
}

TEST_F(BarControls, AProgressBarAnswersItsPreviousPositionAndKeepsToItsRange) {
  CProgressCtrl progress;
  ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 360, 25), &window_, 1017));
  progress.SetRange32(0, 100);
  int lower = -1;
  int upper = -1;
  progress.GetRange(lower, upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 100);
  EXPECT_EQ(progress.SetPos(99), 0);
  EXPECT_EQ(progress.SetPos(150), 99);
  EXPECT_EQ(progress.GetPos(), 100) << "clamped into the range";
  progress.SetPos(90);
  EXPECT_EQ(progress.SetStep(1), 10);
  EXPECT_EQ(progress.StepIt(), 90);
  EXPECT_EQ(progress.GetPos(), 91);
  EXPECT_EQ(progress.OffsetPos(-41), 91);
  EXPECT_EQ(progress.GetPos(), 50);
}

TEST_F(BarControls, ATooltipKeepsItsToolsTextsAndDelays) {
  CButton button;
  ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 50, 40), &window_, 1005));
  CToolTipCtrl tip;
  ASSERT_TRUE(tip.Create(&button, 0));
  EXPECT_EQ(::GetWindow(tip, GW_OWNER), window_.m_hWnd) << "a popup is owned by the button's top-level window";
  tip.Activate(TRUE);
  EXPECT_EQ(tip.GetToolCount(), 0);
  CRect area;
  button.GetClientRect(&area);
  ASSERT_TRUE(tip.AddTool(&button, u"More", &area, 1));
  EXPECT_EQ(tip.GetToolCount(), 1);
  tip.UpdateTipText(u"Open the menu", &button, 1);
  CString text;
  tip.GetText(text, &button, 1);
  EXPECT_EQ(text, CString(u"Open the menu"));
  tip.SetDelayTime(2000);
  EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), 2000);
  EXPECT_EQ(tip.GetDelayTime(TTDT_AUTOPOP), 20000);
  ASSERT_TRUE(tip.AddTool(&button, u"Whole button"));
  EXPECT_EQ(tip.GetToolCount(), 2);
  tip.GetText(text, &button);
  EXPECT_EQ(text, CString(u"Whole button")) << "a tool of id 0 is the window itself";
  tip.DelTool(&button, 1);
  EXPECT_EQ(tip.GetToolCount(), 1);
  tip.DestroyWindow();
}

}  // namespace
