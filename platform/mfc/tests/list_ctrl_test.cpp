// CListCtrl in a dialog: columns, items with sub-items and data, a header click reflected to the
// list's own class that sorts through a compare callback, hit testing and the selection walk.
#include <afxcmn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/kernel32/module_resources_control.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"

namespace {

using user32_test::DialogTemplateBuilder;
using user32_test::TemplateControl;

constexpr UINT kListTemplate = 120;
constexpr UINT kList = 1007;

// The dialog's resource: one report-view list.
class ListDialogResource {
 public:
  ListDialogResource() : dialog_(WS_POPUP | WS_VISIBLE | DS_SETFONT, RECT{0, 0, 240, 160}, u"Files") {
    dialog_.Font(8, u"MS Shell Dlg 2")
        .Add(TemplateControl{0, u"SysListView32", u"",
                             LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_VISIBLE,
                             RECT{5, 5, 230, 150}, kList, {}});
    table_ = {{RT_DIALOG, MAKEINTRESOURCEW(kListTemplate), 0, dialog_.Bytes(), dialog_.ByteCount()},
              {nullptr, nullptr, 0, nullptr, 0}};
    platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), table_.data());
  }
  ~ListDialogResource() { platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), nullptr); }

 private:
  DialogTemplateBuilder dialog_;
  std::vector<TdModuleResource> table_;
};

struct FileRow {
  const char16_t* name;
  int size;
};

// The list sorts itself when a column heading is clicked: names as text, sizes as numbers,
// ascending first and the other way round on a second click of the same column.
class CSortingList : public CListCtrl {
 public:
  std::vector<FileRow> rows;
  int sortColumn = -1;
  bool ascending = true;
  bool shaded = false;
  static constexpr COLORREF kShade = RGB(0xBA, 0xBA, 0xBA);

 protected:
  void OnColumnClick(NMHDR* header, LRESULT* result) {
    int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
    ascending = column != sortColumn || !ascending;
    sortColumn = column;
    SortItems(&CSortingList::Compare, reinterpret_cast<DWORD_PTR>(this));
    *result = 0;
  }
  // Odd rows on grey once shading is on: the list draws every cell on the colour answered here.
  void OnCustomDraw(NMHDR* header, LRESULT* result) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    switch (draw->nmcd.dwDrawStage) {
      case CDDS_PREPAINT:
        *result = shaded ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
        return;
      case CDDS_ITEMPREPAINT:
        *result = CDRF_NOTIFYSUBITEMDRAW;
        return;
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        draw->clrTextBk = draw->nmcd.dwItemSpec % 2 == 1 ? kShade : RGB(255, 255, 255);
        *result = CDRF_NEWFONT;
        return;
      default:
        *result = CDRF_DODEFAULT;
    }
  }
  static int Compare(LPARAM first, LPARAM second, LPARAM self) {
    auto* list = reinterpret_cast<CSortingList*>(self);
    const FileRow& a = list->rows[static_cast<size_t>(first)];
    const FileRow& b = list->rows[static_cast<size_t>(second)];
    int order = list->sortColumn == 1 ? a.size - b.size : std::u16string(a.name).compare(b.name);
    return list->ascending ? order : -order;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSortingList, CListCtrl)
  ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CSortingList::OnColumnClick)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CSortingList::OnCustomDraw)
END_MESSAGE_MAP()

class CFileListDlg : public CDialog {
 public:
  CFileListDlg() : CDialog(kListTemplate) {}
  CSortingList list;
  std::vector<UINT> parentHeard;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, list); }
  void OnListNotify(UINT, NMHDR* header, LRESULT*) { parentHeard.push_back(header->code); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFileListDlg, CDialog)
  ON_NOTIFY_RANGE(LVN_COLUMNCLICK, kList, kList, &CFileListDlg::OnListNotify)
END_MESSAGE_MAP()

class ListInADialog : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&classes));
    ASSERT_TRUE(dialog_.Create(kListTemplate));
    list_ = &dialog_.list;
    ASSERT_EQ(CWnd::FromHandlePermanent(::GetDlgItem(dialog_, kList)), list_) << "DDX_Control subclassed the list";
  }
  void TearDown() override {
    dialog_.DestroyWindow();
    CWnd::DeleteTempMap();
  }
  void Fill(const std::vector<FileRow>& rows) {
    list_->rows = rows;
    ASSERT_EQ(list_->InsertColumn(0, u"Name", LVCFMT_LEFT, 120), 0);
    ASSERT_EQ(list_->InsertColumn(1, u"Size", LVCFMT_RIGHT, 80), 1);
    for (size_t i = 0; i < rows.size(); ++i) {
      int index = list_->InsertItem(list_->GetItemCount(), rows[i].name);
      ASSERT_EQ(index, static_cast<int>(i));
      ASSERT_TRUE(list_->SetItemText(index, 1, std::u16string(1, static_cast<char16_t>(u'0' + rows[i].size)).c_str()));
      ASSERT_TRUE(list_->SetItemData(index, i));
    }
  }
  std::vector<CString> Names() const {
    std::vector<CString> names;
    for (int i = 0; i < list_->GetItemCount(); ++i) names.push_back(list_->GetItemText(i, 0));
    return names;
  }
  // A click on the heading of `column`, as the mouse would make it.
  void ClickHeading(int column) {
    HWND header = list_->GetHeaderCtrl()->m_hWnd;
    RECT place{};
    ASSERT_NE(::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&place)), 0);
    LPARAM at = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(header, WM_LBUTTONUP, 0, at);
  }

  ListDialogResource resource_;
  CFileListDlg dialog_;
  CSortingList* list_ = nullptr;
};

TEST_F(ListInADialog, AHeadingClickReachesTheListsOwnClassWhichSortsByItsCallback) {
  Fill({{u"pear", 3}, {u"apple", 7}, {u"fig", 1}});
  std::vector<CString> byName{u"apple", u"fig", u"pear"};
  ClickHeading(0);
  EXPECT_EQ(Names(), byName);
  EXPECT_EQ(dialog_.parentHeard, std::vector<UINT>{}) << "the reflected handler took the notification";
  EXPECT_EQ(list_->GetItemData(0), 1u) << "the data moves with its item";
  EXPECT_EQ(list_->GetItemText(0, 1), CString(u"7"));
  ClickHeading(0);
  EXPECT_EQ(Names(), (std::vector<CString>{u"pear", u"fig", u"apple"}));
  ClickHeading(1);
  EXPECT_EQ(Names(), (std::vector<CString>{u"fig", u"pear", u"apple"})) << "another column starts ascending";
}

TEST_F(ListInADialog, HitTestingFindsTheRowUnderAPointAndNothingBelowTheLast) {
  Fill({{u"one", 1}, {u"two", 2}, {u"three", 3}});
  CRect row;
  ASSERT_TRUE(list_->GetItemRect(1, &row, LVIR_BOUNDS));
  UINT flags = 0;
  EXPECT_EQ(list_->HitTest(row.CenterPoint(), &flags), 1);
  EXPECT_NE(flags & LVHT_ONITEM, 0u);
  CRect last;
  ASSERT_TRUE(list_->GetItemRect(2, &last, LVIR_BOUNDS));
  EXPECT_EQ(list_->HitTest(CPoint(last.left + 4, last.bottom + 30), &flags), -1);
  EXPECT_EQ(flags, LVHT_NOWHERE);
  CRect size;
  ASSERT_TRUE(list_->GetSubItemRect(1, 1, LVIR_BOUNDS, size));
  LVHITTESTINFO info{};
  info.pt = size.CenterPoint();
  EXPECT_EQ(list_->SubItemHitTest(&info), 1);
  EXPECT_EQ(info.iSubItem, 1);
}

TEST_F(ListInADialog, ItsOwnClassAnswersTheCustomDrawOfEveryCell) {
  Fill({{u"a", 1}, {u"b", 2}, {u"c", 3}});
  CRect second;
  ASSERT_TRUE(list_->GetSubItemRect(1, 1, LVIR_BOUNDS, second));
  CPoint inside(second.left + 2, second.top + 2);
  list_->RedrawWindow();
  COLORREF plain = CClientDC(list_).GetPixel(inside);
  EXPECT_NE(plain, CSortingList::kShade);
  list_->shaded = true;
  list_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
  EXPECT_EQ(CClientDC(list_).GetPixel(inside), CSortingList::kShade) << "the reflected answer reached the list";
  ASSERT_TRUE(list_->GetSubItemRect(2, 0, LVIR_LABEL, second));
  EXPECT_EQ(CClientDC(list_).GetPixel(CPoint(second.left + 2, second.top + 2)), RGB(255, 255, 255));
}

TEST_F(ListInADialog, TheSelectionIsWalkedByPositionsAndStatesAreReadBack) {
  Fill({{u"a", 1}, {u"b", 2}, {u"c", 3}, {u"d", 4}});
  EXPECT_EQ(list_->GetFirstSelectedItemPosition(), nullptr);
  ASSERT_TRUE(list_->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  ASSERT_TRUE(list_->SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(list_->GetSelectedCount(), 2u);
  EXPECT_EQ(list_->GetItemState(3, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(list_->GetItemState(3, LVIS_FOCUSED), LVIS_FOCUSED) << "only the bits asked for";
  EXPECT_EQ(list_->GetNextItem(-1, LVNI_FOCUSED), 3);
  std::vector<int> selected;
  for (POSITION at = list_->GetFirstSelectedItemPosition(); at != nullptr;) {
    selected.push_back(list_->GetNextSelectedItem(at));
  }
  EXPECT_EQ(selected, (std::vector<int>{1, 3}));
  EXPECT_TRUE(list_->EnsureVisible(3, FALSE));
  EXPECT_TRUE(list_->DeleteItem(1));
  EXPECT_EQ(list_->GetSelectedCount(), 1u);
  EXPECT_TRUE(list_->DeleteAllItems());
  EXPECT_EQ(list_->GetItemCount(), 0);
  EXPECT_EQ(list_->GetFirstSelectedItemPosition(), nullptr);
}

TEST_F(ListInADialog, ItemsAnswerWholeTextsAndRefuseWhatIsNotThere) {
  Fill({{u"x", 1}});
  std::u16string longName(700, u'n');
  ASSERT_TRUE(list_->SetItemText(0, 0, longName.c_str()));
  EXPECT_EQ(list_->GetItemText(0, 0).GetLength(), 700) << "a text longer than a first guess of room";
  EXPECT_EQ(list_->GetItemText(5, 0), CString(u""));
  EXPECT_FALSE(list_->SetItemData(1, 9)) << "no item 1";
  EXPECT_EQ(list_->GetItemData(1), 0u);
  EXPECT_EQ(list_->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES), 0u);
  EXPECT_EQ(list_->SetExtendedStyle(LVS_EX_FULLROWSELECT), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES)
      << "the style it replaced";
  EXPECT_EQ(list_->GetExtendedStyle(), LVS_EX_FULLROWSELECT);
}

TEST_F(ListInADialog, ImageListsAreSetAndTheirPredecessorsAnswered) {
  CImageList small;
  ASSERT_TRUE(small.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4));
  EXPECT_EQ(list_->SetImageList(&small, LVSIL_SMALL), nullptr) << "none before";
  EXPECT_EQ(list_->GetImageList(LVSIL_SMALL), &small) << "the program's own object comes back";
  HIMAGELIST lent = ImageList_Create(32, 32, ILC_COLOR32, 1, 1);
  ASSERT_NE(lent, nullptr);
  list_->SendMessage(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(lent));
  CImageList* previous = list_->SetImageList(nullptr, LVSIL_NORMAL);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(previous->GetSafeHandle(), lent) << "a list the program holds no object for, as a temporary one";
  CWnd::DeleteTempMap();
  EXPECT_EQ(ImageList_GetImageCount(lent), 0) << "the clean-up leaves the list itself";
  EXPECT_TRUE(ImageList_Destroy(lent));
  list_->SetImageList(nullptr, LVSIL_SMALL);
}

}  // namespace
